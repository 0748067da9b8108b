// Stand-in for the CAM16 code of the colour library: the post-adaptation step,
// which the default viewing conditions need when the library loads, and the
// CAM16-UCS conversion of the adaptive sampler's noise measure, both in plain
// scalar code without the approximate reciprocals the colour code may use;
// the colour code replaces this file.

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

float3 Cam16::ComputeUCS(float3 xyz, SetupCam16 const* setup)
{
    SetupCam16 const& s = setup != nullptr ? *setup : DefaultSetupCam16;
    float const X = 100.0f * xyz.x;
    float const Y = 100.0f * xyz.y;
    float const Z = 100.0f * xyz.z;
    float3 const lms{0.401288f * X + 0.650173f * Y - 0.051461f * Z, -0.250268f * X + 1.204414f * Y + 0.045854f * Z,
                     -0.002079f * X + 0.048952f * Y + 0.953127f * Z};
    float3 const ad = PostAdaptation(lms, &s);
    float const a = ad.x + (ad.z - 12.0f * ad.y) / 11.0f;
    float const b = (ad.x + ad.y - 2.0f * ad.z) / 9.0f;
    float const h = std::atan2(b, a);
    float const A = (2.0f * ad.x + ad.y + ad.z / 20.0f - 0.305f) * s.nbb;
    float const ratio = A / s.aw;
    float const q = ratio > 0.0f ? std::pow(ratio, s.c * s.z * 0.5f) : 0.0f;
    float const e = 961.53845f * std::cos(h + 2.0f) + 3653.8462f;
    float const ab2 = a * a + b * b;
    float const chroma = ab2 < 1.17549435e-38f ? 0.0f : std::sqrt(ab2);
    float const denominator = ad.x + ad.y + 1.05f * ad.z;
    float const t = denominator != 0.0f ? e * s.nc * s.ncb * chroma / denominator : 0.0f;
    float const tPow = t > 0.0f ? std::pow(t, 0.9f) : 0.0f;
    float const w = 1.0f + 0.0228f * s.flRoot4 *
                               std::pow(1.64f - std::exp2(-1.7858752f * s.n), 0.73f) * q * tPow;
    float const mPrime = std::log(w) * 43.85965f;
    float const q2 = q * q;
    return float3{170.0f * q2 / (1.0f + 0.7f * q2), mPrime * std::cos(h), mPrime * std::sin(h)};
}

} // namespace tq::quelt
