// The layered material's sampling: one incident direction for the hit's
// stored outgoing direction. The walk through the stack follows the
// decisions the extended impact stored (the entry event, the way in, the
// second interface's event) and draws only what the way out needs. A walk
// that fails anywhere leaves the record without a sample.

#include "engine/materials/material_layer.h"
#include "engine/materials/material_layer_ops.h"

#include "engine/materials/material_samples.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using namespace layer_ops;

namespace {

// Each sampling call here leaves at most one sample, whose weight and pdf are products of factors
// gathered along the walk. sampleNR and sampleRW both start with sampleEnterTopNR, which either
// finishes with the coat's reflection or hands back the entry's weights; sampleNR then adds a
// stored bounce, the medium and the coat's exit factor, while sampleRW goes on to the subsurface
// lobe. sampleMedium, sampleEnterDielectric0, sampleExit0 and sampleExit1 are single steps used by
// sampleRefracting. The steps share the hit record, the random manager and samples.count, which
// must end up counting only slots that were filled.
constexpr std::uint8_t allLanes = 0xff;

// The sample keeps the address of the context, not a copy, so ctx has to outlive the samples.
void finish(MaterialSampleBPT& s, MaterialContext const& ctx) noexcept
{
    s.reserved = 0;
    s.context = &ctx;
}

// The final sample of a walk, in the record's one slot.
MaterialSampleBPT* emit(MaterialSamplesBPT& samples, MaterialContext const& ctx) noexcept
{
    MaterialSampleBPT* s = samples.append();
    // A null from append means there is no slot; it is handed on, and the callers end the walk on
    // it.
    if (s != nullptr)
        finish(*s, ctx);
    return s;
}

// A surface that lets light by unchanged: straight on along −w.
BsdfSampleBPT passThrough(double3 const& w, BsdfMSA::Context const& c) noexcept
{
    // Weight and pdf are 1 in both senses, so the walk's products do not change. The crossed index
    // is the incident one and not null, because a null there is how sampleRefracting recognises a
    // walk that was turned back.
    return BsdfSampleBPT{1.0, 1.0, specFilled(1.f), specFilled(1.f), -w, c.iorIncident, 1.f, allLanes, 0};
}

} // namespace

// Returns true only when the walk has crossed the coat, with the entry in T. False covers both a
// finished reflection, which stays in its slot, and a failure, which leaves none; the callers stop
// in either case.
bool MaterialLayer::sampleEnterTopNR(MaterialSamplesBPT& samples, BsdfSampleBPT& T, MaterialContext const& ctx,
                                     BsdfMSA::Context const& LC, BsdfMSA const& lobe) const
{
    Ctx const& rec = layeredOf(ctx);
    // The slot is taken before the random number, so a call that gets no slot draws nothing.
    MaterialSampleBPT* slot = samples.append();
    if (slot == nullptr)
        return false;
    double const u = samples.randomManager->uniformDouble();
    BsdfSampleBPT s = freshSample();
    // probabilityBrdf is the value stored at the hit, the same one from which the callers compute
    // cT, so the choice made here and the pdfs written later agree.
    bool const ok = lobe.sampleWithFM(s, rec.layer.fresnel, rec.layer.wo, rec.layer.m, u, LC, samples.frontOnly, true,
                                      samples.cosineWeighted, rec.layer.probabilityBrdf);
    if (!ok) {
        // Gives the slot back; otherwise the count would include a sample that was not written.
        --samples.count;
        return false;
    }
    if (s.crossedIor == nullptr) {
        // The coat's reflection is the final sample.
        copySample(*slot, s);
        finish(*slot, ctx);
        return false;
    }
    T = s;
    // The walk goes on, so the slot is released and emit takes one again at the end. A count of 0
    // on entry becomes 1 at append and 0 again here.
    --samples.count;
    return true;
}

