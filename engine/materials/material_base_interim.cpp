// Stand-ins for the parts of the material base that later work completes.
//
// - initializeCommon reads the id colour, priority, opacity and normal input
//   of a "material" node, but no bevel settings yet, and sets UV channel 0
//   because there is no UV-source search yet.
// - updateTangentFrame leaves the shading frame as it is: no normal map or
//   bump bends it yet.

#include "engine/materials/material.h"

#include <algorithm>

namespace tq::quelt {

void Material::initializeCommon(quelt_sdk::Node const& from)
{
    needsPrepare = 1;
    opacity = 1.f;
    flags &= static_cast<std::uint8_t>(~(hasTransparency | trickyTransparency));
    if (from.isNull() || !from.isTypeOf(String("material")))
        return;
    if (from.hasInput(String("id"), quelt_sdk::AttrType::Null)) {
        math::Rgbad const c = from.findInput(String("id")).asRgba(true, nullptr);
        idColor = float4{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                         static_cast<float>(std::min(c[2], 1.0)), idColor.w};
    }
    if (from.hasInput(String("priority"), quelt_sdk::AttrType::Null)) {
        long long const p = from.findInput(String("priority")).asInt(false, nullptr);
        priority = static_cast<std::int32_t>(std::clamp(p, -1000000LL, 1000000LL));
    }
    opacityInput = from.hasInput(String("opacity"), quelt_sdk::AttrType::Null) ? from.findInput(String("opacity"))
                                                                                : quelt_sdk::Input();
    if (!opacityInput.isNull() && opacityInput.connected()) {
        flags |= hasTransparency;
    } else if (!opacityInput.isNull()) {
        opacity = static_cast<float>(std::clamp(opacityInput.asReal(false, nullptr) * 0.01, 0.0, 1.0));
        if (opacity < 1.f)
            flags |= hasTransparency;
    }
    uvIndex = quelt_sdk::uvIndexNone;
    if (from.isTypeOf(String("environment")))
        return;
    quelt_sdk::Input const normal =
        from.hasInput(String("normal"), quelt_sdk::AttrType::Null) ? from.findInput(String("normal")) : quelt_sdk::Input();
    normalInput = !normal.isNull() && normal.connected() ? normal : quelt_sdk::Input();
    uvIndex = 0;
}

bool Material::updateTangentFrame(TangentFrame&, EvaluateContext*, float3, float3, bool) const
{
    return false;
}

} // namespace tq::quelt
