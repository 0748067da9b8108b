#pragma once

// The UsdLux values of one light prim at one time code, gathered once so the
// light readers read plain fields. Neither record changes what it reads:
// the fields hold the intensity and exposure as authored (the readers take
// their product, exposedIntensity) and the colour temperature is not turned
// into a colour; the readers decide that.

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "usd/usd_api.h"

#include <cmath>

namespace tq::quelt_sdk {

// The value the attribute holds at the time, or fallback when the attribute
// is invalid, has no value there or holds another type. Nothing is
// converted: a double-valued attribute read as float gives fallback.
template <class T>
T readAttrOr(usd::UsdAttribute const& attribute, usd::UsdTimeCode time, T fallback)
{
    T value{};
    if (attribute.IsValid() && attribute.Get(&value, time))
        return value;
    return fallback;
}

// The light values every UsdLux light carries. Without the API on the prim
// every field keeps its initial value, which is also what an unreadable
// attribute gives.
struct LightApi {
    LightApi(usd::UsdPrim prim, usd::UsdTimeCode time);

    bool valid = false;
    String shaderId;
    String materialSyncMode = String("noMaterialResponse");
    float intensity = 1.0f;
    // Stops: the light emits intensity times two to this power.
    float exposure = 0.0f;
    // What the light emits by UsdLux's definition: the intensity scaled by
    // the exposure. Exporters commonly write intensity 1 and the brightness
    // as exposure, so a reader of the bare intensity gets a dark scene.
    float exposedIntensity() const noexcept { return intensity * std::exp2(exposure); }
    float diffuse = 1.0f;
    float specular = 1.0f;
    bool normalize = false;
    math::RgbaT<double> color = math::RgbaT<double>::white;
    bool enableColorTemperature = false;
    // Kelvin.
    float colorTemperature = 6500.0f;
};

// The cone, focus and IES shaping of a light, counted only where the prim
// applies the API. With the API applied an unreadable value is the zero of
// its type, so an unreadable cone angle is 0, not the initial 90.
struct ShapingApi {
    ShapingApi(usd::UsdPrim prim, usd::UsdTimeCode time);

    bool valid = false;
    // Degrees, as authored.
    float coneAngle = 90.0f;
    float coneSoftness = 0.0f;
    float focus = 0.0f;
    math::RgbaT<double> focusTint = math::RgbaT<double>::black;
    float iesAngleScale = 0.0f;
    // The profile's file path; a file inside a usdz package is given as in
    // the package's unpacked folder.
    String iesFile;
    bool iesNormalize = false;
};

} // namespace tq::quelt_sdk
