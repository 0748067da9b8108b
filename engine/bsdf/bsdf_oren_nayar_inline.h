#pragma once

// The rough-diffuse lobe's per-hit fill, factor, sampling and evaluation in
// single precision, inline: the coated materials fill and sample the lobe
// once a hit and evaluate it at every light sample, where a call spills the
// values they hold. BsdfOrenNayar's own members are these functions.

#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/bsdf/simd4.h"

#include "engine/base/material_evaluation.h"
#include "engine/sampling/cosine_hemisphere.h"
#include "engine/util/math_constants.h"

#include <cmath>

namespace tq::quelt::oren_nayar {

// The hit's reflectance at the path's wavelengths and its σ².
[[gnu::always_inline]] inline void hit(BsdfOrenNayar const& lobe, BsdfOrenNayar::Context& ctx, MaterialContext& m)
{
    ctx.material = &m;
    Rgb const rgb = lobe.reflectanceLinked ? evaluateRgb(m, lobe.reflectanceInput, lobe.reflectanceDirect)
                                           : lobe.reflectanceRgb;
    VectorizedData const* spectral = m.spectral;
    // Four lanes at a time in the one-lane order, NaN landing on 0.
    if (spectral != nullptr)
        simd::spreadRgb8(ctx.reflectance.v, rgb.r, rgb.g, rgb.b, spectral->reflectanceRed, spectral->reflectanceGreen,
                         spectral->reflectanceBlue, 1.f);
    else
        ctx.reflectance = SpecF{};
    if (lobe.roughnessLinked) {
        float const v = evaluateFloat01(m.evalContext, lobe.roughnessInput);
        ctx.sigma2 = 4.f * v * v * v;
    } else {
        ctx.sigma2 = static_cast<float>(lobe.sigma2);
    }
}

template <class T>
[[gnu::always_inline]] inline T clampCosine(T z) noexcept
{
    T const a = std::fabs(z);
    return a < T(1) ? a : T(1);
}

// The factor from the two clamped cosines and the dot product of the
// tangential parts.
template <class T>
[[gnu::always_inline]] inline T factorOf(T sigma2, T ci, T co, T tangentialDot) noexcept
{
    if (!(sigma2 >= T(1e-6)))
        return T(1);
    T const a = T(1) - T(0.5) * sigma2 / (sigma2 + T(0.33));
    T const b = T(0.45) * sigma2 / (sigma2 + T(0.09));
    T const larger = ci > co ? ci : co;
    // Both directions in the plane: only a sample that is rejected anyway
    // gets here.
    if (!(larger >= T(1e-6)) || !(tangentialDot > T(0)))
        return a;
    return a + b * tangentialDot / larger;
}

[[gnu::always_inline]] inline float factorOfDirections(float s2, float3 wi, float3 wo) noexcept
{
    return factorOf(s2, clampCosine(wi.z), clampCosine(wo.z), wi.x * wo.x + wi.y * wo.y);
}

[[gnu::always_inline]] inline void scaleInto(SpecF& out, SpecF const& s, float f) noexcept
{
    for (int k = 0; k < 8; ++k)
        out.v[k] = s.v[k] * f;
}

// Cosine-weighted directions above the surface; false when the density
// falls below 1e-6.
// The density of the direction sample() makes of u, alone.
[[gnu::always_inline]] inline float density(float2 u) noexcept
{
    return cosineHemisphereCos(u) * invPiF;
}

[[gnu::always_inline]] inline bool sample(BsdfSample& s, BsdfOrenNayar::Context const& ctx, float3 wo,
                                          float2 u) noexcept
{
    float const ci = cosineHemisphereCos(u);
    s.wi = cosineHemisphere(u, ci);
    s.pdf = ci * invPiF;
    scaleInto(s.weight, ctx.reflectance, factorOfDirections(ctx.sigma2, s.wi, wo));
    s.crossedIor = nullptr;
    s.smoothness = 0.f;
    s.wavelengthIndex = 0xff;
    return s.pdf >= pdfEpsilon;
}

// A direction below counts as its mirror image; a density below 1e-6
// leaves pdf 0 and the value as it was.
[[gnu::always_inline]] inline void evaluate(BsdfContribution& c, float3 wi, float3 wo,
                                            BsdfOrenNayar::Context const& ctx) noexcept
{
    float const ci = clampCosine(wi.z);
    if (!(ci >= cosineEpsilon)) {
        c.pdf = 0.f;
        return;
    }
    c.pdf = ci * invPiF;
    scaleInto(c.value, ctx.reflectance, factorOfDirections(ctx.sigma2, wi, wo));
}

} // namespace tq::quelt::oren_nayar
