// The layered material's extended impact: every random decision of a hit,
// drawn once and kept in the hit's context, so that the forward and the
// reverse evaluations and the sampling of the hit describe the same walk
// through the stack. The order of the draws decides which dimensions of the
// integrator's sequence each decision takes.

#include "engine/materials/material_layer.h"
#include "engine/materials/material_layer_ops.h"

#include "engine/materials/material_math.h"
#include "engine/materials/material_std_ops.h"
#include "engine/sampling/random_manager.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using namespace layer_ops;
using std_ops::fail;
using std_ops::laneMean;
using std_ops::wavelengthArray;

namespace {

// Index pairs closer than this do not bend light: the interface is smooth.
constexpr float indexMatch = 1e-6f;
// How the roughness of an index-mismatched interface shows in its
// smoothness for ratios below 1.5: scaled by r − 1 below 1.1, by
// 2.25·r − 2.3750002 above.
constexpr float lowRatio = 1.1f;
constexpr float highRatio = 1.5f;
constexpr float ratioSlope = 2.25f;
constexpr float ratioOffset = 2.3750002f;

// The way in through the coat's medium along dir: the numbers of its
// decisions, the probability of crossing unscattered and the transmittance.
// A medium switched off lets everything through and draws nothing.
float crossMedium(MaterialLayer const& m, Ctx::Medium& medium, bool on, RandomManager& rng, float3 dir)
{
    if (!on) {
        // scatterRandom is not written in this case and keeps what it held, so it means something
        // only when the medium is on.
        medium.transmittanceProbability = 1.f;
        medium.transmitRandom = 0.f;
        medium.transmittance = specFilled(1.f);
        return 1.f;
    }
    // Two numbers are taken from the sequence whatever the outcome of the crossing, which keeps
    // later draws at the same place for a given material.
    medium.transmitRandom = float(rng.uniformDouble());
    medium.scatterRandom = rng.uniformDouble();
    float d = 0.f;
    // d is an output of this call: the length of the way through the medium, which the
    // transmittance below needs.
    float const pT = m.computeMediumTransmittanceProbability(d, medium, dir);
    medium.transmittanceProbability = pT;
    // With a probability of 0 the transmittance is left as it was, since no unscattered crossing
    // can be chosen.
    if (pT > 0.f)
        transmittanceAlong(medium.transmittance, medium.absorption, d);
    return pT;
}

} // namespace

// Condenses an interface to one number, 1 for perfectly smooth, using the indices of the hero lane
// only. Indices 1.3 and 1 with a largest roughness of 0.4 give the factor 2.25 · 1.3 − 2.375 =
// 0.55, so alpha is 0.22 and the result 0.78. An index-matched interface returns the caller's
// value whatever its roughness.
float MaterialLayer::interfaceSmoothness(BsdfMSA::Context const& c, float matched) noexcept
{
    // The mask keeps the lane inside the eight entries of the index arrays.
    unsigned const hero = c.heroLane & 7u;
    float const a = c.iorIncident->v[hero];
    float const b = c.iorFar->v[hero];
    if (std::fabs(a - b) <= indexMatch)
        return matched;
    float r = a / b;
    // The ratio is turned to be at least 1, so the result is the same from either side of the
    // interface.
    if (r < 1.f)
        r = 1.f / r;
    float alpha = std_ops::largestRoughness(c);
    if (r < highRatio)
        alpha *= r < lowRatio ? r - 1.f : ratioSlope * r - ratioOffset;
    return 1.f - alpha;
}

// Picks the walk by the material's variant. An uncoated material draws nothing here and its record
// stays untouched.
void MaterialLayer::onExtendedImpact(MaterialSamplesBPT& samples, MaterialContext& ctx) const
{
    switch (variant()) {
    case Variant::uncoated: break;
    case Variant::rw: extendedImpactRW(samples, ctx); break;
    case Variant::r: extendedImpactR(samples, ctx); break;
    case Variant::nr: extendedImpactNR(samples, ctx); break;
    case Variant::sheet: extendedImpactSheet(samples, ctx); break;
    }
}

