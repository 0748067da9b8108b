// The per-hit fill of a GGX lobe's context: roughness widened by the path's
// roughness, the film at this point, and the indices of the path's eight
// wavelengths. Connected inputs are evaluated here; constants are table reads.

#include "engine/bsdf/microfacet_ggx.h"
#include "engine/bsdf/microfacet_ggx_hit.h"

#include "engine/base/material_evaluation.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Per lane, the colour through the lane's reflectance basis, clamped to 0..1.
void laneReflectance(SpecF& out, Rgb const& rgb, VectorizedData const& vd) noexcept
{
    for (int l = 0; l < 8; ++l) {
        float const v = rgb.r * vd.reflectanceRed[l] + rgb.g * vd.reflectanceGreen[l] + rgb.b * vd.reflectanceBlue[l];
        out.v[l] = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
    }
}

using ggx::regularized;

} // namespace

float MicrofacetGGX::regularizeRoughness(float r, float f) noexcept
{
    return regularized(r, f);
}

void MicrofacetGGX::impact(Context& ctx, SpecF const* iorIncident, SpecF const* iorFar, unsigned int lane) const
{
    MaterialContext& mc = *ctx.materialContext;
    EvaluateContext* ec = mc.evalContext;
    VectorizedData const& vd = *mc.spectral;
    float const f = mc.pathFactor;

    float2 r{1.f, 1.f};
    float rotation = 0.f;
    if (f < 1.f || isDielectric || std::isnan(f)) {
        // A constant roughness is the cached pair with or without a
        // context to evaluate in.
        if (ec != nullptr && !cache.roughnessConstant) {
            rotation = computeRoughnessSlopesAndRotation(r, *ec);
        } else {
            r = cache.cachedRoughness;
            rotation = cache.cachedRotation;
        }
        ctx.hitSmoothness = 1.f - 0.99f * std::max(r.x, r.y);
        ctx.asLambert = false;
        r = float2{regularized(r.x, f), regularized(r.y, f)};
    } else {
        ctx.hitSmoothness = 1.f - 0.99f;
        if (!(mc.frameBlend > 0.f) && !complexIor.present()) {
            // Fully rough conductor: a Lambert lobe of the reflectance colour.
            ctx.asLambert = true;
            ctx.iorIncident = iorIncident;
            ctx.hitRotation = 0.f;
            ctx.hitRoughness = float2{1.f, 1.f};
            Rgb const rgb = evaluateRgb(ec, reflectanceInput);
            laneReflectance(ctx.iorValues, rgb, vd);
            // Nothing of an earlier hit may be read through this context.
            ctx.heroLane = static_cast<std::uint8_t>(lane);
            ctx.iorFar = &ctx.iorValues;
            ctx.kFar = nullptr;
            ctx.filmThicknessAtHit = 0.f;
            ctx.filmIorAtHit = 0.f;
            return;
        }
        ctx.asLambert = false;
    }

    if (cache.ercTable.size == 0) {
        float thickness = cache.filmThickness;
        if (!filmThicknessInput.isNull() && filmThicknessInput.connected())
            thickness = cache.filmThicknessMin +
                        (cache.filmThicknessMax - cache.filmThicknessMin) * evaluateFloat01(ec, filmThicknessInput);
        ctx.filmThicknessAtHit = thickness;
        ctx.filmIorAtHit = cache.filmIor;
    }
    ctx.hitRoughness = r;
    ctx.hitRotation = rotation;
    ctx.heroLane = static_cast<std::uint8_t>(lane);

    if (isDielectric) {
        if (complexIor.present()) {
            for (int l = 0; l < 8; ++l) {
                ctx.iorValues.v[l] = complexIor.nTable[vd.index[l] & 0xffu];
                ctx.kValues.v[l] = complexIor.kTable[vd.index[l] & 0xffu];
            }
        } else {
            // Without dispersion every lane has the one index: filled at
            // once, not read lane by lane.
            if (dispersionOn && cache.abbeNumber < 100.f) {
                for (int l = 0; l < 8; ++l)
                    ctx.iorValues.v[l] = cache.iorSpectrum[vd.index[l] & 0xffu];
            } else {
                ctx.iorValues = specFilled(cache.iorSpectrum[0]);
            }
            ctx.kValues = specFilled(0.f);
        }
        ggx::setDielectricSides(ctx, iorIncident, iorFar);
        return;
    }

    ctx.iorIncident = iorIncident;
    if (complexIor.present()) {
        for (int l = 0; l < 8; ++l) {
            ctx.iorValues.v[l] = complexIor.nTable[vd.index[l] & 0xffu];
            ctx.kValues.v[l] = complexIor.kTable[vd.index[l] & 0xffu];
        }
    } else if (!reflectanceInput.isNull() && reflectanceInput.connected()) {
        SpecF R;
        laneReflectance(R, evaluateRgb(ec, reflectanceInput), vd);
        for (int l = 0; l < 8; ++l) {
            // The conductor index that reproduces the lane's reflectance with
            // the white's edge tint.
            float const rr = std::min(R.v[l], 0.999f);
            float const s = std::sqrt(rr);
            float const g = vd.reflectanceWhite[l];
            float const n = (1.f - g) * (1.f + 2.f * s + rr) / (1.f - rr) + g * (1.f - rr) / (1.f + rr);
            float const k2 = ((n + 1.f) * (n + 1.f) * rr - (1.f - n) * (1.f - n)) / (1.f - rr);
            ctx.iorValues.v[l] = n;
            ctx.kValues.v[l] = k2 > 0.f ? std::sqrt(k2) : 0.f;
        }
    } else {
        for (int l = 0; l < 8; ++l) {
            ctx.iorValues.v[l] = cache.iorSpectrum[vd.index[l] & 0xffu];
            ctx.kValues.v[l] = cache.kSpectrum[vd.index[l] & 0xffu];
        }
    }
    ctx.iorFar = &ctx.iorValues;
    ctx.kFar = &ctx.kValues;
}

void MicrofacetGGX::onPrepare()
{
    filmThicknessLinked = !filmThicknessInput.isNull() && filmThicknessInput.connected();
    prepared = true;
}

void MicrofacetGGX::impactDielectric(Context& ctx, SpecF const* iorIncident, SpecF const* iorFar,
                                     unsigned int lane) const
{
    ggx::impactDielectric(*this, ctx, iorIncident, iorFar, lane);
}

} // namespace tq::quelt
