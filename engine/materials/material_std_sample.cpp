// The standard material's sampling. Without a coat the one lobe samples
// itself; a coated hit is sampled as a short path through the coat, built
// from the values its extended impact drew: reflection at the coat's rough
// surface, or entry; crossing the medium or scattering once in it; one event
// at the lower interface; the way back up.

#include "engine/materials/material_std.h"

#include "engine/bsdf/bsdf_oren_nayar_inline.h"
#include "engine/bsdf/microfacet_ggx_brdf.h"
#include "engine/materials/material_samples.h"
#include "engine/materials/material_std_ops.h"

#include "engine/sampling/random_manager.h"

namespace tq::quelt {

using namespace std_ops;

namespace {

void mulInto(SpecF& a, SpecF const& b) noexcept
{
    for (unsigned l = 0; l < 8; ++l)
        a.v[l] *= b.v[l];
}

} // namespace

void MaterialStd::onSample(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    if (plainCoatPath)
        return samplePlainCoat(s, rng, ctx);
    if (walkCoatPath)
        return sampleWalkCoat(s, rng, ctx);
    sampleGeneral(s, rng, ctx);
}

void MaterialStd::sampleGeneral(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    s.pdf = 0.f;
    s.context = &ctx;
    if (ctx.spectral == nullptr || m_shape == Shape::failed)
        return;
    if (m_shape == Shape::single) {
        BsdfSample b{};
        void const* lobe = substrateContextOf(ctx);
        if (substrate == &substrateLobe) {
            SpecF fresnel;
            substrateLobe.sample(b, fresnel, rng, *static_cast<BsdfMSA::Context const*>(lobe), ctx.woLocal);
        } else if (substrate == &orenNayarLobe) {
            if (!orenNayarLobe.sample(b, *static_cast<BsdfOrenNayar::Context const*>(lobe), ctx.woLocal,
                                      rng.uniformFloat2()))
                return;
        } else {
            subsurfaceLobe.sample(b, *static_cast<BssdfRW::Context const*>(lobe), rng.uniformFloat2());
        }
        copySample(s, b, ctx);
        return;
    }
    switch (m_shape) {
    case Shape::coatedRandomWalk: sampleRW(s, rng, ctx); return;
    case Shape::sheet: sampleSheet(s, rng, ctx); return;
    default: sampleOpaque(s, rng, ctx); return;
    }
}

namespace {

// The coat's own event as the microfacet lobe samples a clear sheet whose
// indices match on both sides: through it unchanged with the chance 1 − P,
// or reflected about the drawn normal. True when the path goes through with
// a chance of at least pdfEpsilon, for the caller's base to finish the
// sample: t then holds the crossing's weight over that chance, and s is
// untouched. Otherwise s is final.
[[gnu::always_inline]] inline bool sampleClearCoat(MaterialSample& s, SpecF& t, RandomManager& rng,
                                                   BsdfMSA const& coat, MaterialContext const& ctx)
{
    MaterialStd::LayeredRecord const& rec = MaterialStd::layeredOf(ctx);
    BsdfMSA::Context const& L = rec.layerContext;
    float const u = rng.uniformFloat();
    float3 const wo = rec.layer.wo;
    impl::LobeTurn const turn(L.hitRotation);
    SpecF F = rec.layer.fresnel;
    // Never negative: the lobe takes it as given.
    float p = rec.layer.probabilityBrdf;
    if (impl::nearSpecular(L)) {
        F = specFilled(0.f);
        p = 0.f;
    }
    bool const through = u >= p;
    float q = 0.f;
    if (through) {
        t = impl::oneMinus(F);
        if (impl::surfaceColoured(coat, L))
            impl::mulSpec(t, L.transmittance);
        q = 1.f - p;
        impl::scaleSpec(t, 1.f / q);
        if (q >= pdfEpsilon)
            return true;
    }
    // Set whole before the coat's own event: a failed one leaves its zeros.
    BsdfSample b{};
    if (through) {
        b.wi = turn.back(neg(wo));
        b.pdf = q;
        b.weight = t;
        b.crossedIor = L.iorFar;
        b.smoothness = -1.f;
        b.wavelengthIndex = allWavelengths;
    } else {
        float3 const m = rec.layer.m;
        float const c = dot(m, wo);
        float3 const r = impl::mirrorF(wo, m, c);
        if (!(r.z >= impl::msaEpsilon)) {
            b.pdf = 0.f;
        } else {
            b.wi = r;
            b.pdf = ggx::reflectionBRDF(b.weight, F, r, wo, m, L.hitRoughness);
            if (b.pdf >= impl::msaEpsilon) {
                b.wi = turn.back(r);
                impl::scaleSpec(b.weight, 1.f / p);
                b.pdf *= p;
                b.crossedIor = nullptr;
                b.smoothness = 1.f - 0.99f * impl::maxAlpha(L);
                b.wavelengthIndex = allWavelengths;
                // AdjustDielectric for a sheet, at a scale of 1.
                if (b.pdf >= impl::msaEpsilon)
                    b.pdf *= rec.layer.sheetNormalization;
            }
        }
    }
    // Reflected at the coat, or the coat's event failed: the sample is final.
    copySample(s, b, ctx);
    if (s.pdf >= pdfEpsilon && s.crossedIor == nullptr)
        s.smoothness = 1.f - smoothnessPerRoughness * largestRoughness(L);
    return false;
}

// An empty sample of the hit: false where the hit failed.
[[gnu::always_inline]] inline bool startClearCoatSample(MaterialSample& s, MaterialContext const& ctx)
{
    s.pdf = 0.f;
    s.context = &ctx;
    return ctx.spectral != nullptr;
}

// The coat's indices match on both sides at the path's hero wavelength.
[[gnu::always_inline]] inline bool matchedAcross(BsdfMSA::Context const& L)
{
    return impl::indexMatched(L.iorIncident->v[L.heroLane & 7u], L.iorFar->v[L.heroLane & 7u]);
}

// The sample down through a clear coat and on by the event below it: the
// coat's weight t, at the chance 1 − P of passing it; the caller says what
// it crosses and how smooth it is.
[[gnu::always_inline]] inline void throughClearCoat(MaterialSample& s, BsdfSample const& below, SpecF const& t,
                                                    float probabilityBrdf, MaterialContext const& ctx)
{
    s.pdf = (1.f - probabilityBrdf) * below.pdf;
    SpecF w = below.weight;
    mulInto(w, t);
    s.weight = w;
    s.wi = below.wi;
    s.context = &ctx;
}

} // namespace

// sampleOpaque without a medium, the coat's event that of a clear sheet.
void MaterialStd::samplePlainCoat(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    if (!startClearCoatSample(s, ctx))
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    if (!matchedAcross(rec.layerContext))
        return sampleOpaque(s, rng, ctx);
    SpecF t;
    if (!sampleClearCoat(s, t, rng, layerLobe, ctx))
        return;
    // Down through the clear coat, one event at the base, back out
    // unchanged: written straight into the sample.
    // The base's event, from the pair the impact kept.
    OpaqueLower const& low = opaqueLowerOf(ctx);
    BsdfSample base;
    oren_nayar::sample(base, *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx)), low.bottom.wo,
                       low.bottomRandoms[0]);
    throughClearCoat(s, base, t, rec.layer.probabilityBrdf, ctx);
    s.crossedIor = nullptr;
    s.wavelengthIndex = allWavelengths;
    s.smoothness = combineSmoothness(-1.f, base.smoothness);
}