// Returns the probability of crossing without scattering and hands back the path length through
// distance. Only dir.z is read, so the lobe frame of dir does not matter, but it must be positive:
// thickness 0.2 at z = 0.5 gives a path of 0.4, which a maxDistance of 0.3 cuts to 0.3.
float MaterialLayer::computeMediumTransmittanceProbability(float& distance, Context::Medium const& medium,
                                                           float3 dir) const
{
    distance = std::min(medium.thickness / dir.z, medium.maxDistance);
    return coat::unscatteredCrossing(hasScattering, medium.albedo, medium.meanAbsorption, distance);
}

// The walk over a reflecting substrate: coat microfacet and Fresnel term, substrate bounce of the
// unscattered way in, medium crossing, then the scattered way in if the medium scatters. The
// choice between coat and substrate comes last because its probability can depend on the
// substrate's reflectance. A failed step ends in fail(ctx); missing spectral data returns before
// anything is drawn.
void MaterialLayer::extendedImpactNR(MaterialSamplesBPT& samples, MaterialContext& ctx) const
{
    if (ctx.spectral == nullptr)
        return;
    RandomManager& rng = *samples.randomManager;
    Ctx& rec = layeredOf(ctx);
    // The switches depend on rec.layer.skipped, which is only read here and has to be settled
    // before the impact.
    Switches const on = switchesOf(*this, rec);
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    WavelengthArray const wl = wavelengthArray(*ctx.spectral);
    double3 const wo = widen(ctx.woLocal);

    rec.layer.wo = rotated(wo, LC);
    fillPairs(rec.layer.enterRandoms, rng);
    unsigned index = 0;
    double const c = layerLobe.generateM(rec.layer.m, index, rec.layer.wo, LC, rec.layer.enterRandoms);
    // The negated comparison also rejects a NaN cosine, which a plain c < epsilonD would let
    // through. The same form guards the other cosines and densities of the walk.
    if (!(c >= epsilonD))
        return fail(ctx);
    if (rec.layer.skipped)
        rec.layer.fresnel = specFilled(0.f);
    else
        Reflectance::ComputeFresnel(rec.layer.fresnel, float(c), *LC.iorIncident, specFilled(layerLobe.sheetIor),
                                    nullptr, nullptr, wl, LC.filmThicknessAtHit, LC.filmIorAtHit,
                                    layerLobe.microfacet.conductorFromVacuum);
    // Drawn here but compared only at the end, when the probability is known. Moving the draw down
    // to its use would shift every later decision to another dimension of the sequence.
    double const u = rng.uniformDouble();

    // The substrate's reflection of the unscattered way in.
    float2 const firstBottom = on.scattering ? rng.uniformFloat2() : narrow(samples.random);
    bool ok = false;
    if (substrate == &substrateLobe) {
        auto const& SC = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
        double3 const w = rotated(wo, SC);
        // The medium's path length is its thickness divided by this cosine, so a grazing or
        // lower-side direction is refused before any crossing is computed.
        if (!(ctx.woLocal.z >= cosineEpsilon))
            return fail(ctx);
        rec.bottom.wo = w;
        // The first pair is the caller's samples.random when nothing scatters and a fresh pair
        // from the sequence when something does. The pairs stay in the record because the
        // scattered way in uses them again.
        fillPairs(rec.bottomRandoms, firstBottom, rng);
        fillPairs(rec.layer.exit.randoms, rng);
        double const c2 = substrateLobe.generateM(rec.bottom.m, index, w, SC, rec.bottomRandoms);
        if (!(c2 >= epsilonD))
            return fail(ctx);
        // In the Lambert case iorValues serves directly as the reflectance and no Fresnel term is
        // computed. Otherwise the substrate is the one interface here that also passes an
        // absorption part, kFar.
        if (SC.asLambert)
            rec.bottom.fresnel = SC.iorValues;
        else
            Reflectance::ComputeFresnel(rec.bottom.fresnel, float(c2), *SC.iorIncident, *SC.iorFar, nullptr, SC.kFar,
                                        wl, SC.filmThicknessAtHit, SC.filmIorAtHit,
                                        substrateLobe.microfacet.conductorFromVacuum);
        ok = substrateLobe.sampleBrdfWithFM(rec.bottom.reflectSample, rec.bottom.fresnel, w, rec.bottom.m, SC,
                                            samples.frontOnly, samples.cosineWeighted);
    } else {
        auto const& SC = *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx));
        if (!(ctx.woLocal.z >= cosineEpsilon))
            return fail(ctx);
        rec.bottom.wo = wo;
        // The diffuse lobe takes only the first pair.
        rec.bottomRandoms[0] = firstBottom;
        fillPairs(rec.layer.exit.randoms, rng);
        rec.bottom.fresnel = SC.reflectance;
        // The unscattered bounce takes a pair of its own. The one stored in bottomRandoms[0] is
        // left for the scattered bounce, which prepareEnterDualScatteringNR samples from it.
        ok = orenNayarLobe.sample(rec.bottom.reflectSample, SC, wo, rng.uniformDouble2());
    }
    if (!ok)
        return fail(ctx);

    (void)crossMedium(*this, rec.medium, on.medium, rng, ctx.woLocal);

    SpecF const& F = rec.layer.fresnel;
    float ratio = 0.f;
    if (on.scattering) {
        // Must follow the substrate sampling above, since it reads both bottomRandoms and the
        // direction of bottom.reflectSample. The 0.0 fills a parameter this variant ignores.
        if (!prepareEnterDualScatteringNR(rec, wo, 0.0, rng.uniformDouble2(), samples.frontOnly,
                                          samples.cosineWeighted))
            return fail(ctx);
        ratio = laneMean(F);
    } else {
        // The coat's share of what returns unscattered. A lane where neither
        // interface reflects makes the mean NaN, which the probability below
        // turns into 0: the coat reflection is then never chosen.
        SpecF share;
        // Per lane, the coat's reflection F competes with what passes the coat and returns from
        // the substrate, (1 − F) · Fb. With F = 0.04 and Fb = 0.5 the share is 0.04 / (0.04 +
        // 0.48), about 0.077. The transmittance of the medium is not part of the estimate.
        SpecF const& Fb = rec.bottom.fresnel;
        for (unsigned l = 0; l < 8; ++l)
            share.v[l] = F.v[l] / (F.v[l] + (1.f - F.v[l]) * Fb.v[l]);
        ratio = laneMean(share);
    }
    rec.layer.probabilityBrdf = MicrofacetGGX::ComputeProbabilityBRDF(ratio);
    // The comparison is strict, so a probability of 0 can never choose the coat's reflection, even
    // for u = 0.
    rec.layer.chooseBrdf = u < double(rec.layer.probabilityBrdf);
}

