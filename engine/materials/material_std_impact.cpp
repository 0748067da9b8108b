// The standard material's extended impact: every random decision of a
// coated hit, drawn once and kept in the hit record, so that the sampling
// and all evaluations of the hit describe the same stochastic coat. The coat
// never refracts: a direction passes its surface unchanged.

#include "engine/materials/material_std.h"

#include "engine/bsdf/bsdf_msa_normal.h"
#include "engine/bsdf/bsdf_oren_nayar_inline.h"
#include "engine/bsdf/microfacet_ggx_brdf.h"
#include "engine/bsdf/reflectance_sheet.h"
#include "engine/materials/material_std_ops.h"

#include "engine/sampling/random_manager.h"

#include <cmath>

namespace tq::quelt {

using namespace std_ops;

namespace {

// The lower interface's microfacet normal from its candidate pairs. The
// single scattering's bounce draws its own normal from the same pairs, so
// with a scattering medium all of them are drawn and kept; without one the
// pairs past the accepted candidate are passed over, unevaluated, and every
// later draw of the path reads the dimension it always read.
float lowerNormal(float3& m, RandomManager& rng, float3 wo, BsdfMSA const& lobe, BsdfMSA::Context const& ctx,
                  float2 (&randoms)[BsdfMSA::candidateCount], bool keepPairs)
{
    unsigned tries = 0;
    if (keepPairs) {
        for (float2& u : randoms)
            u = rng.uniformFloat2();
        return lobe.generateM(m, tries, wo, ctx, randoms);
    }
    float const c = lobe.generateM(m, tries, rng, wo, ctx, rng.uniformFloat2());
    rng.skipFloat2(tries == 0 ? 0u : BsdfMSA::candidateCount - tries);
    return c;
}

} // namespace

void MaterialStd::onExtendedImpact(MaterialContext& ctx, RandomManager& rng) const
{
    if (plainCoatPath)
        return extendedImpactPlainCoat(ctx, rng);
    if (walkCoatPath)
        return extendedImpactWalkCoat(ctx, rng);
    if (layerNode.isNull() || ctx.spectral == nullptr)
        return;
    // Seen from inside, the random walk needs nothing of the coat.
    if (m_shape == Shape::coatedRandomWalk && (ctx.hitFlags & hitNoInnerIor) == 0)
        return;
    extendedImpactLayerNR(ctx, rng);
}

// Inline, as clearCoatFresnel: each clear coat's impact draws it once.
[[gnu::always_inline]] inline float MaterialStd::clearCoatNormal(LayeredRecord& rec, unsigned& tries,
                                                                RandomManager& rng, MaterialContext& ctx) const
{
    rec.materialContext = &ctx;
    BsdfMSA::Context const& L = rec.layerContext;
    rec.layer.wo = rotate(ctx.woLocal, L.hitRotation);
    return impl::generateNormal(layerLobe, rec.layer.m, tries, rng, rec.layer.wo, L, rng.uniformFloat2());
}

// Inline: each clear coat's impact makes it once.
[[gnu::always_inline]] inline void MaterialStd::clearCoatFresnel(LayeredRecord& rec, float c,
                                                                MaterialContext const& ctx) const
{
    BsdfMSA::Context const& L = rec.layerContext;
    SpecF& F = rec.layer.fresnel;
    if (rec.layer.skipped) {
        F = specFilled(0.f);
        return;
    }
    rec.layer.sheetNormalization = BsdfMSA::WhiteFurnace::SheetNormalization(L.hitRoughness, ctx.woLocal.z);
    if (L.filmThicknessAtHit == 0.f && L.kFar == nullptr) {
        // What ComputeFresnel picks without a film or an extinction.
        reflectance_sheet::fresnelDielectricSheet(F, c, *L.iorIncident, layerLobe.sheetIor);
    } else {
        Reflectance::ComputeFresnel(F, c, *L.iorIncident, specFilled(layerLobe.sheetIor), nullptr, L.kFar,
                                    wavelengthArray(*ctx.spectral), L.filmThicknessAtHit, L.filmIorAtHit,
                                    layerLobe.microfacet.conductorFromVacuum);
    }
}

// The general impact of a coat over the diffuse base without a medium: the
// same draws in the same order, the coat's choice from F against what the
// base returns of the rest.
void MaterialStd::extendedImpactPlainCoat(MaterialContext& ctx, RandomManager& rng) const
{
    if (ctx.spectral == nullptr)
        return;
    LayeredRecord& rec = layeredOf(ctx);
    BsdfMSA::Context const& L = rec.layerContext;
    unsigned tries = 0;
    float const c = clearCoatNormal(rec, tries, rng, ctx);
    // The pairs the coat's normal left, and the one the single scattering's
    // bounce would read, passed over at once: nothing is drawn between them.
    unsigned const leftPairs = tries == 0 ? 0u : BsdfMSA::candidateCount - tries;
    if (!(c >= cosineEpsilon) || ctx.woLocal.z < cosineEpsilon) {
        rng.skipFloat2(leftPairs);
        return fail(ctx);
    }
    rng.skipFloat2(leftPairs + 1);
    clearCoatFresnel(rec, c, ctx);
    SpecF const& F = rec.layer.fresnel;

    auto const& B = *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx));
    OpaqueLower& low = opaqueLowerOf(ctx);
    low.bottom.wo = ctx.woLocal;
    // The base's direction and weight are read only when the sampling goes
    // through the coat, which happens at a part of the hits: the pair is
    // kept and they are made there (samplePlainCoat), from the same numbers.
    // The density, which decides whether the hit fails, is made now. An
    // index mismatch across the coat takes the general sampling, which reads
    // the record: the sample is made whole for it.
    float2 const baseRandoms = rng.uniformFloat2();
    if (impl::indexMatched(L.iorIncident->v[L.heroLane & 7u], L.iorFar->v[L.heroLane & 7u])) {
        low.bottom.sample.pdf = oren_nayar::density(baseRandoms);
        low.bottomRandoms[0] = baseRandoms;
        if (!(low.bottom.sample.pdf >= pdfEpsilon))
            return fail(ctx);
    } else if (!oren_nayar::sample(low.bottom.sample, B, ctx.woLocal, baseRandoms)) {
        return fail(ctx);
    }

    // The general impact draws the coat's choice here; the plain coat's
    // sampling draws its own, so this number is passed over, not made, and
    // the record's choice is left unset (nothing of the plain coat reads it).
    rng.skipFloat(1);
    // The albedo's test of the single scattering reads these: always
    // crossed unscattered.
    Medium& medium = rec.medium;
    medium.transmittanceProbability = 1.f;
    medium.transmitRandom = 0.f;
    SpecF ratio;
    for (unsigned l = 0; l < 8; ++l)
        ratio.v[l] = F.v[l] / (F.v[l] + (1.f - F.v[l]) * B.reflectance.v[l]);
    rec.layer.probabilityBrdf = ggx::probabilityBrdf(laneMean(ratio));
}

