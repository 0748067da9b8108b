// Double-precision evaluation of the microfacet lobe for the tree
// integrator: a value and a density for each direction of travel, and the
// reflection-only and transmission-only forms its layered material needs.

#include "engine/bsdf/bsdf_msa.h"

#include "engine/bsdf/bsdf_msa_ops.h"

#include <cmath>
#include <tuple>

namespace tq::quelt {

using namespace impl;

namespace {

// A lobe with sheetIor above 0 stands for its own far side: that one index replaces the context's
// far index at all wavelengths. The extinction kFar and the film inputs still come from the
// context in either case.
void dielectricFresnelBPT(SpecF& f, double cosine, BsdfMSA const& lobe, BsdfMSA::Context const& ctx)
{
    WavelengthArray const wl = wavelengthsOf(*ctx.materialContext);
    SpecF const sheet = specFilled(lobe.sheetIor);
    SpecF const& far = lobe.sheetIor > 0.f ? sheet : *ctx.iorFar;
    Reflectance::ComputeFresnel(f, static_cast<float>(cosine), *ctx.iorIncident, far, nullptr, ctx.kFar, wl,
                                ctx.filmThicknessAtHit, ctx.filmIorAtHit, lobe.microfacet.conductorFromVacuum);
}

// The transmission half vector, pointing to the near side.
double3 transmissionHalf(double3 const& wi, double3 const& wo, float etaNear, float etaFar) noexcept
{
    // By Snell's law etaFar·wi + etaNear·wo lies along the facet normal, but its sign depends on
    // which index is larger. Head-on from 1 into 1.5, wo.z = 1 and wi.z = −1 give −1.5 + 1 = −0.5,
    // which points down and is negated. From 1.5 into 1 the sum is +0.5 and already points to the
    // near side.
    double const a = etaFar, b = etaNear;
    double3 h = normalize(double3{a * wi.x + b * wo.x, a * wi.y + b * wo.y, a * wi.z + b * wo.z});
    return etaFar > etaNear ? neg(h) : h;
}

// The tests a refraction pair must pass before the term is formed: wi and
// wo on opposite sides, no total internal reflection, both mirrors above.
bool refractionPairValid(double3 const& wi, double3 const& wo, double3 const& m, float iorNear, float iorFar) noexcept
{
    if (dot(wo, wi) > 0.0)
        return false;
    double const r = double(iorNear) / double(iorFar);
    double const c = dot(m, wo);
    // The left side is the squared cosine on the far side, so a negative value means total
    // internal reflection. With iorNear 1.5, iorFar 1 and c = 0.6 it is (0.36 − 1)·2.25 + 1 =
    // −0.44, and the pair is refused.
    if ((c * c - 1.0) * r * r + 1.0 < 0.0)
        return false;
    // The first term is the z of wo mirrored about m, the second the negated z of wi mirrored
    // about m. The double samplers refuse a mirrored wo below the same limit before they refract,
    // so the evaluation has to give nothing for those pairs as well.
    return 2.0 * c * m.z - wo.z >= msaEpsilonD && wi.z - 2.0 * m.z * dot(m, wi) >= msaEpsilonD;
}

// The factor (ηnear/ηfar)² of radiance crossing the interface, on the value
// the caller rescales.
void refractionFactor(BsdfContributionBPT& out, float iorNear, float iorFar, bool rescaleFirst) noexcept
{
    // One of the two values is scaled, never both. From 1 into 1.5, rescaleFirst multiplies value
    // by 0.444; otherwise valueReverse is multiplied by 2.25. Either way the ratio of value to
    // valueReverse changes by the same factor. The densities are not touched.
    double const ratio = double(iorNear) / double(iorFar);
    auto const r = static_cast<float>(ratio * ratio);
    if (rescaleFirst)
        scaleSpec(out.value, r);
    else
        scaleSpec(out.valueReverse, 1.f / r);
}

} // namespace

// Failure is reported through out.pdf alone: it is cleared before the first early return and
// written again as the last step of a branch. The values may already hold an unfinished term by
// then, and pdfReverse is not cleared, so a caller must look at pdf before reading the rest.
void BsdfMSA::evaluateBPT(BsdfContributionBPT& out, double3 const& wiIn, double3 const& woIn, Context const& ctx,
                          bool rescaleFirst, bool cosineWeighted, float p) const
{
    LobeTurn const turn(ctx.hitRotation);
    double3 const wi = turn.into(wiIn);
    double3 const wo = turn.into(woIn);
    out.pdf = 0.0;
    float2 const alpha = ctx.hitRoughness;
    // The larger of the two roughnesses decides, so a lobe with 0.001 along one axis and 0.2 along
    // the other is still evaluated. At 0.005 or less on both axes the density stays 0 for every
    // pair of directions.
    if (maxAlpha(ctx) <= msaSpecularRoughness)
        return;

    if (!microfacet.isDielectric) {
        if (wi.z < msaEpsilonD)
            return;
        double3 const h = normalize(add(wi, wo));
        SpecF F;
        // In the Lambert fallback iorValues holds the reflectance itself, which
        // sampleBrdfAsLambert also returns as its weight, so there is no index to compute a
        // Fresnel term from.
        if (ctx.asLambert)
            F = ctx.iorValues;
        else
            Reflectance::ComputeFresnel(F, static_cast<float>(dot(h, wo)), *ctx.iorIncident, *ctx.iorFar, nullptr,
                                        ctx.kFar, wavelengthsOf(*ctx.materialContext), ctx.filmThicknessAtHit,
                                        ctx.filmIorAtHit, microfacet.conductorFromVacuum);
        auto const [pdf, pdfReverse] = microfacet.evaluateBRDF(out.value, out.valueReverse, F, wi, wo, h, alpha);
        // The comparison is written in the negative so that a NaN density fails it too; pdf <
        // msaEpsilonD would let NaN through. The other threshold tests of this form work the same
        // way.
        if (!(pdf >= msaEpsilonD))
            return;
        SpecF f0;
        Reflectance::FresnelConductorPerpendicularOnVacuum(f0, ctx.iorValues, ctx.kValues);
        // The compensation returns one factor for each direction of travel, and these scale the
        // two densities separately.
        auto const [s, sr] = WhiteFurnace::AdjustConductorBPT(out.value, out.valueReverse, pdf, pdfReverse, f0, wi, wo,
                                                              alpha, rescaleFirst, cosineWeighted);
        out.pdf = pdf * s;
        out.pdfReverse = pdfReverse * sr;
        return;
    }

    // The indices of the hero lane steer the geometry for all eight wavelengths. The mask keeps
    // the lane within the eight entries, so a lane of 9 would read entry 1.
    float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
    float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];

