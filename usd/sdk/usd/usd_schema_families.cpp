#include "usd/sdk/usd/usd_schema_families.h"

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
    (void)append;
    return all;
}

} // namespace tq::usd