// Prepares the path that scatters once on its way down: a phase-function direction, its
// first-order weight, the substrate bounce that follows, and the way back up for both bounces. It
// draws nothing itself; all randomness comes from u and the stored bottomRandoms. False means the
// caller has to fail the hit, with the record partly filled.
bool MaterialLayer::prepareEnterDualScatteringNR(Context& ctx, double3 const& wo, double, double2 u,
                                                 bool frontOnly, bool cosineWeighted) const
{
    Context::Medium& medium = ctx.medium;
    Scattering::DualSample& dual = medium.dual;
    Scattering::SampleSchlickDual(dual, wo, medium.anisotropy, u);
    // The scattered direction takes the place of wo at the substrate, so it has to lie on the
    // upper side and not graze the surface.
    if (!(dual.forwardPdf >= cosineEpsilon) || !(dual.forward.z >= cosineEpsilon))
        return false;
    Scattering::FirstOrderForwardScattering(dual.weight, medium.absorption, medium.scatteringColor, wo.z,
                                            double(dual.forward.z), double(medium.thickness));
    double3 v = widen(dual.forward);
    bool ok = false;
    if (substrate == &substrateLobe) {
        auto const& SC = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
        v = rotated(v, SC);
        unsigned index = 0;
        // The same random pairs as for the unscattered bounce are used, so the two bounces differ
        // only through their directions.
        double const c = substrateLobe.generateM(ctx.dual.m, index, v, SC, ctx.bottomRandoms);
        if (!(c >= epsilonD))
            return false;
        if (SC.asLambert)
            ctx.dual.fresnel = SC.iorValues;
        else
            Reflectance::ComputeFresnel(ctx.dual.fresnel, float(c), *SC.iorIncident, *SC.iorFar, nullptr, SC.kFar,
                                        wavelengthArray(*ctx.spectral), SC.filmThicknessAtHit, SC.filmIorAtHit,
                                        substrateLobe.microfacet.conductorFromVacuum);
        ok = substrateLobe.sampleBrdfWithFM(ctx.dual.reflectSample, ctx.dual.fresnel, v, ctx.dual.m, SC, frontOnly,
                                            cosineWeighted);
    } else {
        auto const& SC = *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx));
        ctx.dual.fresnel = SC.reflectance;
        float2 const p = ctx.bottomRandoms[0];
        ok = orenNayarLobe.sample(ctx.dual.reflectSample, SC, v, double2{double(p.x), double(p.y)});
    }
    if (!ok)
        return false;
    float d = 0.f;
    // The way up is measured for each bounce separately. Both calls write their length into d, so
    // it has to be saved before the second one overwrites it.
    medium.transmittanceProbabilityBottom =
        computeMediumTransmittanceProbability(d, medium, narrow(ctx.bottom.reflectSample.wi));
    medium.distanceBottom = d;
    medium.transmittanceProbabilityDual =
        computeMediumTransmittanceProbability(d, medium, narrow(ctx.dual.reflectSample.wi));
    medium.distanceDual = d;
    return true;
}

