// The layered material's evaluation: the contributions that connect the
// hit's stored outgoing direction with a given incident direction, one per
// transport component. The extended impact fixed one random walk through
// the stack; evaluation combines it with the lobes' analytic values for wi,
// so the result is a stochastic estimate of the layered BSDF whose noise
// the integrator's samples average out. The hit context is only read.

#include "engine/materials/material_layer.h"
#include "engine/materials/material_layer_ops.h"

#include "engine/bsdf/reflectance.h"
#include "engine/bsdf/scattering.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using namespace layer_ops;

namespace {

// The cosine ratio of the backward-scattering component is capped, as a
// grazing direction would otherwise carry an unbounded weight.
constexpr double cosineRatioCap = 16.0;

// A single-scattering contribution: one density for both directions.
BsdfContributionBPT scattered(double pdf, SpecF const& weight, SpecF const& reverse) noexcept
{
    return BsdfContributionBPT{pdf, pdf, weight, reverse};
}

} // namespace

// Fills out with the substrate's reflection between a and b and returns the smoothness to file it
// under: one minus the roughness for the microfacet lobe, 0 for Oren-Nayar. A return of 0 is
// therefore no sign of failure; callers test out.pdf instead.
float MaterialLayer::evaluateBottomNR(BsdfContributionBPT& out, double3 const& a, double3 const& b,
                                      MaterialEvaluateBPT const& eval, MaterialContext const& ctx) const
{
    if (substrate == &substrateLobe) {
        auto const& SC = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
        substrateLobe.evaluateBPT(out, a, rotatedBack(b, SC), SC, eval.frontOnly, eval.cosineWeighted, -1.f);
        return out.pdf >= epsilonD ? 1.f - rough(SC) : 0.f;
    }
    auto const& SC = *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx));
    orenNayarLobe.evaluate(out, a, b, SC);
    return 0.f;
}

