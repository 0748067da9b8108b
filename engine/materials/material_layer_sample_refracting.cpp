// The layered material's sampling where both interfaces refract (a coat
// over a dielectric) or pass light (the two faces of a sheet). The walk
// follows the stored entry, way in and second-interface events, draws a
// medium event for the way up and an exit through either interface. Where a
// coat over a dielectric reflects the walk back at an exit, a diffuse sample
// above the coat carries the energy the walk would have returned.

#include "engine/materials/material_layer.h"
#include "engine/materials/material_layer_ops.h"

#include "engine/materials/material_lambert.h"
#include "engine/materials/material_samples.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using namespace layer_ops;

namespace {

// Turns one stored hit into a single reflected or transmitted sample, or into none. sampleR and
// sampleSheet both enter sampleRefracting, which takes the entry, the way in, interface 1, the way
// up and interface 0 in that order and stops where the light leaves. The weights in E1, E2 and MF
// build up along the way, so a later step relies on those before it. Walk bundles the hit, the
// sample list and the sheet flag, writes the finished sample and, through compensate, the diffuse
// replacement for an exit that reflected.
constexpr std::uint8_t allLanes = 0xff;

// The blocked exits that the Fresnel compensation replaces.
enum class Blocked { upExit, downBackward, upBackward };

// Caps each lane at 1, so a path weight above 1 cannot brighten the compensation sample.
SpecF minOne(SpecF const& a) noexcept
{
    SpecF r;
    for (unsigned l = 0; l < 8; ++l)
        r.v[l] = std::min(a.v[l], 1.f);
    return r;
}

// Holds references to the arguments of sampleRefracting, so it must not outlive that call. Its
// const methods still add samples, because they reach the list through a reference. It is filled
// by position, which ties the initialiser to the order of the members.
struct Walk {
    MaterialLayer const& m;
    MaterialSamplesBPT& samples;
    MaterialContext const& ctx;
    Ctx const& rec;
    MaterialLayer::Interfaces I;
    bool sheet;

    MaterialSampleBPT* emit() const noexcept
    {
        MaterialSampleBPT* s = samples.append();
        if (s != nullptr) {
            s->reserved = 0;
            s->context = &ctx;
        }
        return s;
    }

    void emit(double pdf, double pdfReverse, SpecF const& weight, SpecF const& reverse, double3 const& wi,
              SpecF const* crossed, std::uint8_t lane, float smoothness) const noexcept
    {
        // Without a slot the sample is dropped silently; the walk is over by then, so the callers
        // need no result.
        MaterialSampleBPT* s = emit();
        if (s == nullptr)
            return;
        s->pdf = pdf;
        s->pdfReverse = pdfReverse;
        s->weight = weight;
        s->weightReverse = reverse;
        s->wi = wi;
        s->crossedIor = crossed;
        s->wavelengthIndex = lane;
        s->smoothness = smoothness;
    }

    // What lies beyond interface 1 for a path leaving through it.
    SpecF const* beyond(BsdfSampleBPT const& X) const noexcept { return m.hasSubstrate ? X.crossedIor : ctx.outerIor; }

    // A diffuse sample above the coat in place of a walk its exit turned
    // back: what the coat transmits, weighted by what the blocked walk
    // would have carried.
    void compensate(Blocked kind, bool exitRan, SpecF const& F, SpecF const& MF, SpecF const& S,
                    MaterialLayer::Context::Interface const& at, double cT) const
    {
        if (sheet)
            return;
        // cT is a divisor in each case below, so a tiny value has to be ruled out first.
        if (!(rec.layer.reflectSample.pdf >= epsilonD) || !(float(cT) >= cosineEpsilon))
            return;
        SpecF const A = oneMinus(rec.layer.fresnel);
        // The slot is taken before the remaining tests, so from here on a failure must leave
        // through drop.
        MaterialSampleBPT* e = emit();
        if (e == nullptr)
            return;
        bool const ok = MaterialLambert::Sample(*e, rec.layer.wo, A, samples.randomManager->uniformDouble2());
        double const pR = at.probabilityBrdf;
        // Turns the exit's mean Fresnel reflectance into the probability of having been reflected
        // there; dividing by it makes up for how seldom this case is reached.
        float const pF = MicrofacetGGX::ComputeProbabilityBRDF(std_ops::laneMean(F));
        auto const drop = [&] { --samples.count; };
        switch (kind) {
        case Blocked::upExit: {
            if (!ok)
                return drop();
            double const z = e->wi.z;
            e->wi = -e->wi;
            e->crossedIor = m.hasSubstrate ? ctx.innerIor : ctx.outerIor;
            e->wavelengthIndex = allLanes;
            e->smoothness = 0.f;
            // The squared cosine shrinks slanted directions: z = 0.5 scales the weight by 0.25.
            // The direction has already been flipped to the far side, which the square does not
            // notice.
            e->weight = e->weight * float(z * z);
            if (!(pR >= epsilonD) || !(pF >= cosineEpsilon))
                return drop();
            e->weight = e->weight * minOne(MF) * at.fresnel * F * (1.f / float(pR * cT * pF));
            return;
        }
        // This walk turned back before it reached interface 1, so the interface's Fresnel term and
        // probability stay out, and so does MF.
        case Blocked::downBackward:
            if (!ok || !(pF >= cosineEpsilon))
                return drop();
            e->weight = e->weight * F * minOne(S) * (1.f / float(pF * cT));
            return;
        case Blocked::upBackward:
            if (!ok || !(pR >= epsilonD))
                return drop();
            // If the exit failed to run, F is not a result of it. It is then left out together
            // with its probability, and only the reflection at interface 1 is accounted for.
            if (exitRan) {
                if (!(pF >= cosineEpsilon))
                    return drop();
                e->weight = e->weight * minOne(MF) * at.fresnel * F * (1.f / float(pR * cT * pF));
            } else {
                e->weight = e->weight * minOne(MF) * at.fresnel * (1.f / float(pR * cT));
            }
            return;
        }
    }
};

} // namespace

