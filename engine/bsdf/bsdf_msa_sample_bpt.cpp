// Double-precision sampling of the microfacet lobe for the tree integrator:
// full samples, the reflection-only and refraction-only forms and the paired
// (dual) sample of both events from one microfacet normal.

#include "engine/bsdf/bsdf_msa.h"

#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using namespace impl;

namespace {

// Here the smoothness is the full 1 − roughness, so roughness 1 gives 0, where the path tracer's
// version gives 0.01.
void reflectionFields(BsdfSampleBPT& out, BsdfMSA::Context const& ctx) noexcept
{
    out.crossedIor = nullptr;
    out.smoothness = 1.f - maxAlpha(ctx);
    out.wavelengthIndex = msaAllWavelengths;
    out.reserved = 0;
}

// The lane is reported only under dispersion, because the hero lane's indices then set the
// direction for that lane alone.
void refractionFields(BsdfSampleBPT& out, BsdfMSA const& lobe, BsdfMSA::Context const& ctx) noexcept
{
    out.crossedIor = ctx.iorFar;
    out.smoothness = 1.f - maxAlpha(ctx);
    out.wavelengthIndex = lobe.microfacet.dispersionOn ? ctx.heroLane : msaAllWavelengths;
    out.reserved = 0;
}

// The smoothness of −1 marks a path that went on unbent. crossedIor is still set because the
// interface was crossed, and since nothing was bent the sample holds for all wavelengths even with
// dispersion on.
void passThroughFields(BsdfSampleBPT& out, BsdfMSA::Context const& ctx) noexcept
{
    out.crossedIor = ctx.iorFar;
    out.smoothness = -1.f;
    out.wavelengthIndex = msaAllWavelengths;
    out.reserved = 0;
}

// Copies the term and stores wi just as it is given, so any turn out of the lobe frame has to be
// made by the caller. It leaves crossedIor, smoothness and the lane alone; one of the field
// functions must follow.
void take(BsdfSampleBPT& out, BsdfContributionBPT const& term, double3 const& wi) noexcept
{
    out.pdf = term.pdf;
    out.pdfReverse = term.pdfReverse;
    out.weight = term.value;
    out.weightReverse = term.valueReverse;
    out.wi = wi;
}

// Charges the choice of event to both directions of travel alike. A share of 0.25 multiplies the
// weights by 4 and the densities by 0.25, so each product is kept. The share must not be 0.
void split(BsdfSampleBPT& out, float share) noexcept
{
    scaleSpec(out.weight, 1.f / share);
    scaleSpec(out.weightReverse, 1.f / share);
    out.pdf *= double(share);
    out.pdfReverse *= double(share);
}

// The refracted direction of wo about m for the ratio ηnear/ηfar; false on
// total internal reflection.
bool refract(double3& wi, double3 const& wo, double3 const& m, double c, float etaNear, float etaFar) noexcept
{
    double const ratio = double(etaNear) / double(etaFar);
    // k is the squared cosine on the far side. From 1 into 1.5 with c = 0.6, k = 0.444·(−0.64) + 1
    // = 0.716 and tau = 0.4 − 0.846 = −0.446. The result satisfies wi·m = tau − ratio·c = −0.846,
    // which is −√k, so wi is of unit length and lies behind the facet.
    double const k = ratio * ratio * (c * c - 1.0) + 1.0;
    if (k < 0.0)
        return false;
    double const tau = ratio * c - std::sqrt(k);
    wi = double3{tau * m.x - ratio * wo.x, tau * m.y - ratio * wo.y, tau * m.z - ratio * wo.z};
    return true;
}

float etaNearOf(BsdfMSA::Context const& ctx) noexcept
{
    return ctx.iorIncident->v[ctx.heroLane & 7u];
}

float etaFarOf(BsdfMSA::Context const& ctx) noexcept
{
    return ctx.iorFar->v[ctx.heroLane & 7u];
}

} // namespace