// Leaves along the straight continuation -w without a random number, so the pdf is 1 and the
// result is always true. F is written only when the coat takes part and frontOnly is set;
// otherwise it keeps what the caller had in it and the weight stays 1.
bool MaterialLayer::sampleExitTopNR(MaterialSamplesBPT& samples, BsdfSampleBPT& X, SpecF& F, double3 const& w,
                                    MaterialContext const& ctx, BsdfMSA::Context const& LC, BsdfMSA const& lobe) const
{
    SpecF t = specFilled(1.f);
    if (!layeredOf(ctx).layer.skipped && samples.frontOnly) {
        lobe.computeFresnel(F, w.z, LC, false);
        t = oneMinus(F);
    }
    X = BsdfSampleBPT{1.0, 1.0, t, t, -w, LC.iorIncident, 1.f, allLanes, 0};
    return true;
}

// Draws the way up through the medium, with forward scattering as the only kind. On false the
// event has not been filled and the walk must end.
bool MaterialLayer::computeExitForwardVolumetricEventNR(VolumetricEvent& ev, RandomManager& rng,
                                                        Context::Medium const& M, double3 const& d) const
{
    // Repeats the way-in decision from the stored number, because the two ways in lead to
    // different bounces, each with its own distance and probability for the way up.
    bool const straight = M.transmitRandom < M.transmittanceProbability;
    double const p = straight ? M.transmittanceProbabilityBottom : M.transmittanceProbabilityDual;
    double const dist = straight ? M.distanceBottom : M.distanceDual;
    double const u = rng.uniformDouble();
    // Scattering is picked with probability 1 - p. For p = 0.7, u = 0.9 scatters and the pdf is
    // 0.3 times the phase pdf, while u = 0.4 goes straight with a pdf of 0.7.
    if (u >= p) {
        double phase = 0.0;
        double3 n{};
        double const pdf = Scattering::SampleSchlickForward(phase, n, d, M.anisotropy, rng.uniformDouble2());
        // Drops directions that are nearly horizontal or point back; the negated comparison
        // rejects a NaN too.
        if (!(n.z >= epsilonD))
            return false;
        ev.pdf = (1.0 - p) * pdf;
        ev.direction = n;
        Scattering::FirstOrderForwardScattering(ev.weight, M.absorption, M.scatteringColor, d.z, n.z,
                                                double(M.thickness));
        ev.scattered = true;
        return true;
    }
    ev.pdf = p;
    ev.direction = d;
    ev.weight = transmittance(M.absorption, dist);
    ev.scattered = false;
    return true;
}

// Unlike the forward-only version this one can turn the path back, and it reports no failure, so
// the caller has to reject directions near the horizontal itself. The random numbers come from the
// caller, which draws them even when the light goes straight.
void MaterialLayer::computeVolumetricEventNR(VolumetricEvent& ev, Context::Medium const& M, double3 const& d,
                                             double u, double2 u2) const
{
    float dist = 0.f;
    double const pT = computeMediumTransmittanceProbability(dist, M, narrow(d));
    if (pT <= u) {
        double3 n{};
        double const pdf = Scattering::SampleSchlick(n, d, M.anisotropy, u2);
        // Positive z goes on through the medium, negative z goes back to where the path entered.
        // The backward formula takes the size of the cosine, hence the fabs.
        if (n.z >= 0.0)
            Scattering::FirstOrderForwardScattering(ev.weight, M.absorption, M.scatteringColor, d.z, n.z,
                                                    double(M.thickness));
        else
            Scattering::FirstOrderBackwardScattering(ev.weight, M.absorption, M.scatteringColor, d.z, std::fabs(n.z),
                                                     double(M.thickness));
        ev.pdf = pdf * (1.0 - pT);
        ev.direction = n;
        ev.scattered = true;
        return;
    }
    ev.pdf = pT;
    ev.direction = d;
    ev.weight = transmittance(M.absorption, dist);
    ev.scattered = false;
}