    // The sign of wi.z alone picks the event: reflection from 1e-6 upwards, refraction from −1e-6
    // downwards. Directions in the grazing band between them keep density 0.
    if (wi.z >= msaEpsilonD) {
        double3 const h = normalize(add(wi, wo));
        SpecF F;
        dielectricFresnelBPT(F, dot(h, wo), *this, ctx);
        // A negative p asks for the reflection probability that follows from the mean of F; any
        // other value is the caller's own choice and is used as it is.
        float const pr = resolveP(p, F);
        if (!(pr >= msaEpsilon))
            return;
        auto const [pdf, pdfReverse] = microfacet.evaluateBRDF(out.value, out.valueReverse, F, wi, wo, h, alpha);
        if (!(pdf >= msaEpsilonD))
            return;
        // The share of the event goes in as 1/pr here and multiplies the densities below. The
        // samplers apply the share themselves beforehand and pass 1 instead, so the two ways must
        // not be mixed.
        auto const [s, sr] = WhiteFurnace::AdjustDielectricBPT(out.value, out.valueReverse, wi, wo, alpha, etaNear,
                                                               etaFar, sheetIor, 1.f / pr, rescaleFirst,
                                                               multipleScattering);
        out.pdf = pdf * double(pr * s);
        out.pdfReverse = pdfReverse * double(pr * sr);
        return;
    }
    if (wi.z > -msaEpsilonD)
        return;

    double3 const h = transmissionHalf(wi, wo, etaNear, etaFar);
    double const c = dot(h, wo);
    if (!(c >= msaEpsilonD))
        return;
    SpecF F;
    dielectricFresnelBPT(F, c, *this, ctx);
    // Refraction takes what reflection leaves. This must resolve p from the same F as the samplers
    // do, or the density would not belong to the choice they make.
    float const q = 1.f - resolveP(p, F);
    if (!(q >= msaEpsilon))
        return;
    // The facet has to face up and wi has to lie behind it; together with the test on c this puts
    // wo and wi on opposite sides of the facet.
    if (!(h.z >= 0.0) || !(dot(h, wi) <= 0.0))
        return;
    double pdf = 1.0, pdfReverse = 1.0;
    // Without a change of index nothing bends, so both directions start from value 1 and density
    // 1. The squared index ratio is 1 within the tolerance and is left out.
    if (indexMatched(etaNear, etaFar)) {
        out.value = specFilled(1.f);
        out.valueReverse = specFilled(1.f);
    } else {
        if (!refractionPairValid(wi, wo, h, etaNear, etaFar))
            return;
        auto const terms = microfacet.evaluateBTDF(out.value, out.valueReverse, F, wi, wo, h, alpha, etaNear, etaFar);
        if (!(terms.first >= msaEpsilonD))
            return;
        pdf = terms.first;
        pdfReverse = terms.second;
        refractionFactor(out, etaNear, etaFar, rescaleFirst);
    }
    auto const [s, sr] = WhiteFurnace::AdjustDielectricBPT(out.value, out.valueReverse, wi, wo, alpha, etaNear, etaFar,
                                                           sheetIor, 1.f / q, rescaleFirst, multipleScattering);
    out.pdf = pdf * double(q * s);
    out.pdfReverse = pdfReverse * double(q * sr);
}

