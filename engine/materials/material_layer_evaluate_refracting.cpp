// The layered material's evaluation where both interfaces refract (a coat
// over a dielectric) or where the two faces of a sheet pass light through
// unbent. Which interface comes first depends on the side the path arrives
// from; the hit context is only read.

#include "engine/materials/material_layer.h"
#include "engine/materials/material_layer_ops.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using namespace layer_ops;

namespace {

// Below this probability of crossing unscattered the medium always
// scatters, and the scattering components are evaluated.
constexpr float scatterAllowed = 0.999999999f;

// Clears a density too small to use; a NaN also becomes 0, since it fails the comparison.
double keep(double pdf) noexcept
{
    return pdf >= epsilonD ? pdf : 0.0;
}

} // namespace

// Orders the two interfaces as the path meets them: coat then substrate from the front, the
// reverse from behind. The cast requires a substrate context of type BsdfMSA::Context, so this
// must not be called for an Oren-Nayar or subsurface substrate.
MaterialLayer::Interfaces MaterialLayer::interfacesOf(MaterialContext const& ctx) const noexcept
{
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    auto const& SC = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
    if (isFront(ctx))
        return Interfaces{LC, SC, layerLobe, substrateLobe};
    return Interfaces{SC, LC, substrateLobe, layerLobe};
}

