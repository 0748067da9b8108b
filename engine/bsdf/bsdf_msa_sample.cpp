// Single-precision sampling of the microfacet lobe for the path tracer. The
// order of the random draws is fixed: the first microfacet candidate, the
// event number, then one pair per rejected candidate.

#include "engine/bsdf/bsdf_msa.h"

#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/sampling/random_manager.h"

#include <cmath>

namespace tq::quelt {

using namespace impl;

namespace {

// A null crossedIor says that the path stays on its side. Roughness 1 gives smoothness 0.01, which
// keeps the roughest microfacet sample apart from the 0 that sampleBrdfAsLambert writes.
void reflectionFields(BsdfSample& out, BsdfMSA::Context const& ctx) noexcept
{
    out.crossedIor = nullptr;
    out.smoothness = 1.f - 0.99f * maxAlpha(ctx);
    out.wavelengthIndex = msaAllWavelengths;
}

void refractionFields(BsdfSample& out, BsdfMSA const& lobe, BsdfMSA::Context const& ctx) noexcept
{
    out.crossedIor = ctx.iorFar;
    out.smoothness = 1.f - 0.99f * maxAlpha(ctx);
    // With dispersion on, the direction was bent by the hero lane's indices and belongs to that
    // lane only, so the lane is named; otherwise the sample counts for all wavelengths.
    out.wavelengthIndex = lobe.microfacet.dispersionOn ? ctx.heroLane : msaAllWavelengths;
}

// The tabulated film transmission at cosine c when the lobe has one, else
// 1 − F.
SpecF transmissionOf(BsdfMSA const& lobe, BsdfMSA::Context const& ctx, SpecF const& F, float c) noexcept
{
    SpecF t;
    if (lobe.microfacet.cache.tcTable.size > 0) {
        Array<unsigned int, 8u> bins{};
        for (int l = 0; l < 8; ++l)
            bins[l] = ctx.materialContext->spectral->index[l];
        // The table can decline, in which case t is dropped and 1 − F is used after all.
        if (lobe.microfacet.computeTabulatedTc(t, bins, c))
            return t;
    }
    return oneMinus(F);
}

} // namespace

// A sample that fails is marked by a pdf of 0 or below 1e-6; the other fields of out may then be
// stale. The Lambert fallback leaves before any number is drawn here and takes a single pair of
// its own.
void BsdfMSA::sample(BsdfSample& out, SpecF& f, RandomManager& rng, Context const& ctx, float3 wo) const
{
    if (ctx.asLambert) {
        f = ctx.iorValues;
        sampleBrdfAsLambert(out, rng, ctx);
        return;
    }
    LobeTurn const turn(ctx.hitRotation);
    float3 const woL = turn.into(wo);
    float2 const u2 = rng.uniformFloat2();
    float const u = rng.uniformFloat();
    float3 m{};
    unsigned tries = 0;
    float const c = generateM(m, tries, rng, woL, ctx, u2);
    if (!(c >= msaEpsilon)) {
        out.pdf = 0.f;
        return;
    }
    computeFresnel(f, c, ctx, true);
    sampleWithFM(out, f, woL, m, u, ctx, -1.f, turn);
}

// Cosine-weighted sampling of the hemisphere: u.x = 0.36 gives z = 0.8, a radius of 0.6 in the
// plane and a density of 0.8/π ≈ 0.255. The cosine over π cancels against that density, which
// leaves the plain reflectance as weight. The azimuth is uniform, so the lobe's turn would change
// nothing and is not applied.
void BsdfMSA::sampleBrdfAsLambert(BsdfSample& out, RandomManager& rng, Context const& ctx) const
{
    float2 const u = rng.uniformFloat2();
    float const z = std::sqrt(1.f - u.x);
    if (!(z >= msaEpsilon)) {
        out.pdf = 0.f;
        return;
    }
    float const phi = 2.f * piF * u.y;
    float const r = std::sqrt(u.x);
    out.wi = float3{r * std::sin(phi), r * std::cos(phi), z};
    out.pdf = z / piF;
    out.weight = ctx.iorValues;
    out.crossedIor = nullptr;
    out.smoothness = 0.f;
    out.wavelengthIndex = msaAllWavelengths;
}

void BsdfMSA::sampleWithFM(BsdfSample& out, SpecF const& f, float3 wo, float3 m, float u, Context const& ctx,
                           float p) const
{
    sampleWithFM(out, f, wo, m, u, ctx, p, LobeTurn(ctx.hitRotation));
}

void BsdfMSA::sampleWithFM(BsdfSample& out, SpecF const& f, float3 wo, float3 m, float u, Context const& ctx, float p,
                           LobeTurn const& turn) const
{
    sampleMicrofacetWithFM(out, f, wo, m, ctx, u, p, turn);
    if (!(out.pdf >= msaEpsilon))
        return;
    // Stays 1 for a sample that passed straight through, which is recognised by its smoothness of
    // −1: no facet term was evaluated for it, so there is nothing to compensate.
    float s = 1.f;
    // The lookups read only z, which the turn back leaves alone.
    if (!microfacet.isDielectric) {
        SpecF f0;
        Reflectance::FresnelConductorPerpendicularOnVacuum(f0, ctx.iorValues, ctx.kValues);
        s = WhiteFurnace::AdjustConductor(out.weight, out.pdf, f0, out.wi, wo, ctx.hitRoughness,
                                          ctx.materialContext->frameBlend);
    } else if (out.smoothness != -1.f) {
        float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
        float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];
        s = WhiteFurnace::AdjustDielectric(out.weight, out.wi, wo, ctx.hitRoughness, etaNear, etaFar, sheetIor, 1.f,
                                           multipleScattering);
    }
    out.pdf *= s;
}

