// The standard material's evaluation for a light direction and its albedo.
// A coated hit is evaluated as the sum of the few light paths through the
// coat that its sampling builds, each from the values the extended impact
// drew, so that evaluation and sampling describe the same stochastic coat.

#include "engine/materials/material_std.h"
#include "engine/materials/material_samples.h"
#include "engine/materials/material_std_ops.h"

#include "engine/bsdf/bsdf_msa_sheet.h"
#include "engine/bsdf/bsdf_oren_nayar_inline.h"
#include "engine/bsdf/reflectance.h"

#include <cmath>

namespace tq::quelt {

using namespace std_ops;

namespace {

// Schlick's phase function of asymmetry g at the cosine c between the
// directions, with the mapping of g to k that its sampling uses.
float phase(float g, float c) noexcept
{
    float const g1 = 0.9381f * g;
    float const k = g1 * (1.55f - 0.515955f * g * g1);
    float const kk = k >= 0.f ? 0.995f - 0.995f * (1.f - k) * (1.f - k)
                              : std::max((1.f + 0.95f * k) * (1.f + 0.95f * k) - 1.f, -0.95f);
    float const d = 1.f + kk * c;
    return (1.f - kk * kk) / (12.566371f * d * d);
}

float dot3(float3 a, float3 b) noexcept
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float3 negated(float3 v) noexcept
{
    return float3{-v.x, -v.y, -v.z};
}

// Appends a contribution, or nothing when its density is too small.
void append(MaterialEvaluate& out, float pdf, SpecF const& weight, MaterialContext const& ctx, float smoothness)
{
    if (!(pdf >= pdfEpsilon))
        return;
    MaterialContribution* c = out.append();
    if (c == nullptr)
        return;
    c->pdf = pdf;
    c->value = weight;
    c->context = &ctx;
    c->smoothness = smoothness;
}

// The light direction in the shading frame, where the hit can take light
// from it: false where the hit failed or sees its surface edge on, where
// the direction lies in the surface's plane or on a side the material has
// no lobe for, and where the geometric normal disowns that side.
bool lightInFrame(float3& w, MaterialContext const& ctx, float3 wi, float3 ng, std::uint8_t sides)
{
    if (ctx.spectral == nullptr || std::fabs(ctx.woLocal.z) < cosineEpsilon)
        return false;
    if (!toLocal(w, wi, ctx))
        return false;
    bool const above = w.z >= cosineEpsilon;
    bool const below = w.z <= -cosineEpsilon;
    if (above ? (sides & sideReflects) == 0 : below ? (sides & sideTransmits) == 0 : true)
        return false;
    return !(dot3(ng, wi) * w.z < 0.f);
}

// The coat's own reflection, where the coat is there and rough enough for
// its reflection to be found by evaluation, as `reflect` evaluates it.
template <class Reflect>
[[gnu::always_inline]] inline void appendCoatReflectionBy(MaterialEvaluate& out, MaterialContext const& ctx,
                                                          Reflect const& reflect)
{
    MaterialStd::LayeredRecord const& rec = MaterialStd::layeredOf(ctx);
    if (rec.layer.skipped)
        return;
    BsdfMSA::Context const& L = rec.layerContext;
    float const s = 1.f - smoothnessPerRoughness * largestRoughness(L);
    if (std::fabs(s) > specularSmoothness)
        return;
    BsdfContribution r{};
    reflect(r, L, rec);
    append(out, r.pdf, r.value, ctx, s);
}

// That of a clear coat, a sheet, whose density factor the impact worked out.
void appendSheetReflection(MaterialEvaluate& out, float3 w, MaterialContext const& ctx, BsdfMSA const& coat)
{
    appendCoatReflectionBy(out, ctx, [&](BsdfContribution& r, BsdfMSA::Context const& L,
                                         MaterialStd::LayeredRecord const& rec) {
        float const p = rec.layer.probabilityBrdf;
        if (out.sheetShare != nullptr)
            impl::sharedSheetReflection(*out.sheetShare, coat, r, w, ctx.woLocal, L, p, rec.layer.sheetNormalization);
        else
            impl::sheetReflection(coat, r, w, ctx.woLocal, L, p, rec.layer.sheetNormalization);
    });
}

SpecF scaled(SpecF a, float k) noexcept
{
    for (float& v : a.v)
        v *= k;
    return a;
}

SpecF product(SpecF a, SpecF const& b) noexcept
{
    for (unsigned l = 0; l < 8; ++l)
        a.v[l] *= b.v[l];
    return a;
}

SpecF oneMinus(SpecF a) noexcept
{
    for (float& v : a.v)
        v = 1.f - v;
    return a;
}

} // namespace

void MaterialStd::onEvaluate(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    if (plainCoatPath)
        return evaluatePlainCoat(out, ctx, wi, ng);
    if (walkCoatPath)
        return evaluateWalkCoat(out, ctx, wi, ng);
    evaluateGeneral(out, ctx, wi, ng);
}

void MaterialStd::evaluateGeneral(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    if (m_shape == Shape::failed)
        return;
    float3 w{};
    if (!lightInFrame(w, ctx, wi, ng, sides))
        return;
    bool const above = w.z >= cosineEpsilon;
    bool const below = !above;
    if (m_shape == Shape::single) {
        void const* lobe = substrateContextOf(ctx);
        BsdfContribution c{};
        float smoothness = 0.f;
        if (substrate == &substrateLobe) {
            auto const& B = *static_cast<BsdfMSA::Context const*>(lobe);
            substrateLobe.evaluate(c, w, ctx.woLocal, B, -1.f);
            smoothness = 1.f - largestRoughness(B);
        } else if (substrate == &orenNayarLobe) {
            orenNayarLobe.evaluate(c, w, ctx.woLocal, *static_cast<BsdfOrenNayar::Context const*>(lobe));
        } else {
            subsurfaceLobe.evaluate(c, w);
        }
        append(out, c.pdf, c.value, ctx, smoothness);
        return;
    }
    bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;
    switch (m_shape) {
    case Shape::coatedRandomWalk:
        if (above && front) {
            evaluateBrdfNR(out, w, ctx);
        } else if (below && !front) {
            BsdfContribution c{};
            subsurfaceLobe.evaluate(c, w);
            append(out, c.pdf, c.value, ctx, 0.f);
        }
        return;
    case Shape::sheet:
        if (above)
            evaluateSheetBrdf(out, w, ctx);
        else
            evaluateSheetBtdf(out, w, ctx);
        return;
    default:
        if (above)
            evaluateOpaque(out, w, ctx);
        return;
    }
}

// The coat's own reflection as its lobe evaluates it, whatever its kind.
void MaterialStd::appendCoatReflection(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const
{
    appendCoatReflectionBy(out, ctx, [&](BsdfContribution& r, BsdfMSA::Context const& L, LayeredRecord const& rec) {
        layerLobe.evaluate(r, w, ctx.woLocal, L, rec.layer.probabilityBrdf);
    });
}

void MaterialStd::evaluateBrdfNR(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr || w.z < cosineEpsilon)
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    bool const scat = switchesOf(*this, rec).scattering;
    float const Pb = rec.layer.probabilityBrdf;
    appendCoatReflection(out, w, ctx);
    float const pIn = 1.f - Pb;
    if (pIn < pdfEpsilon || !scat)
        return;
    Medium const& medium = rec.medium;
    float const o = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
    if (1.f - medium.transmittanceProbability <= pdfEpsilon)
        return;
    SpecF S;
    Scattering::FirstOrderBackwardScattering(S, medium.absorption, medium.scatteringColor, widen(negated(w)),
                                             widen(ctx.woLocal), double(medium.thickness));
    float const pdf =
        o * pIn * (1.f - medium.transmittanceProbability) * phase(medium.anisotropy, dot3(w, ctx.woLocal));
    append(out, pdf, scaled(product(oneMinus(rec.layer.fresnel), S), 1.f / pIn), ctx,
           scatteringSmoothness(medium.anisotropy));
}

void MaterialStd::evaluateSheetBrdf(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const
{
    evaluateBrdfNR(out, w, ctx);
}

void MaterialStd::evaluateOpaque(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr || w.z < cosineEpsilon)
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    Switches const on = switchesOf(*this, rec);
    Medium const& medium = rec.medium;
    OpaqueLower const& low = opaqueLowerOf(ctx);
    float const Pb = rec.layer.probabilityBrdf;
    float const Sg = scatteringSmoothness(medium.anisotropy);

    appendCoatReflection(out, w, ctx);
    float const pIn = 1.f - Pb;
    if (pIn < pdfEpsilon)
        return;
    SpecF const Fp = scaled(oneMinus(rec.layer.fresnel), 1.f / pIn);
    SpecF To = specFilled(1.f), Ti = specFilled(1.f);
    if (on.medium) {
        transmittanceAlong(To, medium.absorption, medium.thickness / ctx.woLocal.z);
        transmittanceAlong(Ti, medium.absorption, medium.thickness / w.z);
    }
    // The lower lobe between w and a direction arriving from above.
    auto const lower = [&](BsdfContribution& c, float3 arriving, float& smoothness) {
        void const* lobe = substrateContextOf(ctx);
        if (m_shape == Shape::coatedMicrofacet) {
            auto const& B = *static_cast<BsdfMSA::Context const*>(lobe);
            substrateLobe.evaluate(c, w, arriving, B, -1.f);
            smoothness = c.pdf >= pdfEpsilon ? 1.f - largestRoughness(B) : 0.f;
        } else {
            orenNayarLobe.evaluate(c, w, arriving, *static_cast<BsdfOrenNayar::Context const*>(lobe));
            smoothness = 0.f;
        }
    };
    float const pT = medium.transmittanceProbability;
    if (on.scattering) {
        float const o = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
        float const q = o * pIn * (1.f - pT);
        Scattering::DualSample const& dual = medium.dual;
        if (1.f - pT > pdfEpsilon) {
            SpecF S;
            Scattering::FirstOrderBackwardScattering(S, medium.absorption, medium.scatteringColor, widen(negated(w)),
                                                     widen(ctx.woLocal), double(medium.thickness));
            append(out, q * phase(medium.anisotropy, dot3(w, ctx.woLocal)), product(S, Fp), ctx, Sg);
            if (medium.transmittanceProbabilityDual > pdfEpsilon) {
                BsdfContribution c{};
                float sb = 0.f;
                lower(c, dual.forward, sb);
                if (c.pdf >= pdfEpsilon) {
                    float const pdf = medium.transmittanceProbabilityDual * q * c.pdf * (1.f - dual.backwardMass);
                    append(out, pdf, product(product(product(Ti, Fp), c.value), dual.weight), ctx, std::min(sb, Sg));
                }
            }
            if (1.f - medium.transmittanceProbabilityDual > pdfEpsilon) {
                float3 const d = low.dual.sample.wi;
                SpecF S2;
                Scattering::FirstOrderForwardScattering(S2, medium.absorption, medium.scatteringColor, widen(w),
                                                        widen(d), double(medium.thickness));
                float const pdf = q * (1.f - medium.transmittanceProbabilityDual) * (1.f - dual.backwardMass) *
                                  phase(medium.anisotropy, dot3(negated(d), w));
                append(out, pdf, product(product(product(S2, Fp), low.dual.sample.weight), dual.weight), ctx,
                       std::min(low.dual.sample.smoothness, Sg));
            }
        }
        if (pT > pdfEpsilon) {
            float3 const d = low.bottom.sample.wi;
            SpecF S3;
            Scattering::FirstOrderForwardScattering(S3, medium.absorption, medium.scatteringColor, widen(w), widen(d),
                                                    double(medium.thickness));
            float const pdf =
                o * pIn * pT * (1.f - medium.transmittanceProbabilityBottom) * phase(medium.anisotropy, dot3(negated(d), w));
            append(out, pdf, product(product(product(To, Fp), S3), low.bottom.sample.weight), ctx,
                   std::min(low.bottom.sample.smoothness, Sg));
        }
    }
    // Unscattered both ways.
    BsdfContribution c{};
    float sb = 0.f;
    lower(c, m_shape == Shape::coatedMicrofacet ? ctx.woLocal : low.bottom.wo, sb);
    if (!(c.pdf >= pdfEpsilon))
        return;
    float pdf = pIn * c.pdf;
    if (on.scattering) {
        if (!(pT > pdfEpsilon))
            return;
        pdf = medium.transmittanceProbabilityBottom * pIn * pT * c.pdf;
    }
    SpecF const T = on.medium ? product(To, Ti) : specFilled(1.f);
    append(out, pdf, product(product(T, Fp), c.value), ctx, sb);
}

// evaluateOpaque without a medium: the coat's reflection, then the base
// lit and seen through the coat, unscattered both ways. The coat reflects
// only: a light direction below the surface gets nothing.
void MaterialStd::evaluatePlainCoat(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    if (ctx.spectral == nullptr || std::fabs(ctx.woLocal.z) < cosineEpsilon)
        return;
    float3 w{};
    if (!toLocal(w, wi, ctx))
        return;
    if (!(w.z >= cosineEpsilon) || (sides & sideReflects) == 0)
        return;
    if (dot3(ng, wi) * w.z < 0.f)
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    float const Pb = rec.layer.probabilityBrdf;
    appendSheetReflection(out, w, ctx, layerLobe);
    float const pIn = 1.f - Pb;
    if (pIn < pdfEpsilon)
        return;
    BsdfContribution c{};
    oren_nayar::evaluate(c, w, opaqueLowerOf(ctx).bottom.wo,
                         *static_cast<BsdfOrenNayar::Context const*>(substrateContextOf(ctx)));
    if (!(c.pdf >= pdfEpsilon))
        return;
    // Both crossings are clear: a transmittance of 1 each way.
    SpecF const Fp = scaled(oneMinus(rec.layer.fresnel), 1.f / pIn);
    append(out, pIn * c.pdf, product(Fp, c.value), ctx, 0.f);
}

// evaluateGeneral for the clear coat over the random walk: from outside the
// coat's reflection alone (the walk returns its light elsewhere), from
// inside the walk's way out.
void MaterialStd::evaluateWalkCoat(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    float3 w{};
    if (!lightInFrame(w, ctx, wi, ng, sides))
        return;
    bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;
    bool const above = w.z >= cosineEpsilon;
    if (above && front) {
        appendSheetReflection(out, w, ctx, layerLobe);
    } else if (!above && !front) {
        BsdfContribution c{};
        subsurfaceLobe.evaluate(c, w);
        append(out, c.pdf, c.value, ctx, 0.f);
    }
}

// Where wi leaves the shading frame's plane by at least a hundredth of its
// length, evaluatePlainCoat's tests up to the base's append all pass, so it
// appends the base's diffuse contribution: the frame's vectors are unit, so
// the local vector is at most √3 times wi's length, its unit z at least
// 0.0057, and the base's density at least 0.0018 times a share of the base
// of at least 1/32 (the coat's probability stops at 0.96875 below 1). The
// rest answers false, and the caller evaluates.
bool MaterialStd::onEvaluatesDiffuse(MaterialContext const& ctx, float3 wi, float3 ng) const
{
    if (!plainCoatPath || ctx.spectral == nullptr || std::fabs(ctx.woLocal.z) < cosineEpsilon ||
        (sides & sideReflects) == 0)
        return false;
    if (!(1.f - layeredOf(ctx).layer.probabilityBrdf >= 0.03125f))
        return false;
    // A light direction is a unit vector, whose sum of magnitudes is 1 to √3.
    float const length = std::fabs(wi.x) + std::fabs(wi.y) + std::fabs(wi.z);
    if (!(length >= 0.5f) || !(dot3(ctx.frame.normal, wi) >= 0.01f * length))
        return false;
    // With the local z positive, the side test's product keeps this sign.
    return dot3(ng, wi) >= 0.f;
}

void MaterialStd::evaluateSheetBtdf(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr || !hasScattering)
        return;
    LayeredRecord const& rec = layeredOf(ctx);
    if (rec.layer.skipped && mediumOpacity == mediumInherit)
        return;
    BsdfMSA::Context const& L = rec.layerContext;
    Medium const& medium = rec.medium;
    SpecF S;
    Scattering::FirstOrderForwardScattering(S, medium.absorption, medium.scatteringColor, widen(negated(w)),
                                            widen(rec.layer.wo), double(medium.thickness));
    float const pIn = 1.f - rec.layer.probabilityBrdf;
    float const o = mediumOpacity == mediumInherit ? rec.layer.surfaceOpacity : 1.f;
    if (pIn < 1e-24f)
        return;
    SpecF F2 = specFilled(0.f);
    if (!rec.layer.skipped)
        Reflectance::ComputeFresnel(F2, -w.z, *L.iorIncident, specFilled(layerLobe.sheetIor), nullptr, nullptr,
                                    wavelengthArray(*ctx.spectral), L.filmThicknessAtHit, L.filmIorAtHit,
                                    layerLobe.microfacet.conductorFromVacuum);
    float const p2 = 1.f - MicrofacetGGX::ComputeProbabilityBRDF(laneMean(F2));
    if (p2 < pdfEpsilon)
        return;
    float const pdf =
        o * pIn * p2 * (1.f - medium.transmittanceProbability) * phase(medium.anisotropy, dot3(w, rec.layer.wo));
    SpecF const weight = scaled(product(product(oneMinus(rec.layer.fresnel), oneMinus(F2)), S), 1.f / (pIn * p2));
    append(out, pdf, weight, ctx, scatteringSmoothness(medium.anisotropy));
}