bool MaterialLayer::sampleMedium(MaterialSamplesBPT&, VolumetricEvent& ev, Context::Medium const& M, double3 const& d,
                                 double u, double2 const& u2, bool) const
{
    float dist = 0.f;
    double const pT = computeMediumTransmittanceProbability(dist, M, narrow(d));
    if (pT <= u) {
        Scattering::DualSample D{};
        Scattering::SampleSchlickDual(D, d, M.anisotropy, u2);
        // Tested before a side is chosen, so a backward event is also given up when the forward
        // pdf is too small.
        if (!(D.forwardPdf >= cosineEpsilon))
            return false;
        // The part of u above pT is stretched back to 0..1 and used again to pick the side. With
        // pT = 0.6 and u = 0.9, x is 0.75, which goes forward against a backwardMass of 0.3.
        double const x = (u - pT) / (1.0 - pT);
        double const pB = D.backwardMass;
        if (x >= pB) {
            // pB cancels apart from the rounding to float, leaving (1 - pT) times the forward pdf.
            // For u below 1, a backwardMass of 0 always leads to this branch, so the other one
            // does not divide by zero.
            ev.pdf = (1.0 - pT) * (1.0 - pB) * double(float(D.forwardPdf / (1.0 - pB)));
            ev.direction = widen(D.forward);
            Scattering::FirstOrderForwardScattering(ev.weight, M.absorption, M.scatteringColor, d.z,
                                                    double(D.forward.z), double(M.thickness));
        } else {
            ev.pdf = (1.0 - pT) * pB * double(float(D.backwardPdf / pB));
            ev.direction = widen(D.backward);
            Scattering::FirstOrderBackwardScattering(ev.weight, M.absorption, M.scatteringColor, d.z,
                                                     std::fabs(double(D.backward.z)), double(M.thickness));
        }
        ev.scattered = true;
        return true;
    }
    ev.pdf = pT;
    ev.direction = d;
    ev.weight = transmittance(M.absorption, dist);
    ev.scattered = false;
    return true;
}

// Replays the stored choice without drawing. The caller tells the two apart by crossedIor, which
// is null for the reflection; a pdf below epsilonD ends the walk.
bool MaterialLayer::sampleEnterDielectric0(MaterialSamplesBPT&, BsdfSampleBPT& T, MaterialContext const& ctx,
                                           BsdfMSA::Context const&, BsdfMSA const&) const
{
    Ctx const& rec = layeredOf(ctx);
    T = rec.layer.chooseBrdf ? rec.layer.reflectSample : rec.layer.enterSample;
    return T.pdf >= epsilonD;
}

// True does not mean that the light got out: the lobe may have reflected it, which shows as a null
// crossedIor. The stored randoms are combined with one number drawn here, and a skipped coat draws
// nothing.
bool MaterialLayer::sampleExit0(MaterialSamplesBPT& samples, BsdfSampleBPT& X, SpecF& F, double3 const& w,
                                MaterialContext const& ctx, BsdfMSA::Context const& ctx0, BsdfMSA const& lobe0) const
{
    Ctx const& rec = layeredOf(ctx);
    if (rec.layer.skipped) {
        X = passThrough(w, ctx0);
        return true;
    }
    double const u = samples.randomManager->uniformDouble();
    // Crossed from its far side: a copy of the lobe context with the index
    // references exchanged, so the shared hit context stays as it is.
    BsdfMSA::Context swapped = ctx0;
    std::swap(swapped.iorIncident, swapped.iorFar);
    X = freshSample();
    return lobe0.sample(X, F, swapped, w, rec.layer.exit.randoms, u, samples.frontOnly, samples.cosineWeighted);
}

bool MaterialLayer::sampleExit1(MaterialSamplesBPT& samples, BsdfSampleBPT& X, SpecF& F, double3 const& w,
                                MaterialContext const& ctx, BsdfMSA::Context const& ctx1, BsdfMSA const& lobe1) const
{
    if (layeredOf(ctx).layer.skipped) {
        X = passThrough(w, ctx1);
        return true;
    }
    RandomManager& rng = *samples.randomManager;
    X = freshSample();
    // The pair is an argument, so it is drawn before the lobe can use the same generator; moving
    // the draw would change the random sequence. The context goes in unswapped, in contrast to
    // sampleExit0.
    return lobe1.sample(X, F, rng, ctx1, w, rng.uniformDouble2(), samples.frontOnly, samples.cosineWeighted);
}