void BsdfMSA::sampleMicrofacetWithFM(BsdfSample& out, SpecF F, float3 wo, float3 m, Context const& ctx, float u,
                                     float p) const
{
    sampleMicrofacetWithFM(out, F, wo, m, ctx, u, p, LobeTurn(ctx.hitRotation));
}

// Expects wo and m in the lobe frame and gives out.wi in the outer one. F is taken by value
// because the near-specular rule overwrites it.
void BsdfMSA::sampleMicrofacetWithFM(BsdfSample& out, SpecF F, float3 wo, float3 m, Context const& ctx, float u,
                                     float p, LobeTurn const& turn) const
{
    float2 const alpha = ctx.hitRoughness;
    float const c = dot(m, wo);
    float3 const r = mirrorF(wo, m, c);
    float P = 1.f;

    if (microfacet.isDielectric) {
        float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
        float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];
        p = resolveP(p, F);
        bool matched = indexMatched(etaNear, etaFar);
        // Setting p to 0 makes u >= p hold for every u, and matched then sends the sample into the
        // pass-through below with q = 1, whatever the real indices are.
        if (nearSpecular(ctx)) {
            F = specFilled(0.f);
            p = 0.f;
            matched = true;
        }
        float const q = 1.f - p;
        // Stands before the test on the mirrored direction because −wo does not depend on m. The
        // division by q offsets the choice of event: with F and p both 0.04 the weight is
        // 0.96/0.96 = 1.
        if (u >= p && matched) {
            SpecF t = transmissionOf(*this, ctx, F, c);
            if (surfaceColoured(*this, ctx))
                mulSpec(t, ctx.transmittance);
            scaleSpec(t, 1.f / q);
            out.wi = turn.back(neg(wo));
            out.pdf = q;
            out.weight = t;
            out.crossedIor = ctx.iorFar;
            out.smoothness = -1.f;
            out.wavelengthIndex = msaAllWavelengths;
            return;
        }
        // Guards the refraction as well as the reflection: a normal whose mirror falls below the
        // surface is refused for both events.
        if (!(r.z >= msaEpsilon)) {
            out.pdf = 0.f;
            return;
        }
        P = p;
        if (u >= p) {
            float const ratio = etaNear / etaFar;
            // The squared cosine on the far side, negative on total internal reflection. Head-on
            // from 1 into 1.5 it is 1, tau is 0.667 − 1 = −0.333, and wi.z becomes −0.333 − 0.667
            // = −1.
            float const k = ratio * ratio * (c * c - 1.f) + 1.f;
            if (k < 0.f) {
                out.pdf = 0.f;
                return;
            }
            float const tau = ratio * c - std::sqrt(k);
            float3 const wi{tau * m.x - ratio * wo.x, tau * m.y - ratio * wo.y, tau * m.z - ratio * wo.z};
            if (wi.z >= -msaEpsilon) {
                // The refraction would leave on the near side: reflect it,
                // with the refraction's share of the choice.
                P = 1.f;
            } else {
                BsdfContribution term;
                // The evaluation receives the transmission, tabulated or 1 − F, and not F alone,
                // so a film table affects bent and straight paths alike.
                if (!evaluateMicrofacetBtdfWithFM(term, F, transmissionOf(*this, ctx, F, c), etaNear, etaFar, wi, wo,
                                                  m, alpha)) {
                    out.pdf = 0.f;
                    return;
                }
                out.wi = turn.back(wi);
                out.weight = term.value;
                if (surfaceColoured(*this, ctx))
                    mulSpec(out.weight, ctx.transmittance);
                scaleSpec(out.weight, 1.f / q);
                out.pdf = term.pdf * q;
                refractionFields(out, *this, ctx);
                return;
            }
        }
    } else if (!(r.z >= msaEpsilon)) {
        out.pdf = 0.f;
        return;
    }

    out.wi = r;
    out.pdf = microfacet.evaluateBRDF(out.weight, F, r, wo, m, alpha);
    if (!(out.pdf >= msaEpsilon))
        return;
    out.wi = turn.back(r);
    // Weight and density change by opposite factors, so their product does not depend on P. With P
    // = 0.25 the weight grows fourfold and the density drops to a quarter.
    scaleSpec(out.weight, 1.f / P);
    out.pdf *= P;
    reflectionFields(out, ctx);
}

// Reflection as the only event, so no share enters the weight or the density. Both refusals come
// before the first write, which leaves out untouched when the result is false.
bool BsdfMSA::sampleBrdfWithFM(BsdfSample& out, SpecF const& f, float3 wo, float3 m, Context const& ctx) const
{
    float const c = dot(m, wo);
    float3 const r = mirrorF(wo, m, c);
    if (!(r.z >= msaEpsilon))
        return false;
    SpecF weight;
    float const pdf = microfacet.evaluateBRDF(weight, f, r, wo, m, ctx.hitRoughness);
    if (!(pdf >= msaEpsilon))
        return false;
    LobeTurn const turn(ctx.hitRotation);
    out.wi = turn.back(r);
    out.weight = weight;
    out.pdf = pdf;
    reflectionFields(out, ctx);
    float s;
    if (microfacet.isDielectric) {
        float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
        float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];
        s = WhiteFurnace::AdjustDielectric(out.weight, out.wi, wo, ctx.hitRoughness, etaNear, etaFar, sheetIor, 1.f,
                                           multipleScattering);
    } else {
        SpecF f0;
        Reflectance::FresnelConductorPerpendicularOnVacuum(f0, ctx.iorValues, ctx.kValues);
        s = WhiteFurnace::AdjustConductor(out.weight, out.pdf, f0, out.wi, wo, ctx.hitRoughness,
                                          ctx.materialContext->frameBlend);
    }
    out.pdf *= s;
    return true;
}

} // namespace tq::quelt