bool MaterialStd::onAlbedo(SpecF& albedo, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr || m_shape == Shape::failed)
        return false;
    WavelengthArray const wl = wavelengthArray(*ctx.spectral);
    auto const microfacetAlbedo = [&](BsdfMSA::Context const& B, bool smoothIsWhite) {
        if (B.asLambert) {
            albedo = B.iorValues;
        } else if (!smoothIsWhite || largestRoughness(B) > 0.005f) {
            Reflectance::ComputeFresnel(albedo, 1.f, *B.iorIncident, *B.iorFar, nullptr, nullptr, wl,
                                        B.filmThicknessAtHit, B.filmIorAtHit,
                                        substrateLobe.microfacet.conductorFromVacuum);
        } else {
            albedo = specFilled(1.f);
        }
    };
    void const* lobe = substrateContextOf(ctx);
    if (m_shape == Shape::single) {
        if (substrate == &substrateLobe)
            microfacetAlbedo(*static_cast<BsdfMSA::Context const*>(lobe), true);
        else if (substrate == &orenNayarLobe)
            albedo = static_cast<BsdfOrenNayar::Context const*>(lobe)->reflectance;
        else
            albedo = static_cast<BssdfRW::Context const*>(lobe)->albedo;
        return true;
    }
    if (m_shape == Shape::sheet || m_shape == Shape::coatedRandomWalk)
        return false;
    Medium const& medium = layeredOf(ctx).medium;
    float const pT = medium.transmittanceProbability;
    if (medium.transmitRandom >= pT &&
        (double(medium.transmitRandom) - double(pT)) / (1.0 - double(pT)) < double(medium.dual.backwardMass))
        return false;
    if (m_shape == Shape::coatedMicrofacet)
        microfacetAlbedo(*static_cast<BsdfMSA::Context const*>(lobe), false);
    else
        albedo = static_cast<BsdfOrenNayar::Context const*>(lobe)->reflectance;
    return true;
}

} // namespace tq::quelt