// R and Sheet share one walk: both interfaces are crossed, in the order the
// side of the hit gives.
void MaterialLayer::extendedImpactR(MaterialSamplesBPT& samples, MaterialContext& ctx) const
{
    if (ctx.spectral == nullptr)
        return;
    // The missing substrate is what tells a sheet from R here; the variant is not asked again.
    bool const sheet = !hasSubstrate;
    RandomManager& rng = *samples.randomManager;
    Ctx& rec = layeredOf(ctx);
    bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    auto const& SC = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
    // first and second follow the light, not the build of the stack: from the front the coat comes
    // first, from the back the substrate. As a result rec.layer describes the interface that was
    // hit and rec.bottom the one behind it, which from the back is the coat.
    BsdfMSA::Context const& first = front ? LC : SC;
    BsdfMSA::Context const& second = front ? SC : LC;
    BsdfMSA const& firstLobe = front ? layerLobe : substrateLobe;
    BsdfMSA const& secondLobe = front ? substrateLobe : layerLobe;
    WavelengthArray const wl = wavelengthArray(*ctx.spectral);
    bool const skipped = rec.layer.skipped;

    rec.layer.smoothness = interfaceSmoothness(first, 1.f);
    rec.bottomSmoothness = interfaceSmoothness(second, 1.f);
    // Equal values, such as two index-matched interfaces at 1 each, leave this false.
    rec.bottomSmoother = rec.layer.smoothness < rec.bottomSmoothness;

    Switches const on = switchesOf(*this, rec);
    rec.layer.wo = rotated(widen(ctx.woLocal), first);
    fillPairs(rec.layer.enterRandoms, rng);
    unsigned index = 0;
    double const c = firstLobe.generateM(rec.layer.m, index, rec.layer.wo, first, rec.layer.enterRandoms);
    if (!(c >= epsilonD))
        return fail(ctx);
    if (sheet) {
        if (skipped)
            rec.layer.fresnel = specFilled(0.f);
        else
            Reflectance::ComputeFresnel(rec.layer.fresnel, float(c), *first.iorIncident,
                                        specFilled(firstLobe.sheetIor), nullptr, nullptr, wl,
                                        first.filmThicknessAtHit, first.filmIorAtHit,
                                        firstLobe.microfacet.conductorFromVacuum);
    } else if (front && skipped) {
        // A skipped coat loses its reflection only when it is the first interface. Seen from the
        // back the first interface is the substrate, which keeps its Fresnel term.
        rec.layer.fresnel = specFilled(0.f);
    } else {
        Reflectance::ComputeFresnel(rec.layer.fresnel, float(c), *first.iorIncident, *first.iorFar, nullptr, nullptr,
                                    wl, first.filmThicknessAtHit, first.filmIorAtHit,
                                    firstLobe.microfacet.conductorFromVacuum);
    }
    // One microfacet yields both the reflection and the transmission sample, so either choice
    // below finds its sample ready.
    rec.layer.dualStatus = firstLobe.dualSampleWithFM(rec.layer.reflectSample, rec.layer.enterSample,
                                                      rec.layer.fresnel, rec.layer.wo, rec.layer.m, first,
                                                      samples.frontOnly);
    double const u = rng.uniformDouble();
    rec.layer.probabilityBrdf = MicrofacetGGX::ComputeProbabilityBRDF(laneMean(rec.layer.fresnel));
    rec.layer.chooseBrdf = u < double(rec.layer.probabilityBrdf);

    // Without a transmission through the first interface the impact is
    // complete: only its reflection can follow.
    BsdfSampleBPT& enter = rec.layer.enterSample;
    if (!(enter.pdf >= epsilonD))
        return;
    if (enter.crossedIor == nullptr) {
        // A zero density marks the transmission as absent for later readers. The impact is not
        // failed, because the reflection already in the record stays usable. Nothing more is drawn
        // and rec.bottom is not filled.
        enter.pdf = 0.0;
        return;
    }
    double3 const d = enter.wi;
    // The transmitted direction must lead clearly downwards. Its negation is then a valid outgoing
    // direction for the second interface, with a positive z for the medium's path length.
    if (d.z > -epsilonD)
        return fail(ctx);
    rec.bottom.wo = rotated(-d, second);
    // A sheet takes a fresh pair from the sequence for its second interface, while R spends the
    // caller's samples.random on it.
    fillPairs(rec.bottomRandoms, sheet ? rng.uniformFloat2() : narrow(samples.random), rng);
    fillPairs(rec.layer.exit.randoms, rng);

    double c2 = secondLobe.generateM(rec.bottom.m, index, rec.bottom.wo, second, rec.bottomRandoms);
    // For a sheet the returned cosine is replaced by the one between the microfacet and the
    // direction, and the check and the Fresnel term below use that value.
    if (sheet)
        c2 = dot(rec.bottom.m, rec.bottom.wo);
    if (!(c2 >= epsilonD))
        return fail(ctx);
    if (sheet) {
        Reflectance::ComputeFresnel(rec.bottom.fresnel, float(c2), *second.iorIncident,
                                    specFilled(secondLobe.sheetIor), nullptr, nullptr, wl, second.filmThicknessAtHit,
                                    second.filmIorAtHit, secondLobe.microfacet.conductorFromVacuum);
        // In a sheet, skipping removes the reflection of both interfaces, not just of the first.
        if (skipped)
            rec.bottom.fresnel = specFilled(0.f);
    } else {
        Reflectance::ComputeFresnel(rec.bottom.fresnel, float(c2), *second.iorIncident, *second.iorFar, nullptr,
                                    nullptr, wl, second.filmThicknessAtHit, second.filmIorAtHit,
                                    secondLobe.microfacet.conductorFromVacuum);
    }
    rec.bottom.dualStatus = secondLobe.dualSampleWithFM(rec.bottom.reflectSample, rec.bottom.enterSample,
                                                        rec.bottom.fresnel, rec.bottom.wo, rec.bottom.m, second,
                                                        samples.frontOnly);
    double const u2 = rng.uniformDouble();
    rec.bottom.probabilityBrdf = MicrofacetGGX::ComputeProbabilityBRDF(laneMean(rec.bottom.fresnel));
    rec.bottom.chooseBrdf = u2 < double(rec.bottom.probabilityBrdf);

    // The medium is crossed before the second interface is reached, but its numbers are drawn
    // after that interface's, and this order fixes their dimensions.
    float const pT = crossMedium(*this, rec.medium, on.medium, rng, narrow(-d));
    if (on.scattering) {
        double const u3 = rng.uniformDouble();
        double2 const u4 = rng.uniformDouble2();
        // Runs last because it reuses bottomRandoms and reads bottom.reflectSample. u3 decides
        // between reflection and transmission at the second interface, u4 picks the scattered
        // direction.
        bool const prepared =
            sheet ? prepareEnterDualScatteringSheet(rec, -d, double(pT), u3, u4, samples.frontOnly)
                  : prepareEnterDualScatteringR(rec, -d, double(pT), u3, u4, samples.frontOnly);
        if (!prepared)
            return fail(ctx);
    }
}