void MaterialLayer::sampleNR(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    Switches const on = switchesOf(*this, rec);
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    Ctx::Medium const& M = rec.medium;
    double3 const wo = widen(ctx.woLocal);

    BsdfSampleBPT T{};
    if (!sampleEnterTopNR(samples, T, ctx, LC, layerLobe))
        return;
    SpecF const E1 = T.weight, E2 = T.weightReverse;
    float const gS = on.scattering ? std_ops::scatteringSmoothness(M.anisotropy) : 0.f;
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);
    bool const exitFresnel = !rec.layer.skipped && samples.frontOnly;
    // Follows the condition of sampleExitTopNR but yields only the factor, since the backward exit
    // and the normal exit need it at different cosines.
    auto const exitFactor = [&](double z) {
        if (!exitFresnel)
            return specFilled(1.f);
        SpecF F;
        layerLobe.computeFresnel(F, z, LC, false);
        return oneMinus(F);
    };

    double P = 1.0;
    SpecF MF = specFilled(1.f);
    BsdfSampleBPT const* B = &rec.bottom.reflectSample;
    // The stored number is used because each stored bounce belongs to one particular way in; a
    // fresh draw could pair the path with the wrong bounce.
    double const r = M.transmitRandom;
    double const pT0 = M.transmittanceProbability;
    if (on.medium) {
        if (r < pT0) {
            P = pT0;
            MF = M.transmittance;
        } else {
            // For pT0 = 0.5 and r = 0.8, x is 0.6. With a backwardMass of 0.4 the path goes
            // forward and P becomes 0.5 * 0.6 = 0.3.
            double const x = (r - pT0) / (1.0 - pT0);
            Scattering::DualSample const& dual = M.dual;
            if (x < dual.backwardMass) {
                // Scattered back up in the coat on the way in: out at once.
                double3 const back = widen(dual.backward);
                if (!(back.z <= -epsilonD))
                    return;
                SpecF S;
                Scattering::FirstOrderBackwardScattering(S, M.absorption, M.scatteringColor, back, wo,
                                                         double(M.thickness));
                SpecF const t = exitFactor(-back.z);
                double const pdf = (1.0 - pT0) * cT * double(dual.backwardPdf);
                MaterialSampleBPT* s = emit(samples, ctx);
                if (s == nullptr)
                    return;
                s->pdf = s->pdfReverse = pdf;
                s->weight = E1 * t * S;
                s->weightReverse = t * S * E2;
                // Inside the medium z points downward along the path, so back has a negative z and
                // its negation lies above the surface.
                s->wi = -back;
                s->crossedIor = nullptr;
                s->wavelengthIndex = allLanes;
                s->smoothness = gS;
                return;
            }
            if (!(double(dual.forward.z) >= epsilonD))
                return;
            P = (1.0 - pT0) * (1.0 - double(dual.backwardMass));
            MF = M.dual.weight;
            B = &rec.dual.reflectSample;
        }
    } else if (!(r < pT0)) {
        B = &rec.dual.reflectSample;
    }

    double3 d = B->wi;
    float s = B->smoothness;
    VolumetricEvent ev{};
    ev.scattered = false;
    if (on.scattering) {
        // The event replaces the bounce's direction, so the exit factor and the final direction
        // below follow the event.
        if (!computeExitForwardVolumetricEventNR(ev, *samples.randomManager, M, d))
            return;
        if (ev.scattered)
            s = combineSmoothness(s, gS);
        MF = MF * ev.weight;
        d = ev.direction;
        if (!(d.z >= epsilonD))
            return;
    } else if (on.medium) {
        // A thickness of 1 at d.z = 0.05 would give a length of 20, which a maxDistance of 10 cuts
        // to 10. The cap also keeps the length finite when d.z is zero.
        MF = MF * transmittance(M.absorption, std::min(double(M.thickness) / d.z, double(M.maxDistance)));
    }
    SpecF const t = exitFactor(d.z);
    // Directions are rejected before this point, because an appended slot counts even if nothing
    // is written to it.
    MaterialSampleBPT* out = emit(samples, ctx);
    if (out == nullptr)
        return;
    // After scattering, the phase function chose the direction and one pdf serves both senses.
    // Otherwise the bounce chose it, and its forward and reverse pdfs can differ.
    if (ev.scattered) {
        out->pdf = out->pdfReverse = P * cT * ev.pdf;
    } else {
        out->pdf = P * cT * B->pdf;
        out->pdfReverse = P * cT * B->pdfReverse;
    }
    out->weight = E1 * t * B->weight * MF;
    out->weightReverse = E2 * t * MF * B->weightReverse;
    out->wi = d;
    out->crossedIor = nullptr;
    out->wavelengthIndex = allLanes;
    out->smoothness = s;
}