// The caller supplies the first candidate pair, narrowed to single precision, and rng the rest. A
// false result means that there is no sample, and out must not be read.
bool BsdfMSA::sample(BsdfSampleBPT& out, SpecF& f, RandomManager& rng, Context const& ctx, double3 const& wo,
                     double2 u, bool rescaleFirst, bool cosineWeighted) const
{
    LobeTurn const turn(ctx.hitRotation);
    double3 const woL = turn.into(wo);
    double3 m{};
    unsigned tries = 0;
    double const c =
        generateM(m, tries, rng, woL, ctx, float2{static_cast<float>(u.x), static_cast<float>(u.y)});
    if (!(c >= msaEpsilonD))
        return false;
    // Drawn after generateM, so its place in the random sequence can shift with the number of
    // candidates drawn; the path tracer's sample draws its event number first.
    double const v = rng.uniformDouble();
    return sampleWithM(out, f, woL, m, v, ctx, rescaleFirst, cosineWeighted);
}

// The same sampling with all numbers from the caller: u holds the candidate pairs and v the event
// number, so no generator is needed.
bool BsdfMSA::sample(BsdfSampleBPT& out, SpecF& f, Context const& ctx, double3 const& wo, float2 const* u, double v,
                     bool rescaleFirst, bool cosineWeighted) const
{
    LobeTurn const turn(ctx.hitRotation);
    double3 const woL = turn.into(wo);
    double3 m{};
    unsigned tries = 0;
    double const c = generateM(m, tries, woL, ctx, u);
    if (!(c >= msaEpsilonD))
        return false;
    return sampleWithM(out, f, woL, m, v, ctx, rescaleFirst, cosineWeighted);
}

namespace {

// The compensation every compensated double sampler applies to a sample.
void compensateDielectric(BsdfSampleBPT& out, BsdfMSA const& lobe, BsdfMSA::Context const& ctx, double3 const& wo,
                          bool rescaleFirst)
{
    // The share is passed as 1 because split has already applied it wherever an event was chosen;
    // passing it again would count it twice.
    auto const [s, sr] = BsdfMSA::WhiteFurnace::AdjustDielectricBPT(
        out.weight, out.weightReverse, out.wi, wo, ctx.hitRoughness, etaNearOf(ctx), etaFarOf(ctx), lobe.sheetIor, 1.f,
        rescaleFirst, lobe.multipleScattering);
    out.pdf *= double(s);
    out.pdfReverse *= double(sr);
}

void compensate(BsdfSampleBPT& out, BsdfMSA const& lobe, BsdfMSA::Context const& ctx, double3 const& wo,
                bool rescaleFirst, bool cosineWeighted)
{
    if (lobe.microfacet.isDielectric) {
        compensateDielectric(out, lobe, ctx, wo, rescaleFirst);
        return;
    }
    SpecF f0;
    Reflectance::FresnelConductorPerpendicularOnVacuum(f0, ctx.iorValues, ctx.kValues);
    // The conductor's compensation is given the densities as they stand before scaling, so the two
    // multiplications have to come after the call.
    auto const [s, sr] = BsdfMSA::WhiteFurnace::AdjustConductorBPT(out.weight, out.weightReverse, out.pdf,
                                                                   out.pdfReverse, f0, out.wi, wo, ctx.hitRoughness,
                                                                   rescaleFirst, cosineWeighted);
    out.pdf *= double(s);
    out.pdfReverse *= double(sr);
}

} // namespace

bool BsdfMSA::sampleWithM(BsdfSampleBPT& out, SpecF& f, double3 const& wo, double3 const& m, double v,
                          Context const& ctx, bool rescaleFirst, bool cosineWeighted) const
{
    // The dot product of two unit vectors can round to slightly more than 1, and the clamp keeps
    // the Fresnel term from seeing such a cosine.
    double const c = std::min(dot(m, wo), 1.0);
    if (!(c >= msaEpsilonD))
        return false;
    computeFresnel(f, c, ctx, true);
    if (!sampleMicrofacetWithFM(out, f, wo, m, ctx, v, rescaleFirst, true, -1.f))
        return false;
    compensate(out, *this, ctx, wo, rescaleFirst, cosineWeighted);
    return true;
}

