// Stand-in for the CAM16 code of the colour library: only the post-adaptation
// step, which the default viewing conditions need when the library loads.
// The CAM16-UCS conversion used by the adaptive sampler's noise measure is not
// here yet, nor declared; the colour code replaces this file.

#include "engine/colour/cam16.h"

#include <cmath>

namespace tq::quelt {

namespace {

// The CAM16 compression 400 sign(x) p / (p + 27.13) + 0.1 of one adapted
// channel x, with p = (F_L |x| / 100)^0.42, in single precision.
float compress(float x, float fl)
{
    float const p = std::pow(fl * 0.01f * std::fabs(x), 0.42f);
    float const s = x < 0.0f ? -400.0f : 400.0f;
    return s * (1.0f - 27.13f / (p + 27.13f)) + 0.1f;
}

} // namespace

float3 Cam16::PostAdaptation(float3 rgb, SetupCam16 const* setup)
{
    SetupCam16 const& s = setup != nullptr ? *setup : DefaultSetupCam16;
    return float3{compress(s.dRgb.x * rgb.x, s.fl), compress(s.dRgb.y * rgb.y, s.fl),
                  compress(s.dRgb.z * rgb.z, s.fl)};
}

} // namespace tq::quelt
