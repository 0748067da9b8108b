#pragma once

// The rough-diffuse lobe's factor, sampling and evaluation in single
// precision, inline: the coated materials sample the lobe once a hit and
// evaluate it at every light sample, where a call spills the spectral values
// they hold. BsdfOrenNayar's own float members are these functions.

#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/sampling/cosine_hemisphere.h"
#include "engine/util/math_constants.h"

#include <cmath>

namespace tq::quelt::oren_nayar {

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
