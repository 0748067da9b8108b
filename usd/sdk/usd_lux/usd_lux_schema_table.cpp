// The light family's entries of the schema table, as the fixture tool's
// schema dump lists them (tests/data/usd/schemas/oracle_schemas.json). Every
// light type has LightAPI built in, and LightAPI has the light-link and
// shadow-link collections built in, including their roots by default.
//
// The schema classes' names are defined here too.

#include "usd/sdk/usd_lux/usd_lux_schema_table.h"
#include "usd/sdk/usd_geom/usd_schema_table_helpers.h"
#include "usd/sdk/usd_lux/usd_lux_lights.h"

namespace tq::usd {

using namespace schema_table;

namespace {

// Makes the light:shaderId property with the light's own type name as its fallback, for example
// "SphereLight". LightAPI lists the same property, and each concrete light lists it again through
// this helper.
UsdSchemaProperty shaderId(char const* lightType)
{
    return uniform("light:shaderId", types().Token, token(lightType));
}

} // namespace

// Builds a new vector on each call. An entry gives, in order, the schema name, the parent's name,
// the kind, the built-in API schemas and the properties. Entries refer to each other by name only,
// so a renamed schema must be changed in every row that names it as well as in the class names
// below.
std::vector<UsdSchemaEntry> UsdLuxSchemaEntries()
{
    auto const& t = types();
    using K = UsdSchemaKind;
    GfVec3f const white(1.0f);
    std::vector<UsdSchemaEntry> e;
    // The API schemas name no parent. Each fallback is held in the C++ type that goes with the
    // declared value type: the f in 1.0f matters, because VtValue(1.0) would hold a double under a
    // Float property.
    e.push_back({TfToken("LightAPI"), TfToken(), K::SingleApplyAPI,
                 {TfToken("CollectionAPI:lightLink"), TfToken("CollectionAPI:shadowLink")},
                 {uniform("collection:lightLink:includeRoot", t.Bool, VtValue(true)),
                  uniform("collection:shadowLink:includeRoot", t.Bool, VtValue(true)),
                  uniform("light:shaderId", t.Token, token("")),
                  uniform("light:materialSyncMode", t.Token, token("noMaterialResponse")),
                  attr("inputs:intensity", t.Float, VtValue(1.0f)), attr("inputs:exposure", t.Float, VtValue(0.0f)),
                  attr("inputs:diffuse", t.Float, VtValue(1.0f)), attr("inputs:specular", t.Float, VtValue(1.0f)),
                  attr("inputs:normalize", t.Bool, VtValue(false)), attr("inputs:color", t.Color3f, VtValue(white)),
                  attr("inputs:enableColorTemperature", t.Bool, VtValue(false)),
                  attr("inputs:colorTemperature", t.Float, VtValue(6500.0f)), rel("light:filters")}});
    // The profile file is listed without a fallback, so its VtValue is empty, while the other
    // shaping properties carry one.
    e.push_back({TfToken("ShapingAPI"), TfToken(), K::SingleApplyAPI, {},
                 {attr("inputs:shaping:focus", t.Float, VtValue(0.0f)),
                  attr("inputs:shaping:focusTint", t.Color3f, VtValue(GfVec3f(0.0f))),
                  attr("inputs:shaping:cone:angle", t.Float, VtValue(90.0f)),
                  attr("inputs:shaping:cone:softness", t.Float, VtValue(0.0f)),
                  attr("inputs:shaping:ies:file", t.Asset),
                  attr("inputs:shaping:ies:angleScale", t.Float, VtValue(0.0f)),
                  attr("inputs:shaping:ies:normalize", t.Bool, VtValue(false))}});
    // The two abstract bases are where LightAPI is attached. They add no properties, and the
    // concrete rows below leave their own API list empty and name one of these as parent, matching
    // the C++ class hierarchy.
    e.push_back({TfToken("BoundableLightBase"), TfToken("Boundable"), K::AbstractTyped, {TfToken("LightAPI")}, {}});
    e.push_back(
        {TfToken("NonboundableLightBase"), TfToken("Xformable"), K::AbstractTyped, {TfToken("LightAPI")}, {}});
    // The portals relationship, like light:filters, is declared by name alone, with neither value
    // type nor fallback.
    e.push_back({TfToken("DomeLight"), TfToken("NonboundableLightBase"), K::ConcreteTyped, {},
                 {shaderId("DomeLight"), attr("inputs:texture:file", t.Asset),
                  attr("inputs:texture:format", t.Token, token("automatic")), rel("portals")}});
    e.push_back({TfToken("DistantLight"), TfToken("NonboundableLightBase"), K::ConcreteTyped, {},
                 {shaderId("DistantLight"), attr("inputs:angle", t.Float, VtValue(0.53f)),
                  // A sun-like default: the base's 1 would be far too dim for a light at infinity.
                  attr("inputs:intensity", t.Float, VtValue(50000.0f))}});
    // Sphere, disk and cylinder each declare inputs:radius with the fallback 0.5, so a change to
    // one leaves the others as they are.
    e.push_back({TfToken("SphereLight"), TfToken("BoundableLightBase"), K::ConcreteTyped, {},
                 {shaderId("SphereLight"), attr("inputs:radius", t.Float, VtValue(0.5f)),
                  attr("treatAsPoint", t.Bool, VtValue(false))}});
    e.push_back({TfToken("DiskLight"), TfToken("BoundableLightBase"), K::ConcreteTyped, {},
                 {shaderId("DiskLight"), attr("inputs:radius", t.Float, VtValue(0.5f))}});
    e.push_back({TfToken("RectLight"), TfToken("BoundableLightBase"), K::ConcreteTyped, {},
                 {shaderId("RectLight"), attr("inputs:width", t.Float, VtValue(1.0f)),
                  attr("inputs:height", t.Float, VtValue(1.0f)), attr("inputs:texture:file", t.Asset)}});
    // With these fallbacks an unauthored cylinder has length 1 and radius 0.5, so it is as long as
    // it is wide.
    e.push_back({TfToken("CylinderLight"), TfToken("BoundableLightBase"), K::ConcreteTyped, {},
                 {shaderId("CylinderLight"), attr("inputs:length", t.Float, VtValue(1.0f)),
                  attr("inputs:radius", t.Float, VtValue(0.5f)), attr("treatAsLine", t.Bool, VtValue(false))}});
    return e;
}


// Each line defines the class's GetStaticSchemaName(). The text must equal the name in the table
// above, which is the class name without "UsdLux". The token is a function-local static, built on
// the first call, so the returned reference stays valid afterwards and does not depend on the
// initialisation order of globals.
TQ_USD_SCHEMA_NAME(UsdLuxLightAPI, "LightAPI")
TQ_USD_SCHEMA_NAME(UsdLuxShapingAPI, "ShapingAPI")
TQ_USD_SCHEMA_NAME(UsdLuxBoundableLightBase, "BoundableLightBase")
TQ_USD_SCHEMA_NAME(UsdLuxNonboundableLightBase, "NonboundableLightBase")
TQ_USD_SCHEMA_NAME(UsdLuxDomeLight, "DomeLight")
TQ_USD_SCHEMA_NAME(UsdLuxDistantLight, "DistantLight")
TQ_USD_SCHEMA_NAME(UsdLuxSphereLight, "SphereLight")
TQ_USD_SCHEMA_NAME(UsdLuxDiskLight, "DiskLight")
TQ_USD_SCHEMA_NAME(UsdLuxRectLight, "RectLight")
TQ_USD_SCHEMA_NAME(UsdLuxCylinderLight, "CylinderLight")

} // namespace tq::usd
