// CAM16 and its uniform colour space, used where a perceived colour
// difference is wanted (the adaptive sampler's noise measure).

#include "engine/colour/cam16.h"

#include <cfloat>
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

// c2 F_L^(1/4) (1.64 - 0.29^n)^0.73, the part of M' = ln(1 + c2 M) / c2 that
// depends on the viewing conditions alone, with c2 = 0.0228. The adaptive
// sampler converts three colours per pixel and step with the default
// conditions: their power and exponential are taken once.
float colourfulnessScale(SetupCam16 const& s)
{
    return 0.0228f * s.flRoot4 * std::pow(1.64f - std::exp2(-1.7858752f * s.n), 0.73f);
}

// The default conditions' n and F_L are constants (only A_w is set when the
// library loads), so the value taken at the first call stays right.
float defaultColourfulnessScale()
{
    static float const scale = colourfulnessScale(DefaultSetupCam16);
    return scale;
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
    float const x = 100.0f * xyz.x;
    float const y = 100.0f * xyz.y;
    float const z = 100.0f * xyz.z;
    float3 const cone{0.401288f * x + 0.650173f * y - 0.051461f * z, -0.250268f * x + 1.204414f * y + 0.045854f * z,
                      -0.002079f * x + 0.048952f * y + 0.953127f * z};
    float3 const ad = PostAdaptation(cone, &s);

    float const a = ad.x + (ad.z - 12.0f * ad.y) / 11.0f;
    float const b = (ad.x + ad.y - 2.0f * ad.z) / 9.0f;
    float const h = std::atan2(b, a);

    float const achromatic = (2.0f * ad.x + ad.y + ad.z / 20.0f - 0.305f) * s.nbb;
    // q^2 = J / 100; a response at or below zero is black.
    float const ratio = achromatic / s.aw;
    float const q = ratio > 0.0f ? std::pow(ratio, s.c * s.z * 0.5f) : 0.0f;

    float const e = 961.53845f * std::cos(h + 2.0f) + 3653.8462f;
    float const chroma2 = a * a + b * b;
    float const chroma = chroma2 < FLT_MIN ? 0.0f : std::sqrt(chroma2);
    float const t = e * s.nc * s.ncb * chroma / (ad.x + ad.y + 1.05f * ad.z);
    float const w = 1.0f + (setup != nullptr ? colourfulnessScale(s) : defaultColourfulnessScale()) * q *
                               std::pow(t, 0.9f);
    float const mPrime = std::log(w) * 43.85965f;

    float const q2 = q * q;
    return float3{170.0f * q2 / (1.0f + 0.7f * q2), mPrime * std::cos(h), mPrime * std::sin(h)};
}

} // namespace tq::quelt