// sampleRW without a medium, the coat's event that of a clear sheet: down
// through it, the walk's way in. From inside, or across an index mismatch,
// the general form.
void MaterialStd::sampleWalkCoat(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    if (!startClearCoatSample(s, ctx))
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    if ((ctx.hitFlags & hitNoInnerIor) == 0 || !matchedAcross(rec.layerContext))
        return sampleRW(s, rng, ctx);
    SpecF t;
    if (!sampleClearCoat(s, t, rng, layerLobe, ctx))
        return;
    BsdfSample in{};
    subsurfaceLobe.sample(in, *static_cast<BssdfRW::Context const*>(substrateContextOf(ctx)), rng.uniformFloat2());
    // A failed sample is read for its density alone.
    if (in.pdf < pdfEpsilon)
        return;
    throughClearCoat(s, in, t, rec.layer.probabilityBrdf, ctx);
    s.crossedIor = in.crossedIor;
    s.wavelengthIndex = in.wavelengthIndex;
    s.smoothness = 0.f;
}

bool MaterialStd::sampleEnteringNR(MaterialSample& s, RandomManager& rng, SpecF& T, float& pCross, float& smoothness,
                                   MaterialContext const& ctx) const
{
    s.pdf = 0.f;
    smoothness = -1.f;
    if (ctx.spectral == nullptr)
        return false;
    LayeredRecord const& rec = layeredOf(ctx);
    Switches const on = switchesOf(*this, rec);
    BsdfMSA::Context const& L = rec.layerContext;
    Medium const& medium = rec.medium;

    BsdfSample b{};
    layerLobe.sampleWithFM(b, rec.layer.fresnel, rec.layer.wo, rec.layer.m, rng.uniformFloat(), L,
                           rec.layer.probabilityBrdf);
    copySample(s, b, ctx);
    if (s.pdf < pdfEpsilon)
        return false;
    if (s.crossedIor == nullptr) {
        // Reflected at the coat: the sample is final.
        s.smoothness = 1.f - smoothnessPerRoughness * largestRoughness(L);
        return false;
    }
    pCross = 1.f;
    if (!on.medium) {
        T = specFilled(1.f);
        return true;
    }
    float const pT = medium.transmittanceProbability;
    if (medium.transmitRandom < pT) {
        T = medium.transmittance;
        pCross = pT;
        return true;
    }
    // Scattered once in the medium: down on, or back out.
    float const Sg = scatteringSmoothness(medium.anisotropy);
    smoothness = combineSmoothness(-1.f, Sg);
    pCross = 1.f - pT;
    double const v = (double(medium.transmitRandom) - double(pT)) / (1.0 - double(pT));
    Scattering::DualSample const& dual = medium.dual;
    if (v >= double(dual.backwardMass)) {
        pCross = (1.f - dual.backwardMass) * (1.f - pT);
        T = dual.weight;
        if (dual.forward.z < cosineEpsilon) {
            s.pdf = 0.f;
            return false;
        }
        s.wi = float3{-dual.forward.x, -dual.forward.y, -dual.forward.z};
        return true;
    }
    Scattering::FirstOrderBackwardScattering(T, medium.absorption, medium.scatteringColor, widen(dual.backward),
                                             widen(ctx.woLocal), double(medium.thickness));
    if (dual.backward.z > -cosineEpsilon) {
        s.pdf = 0.f;
        return false;
    }
    s.pdf = (1.f - pT) * (1.f - rec.layer.probabilityBrdf) * dual.backwardPdf;
    s.weight = T;
    s.crossedIor = nullptr;
    s.wi = float3{-dual.backward.x, -dual.backward.y, -dual.backward.z};
    s.wavelengthIndex = allWavelengths;
    s.smoothness = smoothness;
    s.context = &ctx;
    return false;
}

