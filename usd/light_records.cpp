// The UsdLux light and shaping records (see light_records.h).

#include "usd/light_records.h"

#include "usd/importer_usd_util.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

namespace {

String tokenText(usd::TfToken const& token)
{
    std::string const& text = token.GetString();
    return String(text.c_str(), text.size());
}

// An opaque colour of a float triple, each component widened as it is.
math::RgbaT<double> opaque(usd::GfVec3f const& v)
{
    return math::RgbaT<double>{{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]), 1.0}};
}

} // namespace

// Gathers the light's values when it is built. The in-class initialisers run before this body, so
// a return without the API leaves every field at its default with valid false.
LightApi::LightApi(usd::UsdPrim prim, usd::UsdTimeCode time)
{
    if (!prim.HasAPI<usd::UsdLuxLightAPI>())
        return;
    usd::UsdLuxLightAPI const api(prim);
    valid = true;
    shaderId = tokenText(readAttrOr(api.GetShaderIdAttr(), time, usd::TfToken()));
    // The field is a String and the read yields a TfToken, so the fallback repeats the field's
    // initial text here; the two must be kept equal.
    materialSyncMode = tokenText(readAttrOr(api.GetMaterialSyncModeAttr(), time, usd::TfToken("noMaterialResponse")));
    // Each field passed as its own fallback still holds its initial value, so a failed read
    // changes nothing: intensity stays 1.
    intensity = readAttrOr(api.GetIntensityAttr(), time, intensity);
    exposure = readAttrOr(api.GetExposureAttr(), time, exposure);
    diffuse = readAttrOr(api.GetDiffuseAttr(), time, diffuse);
    specular = readAttrOr(api.GetSpecularAttr(), time, specular);
    normalize = readAttrOr(api.GetNormalizeAttr(), time, normalize);
    color = opaque(readAttrOr(api.GetColorAttr(), time, usd::GfVec3f(1.0f, 1.0f, 1.0f)));
    enableColorTemperature = readAttrOr(api.GetEnableColorTemperatureAttr(), time, enableColorTemperature);
    colorTemperature = readAttrOr(api.GetColorTemperatureAttr(), time, colorTemperature);
}

ShapingApi::ShapingApi(usd::UsdPrim prim, usd::UsdTimeCode time)
{
    if (!prim.HasAPI<usd::UsdLuxShapingAPI>())
        return;
    usd::UsdLuxShapingAPI const api(prim);
    valid = true;
    // The fallbacks here are literals, not the fields, so a failed read replaces the initial cone
    // angle of 90 with 0. An attribute that is merely unauthored still reads the schema's own
    // fallback, so the literal counts only when the read itself fails.
    coneAngle = readAttrOr(api.GetShapingConeAngleAttr(), time, 0.0f);
    coneSoftness = readAttrOr(api.GetShapingConeSoftnessAttr(), time, 0.0f);
    focus = readAttrOr(api.GetShapingFocusAttr(), time, 0.0f);
    focusTint = opaque(readAttrOr(api.GetShapingFocusTintAttr(), time, usd::GfVec3f(0.0f)));
    iesAngleScale = readAttrOr(api.GetShapingIesAngleScaleAttr(), time, 0.0f);
    iesFile = resolvedAssetPath(readAttrOr(api.GetShapingIesFileAttr(), time, usd::SdfAssetPath()));
    iesNormalize = readAttrOr(api.GetShapingIesNormalizeAttr(), time, false);
}

} // namespace tq::quelt_sdk