void MaterialLayer::sampleRefracting(MaterialSamplesBPT& samples, MaterialContext const& ctx, bool sheet) const
{
    if (ctx.spectral == nullptr)
        return;
    Ctx const& rec = layeredOf(ctx);
    Walk const walk{*this, samples, ctx, rec, interfacesOf(ctx), sheet};
    Interfaces const& I = walk.I;
    Switches const on = switchesOf(*this, rec);
    Ctx::Medium const& M = rec.medium;
    MediumTerms const med{M};
    BsdfSampleBPT const& ES = rec.layer.enterSample;

    // The entry: the stored reflection is the final sample.
    BsdfSampleBPT T0{};
    if (!sampleEnterDielectric0(samples, T0, ctx, I.ctx0, I.lobe0))
        return;
    // A null crossedIor marks the stored reflection, which needs no further step.
    if (T0.crossedIor == nullptr) {
        if (MaterialSampleBPT* s = walk.emit()) {
            copySample(*s, T0);
            s->context = &ctx;
        }
        return;
    }
    SpecF const E1 = T0.weight, E2 = T0.weightReverse;
    float s = ES.smoothness;
    float const gS = std_ops::scatteringSmoothness(M.anisotropy);
    double const cT = 1.0 - double(rec.layer.probabilityBrdf);
    double const pB = M.dual.backwardMass;
    double const pT0 = M.transmittanceProbability;
    double const r = M.transmitRandom;
    bool const flagA = samples.frontOnly;

    // The way in.
    double P = 1.0;
    SpecF MF = specFilled(1.f);
    Context::Interface const* at = &rec.bottom;
    bool inScattered = false;
    if (on.medium) {
        if (r < pT0) {
            P = pT0;
            // For pT0 = 0.6 and r = 0.7 the ratio is 0.25, which turns back if pB is 0.3; r = 0.9
            // gives 0.75 and goes forward. The ratio is not negative here, so pB is above zero
            // when the pdf below divides by it.
            MF = M.transmittance;
        } else if ((r - pT0) / (1.0 - pT0) < pB) {
            // Scattered back up on the way in: out through interface 0.
            double3 const back = widen(M.dual.backward);
            if (!(back.z <= -epsilonD))
                return;
            SpecF const S = med.fob(back, -ES.wi);
            BsdfSampleBPT X{};
            SpecF F = specFilled(0.f);
            if (!sampleExit0(samples, X, F, -back, ctx, I.ctx0, I.lobe0))
                return;
            if (X.crossedIor == nullptr)
                return walk.compensate(Blocked::downBackward, true, F, MF, S, *at, cT);
            // frontOnly decides whether the forward or the reverse weight gets a cosine ratio; the
            // other factor stays 1. With frontOnly, an exit cosine of 0.4 after an entry cosine of
            // 0.8 gives c1 = 0.5.
            float const c1 = flagA ? float(std::fabs(X.wi.z) / -ES.wi.z) : 1.f;
            float const c2 = flagA ? 1.f : std::fabs(float(rec.layer.wo.z / back.z));
            double const pdf = (1.0 - pT0) * cT * pB * double(float(double(M.dual.backwardPdf) / pB));
            walk.emit(pdf, pdf, E1 * S * X.weight * c1, E2 * S * X.weightReverse * c2, -X.wi, nullptr, allLanes, gS);
            return;
        } else {
            if (!(M.event.direction.z >= epsilonD))
                return;
            // The forward event was stored with its pdf and weight, so both are taken over whole,
            // and the walk continues with the interface record sampled for that direction.
            P = M.event.pdf;
            MF = M.event.weight;
            at = &rec.dual;
            inScattered = true;
        }
    }

    // Through interface 1.
    if (!at->chooseBrdf) {
        BsdfSampleBPT const& X = at->enterSample;
        if (!(X.pdf >= epsilonD))
            return;
        double pdf = X.pdf, pdfReverse = X.pdfReverse;
        float c1 = 1.f, c2 = 1.f;
        if (!inScattered) {
            s = combineSmoothness(s, X.smoothness);
            // The pdf of the straight path comes from one of the two interfaces: the entry's when
            // bottomSmoother is set, otherwise the exit's.
            if (rec.bottomSmoother) {
                pdf = ES.pdf;
                pdfReverse = ES.pdfReverse;
            }
        } else {
            s = combineSmoothness(s, gS);
            pdf = pdfReverse = P * cT;
            double const h = M.event.direction.z;
            // The ratio is inverted between the two weights. For h = 0.3 and an entry cosine of
            // 0.6, c1 is 0.5 with frontOnly set, and c2 is 2 without it.
            c1 = flagA ? float(h / -ES.wi.z) : 1.f;
            c2 = flagA ? 1.f : float(-ES.wi.z / h);
        }
        walk.emit(pdf, pdfReverse, X.weight * MF * E1 * c1, X.weightReverse * MF * E2 * c2, X.wi, walk.beyond(X),
                  X.wavelengthIndex, s);
        return;
    }

    // Reflected at interface 1, then the way up.
    BsdfSampleBPT const& B = at->reflectSample;
    if (!(B.pdf >= epsilonD))
        return;
    s = combineSmoothness(s, B.smoothness);
    double3 d = B.wi;
    // Keeps the way-in factor apart, because MF also takes up the way-up scattering below while
    // compensate is given the way in alone.
    SpecF const MFin = MF;
    VolumetricEvent ev{};
    bool upScattered = false;
    if (on.medium) {
        // The pair is drawn even if the light then goes straight, so the number of draws here does
        // not depend on the event. The event itself is chosen by the stored scatterRandom.
        double2 const u2 = samples.randomManager->uniformDouble2();
        if (!sampleMedium(samples, ev, M, d, M.scatterRandom, u2, false))
            return;
        if (ev.scattered) {
            s = combineSmoothness(s, gS);
            if (ev.direction.z < 0.0) {
                // Scattered back down: out through interface 1.
                BsdfSampleBPT X{};
                SpecF F = specFilled(0.f);
                bool const ran = sampleExit1(samples, X, F, -ev.direction, ctx, I.ctx1, I.lobe1);
                // A failed exit and a reflected one both lead to compensation here; ran tells
                // compensate whether F can be used.
                if (!ran || X.crossedIor == nullptr)
                    return walk.compensate(Blocked::upBackward, ran, F, MFin, specFilled(1.f), *at, cT);
                double const pdf = double(float((1.0 - pB) * cT * double(at->probabilityBrdf))) * ev.pdf;
                SpecF const k = MF * ev.weight;
                walk.emit(pdf, pdf, B.weight * E1 * k * X.weight, B.weightReverse * E2 * k * X.weightReverse, X.wi,
                          walk.beyond(X), X.wavelengthIndex, s);
                return;
            }
            MF = MF * ev.weight;
            d = ev.direction;
            upScattered = true;
            if (!(d.z >= epsilonD))
                return;
        }
    }

    // Out through interface 0.
    BsdfSampleBPT X{};
    SpecF F = specFilled(0.f);
    // In contrast to the exit through interface 1, a failure here ends the walk without
    // compensation; only a reflected exit gets it.
    if (!sampleExit0(samples, X, F, d, ctx, I.ctx0, I.lobe0))
        return;
    if (X.crossedIor == nullptr)
        return walk.compensate(Blocked::upExit, true, F, MFin, specFilled(1.f), *at, cT);
    s = combineSmoothness(s, interfaceSmoothness(I.ctx0, -1.f));
    double pdf = 0.0, pdfReverse = 0.0;
    // The two cases place the factor 1 - pB differently: a sheet applies it when the way in did
    // not go straight, a coat when the way up scattered. For a sheet with cT = 0.9,
    // probabilityBrdf = 0.5 and pB = 0.2, q is 0.45, or 0.36 after a scattered way in.
    if (sheet) {
        double q = cT * double(at->probabilityBrdf);
        if (!(r < pT0))
            q *= 1.0 - pB;
        pdf = upScattered ? ev.pdf * q : B.pdf * q;
        pdfReverse = upScattered ? ev.pdf * q : B.pdfReverse * q;
    } else {
        double const q = double(float(cT * double(at->probabilityBrdf)));
        pdf = upScattered ? double(float((1.0 - pB) * q)) * ev.pdf : B.pdf * q;
        pdfReverse = upScattered ? pdf : B.pdfReverse * q;
    }
    float c1 = 1.f, c2 = 1.f;
    // Only a scattered way up needs a cosine ratio, and as before frontOnly decides which of the
    // two weights receives it.
    if (upScattered) {
        if (flagA)
            c1 = std::fabs(float(X.wi.z / ES.wi.z));
        else
            c2 = std::fabs(float(rec.layer.wo.z / ev.direction.z));
    }
    walk.emit(pdf, pdfReverse, B.weight * E1 * MF * X.weight * c1, B.weightReverse * E2 * MF * X.weightReverse * c2,
              -X.wi, nullptr, allLanes, s);
}

// Passing false keeps the compensation for turned-back exits active.
void MaterialLayer::sampleR(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    sampleRefracting(samples, ctx, false);
}

// With the flag set, compensate returns at once, so a turned-back exit leaves no sample.
void MaterialLayer::sampleSheet(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    sampleRefracting(samples, ctx, true);
}

} // namespace tq::quelt