void MaterialStd::sampleExitingLayerNR(BsdfSample& out, float3 dir, MaterialContext const&,
                                       BsdfMSA::Context const& L, BsdfMSA const&) const
{
    out.pdf = 1.f;
    out.weight = specFilled(1.f);
    out.crossedIor = L.iorIncident;
    out.wi = float3{-dir.x, -dir.y, -dir.z};
    out.wavelengthIndex = allWavelengths;
    out.smoothness = 1.f;
}

void MaterialStd::sampleOpaque(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    SpecF T;
    float pCross = 0.f, smoothness = -1.f;
    if (!sampleEnteringNR(s, rng, T, pCross, smoothness, ctx))
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    Switches const on = switchesOf(*this, rec);
    Medium const& medium = rec.medium;
    OpaqueLower const& low = opaqueLowerOf(ctx);
    InterfaceRecord const& lower = medium.transmitRandom >= medium.transmittanceProbability ? low.dual : low.bottom;
    smoothness = combineSmoothness(smoothness, lower.sample.smoothness);
    float3 up = lower.sample.wi;
    bool scattered = false;
    float eventPdf = 0.f;
    if (on.scattering) {
        VolumetricEvent ev{};
        if (!computeExitForwardVolumetricEventNR(ev, rng, medium, up)) {
            s.pdf = 0.f;
            return;
        }
        if (ev.scattered) {
            smoothness = combineSmoothness(smoothness, scatteringSmoothness(medium.anisotropy));
            scattered = true;
            eventPdf = ev.pdf;
        }
        up = ev.direction;
        mulInto(T, ev.weight);
        if (up.z < cosineEpsilon) {
            s.pdf = 0.f;
            return;
        }
    } else if (on.medium) {
        float const d = std::min(medium.thickness / up.z, medium.maxDistance);
        SpecF along;
        transmittanceAlong(along, medium.absorption, d);
        mulInto(T, along);
    }
    BsdfSample exit{};
    sampleExitingLayerNR(exit, up, ctx, rec.layerContext, layerLobe);
    s.pdf = (1.f - rec.layer.probabilityBrdf) * pCross * (scattered ? eventPdf : lower.sample.pdf);
    SpecF w = lower.sample.weight;
    mulInto(w, s.weight);
    mulInto(w, exit.weight);
    mulInto(w, T);
    s.weight = w;
    s.crossedIor = nullptr;
    s.wi = up;
    s.wavelengthIndex = allWavelengths;
    s.smoothness = smoothness;
    s.context = &ctx;
}