// For a caller that already has the Fresnel term and may want its own reflection probability; a
// negative p derives it from f. wo and m must be in the lobe frame.
bool BsdfMSA::sampleWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m, double v,
                           Context const& ctx, bool rescaleFirst, bool ignoreSheetFresnel, bool cosineWeighted,
                           float p) const
{
    if (!sampleMicrofacetWithFM(out, f, wo, m, ctx, v, rescaleFirst, ignoreSheetFresnel, p))
        return false;
    compensate(out, *this, ctx, wo, rescaleFirst, cosineWeighted);
    return true;
}

// Chooses between reflection and refraction with v and evaluates the chosen term without
// compensation. Some false results come after out has been filled, so the return value must be
// tested first.
bool BsdfMSA::sampleMicrofacetWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                                     Context const& ctx, double v, bool rescaleFirst, bool ignoreSheetFresnel,
                                     float p) const
{
    LobeTurn const turn(ctx.hitRotation);
    float2 const alpha = ctx.hitRoughness;
    double const c = dot(m, wo);
    double3 const r = mirrorD(wo, m, c);
    float P = 1.f;

    if (microfacet.isDielectric) {
        float const etaNear = etaNearOf(ctx);
        float const etaFar = etaFarOf(ctx);
        p = resolveP(p, f);
        float const q = 1.f - p;
        // The unbent path is settled before the mirrored direction is tested, since −wo does not
        // depend on m. Both directions of travel receive the same weight (1 − f)/q and the same
        // density q.
        if (v >= double(p) && indexMatched(etaNear, etaFar)) {
            SpecF t = oneMinus(f);
            scaleSpec(t, 1.f / q);
            out.pdf = q;
            out.pdfReverse = q;
            out.weight = t;
            out.weightReverse = t;
            out.wi = turn.back(neg(wo));
            passThroughFields(out, ctx);
            return q >= msaEpsilon;
        }
        if (!(r.z >= msaEpsilonD))
            return false;
        P = p;
        if (v >= double(p)) {
            double3 wi{};
            // Total internal reflection drops the sample here, whereas sampleMicrofacetBtdfWithFM
            // answers it with the mirrored direction.
            if (!refract(wi, wo, m, c, etaNear, etaFar))
                return false;
            // A refracted direction that grazes the surface or ends above it falls through to the
            // reflection below, and P = 1 keeps the split there from changing weight or density.
            if (wi.z >= -msaEpsilonD) {
                P = 1.f;
            } else {
                // The Fresnel term is zeroed for the refraction of a sheet only when both flags
                // are set as well. The reflection below keeps using f in every case.
                SpecF const F = sheetIor > 0.f && rescaleFirst && ignoreSheetFresnel ? specFilled(0.f) : f;
                BsdfContributionBPT term;
                if (!evaluateMicrofacetBtdfWithFM(term, F, etaNear, etaFar, wi, wo, m, alpha, rescaleFirst))
                    return false;
                take(out, term, turn.back(wi));
                split(out, q);
                refractionFields(out, *this, ctx);
                // The density is tested again because the share may have pushed it under the
                // limit: 2e-6 passes the evaluation, but with q = 0.3 it becomes 6e-7 and the
                // sample is refused.
                return out.pdf >= msaEpsilonD;
            }
        }
    } else if (!(r.z >= msaEpsilonD)) {
        return false;
    }

    BsdfContributionBPT term;
    if (!evaluateMicrofacetBrdfWithFM(term, f, r, wo, m, alpha, false))
        return false;
    take(out, term, turn.back(r));
    split(out, P);
    reflectionFields(out, ctx);
    return out.pdf >= msaEpsilonD;
}