// Turns both directions into the lobe frame and leaves the Fresnel term in f for the caller. The
// evaluation then goes on in evaluateBrdfWithFM, which does no turning and so needs wi, wo and m
// in that frame.
bool BsdfMSA::evaluateBrdf(BsdfContributionBPT& out, SpecF& f, double3 const& wiIn, double3 const& woIn,
                           Context const& ctx, bool rescaleFirst, bool cosineWeighted) const
{
    LobeTurn const turn(ctx.hitRotation);
    double3 const wi = turn.into(wiIn);
    double3 const wo = turn.into(woIn);
    double3 const h = normalize(add(wi, wo));
    double const c = dot(h, wo);
    if (!(c >= msaEpsilonD))
        return false;
    computeFresnel(f, c, ctx, true);
    return evaluateBrdfWithFM(out, f, wi, wo, h, ctx, rescaleFirst, cosineWeighted);
}

// The return value decides whether out may be used. A dielectric whose reflection share is too
// small returns false after the values and densities have been written, so a nonzero pdf proves
// nothing here.
bool BsdfMSA::evaluateBrdfWithFM(BsdfContributionBPT& out, SpecF const& f, double3 const& wi, double3 const& wo,
                                 double3 const& m, Context const& ctx, bool rescaleFirst, bool cosineWeighted) const
{
    if (!(wi.z >= msaEpsilonD))
        return false;
    float2 const alpha = ctx.hitRoughness;
    auto const [pdf, pdfReverse] = microfacet.evaluateBRDF(out.value, out.valueReverse, f, wi, wo, m, alpha);
    if (!(pdf >= msaEpsilonD))
        return false;
    out.pdf = pdf;
    out.pdfReverse = pdfReverse;
    float s = 1.f, sr = 1.f;
    if (!microfacet.isDielectric) {
        SpecF f0;
        Reflectance::FresnelConductorPerpendicularOnVacuum(f0, ctx.iorValues, ctx.kValues);
        std::tie(s, sr) = WhiteFurnace::AdjustConductorBPT(out.value, out.valueReverse, pdf, pdfReverse, f0, wi, wo,
                                                           alpha, rescaleFirst, cosineWeighted);
    } else {
        float const p = MicrofacetGGX::ComputeProbabilityBRDF(meanOf(f));
        if (!(p >= msaEpsilon))
            return false;
        float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
        float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];
        std::tie(s, sr) = WhiteFurnace::AdjustDielectricBPT(out.value, out.valueReverse, wi, wo, alpha, etaNear,
                                                            etaFar, sheetIor, 1.f / p, rescaleFirst,
                                                            multipleScattering);
        // Folds the share into the density factors: with p = 0.25 the compensation was given 4,
        // and each density ends up multiplied by 0.25 times its own factor.
        s *= p;
        sr *= p;
    }
    out.pdf *= double(s);
    out.pdfReverse *= double(sr);
    return true;
}

bool BsdfMSA::evaluateBtdf(BsdfContributionBPT& out, SpecF& f, double3 const& wiIn, double3 const& woIn,
                           Context const& ctx, bool rescaleFirst) const
{
    LobeTurn const turn(ctx.hitRotation);
    double3 const wi = turn.into(wiIn);
    double3 const wo = turn.into(woIn);
    float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
    float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];
    // With equal indices an unbent pair has wi = −wo, the sum in transmissionHalf vanishes and no
    // half vector can be formed. evaluateBtdfWithFM can treat that case because it is given its
    // normal.
    if (!(wi.z < 0.0) || indexMatched(etaNear, etaFar))
        return false;
    double3 const h = transmissionHalf(wi, wo, etaNear, etaFar);
    double const c = dot(h, wo);
    if (!(c >= msaEpsilonD))
        return false;
    // Uses the context's far index without looking at sheetIor, since evaluateBtdfWithFM refuses a
    // sheet lobe anyway. In that case f has been written although the result is false.
    Reflectance::ComputeFresnel(f, static_cast<float>(c), *ctx.iorIncident, *ctx.iorFar, nullptr, ctx.kFar,
                                wavelengthsOf(*ctx.materialContext), ctx.filmThicknessAtHit, ctx.filmIorAtHit,
                                microfacet.conductorFromVacuum);
    return evaluateBtdfWithFM(out, f, wi, wo, h, ctx, rescaleFirst);
}