// Shared by evaluateBrdf and evaluateSheetBrdf for wi above the surface. It adds the first
// interface's reflection, then works out wIn, the direction inside the medium that leaves towards
// wi, and uses it for the component reflected at the second interface and the two that scatter.
void MaterialLayer::evaluateRefracting(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx,
                                       bool sheet) const
{
    Appender const add{eval, ctx};
    if (ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    Interfaces const I = interfacesOf(ctx);
    Switches const on = switchesOf(*this, rec);
    Ctx::Medium const& M = rec.medium;
    MediumTerms const med{M};
    double3 const wo = widen(ctx.woLocal);
    bool const front = isFront(ctx);
    float const wOp = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
    float const gS = std_ops::scatteringSmoothness(M.anisotropy);
    BsdfSampleBPT const& ES = rec.layer.enterSample;
    bool const rough0 = rough(I.ctx0) > roughLobe;

    // Reflection at the first interface.
    bool const dropBrdf0 = sheet ? rec.layer.skipped : front && rec.layer.skipped;
    // From behind, the first interface of a refracting stack is the substrate, which stays when
    // the coat is skipped; a skipped sheet loses its reflection from either side.
    if (rough0 && !dropBrdf0) {
        BsdfContributionBPT e{};
        SpecF F;
        if (I.lobe0.evaluateBrdf(e, F, wi, wo, I.ctx0, eval.frontOnly, eval.cosineWeighted))
            add(e, 1.f - rough(I.ctx0));
    }
    if (!(ES.pdf >= epsilonD))
        return;
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);

    // Out through the first interface: the inside direction and its factor.
    double3 wIn = wi;
    // These defaults stand for a crossing that neither bends nor dims. They remain for a sheet
    // without frontOnly and for a first interface at or below roughLobe.
    BsdfContributionBPT X{1.0, 1.0, specFilled(1.f), specFilled(1.f)};
    if (sheet) {
        if (eval.frontOnly) {
            double3 m{};
            unsigned index = 0;
            double const c = I.lobe0.generateM(m, index, rotated(wi, I.ctx0), I.ctx0, rec.layer.exit.randoms);
            if (!(c >= epsilonD))
                return;
            SpecF F;
            I.lobe0.computeFresnel(F, c, I.ctx0, true);
            X.value = X.valueReverse = oneMinus(F);
        }
    } else if (rough0) {
        SpecF F;
        if (!evaluateExitBtdf0(X, F, wIn, wi, I.ctx0, I.lobe0, rec.layer.exit, eval.frontOnly))
            return;
    }

    double pIn = 1.0, pOut = 1.0;
    SpecF TA = specFilled(1.f);
    bool scatter = false;
    if (on.scattering) {
        float dOut = 0.f, dIn = 0.f;
        // pOut is the probability of crossing unscattered along wo, pIn along wIn, so wIn must be
        // settled first. The distance written to dIn then feeds the absorption.
        pOut = computeMediumTransmittanceProbability(dOut, M, narrow(wo));
        pIn = computeMediumTransmittanceProbability(dIn, M, narrow(wIn));
        if (pIn > 0.0)
            TA = transmittance(M.absorption, dIn);
        scatter = pOut < scatterAllowed;
    } else if (on.medium) {
        float dIn = 0.f;
        pIn = computeMediumTransmittanceProbability(dIn, M, narrow(wIn));
        TA = transmittance(M.absorption, dIn);
    }

    // In, reflected at the second interface, out.
    bool const inner = !sheet || !rec.layer.skipped;
    if (pIn > 0.0 && pOut > 0.0 && inner) {
        BsdfContributionBPT t{};
        if (evaluateBrdf1(t, ctx, I.ctx1, I.lobe1, wIn, false, eval.frontOnly, eval.cosineWeighted)) {
            // A bent crossing rescales by the ratio of the outer to the inner cosine: cT 0.9, wi.z
            // 0.5 and wIn.z 0.8 give 0.5625. For a sheet wIn equals wi and the ratio is 1.
            float const f = sheet || rough0 ? float(cT * wi.z / wIn.z) : float(cT);
            double const P = pOut * pIn;
            SpecF const k = TA * M.transmittance * f;
            BsdfContributionBPT e{keep(t.pdf * P), keep(P * t.pdfReverse), k * X.value * t.value * ES.weight,
                                  k * X.valueReverse * t.valueReverse * ES.weightReverse};
            add(e, 1.f - rough(I.ctx1));
        }
    }
    if (!scatter)
        return;

    // Scattered back inside the medium on the way in.
    if (1.0 - pOut > epsilonD) {
        double3 const down = -ES.wi;
        double const ph = med.ph(-wIn, down);
        SpecF const S = med.fob(-wIn, down);
        double const d = eval.frontOnly ? -ES.wi.z : wIn.z;
        float const c2 = eval.frontOnly ? 1.f : float(wo.z / std::fabs(wIn.z));
        float const c1 = float(wi.z / d);
        // Chance of entering, times that of the medium being present, times that of scattering: cT
        // 0.8, wOp 0.5 and pOut 0.7 give 0.12, which multiplies the phase density.
        double const pdf = (1.0 - pOut) * double(float(cT * wOp)) * ph;
        add(
            BsdfContributionBPT{pdf, pdf, S * X.value * ES.weight * c1, S * X.valueReverse * ES.weightReverse * c2},
            gS);
    }
    // Scattered forward on the way in, reflected, out.
    BsdfSampleBPT const& Sd = rec.dual.reflectSample;
    // Two scatters are involved: the stored one on the way down, carried by M.event.weight, and a
    // second after the reflection, from Sd.wi to wIn, with probability 1 - pIn. An empty stored
    // reflection leaves nothing to continue from.
    if (1.0 - pIn > epsilonD && Sd.pdf >= epsilonD) {
        double const ph = med.ph(wIn, Sd.wi) * (1.0 - pIn);
        SpecF const S = med.fof(wIn, Sd.wi);
        float const c = eval.frontOnly ? float(wi.z) : (sheet ? 1.f : float(wi.z / wIn.z));
        // The complement of backwardMass keeps the share that scattered on towards the second
        // interface, and probabilityBrdf the share reflected there instead of passing through.
        double const pdf =
            ph * double(float(cT * wOp * (1.0 - double(M.dual.backwardMass)) * double(rec.dual.probabilityBrdf)));
        SpecF const k = M.event.weight * S * c;
        add(BsdfContributionBPT{pdf, pdf, k * X.value * Sd.weight * ES.weight,
                                k * X.valueReverse * Sd.weightReverse * ES.weightReverse},
            gS);
    }
}

