#pragma once

// The microfacet lobe's visible normal with up to candidateCount candidates
// in single precision, inline: the standard material's plain coat draws its
// coat's normal at every hit, and the call spills the direction and the
// context it was given. BsdfMSA::generateM (its form that draws further
// pairs) is this function; the array form shares the acceptance and the
// roughest sheet's normal.

#include "engine/bsdf/bsdf_msa.h"
#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/bsdf/microfacet_ggx_vndf.h"
#include "engine/sampling/random_manager.h"
#include "engine/util/fast_sincos.h"

#include <algorithm>

namespace tq::quelt::impl {

// m.z, m·wo and the mirrored z all at least 1e-6.
[[gnu::always_inline]] inline bool acceptF(float3 m, float3 wo, float c) noexcept
{
    return m.z >= msaEpsilon && c >= msaEpsilon && 2.f * c * m.z - wo.z >= msaEpsilon;
}

// A sheet at roughness 1 in both axes: the standard configuration is the
// lobe itself, and there a visible normal is the half vector of wo and a
// direction uniform on the cap of the sphere above -wo.z, which is the
// mirrored direction. Accepting only mirrored directions above the surface
// thus draws the mirrored direction uniformly over the upper hemisphere:
// the rejection loop's distribution, without its loop or the eighth failure
// (one head-on hit in 256). The sheet's density at this roughness says the
// same (WhiteFurnace::AdjustDielectric); other lobes keep the loop, whose
// eight-candidate success their compensation tables hold.
[[gnu::always_inline]] inline bool roughestSheet(BsdfMSA const& lobe, BsdfMSA::Context const& ctx) noexcept
{
    return lobe.sheetIor > 0.f && ctx.hitRoughness.x == 1.f && ctx.hitRoughness.y == 1.f;
}

// The lowest mirrored cosine drawn: above the acceptance's 1e-6 after the
// half vector's rounding.
inline constexpr float lowestMirroredCosine = 4e-6f;

[[gnu::always_inline]] inline float3 roughestSheetNormal(float3 wo, float2 u) noexcept
{
    float const z = 1.f - u.x * (1.f - lowestMirroredCosine);
    float const s = ggx::sqrtApprox(std::max(0.f, 1.f - z * z));
    SinCos const azimuth = fastSinCos(2.f * piF * u.y);
    return ggx::normalizeApprox(float3{s * azimuth.cos + wo.x, s * azimuth.sin + wo.y, z + wo.z});
}

// The cosine between m and wo, 0 after candidateCount rejections (`tries`
// then keeps its value); u is the first pair, later ones are drawn. wo in
// the lobe frame.
[[gnu::always_inline]] inline float generateNormal(BsdfMSA const& lobe, float3& m, unsigned& tries,
                                                   RandomManager& rng, float3 wo, BsdfMSA::Context const& ctx,
                                                   float2 u)
{
    unsigned first = 1;
    if (roughestSheet(lobe, ctx)) {
        m = roughestSheetNormal(wo, u);
        float const c = dot(m, wo);
        if (acceptF(m, wo, c)) [[likely]] {
            tries = 1;
            return c;
        }
        // Rounding alone: the loop goes on from the next pair.
        first = 2;
        u = rng.uniformFloat2();
    }
    // Every candidate sees wo through the same stretched frame.
    ggx::VisibleFrame const frame = ggx::visibleFrame(wo, ctx.hitRoughness);
    for (unsigned n = first;; ++n) {
        float3 const candidate = ggx::visibleNormal(frame, u);
        float const c = dot(candidate, wo);
        if (acceptF(candidate, wo, c)) {
            m = candidate;
            tries = n;
            return c;
        }
        if (n == BsdfMSA::candidateCount)
            return 0.f;
        u = rng.uniformFloat2();
    }
}

} // namespace tq::quelt::impl