// Reflection as the only event: no share is applied, so the density is that of the reflected
// direction alone, scaled by the compensation.
bool BsdfMSA::sampleBrdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                               Context const& ctx, bool rescaleFirst, bool cosineWeighted) const
{
    if (!sampleMicrofacetBrdfWithFM(out, f, wo, m, ctx, rescaleFirst))
        return false;
    compensate(out, *this, ctx, wo, rescaleFirst, cosineWeighted);
    return true;
}

// The flag is only handed on to evaluateMicrofacetBrdfWithFM, which ignores it. out is written
// only after the term has been accepted.
bool BsdfMSA::sampleMicrofacetBrdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                                         Context const& ctx, bool flag) const
{
    double3 const r = mirrorD(wo, m, dot(m, wo));
    if (!(r.z >= msaEpsilonD))
        return false;
    BsdfContributionBPT term;
    if (!evaluateMicrofacetBrdfWithFM(term, f, r, wo, m, ctx.hitRoughness, flag))
        return false;
    take(out, term, LobeTurn(ctx.hitRotation).back(r));
    reflectionFields(out, ctx);
    return true;
}

bool BsdfMSA::sampleBtdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                               Context const& ctx, bool rescaleFirst) const
{
    if (!microfacet.isDielectric || sheetIor != 0.f)
        return false;
    if (!sampleMicrofacetBtdfWithFM(out, f, wo, m, ctx, rescaleFirst))
        return false;
    // The call above also succeeds when it had to reflect, and the null crossedIor written by
    // reflectionFields is what tells such a sample from a refraction.
    if (out.crossedIor == nullptr) {
        // Total internal reflection: no transmission to give.
        out.pdf = -1.0;
        return false;
    }
    // The last argument matters only to the conductor's compensation, which cannot be reached here
    // because conductors were refused at the top.
    compensate(out, *this, ctx, wo, rescaleFirst, false);
    return true;
}

bool BsdfMSA::sampleMicrofacetBtdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                                         Context const& ctx, bool rescaleFirst) const
{
    if (!microfacet.isDielectric || sheetIor != 0.f)
        return false;
    double const c = dot(m, wo);
    if (!(c >= msaEpsilonD))
        return false;
    float const etaNear = etaNearOf(ctx);
    float const etaFar = etaFarOf(ctx);
    // No event is chosen in this function, so the weight is 1 − f undivided and the density is 1,
    // unlike the pass-through of sampleMicrofacetWithFM with its share q.
    if (indexMatched(etaNear, etaFar)) {
        out.pdf = 1.0;
        out.pdfReverse = 1.0;
        out.weight = oneMinus(f);
        out.weightReverse = out.weight;
        out.wi = neg(wo);
        passThroughFields(out, ctx);
        return true;
    }
    double3 const r = mirrorD(wo, m, c);
    if (!(r.z >= msaEpsilonD))
        return false;
    BsdfContributionBPT term;
    double3 wi{};
    if (refract(wi, wo, m, c, etaNear, etaFar)) {
        if (!evaluateMicrofacetBtdfWithFM(term, f, etaNear, etaFar, wi, wo, m, ctx.hitRoughness, rescaleFirst))
            return false;
        take(out, term, wi);
        refractionFields(out, *this, ctx);
        return true;
    }
    // Reached on total internal reflection only: the mirrored direction is returned as a success,
    // and the caller has to check crossedIor if it wants a true transmission.
    if (!evaluateMicrofacetBrdfWithFM(term, f, r, wo, m, ctx.hitRoughness, false))
        return false;
    take(out, term, r);
    reflectionFields(out, ctx);
    return true;
}