void MaterialLayer::sampleRW(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    if (!isFront(ctx)) {
        // The walk's exit, sampled by the extended impact.
        if (MaterialSampleBPT* s = samples.append()) {
            copySample(*s, rec.layer.enterSample);
            s->context = &ctx;
        }
        return;
    }
    BsdfMSA::Context const& LC = layerContextOf(ctx);
    Ctx::Medium const& M = rec.medium;
    BsdfSampleBPT T{};
    if (!sampleEnterTopNR(samples, T, ctx, LC, layerLobe))
        return;
    SpecF const E1 = T.weight, E2 = T.weightReverse;
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);
    Switches const on = switchesOf(*this, rec);
    SpecF MF = specFilled(1.f);
    if (on.medium && !hasScattering) {
        MF = transmittance(M.absorption, std::min(M.thickness / ctx.woLocal.z, M.maxDistance));
    } else if (on.scattering) {
        RandomManager& rng = *samples.randomManager;
        double const u = rng.uniformDouble();
        double2 const u2 = rng.uniformDouble2();
        VolumetricEvent ev{};
        computeVolumetricEventNR(ev, M, widen(ctx.woLocal), u, u2);
        // Of a straight or forward event only the weight goes on; the subsurface lobe is not given
        // its direction.
        MF = ev.weight;
        if (ev.scattered && ev.direction.z < 0.0) {
            // Scattered back up: out through the coat at once.
            if (!(ev.direction.z <= -epsilonD))
                return;
            BsdfSampleBPT X{};
            SpecF F;
            // An event z of -0.4 gives w.z = 0.4 and X.wi.z = -0.4, so the negation below stores
            // 0.4. F may stay unset and is not read.
            sampleExitTopNR(samples, X, F, -ev.direction, ctx, LC, layerLobe);
            MaterialSampleBPT* s = emit(samples, ctx);
            if (s == nullptr)
                return;
            s->pdf = s->pdfReverse = cT * ev.pdf;
            s->weight = E1 * ev.weight * X.weight;
            s->weightReverse = ev.weight * E2 * X.weightReverse;
            s->wi = -X.wi;
            s->crossedIor = nullptr;
            s->wavelengthIndex = allLanes;
            s->smoothness = std_ops::scatteringSmoothness(M.anisotropy);
            return;
        }
    }
    // The downcast is unchecked: it holds only if the context behind the pointer is a BssdfRW one,
    // so this method must run for that substrate alone.
    auto const& SC = *static_cast<BssdfRW::Context const*>(substrateContextOf(ctx));
    BsdfSampleBPT S = freshSample();
    // No slot has been taken yet, so a failure here leaves the record as it was.
    if (!subsurfaceLobe.sample(S, SC, samples.random, samples.frontOnly))
        return;
    MaterialSampleBPT* s = emit(samples, ctx);
    if (s == nullptr)
        return;
    s->pdf = cT * S.pdf;
    s->pdfReverse = cT * S.pdfReverse;
    s->weight = E1 * MF * S.weight;
    s->weightReverse = MF * E2 * S.weightReverse;
    s->wi = S.wi;
    // Index and lane are taken from the lobe as they are, not fixed to null and allLanes as in the
    // backward exit.
    s->crossedIor = S.crossedIor;
    s->wavelengthIndex = S.wavelengthIndex;
    s->smoothness = 0.f;
}

} // namespace tq::quelt
