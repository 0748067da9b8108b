#pragma once

// The per-hit fill of a dielectric GGX lobe of one real index and a
// constant roughness, inline: the standard material's plain coat fills its
// coat at every hit, and the calls through the lobe's hit and the
// distribution's spill the context's pointers at each step.
// MicrofacetGGX::impactDielectric is this function.

#include "engine/bsdf/microfacet_ggx.h"

#include "engine/base/material_evaluation.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::ggx {

// One axis's roughness widened by the path's roughness f.
[[gnu::always_inline]] inline float regularized(float r, float f) noexcept
{
    if (!(f > 0.1f))
        return std::max(r, std::isnan(f) ? r : f);
    if (f <= 0.5f) {
        r = std::max(r, 0.1f);
        if (r < f)
            r = r + (f - r) * (2.f * f) * (2.f * f);
        return r;
    }
    float const g = (2.f * f - 1.f) * (2.f * f - 1.f);
    if (r >= f) {
        r = r + (1.f - r) * g;
        return r > 0.99f ? 1.f : r;
    }
    return r >= 0.5f ? f + (1.f - f) * g : f;
}

// The media a dielectric lobe's hit stands between: a negative index takes
// the incident medium's, and a missing far side is the lobe's own index.
[[gnu::always_inline]] inline void setDielectricSides(MicrofacetGGX::Context& ctx, SpecF const* iorIncident,
                                                      SpecF const* iorFar) noexcept
{
    if (ctx.iorValues.v[0] < 0.f && iorIncident != nullptr)
        ctx.iorValues = *iorIncident;
    ctx.kFar = nullptr;
    ctx.iorIncident = iorIncident;
    ctx.iorFar = iorFar != nullptr ? iorFar : &ctx.iorValues;
}

// Once prepared, one of a single real index and a constant roughness fills
// the context without impact's branches on kind, index and roughness, value
// for value; any other goes to impact.
[[gnu::always_inline]] inline void impactDielectric(MicrofacetGGX const& g, MicrofacetGGX::Context& ctx,
                                                    SpecF const* iorIncident, SpecF const* iorFar,
                                                    unsigned int lane)
{
    MicrofacetGGX::Cache const& cache = g.cache;
    if (!g.prepared || !g.isDielectric || !cache.roughnessConstant || g.complexIor.present() ||
        (g.dispersionOn && cache.abbeNumber < 100.f))
        return g.impact(ctx, iorIncident, iorFar, lane);
    MaterialContext const& mc = *ctx.materialContext;
    float const f = mc.pathFactor;
    float2 r = cache.cachedRoughness;
    ctx.hitSmoothness = 1.f - 0.99f * std::max(r.x, r.y);
    ctx.asLambert = false;
    r = float2{regularized(r.x, f), regularized(r.y, f)};
    if (cache.ercTable.size == 0) {
        float thickness = cache.filmThickness;
        if (g.filmThicknessLinked)
            thickness = cache.filmThicknessMin + (cache.filmThicknessMax - cache.filmThicknessMin) *
                                                     evaluateFloat01(mc.evalContext, g.filmThicknessInput);
        ctx.filmThicknessAtHit = thickness;
        ctx.filmIorAtHit = cache.filmIor;
    }
    ctx.hitRoughness = r;
    ctx.hitRotation = cache.cachedRotation;
    ctx.heroLane = static_cast<std::uint8_t>(lane);
    ctx.iorValues = specFilled(cache.iorSpectrum[0]);
    ctx.kValues = specFilled(0.f);
    setDielectricSides(ctx, iorIncident, iorFar);
}

} // namespace tq::quelt::ggx