// Adds up to six components for an opaque substrate: the coat's own reflection, four that scatter
// in the medium, and the path that crosses it both ways unscattered. Each is appended with its own
// density, weights and smoothness.
void MaterialLayer::evaluateBrdfNR(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    Switches const on = switchesOf(*this, rec);
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    Ctx::Medium const& M = rec.medium;
    Appender const add{eval, ctx};
    double3 const wo = widen(ctx.woLocal);

    // The coat's transmission is charged on wo's side from the stored entry
    // Fresnel, or on wi's side from an exit microfacet.
    SpecF Tin, Fexit;
    if (!eval.frontOnly) {
        // Exactly one of the two transmissions is charged: here Tin takes it and an Fexit of 0
        // makes Tout 1 below, while the other branch sets Tin to 1 and leaves Tout to carry the
        // loss. Charging both would darken the coat twice.
        Tin = oneMinus(rec.layer.fresnel);
        Fexit = specFilled(0.f);
    } else {
        double3 m{};
        unsigned index = 0;
        // The microfacet comes from random numbers stored with the hit, not from a generator, so
        // evaluating the same wi again gives the same result and the hit context can stay const.
        double const c = layerLobe.generateM(m, index, rotated(wi, LC), LC, rec.layer.exit.randoms);
        // Written as a negated comparison so that a NaN cosine is rejected as well; the same form
        // recurs in the tests below.
        if (!(c >= epsilonD))
            return;
        layerLobe.computeFresnel(Fexit, c, LC, false);
        Tin = specFilled(1.f);
    }
    if (!(wi.z >= epsilonD))
        return;

    if (rough(LC) > roughLobe && !rec.layer.skipped) {
        BsdfContributionBPT e{};
        layerLobe.evaluateBPT(e, wi, wo, LC, eval.frontOnly, eval.cosineWeighted, rec.layer.probabilityBrdf);
        add(e, 1.f - rough(LC));
    }

    // Probability that the walk went into the coat instead of reflecting off it. It multiplies the
    // densities below and divides the forward weights through A: with probabilityBrdf 0.25, cT is
    // 0.75 and A is Tin times 1.333. The early return keeps that division away from zero.
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);
    if (!(cT >= epsilonD))
        return;
    SpecF const A = Tin * float(1.0 / cT);
    SpecF Tout = oneMinus(Fexit);
    SpecF TAo = specFilled(1.f), TAi = specFilled(1.f);
    if (on.medium) {
        // Absorption acts over the slanted path, thickness over cosine: a thickness of 1 at wo.z
        // 0.5 is a path of 2. The earlier test on wi.z keeps the second division finite.
        TAo = transmittance(M.absorption, double(M.thickness) / wo.z);
        TAi = transmittance(M.absorption, double(M.thickness) / wi.z);
    }
    double pT0 = 1.0, pT1 = 1.0;
    if (on.scattering) {
        // These split cT among the components. Take cT 0.5, wOp 1, pT0 0.8 and pT1 0.9: scattering
        // on the way in gets q = 0.1, scattering on the way up 0.5 * 0.8 * 0.1 = 0.04, and the
        // unscattered path 0.5 * 0.8 * 0.9 = 0.36, which together return 0.5.
        pT0 = M.transmittanceProbability;
        pT1 = M.transmittanceProbabilityBottom;
        double const pT2 = M.transmittanceProbabilityDual;
        float const gS = std_ops::scatteringSmoothness(M.anisotropy);
        MediumTerms const med{M};
        // Just one of the two weights takes a cosine: the forward one gets wi.z when frontOnly is
        // set, the reverse one gets wo.z when it is not.
        float const c1 = eval.frontOnly ? float(wi.z) : 1.f;
        float const c2 = eval.frontOnly ? 1.f : float(wo.z);
        float const wOp = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
        double const q = (1.0 - pT0) * wOp * cT;
        double const pBack = M.dual.backwardMass;
        SpecF const& Wd = M.dual.weight;
        BsdfSampleBPT const& Sd = rec.dual.reflectSample;
        BsdfSampleBPT const& Sb = rec.bottom.reflectSample;
        if (1.0 - pT0 > epsilonD) {
            // Scattered back up inside the coat on the way in.
            SpecF const S = med.fob(-wi, wo);
            float const r1 = eval.frontOnly ? float(std::min(wi.z / wo.z, cosineRatioCap)) : 1.f;
            float const r2 = eval.frontOnly ? 1.f : float(std::min(wo.z / wi.z, cosineRatioCap));
            SpecF const base = A * Tout * S;
            add(scattered(med.ph(-wi, wo) * q, base * r1, base * r2), gS);

            // Scattered forward on the way down, reflected towards wi.
            if (pT2 > epsilonD) {
                BsdfContributionBPT t{};
                float const s = evaluateBottomNR(t, wi, widen(M.dual.forward), eval, ctx);
                // Tested on the density because s is 0 for a valid Oren-Nayar result.
                if (t.pdf >= epsilonD) {
                    SpecF const k = TAi * Tout * Wd * A;
                    add(scattered(t.pdf * double(float(pT2 * q * (1.0 - pBack))), k * t.value * c1,
                                  k * t.valueReverse * c2),
                        std::min(gS, s));
                }
            }
            // Scattered forward down, reflected, scattered forward to wi.
            if (1.0 - pT2 > epsilonD) {
                // The walk already fixed the reflected direction Sd.wi and its weight, so just the
                // last scatter, from Sd.wi to wi, is evaluated analytically.
                SpecF const S2 = med.fof(wi, Sd.wi);
                SpecF const k = Wd * A * Tout * S2;
                add(scattered((1.0 - pBack) * med.ph(wi, Sd.wi) * q * (1.0 - pT2), k * Sd.weight * c1,
                              k * Sd.weightReverse * c2),
                    std::min(Sd.smoothness, gS));
            }
        }
        // Unscattered down, reflected, scattered forward on the way up.
        if (pT0 > epsilonD) {
            SpecF const S3 = med.fof(wi, Sb.wi);
            SpecF const k = TAo * A * Tout * S3;
            add(scattered(double(float(wOp * cT * pT0 * (1.0 - pT1))) * med.ph(wi, Sb.wi), k * Sb.weight * c1,
                          k * Sb.weightReverse * c2),
                std::min(Sb.smoothness, gS));
        }
    }

    // In through the coat, reflected by the substrate, out again.
    BsdfContributionBPT t{};
    float const s = evaluateBottomNR(t, wi, rec.bottom.wo, eval, ctx);
    if (pT0 > epsilonD && t.pdf >= epsilonD) {
        // Tout gains the absorption of both crossings only now, because the scattering components
        // above read it as bare interface transmission and apply their own absorption.
        if (on.medium)
            Tout = TAi * Tout * TAo;
        double const k = pT1 * cT * pT0;
        double const pdf = t.pdf * k;
        double const pdfReverse = t.pdfReverse * k;
        // The reverse weight carries no 1/cT: the entry choice belongs to
        // the forward direction alone.
        BsdfContributionBPT e{pdf, pdfReverse >= epsilonD ? pdfReverse : 0.0, A * Tout * t.value,
                              Tin * Tout * t.valueReverse};
        add(e, s);
    }
}

// Handles a hit from the front, with the coat's reflection as the single contribution.
// evaluateBtdfRW takes the opposite side, so for one hit at most one of the two adds anything.
void MaterialLayer::evaluateBrdfRW(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr || !isFront(ctx))
        return;
    Ctx const& rec = layeredOf(ctx);
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    if (rec.layer.skipped || !(rough(LC) > roughLobe))
        return;
    BsdfContributionBPT e{};
    SpecF F;
    if (layerLobe.evaluateBrdf(e, F, wi, widen(ctx.woLocal), LC, eval.frontOnly, eval.cosineWeighted))
        Appender{eval, ctx}(e, 1.f - rough(LC));
}

void MaterialLayer::evaluateBtdfRW(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr || isFront(ctx))
        return;
    BsdfContributionBPT e{};
    if (subsurfaceLobe.evaluate(e, wi, widen(ctx.woLocal)))
        Appender{eval, ctx}(e, 0.f);
}