void MaterialLayer::extendedImpactSheet(MaterialSamplesBPT& samples, MaterialContext& ctx) const
{
    extendedImpactR(samples, ctx);
}

// The R and Sheet preparations differ only in the second interface's
// Fresnel term and in a degenerate microfacet.
namespace {

// Builds the scattered counterpart of the way down: the scattering event, then both samples at the
// second interface for the new direction, then the lengths of the ways back. The caller must have
// sampled the second interface for the unscattered direction first.
struct DualPreparation {
    MaterialLayer const& material;
    bool sheet;

    bool operator()(Ctx& ctx, double3 const& wo, double pT, double u, double2 u2, bool frontOnly) const
    {
        MaterialLayer const& m = material;
        Ctx::Medium& medium = ctx.medium;
        Scattering::DualSample& dual = medium.dual;
        Scattering::SampleSchlickDual(dual, wo, medium.anisotropy, u2);
        if (!(dual.forwardPdf >= cosineEpsilon))
            return false;
        float const forwardShare = 1.f - dual.backwardMass;
        float const conditioned = dual.forwardPdf / forwardShare;
        // The density of the event is the forward density times the chance of not crossing
        // unscattered. With a backward mass of 0.25, a forward density of 0.3 and pT = 0.6,
        // conditioned is 0.4 and the result 0.4 · 0.75 · 0.4 = 0.12.
        medium.event.pdf = double(conditioned * forwardShare) * (1.0 - pT);
        medium.event.direction = widen(dual.forward);
        Scattering::FirstOrderForwardScattering(medium.event.weight, medium.absorption, medium.scatteringColor, wo.z,
                                                double(dual.forward.z), double(medium.thickness));
        medium.event.scattered = true;
        // The event is already recorded when this check refuses a direction, so the caller must
        // fail the hit on false and not rely on the record.
        if (!(dual.forward.z >= cosineEpsilon))
            return false;

        bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;
        BsdfMSA::Context const& LC = MaterialLayer::layerContextOf(ctx);
        auto const& SC = *static_cast<BsdfMSA::Context const*>(m.substrateContextOf(ctx));
        BsdfMSA::Context const& second = front ? SC : LC;
        BsdfMSA const& secondLobe = front ? m.substrateLobe : m.layerLobe;
        WavelengthArray const wl = wavelengthArray(*ctx.spectral);

        ctx.dual.wo = rotated(medium.event.direction, second);
        unsigned index = 0;
        double const c = secondLobe.generateM(ctx.dual.m, index, ctx.dual.wo, second, ctx.bottomRandoms);
        if (c >= epsilonD) {
            if (sheet) {
                if (ctx.layer.skipped)
                    ctx.dual.fresnel = specFilled(0.f);
                else
                    Reflectance::ComputeFresnel(ctx.dual.fresnel, float(c), *second.iorIncident,
                                                specFilled(secondLobe.sheetIor), nullptr, nullptr, wl,
                                                second.filmThicknessAtHit, second.filmIorAtHit,
                                                secondLobe.microfacet.conductorFromVacuum);
            } else {
                // Seen from the medium between the interfaces.
                SpecF const& etaI = front ? *second.iorIncident : *second.iorFar;
                SpecF const& etaT = front ? *second.iorFar : *second.iorIncident;
                Reflectance::ComputeFresnel(ctx.dual.fresnel, float(c), etaI, etaT, nullptr, nullptr, wl,
                                            second.filmThicknessAtHit, second.filmIorAtHit,
                                            secondLobe.microfacet.conductorFromVacuum);
            }
            ctx.dual.dualStatus = secondLobe.dualSampleWithFM(ctx.dual.reflectSample, ctx.dual.enterSample,
                                                              ctx.dual.fresnel, ctx.dual.wo, ctx.dual.m, second,
                                                              frontOnly);
            ctx.dual.probabilityBrdf = MicrofacetGGX::ComputeProbabilityBRDF(laneMean(ctx.dual.fresnel));
            ctx.dual.chooseBrdf = u < double(ctx.dual.probabilityBrdf);
        } else {
            // Unlike in the unscattered walk, a degenerate microfacet does not fail the hit. Zero
            // densities mark both samples as absent, and the path lengths below respect that.
            ctx.dual.reflectSample.pdf = 0.0;
            ctx.dual.enterSample.pdf = 0.0;
            // Only a sheet settles the choice here, on reflection. For R the probability and the
            // choice keep their earlier values.
            if (sheet) {
                ctx.dual.probabilityBrdf = 1.f;
                ctx.dual.chooseBrdf = true;
            }
        }
        float d = 0.f;
        auto const legOf = [&](BsdfSampleBPT const& s, float& p, double& dist) {
            if (s.pdf >= epsilonD) {
                p = m.computeMediumTransmittanceProbability(d, medium, narrow(s.wi));
                dist = d;
            } else {
                // Without a sample there is no way to measure: a certain crossing of length zero
                // stands in and attenuates nothing.
                p = 1.f;
                dist = 0.0;
            }
        };
        legOf(ctx.bottom.reflectSample, medium.transmittanceProbabilityBottom, medium.distanceBottom);
        legOf(ctx.dual.reflectSample, medium.transmittanceProbabilityDual, medium.distanceDual);
        return true;
    }
};

} // namespace