// The general impact of the clear coat over the random walk: the coat's
// normal and Fresnel term where the walk is entered, and the coat's choice
// from F alone, the walk returning nothing at the surface. Seen from
// inside, the walk needs nothing of the coat.
void MaterialStd::extendedImpactWalkCoat(MaterialContext& ctx, RandomManager& rng) const
{
    if (ctx.spectral == nullptr || (ctx.hitFlags & hitNoInnerIor) == 0)
        return;
    LayeredRecord& rec = layeredOf(ctx);
    unsigned tries = 0;
    float const c = clearCoatNormal(rec, tries, rng, ctx);
    rng.skipFloat2(tries == 0 ? 0u : BsdfMSA::candidateCount - tries);
    if (!(c >= cosineEpsilon))
        return fail(ctx);
    clearCoatFresnel(rec, c, ctx);
    // The general impact draws the coat's choice here; the sampling draws
    // its own, so this number is passed over and the choice left unset.
    rng.skipFloat(1);
    rec.layer.probabilityBrdf = ggx::probabilityBrdf(laneMean(rec.layer.fresnel));
}

void MaterialStd::extendedImpactLayerNR(MaterialContext& ctx, RandomManager& rng) const
{
    LayeredRecord& rec = layeredOf(ctx);
    rec.materialContext = &ctx;
    Switches const on = switchesOf(*this, rec);
    BsdfMSA::Context const& L = rec.layerContext;
    VectorizedData const& vd = *ctx.spectral;
    WavelengthArray const wl = wavelengthArray(vd);

    rec.layer.wo = rotate(ctx.woLocal, L.hitRotation);
    // The coat's normal takes up to one pair a candidate, nearly always only
    // the first. The pairs it leaves are passed over, not drawn, so every
    // later draw of the path reads the dimension it always read.
    unsigned tries = 0;
    float const c = layerLobe.generateM(rec.layer.m, tries, rng, rec.layer.wo, L, rng.uniformFloat2());
    rng.skipFloat2(tries == 0 ? 0u : BsdfMSA::candidateCount - tries);
    if (!(c >= cosineEpsilon))
        return fail(ctx);
    if (rec.layer.skipped) {
        rec.layer.fresnel = specFilled(0.f);
    } else {
        Reflectance::ComputeFresnel(rec.layer.fresnel, c, *L.iorIncident, specFilled(layerLobe.sheetIor), nullptr,
                                    L.kFar, wl, L.filmThicknessAtHit, L.filmIorAtHit,
                                    layerLobe.microfacet.conductorFromVacuum);
    }

    // The lower interface; its reflectance decides the coat choice without
    // scattering.
    SpecF const* lower = nullptr;
    switch (m_shape) {
    case Shape::coatedMicrofacet: {
        auto const& B = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
        OpaqueLower& low = opaqueLowerOf(ctx);
        if (B.asLambert) {
            substrateLobe.sampleBrdfAsLambert(low.bottom.sample, rng, B);
            low.bottom.fresnel = B.iorValues;
        } else {
            low.bottom.wo = rotate(ctx.woLocal, B.hitRotation);
            if (ctx.woLocal.z < cosineEpsilon)
                return fail(ctx);
            float const c2 = lowerNormal(low.bottom.m, rng, low.bottom.wo, substrateLobe, B, low.bottomRandoms,
                                         on.scattering);
            if (!(c2 >= cosineEpsilon))
                return fail(ctx);
            Reflectance::ComputeFresnel(low.bottom.fresnel, c2, *B.iorIncident, *B.iorFar, nullptr, B.kFar, wl,
                                        B.filmThicknessAtHit, B.filmIorAtHit,
                                        substrateLobe.microfacet.conductorFromVacuum);
            if (!substrateLobe.sampleBrdfWithFM(low.bottom.sample, low.bottom.fresnel, low.bottom.wo, low.bottom.m,
                                                B))
                return fail(ctx);
        }
        lower = &low.bottom.fresnel;
        break;
    }
    case Shape::coatedDiffuse: {
        auto const& B = *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx));
        OpaqueLower& low = opaqueLowerOf(ctx);
        if (ctx.woLocal.z < cosineEpsilon)
            return fail(ctx);
        low.bottom.wo = ctx.woLocal;
        // Only the single scattering's bounce reads this pair.
        if (on.scattering)
            low.bottomRandoms[0] = rng.uniformFloat2();
        else
            rng.skipFloat2(1);
        low.bottom.fresnel = B.reflectance;
        if (!orenNayarLobe.sample(low.bottom.sample, B, ctx.woLocal, rng.uniformFloat2()))
            return fail(ctx);
        lower = &low.bottom.fresnel;
        break;
    }
    case Shape::sheet: {
        SheetLower& low = sheetLowerOf(ctx);
        low.bottom.wo = rotate(ctx.woLocal, L.hitRotation);
        if (ctx.woLocal.z < cosineEpsilon)
            return fail(ctx);
        float const c3 = lowerNormal(low.bottom.m, rng, low.bottom.wo, layerLobe, L, low.bottomRandoms, on.scattering);
        if (!(c3 >= cosineEpsilon))
            return fail(ctx);
        low.bottom.fresnel = specFilled(0.f);
        if (!layerLobe.sampleBrdfWithFM(low.bottom.sample, low.bottom.fresnel, low.bottom.wo, low.bottom.m, L))
            return fail(ctx);
        // The sheet's own reflection from below is never chosen; these draws
        // count for the failures they find and the numbers they take.
        float p = MicrofacetGGX::ComputeProbabilityBRDF(laneMean(low.bottom.fresnel));
        if (p >= 1e-24f) {
            for (float& v : low.bottom.sample.weight.v)
                v /= p;
            low.bottom.sample.pdf *= p;
        } else {
            low.bottom.sample.pdf = 0.f;
            p = 0.f;
        }
        low.probabilityBrdf = p;
        low.chooseBrdf = rng.uniformFloat() < p;
        break;
    }
    case Shape::coatedRandomWalk:
    case Shape::single:
    case Shape::failed: break;
    }

    float const u = rng.uniformFloat();
    Medium& medium = rec.medium;
    SpecF const& F = rec.layer.fresnel;
    // The share of the coat's reflection among what comes back without
    // scattering: F against what the lower interface returns of the rest.
    auto const coatShare = [&]() -> float {
        if (lower == nullptr)
            return laneMean(F);
        SpecF ratio;
        for (unsigned l = 0; l < 8; ++l)
            ratio.v[l] = F.v[l] / (F.v[l] + (1.f - F.v[l]) * lower->v[l]);
        return laneMean(ratio);
    };
    float P = 0.f;
    if (on.medium) {
        medium.transmitRandom = rng.uniformFloat();
        medium.scatterRandom = rng.uniformFloat();
        float d = 0.f;
        float const pT = computeMediumTransmittanceProbability(d, medium, ctx.woLocal);
        medium.transmittanceProbability = pT;
        transmittanceAlong(medium.transmittance, medium.absorption, d);
        if (on.scattering) {
            if (!prepareEnterDualScatteringLayerNR(ctx, ctx.woLocal, rng.uniformFloat2()))
                return fail(ctx);
            P = laneMean(F);
        } else {
            P = coatShare();
        }
    } else {
        medium.transmittanceProbability = 1.f;
        medium.transmitRandom = 0.f;
        medium.transmittance = specFilled(1.f);
        P = coatShare();
    }
    rec.layer.probabilityBrdf = MicrofacetGGX::ComputeProbabilityBRDF(P);
    rec.layer.chooseBrdf = u < rec.layer.probabilityBrdf;
}

