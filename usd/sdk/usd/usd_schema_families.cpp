/*
 * Concatenates the entry lists of the schema families into one vector, moving each entry. The
 * order carries meaning: the registry stores entries by type name and overwrites, so a later
 * family replaces an earlier one's entry of the same name.
 */
#include "usd/sdk/usd/usd_schema_families.h"

#include "usd/sdk/usd/usd_collection_api.h"
#include "usd/sdk/usd_geom/usd_geom_schema_table.h"
#include "usd/sdk/usd_lux/usd_lux_schema_table.h"
#include "usd/sdk/usd_render/usd_render_schema_table.h"
#include "usd/sdk/usd_shade/usd_shade_schema_table.h"

namespace tq::usd {

namespace {

void append(std::vector<UsdSchemaEntry>& all, std::vector<UsdSchemaEntry> family)
{
    for (UsdSchemaEntry& entry : family)
        all.push_back(std::move(entry));
}

} // namespace

std::vector<UsdSchemaEntry> UsdCollectSchemaFamilies()
{
    std::vector<UsdSchemaEntry> all;
    // One line per family, e.g. append(all, UsdGeomSchemaEntries());
    append(all, UsdCollectionSchemaEntries());
    append(all, UsdGeomSchemaEntries());
    append(all, UsdLuxSchemaEntries());
    append(all, UsdShadeSchemaEntries());
    append(all, UsdRenderSchemaEntries());
    return all;
}

} // namespace tq::usd