// pT is the probability of crossing unscattered that crossMedium returned for the same direction;
// it scales the density of the scattering event.
bool MaterialLayer::prepareEnterDualScatteringR(Context& ctx, double3 const& wo, double pT, double u, double2 u2,
                                                bool frontOnly) const
{
    return DualPreparation{*this, false}(ctx, wo, pT, u, u2, frontOnly);
}

bool MaterialLayer::prepareEnterDualScatteringSheet(Context& ctx, double3 const& wo, double pT, double u,
                                                    double2 u2, bool frontOnly) const
{
    return DualPreparation{*this, true}(ctx, wo, pT, u, u2, frontOnly);
}

// Only the coat is decided here; no medium is crossed and the volume below is not sampled from the
// front. From the inside, a single subsurface sample is taken and the coat's Fresnel term and
// choice are left unset.
void MaterialLayer::extendedImpactRW(MaterialSamplesBPT& samples, MaterialContext& ctx) const
{
    if (ctx.spectral == nullptr)
        return;
    RandomManager& rng = *samples.randomManager;
    Ctx& rec = layeredOf(ctx);
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    double3 const wo = widen(ctx.woLocal);

    if ((ctx.hitFlags & hitNoInnerIor) == 0) {
        // The path arrives from inside the volume: the walk's exit.
        rec.layer.wo = wo;
        auto const& SC = *static_cast<BssdfRW::Context const*>(substrateContextOf(ctx));
        if (!subsurfaceLobe.sample(rec.layer.enterSample, SC, rng.uniformDouble2(), samples.frontOnly))
            return fail(ctx);
        // The sampled direction is negated and turned into the coat's frame, so that it can serve
        // as the outgoing direction there.
        rec.bottom.wo = rotated(-rec.layer.enterSample.wi, LC);
        return;
    }
    rec.layer.wo = rotated(wo, LC);
    fillPairs(rec.layer.enterRandoms, rng);
    unsigned index = 0;
    double const c = layerLobe.generateM(rec.layer.m, index, rec.layer.wo, LC, rec.layer.enterRandoms);
    if (!(c >= epsilonD))
        return fail(ctx);
    if (!rec.layer.skipped) {
        Reflectance::ComputeFresnel(rec.layer.fresnel, float(c), *LC.iorIncident, specFilled(layerLobe.sheetIor),
                                    nullptr, nullptr, wavelengthArray(*ctx.spectral), LC.filmThicknessAtHit,
                                    LC.filmIorAtHit, layerLobe.microfacet.conductorFromVacuum);
        // Drawn only for a present coat. A skipped one takes one number less from the sequence,
        // whereas the NR and R walks draw theirs in both cases.
        double const u = rng.uniformDouble();
        rec.layer.probabilityBrdf = MicrofacetGGX::ComputeProbabilityBRDF(laneMean(rec.layer.fresnel));
        rec.layer.chooseBrdf = u < double(rec.layer.probabilityBrdf);
    } else {
        rec.layer.fresnel = specFilled(0.f);
        rec.layer.probabilityBrdf = 0.f;
        rec.layer.chooseBrdf = false;
    }
    rec.bottom.wo = wo;
    // The material's own flag decides, not the switches of the hit, so a skipped coat with an
    // inherited medium still draws these pairs.
    if (hasScattering)
        fillPairs(rec.layer.exit.randoms, rng);
}

} // namespace tq::quelt