float MaterialStd::computeMediumTransmittanceProbability(float& distance, Medium const& medium, float3 dir) const
{
    distance = std::min(medium.thickness / dir.z, medium.maxDistance);
    return coat::unscatteredCrossing(hasScattering, medium.albedo, medium.meanAbsorption, distance);
}

bool MaterialStd::prepareEnterDualScatteringLayerNR(MaterialContext& ctx, float3 wo, float2 u) const
{
    LayeredRecord& rec = layeredOf(ctx);
    Medium& medium = rec.medium;
    Scattering::DualSample& dual = medium.dual;
    Scattering::SampleSchlickDual(dual, widen(wo), medium.anisotropy, double2{double(u.x), double(u.y)});
    if (dual.forwardPdf < cosineEpsilon || dual.forward.z < cosineEpsilon)
        return false;
    Scattering::FirstOrderForwardScattering(dual.weight, medium.absorption, medium.scatteringColor, double(wo.z),
                                            double(dual.forward.z), double(medium.thickness));
    if (m_shape == Shape::coatedRandomWalk)
        return true;
    VectorizedData const& vd = *ctx.spectral;
    WavelengthArray const wl = wavelengthArray(vd);
    unsigned tries = 0;
    if (m_shape == Shape::sheet) {
        BsdfMSA::Context const& L = rec.layerContext;
        SheetLower& low = sheetLowerOf(ctx);
        float3 m{};
        float const c = layerLobe.generateM(m, tries, rotate(dual.forward, L.hitRotation), L, low.bottomRandoms);
        if (!(c >= cosineEpsilon))
            return false;
        // Only the failure counts for a sheet: nothing reads these later.
        constexpr float unread = 3.4028235e38f;
        medium.transmittanceProbabilityBottom = medium.transmittanceProbabilityDual = unread;
        medium.distanceBottom = medium.distanceDual = unread;
        return true;
    }
    OpaqueLower& low = opaqueLowerOf(ctx);
    if (m_shape == Shape::coatedMicrofacet) {
        auto const& B = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
        float3 const turned = rotate(dual.forward, B.hitRotation);
        float const c = substrateLobe.generateM(low.dual.m, tries, turned, B, low.bottomRandoms);
        if (!(c >= cosineEpsilon))
            return false;
        if (B.asLambert)
            low.dual.fresnel = B.iorValues;
        else
            Reflectance::ComputeFresnel(low.dual.fresnel, c, *B.iorIncident, *B.iorFar, nullptr, B.kFar, wl,
                                        B.filmThicknessAtHit, B.filmIorAtHit,
                                        substrateLobe.microfacet.conductorFromVacuum);
        if (!substrateLobe.sampleBrdfWithFM(low.dual.sample, low.dual.fresnel, turned, low.dual.m, B))
            return false;
    } else {
        auto const& B = *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx));
        low.dual.fresnel = B.reflectance;
        if (!orenNayarLobe.sample(low.dual.sample, B, dual.forward, low.bottomRandoms[0]))
            return false;
    }
    medium.transmittanceProbabilityBottom =
        computeMediumTransmittanceProbability(medium.distanceBottom, medium, low.bottom.sample.wi);
    medium.transmittanceProbabilityDual =
        computeMediumTransmittanceProbability(medium.distanceDual, medium, low.dual.sample.wi);
    return true;
}

bool MaterialStd::computeExitForwardVolumetricEventNR(VolumetricEvent& ev, RandomManager& rng, Medium const& medium,
                                                      float3 dir) const
{
    bool const straightDown = medium.transmitRandom < medium.transmittanceProbability;
    float const pT = straightDown ? medium.transmittanceProbabilityBottom : medium.transmittanceProbabilityDual;
    float const d = straightDown ? medium.distanceBottom : medium.distanceDual;
    float const u = rng.uniformFloat();
    if (u < pT) {
        transmittanceAlong(ev.weight, medium.absorption, d);
        ev.direction = dir;
        ev.pdf = pT;
        ev.scattered = false;
        return true;
    }
    float3 next{};
    float const density = Scattering::SampleSchlick(next, dir, medium.anisotropy, rng.uniformFloat2());
    if (next.z < cosineEpsilon)
        return false;
    Scattering::FirstOrderForwardScattering(ev.weight, medium.absorption, medium.scatteringColor, double(dir.z),
                                            double(next.z), double(medium.thickness));
    ev.direction = next;
    ev.pdf = density * (1.f - pT);
    ev.scattered = true;
    return true;
}

} // namespace tq::quelt