void MaterialLayer::evaluateBrdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    evaluateRefracting(eval, wi, ctx, false);
}

void MaterialLayer::evaluateSheetBrdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    evaluateRefracting(eval, wi, ctx, true);
}

// Takes one of three routes for wi below the surface. A scattering medium adds its two scattered
// components and ends there. Otherwise bottomSmoother decides which interface is evaluated
// analytically and which is crossed by a sample, stored with the hit or built here.
void MaterialLayer::evaluateBtdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    Appender const add{eval, ctx};
    MicrofacetGGX const& ggx = substrateLobe.microfacet;
    if (!ggx.isDielectric || substrateLobe.sheetIor != 0.f || ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    BsdfSampleBPT const& ES = rec.layer.enterSample;
    if (!(ES.pdf >= epsilonD) || !(wi.z <= -epsilonD))
        return;
    Interfaces const I = interfacesOf(ctx);
    Switches const on = switchesOf(*this, rec);
    Ctx::Medium const& M = rec.medium;
    MediumTerms const med{M};
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);
    float const wOp = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
    float const gS = std_ops::scatteringSmoothness(M.anisotropy);

    BsdfContributionBPT X{};
    SpecF F;
    double3 wIn{};
    if (on.scattering) {
        if (!sampleExitBtdf1asLowestRough(X, F, wIn, wi, I.ctx1, I.lobe1, rec.layer.exit, eval.frontOnly))
            return;
        double3 const v = -ES.wi;
        float dist = 0.f;
        double const pMed = computeMediumTransmittanceProbability(dist, M, narrow(v));
        double const ph = med.ph(wIn, v);
        SpecF const S = med.fof(wIn, v);
        // A single forward scatter leads from the entry direction to wIn; its density is the phase
        // value times wOp, cT and the chance 1 - pMed of scattering at all.
        if (1.0 - pMed > epsilonD) {
            double const d = eval.frontOnly ? -ES.wi.z : wIn.z;
            float const c = float(std::fabs(wi.z) / d);
            double const pdf = ph * double(float(wOp * cT * (1.0 - pMed)));
            add(
                BsdfContributionBPT{pdf, pdf, S * X.value * ES.weight * c, S * X.valueReverse * ES.weightReverse},
                gS);
        }
        BsdfSampleBPT const& Sd = rec.dual.reflectSample;
        // Longer path: scattered down, reflected up as Sd.wi, then scattered back down to the
        // exit. It needs a reflection stored by the walk.
        if (Sd.pdf >= epsilonD) {
            double const ph2 = med.ph(-wIn, Sd.wi);
            SpecF const S2 = med.fob(-wIn, v);
            float const c = eval.frontOnly ? float(std::fabs(wi.z) / -ES.wi.z) : 1.f;
            double const pdf = ph2 * double(float(wOp * cT * (1.0 - double(M.dual.backwardMass)) *
                                                  double(rec.dual.probabilityBrdf)));
            SpecF const k = M.event.weight * S2 * c;
            add(BsdfContributionBPT{pdf, pdf, k * X.value * Sd.weight * ES.weight,
                                    k * X.valueReverse * Sd.weightReverse * ES.weightReverse},
                gS);
        }
        return;
    }
    // Straight through both interfaces.
    if (!rec.bottomSmoother) {
        // Keeps the stored entry direction and evaluates the second interface between it and wi.
        // The forward and reverse density must both be usable here, unlike in evaluateRefracting,
        // where keep clears them one by one.
        I.lobe1.evaluateBPT(X, wi, -ES.wi, I.ctx1, eval.frontOnly, eval.cosineWeighted, -1.f);
        if (!(X.pdf >= epsilonD) || !(X.pdfReverse >= epsilonD))
            return;
        SpecF const k = M.transmittance * float(cT);
        add(BsdfContributionBPT{X.pdf, X.pdfReverse, k * X.value * ES.weight,
                                k * X.valueReverse * ES.weightReverse},
            1.f - rough(I.ctx1));
        return;
    }
    // Evaluating a smoother interface for a fixed pair of directions would mostly give values near
    // zero, with rare large ones. It is crossed by a sampled microfacet instead, and the other
    // interface is evaluated for the direction that results.
    if (!sampleExitBtdf1asLowestRough(X, F, wIn, wi, I.ctx1, I.lobe1, rec.layer.exit, eval.frontOnly))
        return;
    if (!(rough(I.ctx0) > roughLobe))
        return;
    BsdfContributionBPT Y{};
    SpecF F2;
    if (!I.lobe0.evaluateBtdf(Y, F2, -wIn, rec.layer.wo, I.ctx0, eval.frontOnly))
        return;
    if (!(Y.pdf >= epsilonD) || !(Y.pdfReverse >= epsilonD))
        return;
    float const c = float(std::fabs(wi.z) / wIn.z);
    SpecF const k = M.transmittance * c;
    // ES.weight is absent because Y evaluates the first interface anew; multiplying both in would
    // count the entry twice.
    BsdfContributionBPT const both{Y.pdf, Y.pdfReverse, k * X.value * Y.value, k * X.valueReverse * Y.valueReverse};
    add(both, 1.f - rough(I.ctx0));
}