void MaterialStd::sampleRW(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    auto const& walk = *static_cast<BssdfRW::Context const*>(substrateContextOf(ctx));
    if ((ctx.hitFlags & hitNoInnerIor) == 0) {
        BsdfSample t{};
        subsurfaceLobe.sample(t, walk, rng.uniformFloat2());
        if (t.pdf < pdfEpsilon) {
            s.pdf = 0.f;
            return;
        }
        copySample(s, t, ctx);
        s.crossedIor = ctx.innerIor;
        s.smoothness = 0.f;
        return;
    }
    SpecF T;
    float pCross = 0.f, smoothness = -1.f;
    if (!sampleEnteringNR(s, rng, T, pCross, smoothness, ctx))
        return;
    BsdfSample t{};
    subsurfaceLobe.sample(t, walk, rng.uniformFloat2());
    if (t.pdf < pdfEpsilon) {
        s.pdf = 0.f;
        return;
    }
    LayeredRecord const& rec = layeredOf(ctx);
    s.pdf = (1.f - rec.layer.probabilityBrdf) * t.pdf;
    SpecF w = t.weight;
    mulInto(w, s.weight);
    mulInto(w, T);
    s.weight = w;
    s.crossedIor = t.crossedIor;
    s.wi = t.wi;
    s.wavelengthIndex = t.wavelengthIndex;
    s.smoothness = 0.f;
    s.context = &ctx;
}

void MaterialStd::sampleSheet(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const
{
    SpecF T;
    float pCross = 0.f, smoothness = -1.f;
    if (!sampleEnteringNR(s, rng, T, pCross, smoothness, ctx))
        return;
    Medium const& medium = layeredOf(ctx).medium;
    mulInto(s.weight, T);
    if (medium.transmitRandom < medium.transmittanceProbability) {
        s.smoothness = -1.f;
    } else {
        s.pdf *= pCross;
        s.smoothness = smoothness;
    }
    s.crossedIor = ctx.outerIor;
    s.wavelengthIndex = allWavelengths;
    s.context = &ctx;
}

} // namespace tq::quelt
