#pragma once

// GGX's reflection in single precision, inline: D, the separable Smith
// masking and their product for one pair of directions. A coat's evaluation
// takes it at every light sample, where a call would spill the spectral
// values the caller holds. MicrofacetGGX::evaluateBRDF is this function.

#include "engine/bsdf/microfacet_ggx_vndf.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <limits>

namespace tq::quelt::ggx {

// D in single precision; the isotropic form when both widths agree.
[[gnu::always_inline]] inline float distributionF(float3 m, float ax, float ay) noexcept
{
    if (!(m.z >= 1e-6f))
        return 0.f;
    if (ax == ay) {
        float const a2 = ax * ax;
        float const t = (m.x * m.x + m.y * m.y) + a2 * m.z * m.z;
        return a2 / (piF * t * t);
    }
    float const t = m.x * m.x / (ax * ax) + m.y * m.y / (ay * ay) + m.z * m.z;
    return 1.f / (piF * ax * ay * t * t);
}

// Smith G1 of direction v (vm = v·m) against microfacet m; 0 on the wrong
// side.
[[gnu::always_inline]] inline float maskingF(float3 v, float vm, float ax, float ay) noexcept
{
    if (!(vm * v.z >= std::numeric_limits<float>::min()))
        return 0.f;
    float const tan2 = (ax * ax * v.x * v.x + ay * ay * v.y * v.y) / (v.z * v.z);
    return 1.f / (0.5f + 0.5f * sqrtApprox(1.f + tan2));
}

// The probability of choosing reflection for a mean reflectance p, kept away
// from 0 and 1 where either choice would starve. 1e-6 and 0.999999 are the
// bounds of a certain choice.
[[gnu::always_inline]] inline float probabilityBrdf(float p) noexcept
{
    if (!(p >= 1e-6f))
        return 0.f;
    if (p > 0.999999f)
        return 1.f;
    if (p < 0.125f)
        return std::clamp(100.f * p, 0.03125f, 0.125f);
    if (p > 0.875f)
        return std::clamp(100.f * p - 99.f, 0.875f, 0.96875f);
    return p;
}

// f·|p1_z| = out · result for the reflection from p2 to p1 about m; 0 where
// the masking leaves nothing.
[[gnu::always_inline]] inline float reflectionBRDF(SpecF& out, SpecF const& F, float3 p1, float3 p2, float3 m,
                                                   float2 roughness) noexcept
{
    float const ax = roughness.x * roughness.x;
    float const ay = roughness.y * roughness.y;
    float const D = distributionF(m, ax, ay);
    float const g2 = maskingF(p2, dot(p2, m), ax, ay);
    float const g1 = maskingF(p1, dot(p1, m), ax, ay);
    if (!(g1 * g2 >= 1e-6f))
        return 0.f;
    for (int i = 0; i < 8; ++i)
        out.v[i] = F.v[i] * g1;
    return g2 * D / (4.f * p2.z);
}

} // namespace tq::quelt::ggx