// Adds scattered light only. An unscattered crossing of a sheet keeps its direction, so there is
// no spread of directions a given wi could be matched against, and without scattering nothing is
// added.
void MaterialLayer::evaluateSheetBtdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    Appender const add{eval, ctx};
    if (ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    BsdfSampleBPT const& ES = rec.layer.enterSample;
    Switches const on = switchesOf(*this, rec);
    if (!(ES.pdf >= epsilonD) || !on.scattering || !(wi.z <= -epsilonD))
        return;
    Interfaces const I = interfacesOf(ctx);
    Ctx::Medium const& M = rec.medium;
    MediumTerms const med{M};
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);
    float const wOp = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
    float const gS = std_ops::scatteringSmoothness(M.anisotropy);
    BsdfContributionBPT X{};
    if (!evaluateSheetExitBtdf1(X, wi, I.ctx1, I.lobe1, rec.layer.exit))
        return;
    double3 const v = -ES.wi;
    float dist = 0.f;
    double const pMed = computeMediumTransmittanceProbability(dist, M, narrow(v));
    // With no bending, -wi takes the place wIn has in evaluateBtdf.
    double const ph = med.ph(-wi, v);
    SpecF const S = med.fof(-wi, v);
    float const c = eval.frontOnly ? float(std::fabs(wi.z) / -ES.wi.z) : 1.f;
    if (1.0 - pMed > epsilonD) {
        double const pdf = ph * double(float(wOp * cT * (1.0 - pMed)));
        add(
            BsdfContributionBPT{pdf, pdf, S * X.value * ES.weight * c, S * X.valueReverse * ES.weightReverse}, gS);
    }
    BsdfSampleBPT const& Sd = rec.dual.reflectSample;
    if (Sd.pdf >= epsilonD) {
        double const pdf = med.ph(wi, Sd.wi) *
                           double(float(wOp * cT * (1.0 - double(M.dual.backwardMass)) *
                                        double(rec.dual.probabilityBrdf)));
        SpecF const S2 = med.fob(wi, v);
        SpecF const k = M.event.weight * S2 * c;
        add(BsdfContributionBPT{pdf, pdf, k * X.value * Sd.weight * ES.weight,
                                k * X.valueReverse * Sd.weightReverse * ES.weightReverse},
            gS);
    }
}

} // namespace tq::quelt
