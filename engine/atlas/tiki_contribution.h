#pragma once

// What the closing connections of the Atlas integrator share: the depth
// filter of strategy isolation, the bounce budget of one more bounce at a
// connection's end, an emitter's diffuse and specular multipliers, the
// shading-normal ratio of light-side ends, and the turning of a spectral
// value into CIE XYZ with a wavelength set's rows.

#include "engine/atlas/bounce_budget.h"
#include "engine/atlas/node_tree.h"
#include "engine/base/emitter.h"
#include "engine/colour/spectral_conversion.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::tiki_contribution {

// Weights below this are no contribution.
inline constexpr float kMinWeight = 1e-9f;
// Evaluation entries of lower forward density count as absent (1e-6 in
// single precision).
inline constexpr double kMinEntryDensity = 9.999999974752427e-07;
// Whether an evaluation holds an entry dense enough to count: without one
// on each end a connection contributes nothing, whatever its weights.
inline bool anyEntryDense(MaterialEvaluateBPT const& e) noexcept
{
    for (std::uint32_t i = 0; i < e.count; ++i)
        if (e.contributions[i].pdf >= kMinEntryDensity)
            return true;
    return false;
}
// Limits of the shading-normal ratio, and the ratio of a grazing product.
inline constexpr float kMinNormalRatio = 0.015625f;
inline constexpr float kMaxNormalRatio = 64.f;
inline constexpr float kMinNormalProduct = 1e-6f;
// The light-side depth at which an emitter's own multipliers apply: the
// first bounce after the emitter root.
inline constexpr std::int32_t kFirstLightBounce = 2;

// The weight of a connection end's one more bounce of smoothness s on top of
// the counts `bounces`: 1 within the limits, 1 - x^2 for an excess x below
// one bounce, 0 (the entry is dropped) from a whole bounce over.
inline float bounceWeight(ControlBounces bounces, float s, unsigned maxDiffuse, unsigned maxGlossy) noexcept
{
    bounce_budget::add(bounces, s);
    float const x2 = bounce_budget::endChance(bounces, maxDiffuse, maxGlossy);
    if (x2 >= 1.f)
        return 0.f;
    return x2 > 0.f ? 1.f - x2 : 1.f;
}

// An emitter's multiplier for a bounce of smoothness s.
inline float emitterFactor(Emitter const& e, float s) noexcept
{
    return e.diffuseWeight + (e.specularWeight - e.diffuseWeight) * bounce_budget::smoothShare(s);
}

// The factor a material context applies to every evaluation made with it.
// The contexts of this engine carry none of their own: every evaluation
// counts fully.
inline float contextFactor(MaterialContext const*) noexcept
{
    return 1.f;
}

// Light transport through a shading normal is not symmetric: the value a
// light-side end evaluates with the shading normal ns is corrected by
// |(ns . wIn) cosOut / ((ns . wOut) cosIn)|, bounded so that grazing
// geometry cannot blow a single path up. `toward` is the connection's
// direction from the light-side end's view (unsigned as given), `arrival`
// the light path's direction into the end.
inline float shadingNormalRatio(float3 const& ns, double3 const& toward, double3 const& arrival, float cosIn,
                                float cosOut) noexcept
{
    double3 const n = widen(ns);
    float const a = float(dot(toward, n)) * cosIn;
    if (!(std::fabs(a) >= kMinNormalProduct))
        return kMaxNormalRatio;
    float const q = std::fabs((-float(dot(arrival, n)) * cosOut) / a);
    return std::clamp(q, kMinNormalRatio, kMaxNormalRatio);
}

inline float3 toXyz(SpecF const& L, SpectralConversion::VectorizedData const& set) noexcept
{
    float3 xyz{0.f, 0.f, 0.f};
    for (unsigned k = 0; k < 8; ++k) {
        xyz.x += L.v[k] * set.cieX[k];
        xyz.y += L.v[k] * set.cieY[k];
        xyz.z += L.v[k] * set.cieZ[k];
    }
    return xyz;
}

} // namespace tq::quelt::tiki_contribution