// Refraction alone, for a dielectric without a sheet; conductors and sheets get false. As in
// evaluateBrdfWithFM, a false result can leave out partly written.
bool BsdfMSA::evaluateBtdfWithFM(BsdfContributionBPT& out, SpecF const& f, double3 const& wi, double3 const& wo,
                                 double3 const& m, Context const& ctx, bool rescaleFirst) const
{
    if (!microfacet.isDielectric || sheetIor != 0.f)
        return false;
    if (!(wi.z <= -msaEpsilonD) || !(m.z >= 0.0) || !(dot(m, wi) <= 0.0))
        return false;
    float2 const alpha = ctx.hitRoughness;
    float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
    float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];
    if (indexMatched(etaNear, etaFar)) {
        out.pdf = 1.0;
        out.pdfReverse = 1.0;
        out.value = specFilled(1.f);
        out.valueReverse = specFilled(1.f);
    } else {
        if (!refractionPairValid(wi, wo, m, etaNear, etaFar))
            return false;
        auto const [pdf, pdfReverse] =
            microfacet.evaluateBTDF(out.value, out.valueReverse, f, wi, wo, m, alpha, etaNear, etaFar);
        if (!(pdf >= msaEpsilonD))
            return false;
        out.pdf = pdf;
        out.pdfReverse = pdfReverse;
        refractionFactor(out, etaNear, etaFar, rescaleFirst);
    }
    float const q = 1.f - MicrofacetGGX::ComputeProbabilityBRDF(meanOf(f));
    if (!(q >= msaEpsilon))
        return false;
    auto const [s, sr] = WhiteFurnace::AdjustDielectricBPT(out.value, out.valueReverse, wi, wo, alpha, etaNear, etaFar,
                                                           sheetIor, 1.f / q, rescaleFirst, multipleScattering);
    out.pdf *= double(q * s);
    out.pdfReverse *= double(q * sr);
    return true;
}

// The bare reflection term, with neither an event share nor compensation. It does not check that
// wi is above the surface, so the samplers test the mirrored direction before they call it. The
// unnamed flag has no effect.
bool BsdfMSA::evaluateMicrofacetBrdfWithFM(BsdfContributionBPT& out, SpecF const& f, double3 const& wi,
                                           double3 const& wo, double3 const& m, float2 alpha, bool) const
{
    auto const [pdf, pdfReverse] = microfacet.evaluateBRDF(out.value, out.valueReverse, f, wi, wo, m, alpha);
    if (!(pdf >= msaEpsilonD))
        return false;
    out.pdf = pdf;
    out.pdfReverse = pdfReverse;
    return true;
}

// The bare refraction term, again without share or compensation. The indices come in as arguments,
// and all directions must be in the lobe frame.
bool BsdfMSA::evaluateMicrofacetBtdfWithFM(BsdfContributionBPT& out, SpecF const& f, float iorNear, float iorFar,
                                           double3 const& wi, double3 const& wo, double3 const& m, float2 alpha,
                                           bool rescaleFirst) const
{
    if (!(wi.z <= -msaEpsilonD) || !(m.z >= 0.0) || !(dot(m, wi) <= 0.0))
        return false;
    if (indexMatched(iorNear, iorFar)) {
        out.pdf = 1.0;
        out.pdfReverse = 1.0;
        out.value = specFilled(1.f);
        out.valueReverse = specFilled(1.f);
        return true;
    }
    if (!refractionPairValid(wi, wo, m, iorNear, iorFar))
        return false;
    auto const [pdf, pdfReverse] = microfacet.evaluateBTDF(out.value, out.valueReverse, f, wi, wo, m, alpha, iorNear,
                                                           iorFar);
    if (!(pdf >= msaEpsilonD))
        return false;
    out.pdf = pdf;
    out.pdfReverse = pdfReverse;
    // Applied only once the term has been accepted; the matched case above returned without it.
    refractionFactor(out, iorNear, iorFar, rescaleFirst);
    return true;
}

} // namespace tq::quelt
