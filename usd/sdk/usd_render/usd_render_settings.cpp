// The render family's schema table and the stage's settings look-up. The
// fixture tool's build has no render schemas, so these entries are our own,
// with the fallbacks renderers of the format use: a 2048 x 1080 image of
// square pixels whose aperture expands to fit, depth of field on, and
// material bindings resolved for "full" before the all-purpose ones.
//
// The schema classes' names are defined here too.

#include "usd/sdk/usd_render/usd_render_schema_table.h"
#include "usd/sdk/usd_geom/usd_schema_table_helpers.h"
#include "usd/sdk/usd_render/usd_render_settings.h"

namespace tq::usd {

using namespace schema_table;

std::vector<UsdSchemaEntry> UsdRenderSchemaEntries()
{
    auto const& t = types();
    using K = UsdSchemaKind;
    std::vector<UsdSchemaEntry> e;
    e.push_back({TfToken("RenderSettingsBase"), TfToken("Typed"), K::AbstractTyped, {},
                 {uniform("resolution", t.Int2, VtValue(GfVec2i(2048, 1080))),
                  uniform("pixelAspectRatio", t.Float, VtValue(1.0f)),
                  uniform("aspectRatioConformPolicy", t.Token, token("expandAperture")),
                  uniform("disableDepthOfField", t.Bool, VtValue(false)), rel("camera")}});
    e.push_back({TfToken("RenderSettings"), TfToken("RenderSettingsBase"), K::ConcreteTyped, {},
                 {rel("products"), uniform("includedPurposes", t.TokenArray, tokens({"default", "render"})),
                  uniform("materialBindingPurposes", t.TokenArray, tokens({"full", ""}))}});
    e.push_back({TfToken("RenderProduct"), TfToken("RenderSettingsBase"), K::ConcreteTyped, {},
                 {uniform("productType", t.Token, token("raster")), uniform("productName", t.Token, token(""))}});
    return e;
}


TQ_USD_SCHEMA_NAME(UsdRenderSettingsBase, "RenderSettingsBase")
TQ_USD_SCHEMA_NAME(UsdRenderSettings, "RenderSettings")
TQ_USD_SCHEMA_NAME(UsdRenderProduct, "RenderProduct")

UsdRenderSettings UsdRenderSettings::GetStageRenderSettings(UsdStagePtr const& stage)
{
    static TfToken const key("renderSettingsPrimPath");
    if (!stage)
        return {};
    std::string path;
    if (!stage->GetMetadata(key, &path) || path.empty() || !SdfPath::IsValidPathString(path))
        return {};
    SdfPath const prim(path);
    if (!prim.IsAbsolutePath() || !prim.IsPrimPath())
        return {};
    UsdRenderSettings settings(stage->GetPrimAtPath(prim));
    return settings ? settings : UsdRenderSettings();
}

} // namespace tq::usd