// Forms both events from one normal. Each is still split by its own probability, p or q, so each
// looks as if it had been picked at random. The zero densities set at the start mark an event that
// did not come about.
bool BsdfMSA::sampleMicrofacetDualWithFM(BsdfSampleBPT& reflection, BsdfSampleBPT& refraction, SpecF const& f,
                                         double3 const& wo, double3 const& m, Context const& ctx,
                                         bool rescaleFirst) const
{
    LobeTurn const turn(ctx.hitRotation);
    float const p = MicrofacetGGX::ComputeProbabilityBRDF(meanOf(f));
    float const q = 1.f - p;
    reflection.pdf = 0.0;
    refraction.pdf = 0.0;
    float const etaNear = etaNearOf(ctx);
    float const etaFar = etaFarOf(ctx);
    if (indexMatched(etaNear, etaFar) && q >= msaEpsilon) {
        SpecF t = oneMinus(f);
        scaleSpec(t, 1.f / q);
        refraction.pdf = q;
        refraction.pdfReverse = q;
        refraction.weight = t;
        refraction.weightReverse = t;
        refraction.wi = turn.back(neg(wo));
        passThroughFields(refraction, ctx);
    }
    double const c = dot(m, wo);
    double3 const r = mirrorD(wo, m, c);
    // Without a mirrored direction above the surface, the unbent transmission is the only event
    // that can remain, so the result depends on whether it was filled in.
    if (!(r.z >= msaEpsilonD))
        return refraction.pdf >= msaEpsilonD;
    BsdfContributionBPT term;
    // A density still at 0 means that the indices did not match or q was too small. If the
    // refraction fails here it simply stays at 0 and the reflection is tried all the same; it is
    // not turned into a reflection as in the single sampler.
    if (refraction.pdf == 0.0 && q >= msaEpsilon) {
        double3 wi{};
        if (refract(wi, wo, m, c, etaNear, etaFar) &&
            evaluateMicrofacetBtdfWithFM(term, f, etaNear, etaFar, wi, wo, m, ctx.hitRoughness, rescaleFirst)) {
            take(refraction, term, turn.back(wi));
            split(refraction, q);
            refractionFields(refraction, *this, ctx);
        }
    }
    if (p >= msaEpsilon && evaluateMicrofacetBrdfWithFM(term, f, r, wo, m, ctx.hitRoughness, false)) {
        take(reflection, term, turn.back(r));
        split(reflection, p);
        reflectionFields(reflection, ctx);
    }
    // True even when neither event came about; dualSampleWithFM reads the two densities to find
    // that out.
    return true;
}

// The result tells which samples may be used: 0 both, 1 the refraction only, 2 the reflection
// only, 3 neither. 4 means that the mirrored direction was refused and no unbent transmission was
// left, 5 that m faces away from wo or is too close to grazing.
unsigned BsdfMSA::dualSampleWithFM(BsdfSampleBPT& reflection, BsdfSampleBPT& refraction, SpecF const& f,
                                   double3 const& wo, double3 const& m, Context const& ctx, bool rescaleFirst) const
{
    if (!(dot(m, wo) >= msaEpsilonD)) {
        reflection.pdf = 0.0;
        refraction.pdf = 0.0;
        return 5;
    }
    bool const ok = sampleMicrofacetDualWithFM(reflection, refraction, f, wo, m, ctx, rescaleFirst);
    // Both flags are taken before the compensation, so its factors change the densities but not
    // the code that is returned. An empty sample is not compensated, as its weight and direction
    // were never written.
    bool const hasReflection = reflection.pdf >= msaEpsilonD;
    bool const hasRefraction = refraction.pdf >= msaEpsilonD;
    if (hasReflection)
        compensateDielectric(reflection, *this, ctx, wo, rescaleFirst);
    if (hasRefraction)
        compensateDielectric(refraction, *this, ctx, wo, rescaleFirst);
    if (!ok)
        return 4;
    if (hasReflection && hasRefraction)
        return 0;
    if (hasRefraction)
        return 1;
    return hasReflection ? 2 : 3;
}

} // namespace tq::quelt
