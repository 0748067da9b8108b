// The shading family's entries of the schema table, as the fixture tool's
// schema dump lists them (tests/data/usd/schemas/oracle_schemas.json).
// Shaders have "info:id" but no inputs: with no shader registry, a shader's
// inputs are the ones its layers author.
//
// The schema classes' names are defined here too.

#include "usd/sdk/usd_shade/usd_shade_schema_table.h"
#include "usd/sdk/usd_geom/usd_schema_table_helpers.h"
#include "usd/sdk/usd_shade/usd_shade_material_binding_api.h"

namespace tq::usd {

using namespace schema_table;

std::vector<UsdSchemaEntry> UsdShadeSchemaEntries()
{
    auto const& t = types();
    using K = UsdSchemaKind;
    std::vector<UsdSchemaEntry> e;
    e.push_back({TfToken("Shader"), TfToken("Typed"), K::ConcreteTyped, {},
                 {uniform("info:implementationSource", t.Token, token("id")), uniform("info:id", t.Token)}});
    e.push_back({TfToken("NodeGraph"), TfToken("Typed"), K::ConcreteTyped, {}, {}});
    e.push_back({TfToken("Material"), TfToken("NodeGraph"), K::ConcreteTyped, {},
                 {attr("outputs:surface", t.Token), attr("outputs:displacement", t.Token),
                  attr("outputs:volume", t.Token)}});
    e.push_back({TfToken("MaterialBindingAPI"), TfToken(), K::SingleApplyAPI, {}, {}});
    e.push_back({TfToken("ConnectableAPI"), TfToken(), K::NonAppliedAPI, {}, {}});
    return e;
}


TQ_USD_SCHEMA_NAME(UsdShadeShader, "Shader")
TQ_USD_SCHEMA_NAME(UsdShadeNodeGraph, "NodeGraph")
TQ_USD_SCHEMA_NAME(UsdShadeMaterial, "Material")
TQ_USD_SCHEMA_NAME(UsdShadeMaterialBindingAPI, "MaterialBindingAPI")
TQ_USD_SCHEMA_NAME(UsdShadeConnectableAPI, "ConnectableAPI")

} // namespace tq::usd