// Finds the direction inside the stack that leads out to wi by refracting wi inwards through a
// microfacet drawn from the stored numbers. wIn is the negated sample, and X holds the crossing's
// density and weights. On false the outputs may be partly written and must not be used.
bool MaterialLayer::evaluateExitBtdf0(BsdfContributionBPT& X, SpecF& F, double3& wIn, double3 const& wi,
                                      BsdfMSA::Context const& ctx0, BsdfMSA const& lobe0,
                                      Context::Layer::Exit const& exit, bool frontOnly) const
{
    double3 const wiR = rotated(wi, ctx0);
    double3 m{};
    unsigned index = 0;
    double const c = lobe0.generateM(m, index, wiR, ctx0, exit.randoms);
    if (!(c >= epsilonD))
        return false;
    lobe0.computeFresnel(F, c, ctx0, true);
    BsdfSampleBPT S = freshSample();
    if (!lobe0.sampleBtdfWithFM(S, F, wiR, m, ctx0, !frontOnly))
        return false;
    wIn = -S.wi;
    X = BsdfContributionBPT{S.pdf, S.pdfReverse, S.weight, S.weightReverse};
    return X.pdf >= epsilonD;
}

bool MaterialLayer::evaluateBrdf1(BsdfContributionBPT& out, MaterialContext const& ctx, BsdfMSA::Context const& c1,
                                  BsdfMSA const& lobe1, double3 const& w, bool useDual, bool frontOnly,
                                  bool cosineWeighted) const
{
    if (!(rough(c1) > roughLobe))
        return false;
    Ctx const& rec = layeredOf(ctx);
    double3 const v = useDual ? rec.dual.wo : rec.bottom.wo;
    double3 h = w + v;
    double const len = std::sqrt(dot(h, h));
    // Opposite w and v sum to zero, and normalising that half vector would divide by zero.
    if (!(len > 0.0))
        return false;
    h = h / len;
    double const hv = dot(h, v);
    if (!(hv >= epsilonD))
        return false;
    // Seen from behind, the second interface is the coat. If it is skipped there is no surface to
    // reflect, so F stays 0.
    SpecF F = specFilled(0.f);
    if (isFront(ctx) || !rec.layer.skipped)
        lobe1.computeFresnel(F, hv, c1, true);
    return lobe1.evaluateBrdfWithFM(out, F, w, v, h, c1, frontOnly, cosineWeighted) && out.pdf >= epsilonD;
}

// Counterpart of evaluateExitBtdf0 for a wi below the surface: wi is negated to bring it to the
// side the microfacets are drawn on, and the refracted result, negated again, gives wIn.
bool MaterialLayer::sampleExitBtdf1asLowestRough(BsdfContributionBPT& X, SpecF& F, double3& wIn, double3 const& wi,
                                                 BsdfMSA::Context const& ctx1, BsdfMSA const& lobe1,
                                                 Context::Layer::Exit const& exit, bool frontOnly) const
{
    double3 const w = rotated(-wi, ctx1);
    double3 m{};
    unsigned index = 0;
    double const c = lobe1.generateM(m, index, w, ctx1, exit.randoms);
    if (!(c >= epsilonD))
        return false;
    // Crossed from its far side: a copy of the lobe context with the two
    // index references exchanged, so the shared hit context stays as it is.
    BsdfMSA::Context swapped = ctx1;
    std::swap(swapped.iorIncident, swapped.iorFar);
    Ctx const& rec = layeredOf(*ctx1.materialContext);
    Reflectance::ComputeFresnel(F, float(c), *swapped.iorIncident, *swapped.iorFar, nullptr, nullptr,
                                std_ops::wavelengthArray(*rec.spectral), swapped.filmThicknessAtHit,
                                swapped.filmIorAtHit, lobe1.microfacet.conductorFromVacuum);
    BsdfSampleBPT S = freshSample();
    if (!lobe1.sampleBtdfWithFM(S, F, w, m, swapped, !frontOnly))
        return false;
    wIn = -S.wi;
    X = BsdfContributionBPT{S.pdf, S.pdfReverse, S.weight, S.weightReverse};
    return X.pdf >= epsilonD;
}

// The face of a sheet does not bend light, so there is no inside direction to return and the
// density is 1. Fresnel loss is the whole effect: a reflectance of 0.04 gives both weights 0.96.
bool MaterialLayer::evaluateSheetExitBtdf1(BsdfContributionBPT& X, double3 const& wi, BsdfMSA::Context const& ctx1,
                                           BsdfMSA const& lobe1, Context::Layer::Exit const& exit) const
{
    double3 const w = -rotated(wi, ctx1);
    double3 m{};
    unsigned index = 0;
    double const c = lobe1.generateM(m, index, w, ctx1, exit.randoms);
    if (!(c >= epsilonD))
        return false;
    SpecF F;
    Reflectance::ComputeFresnel(F, float(c), *ctx1.iorIncident, specFilled(lobe1.sheetIor), nullptr, nullptr,
                                std_ops::wavelengthArray(*ctx1.materialContext->spectral), ctx1.filmThicknessAtHit,
                                ctx1.filmIorAtHit, lobe1.microfacet.conductorFromVacuum);
    SpecF const T = oneMinus(F);
    X = BsdfContributionBPT{1.0, 1.0, T, T};
    return true;
}

} // namespace tq::quelt
