// Single-precision evaluation of the microfacet lobe for the path tracer:
// value and density of one pair of directions, compensated.

#include "engine/bsdf/bsdf_msa.h"

#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/bsdf/bsdf_msa_sheet.h"

#include <cmath>

namespace tq::quelt {

using namespace impl;

namespace {

// The Fresnel term of a dielectric at a half vector: a sheet's far side is
// its own index in every lane; the tabulated film is not used here.
void dielectricFresnel(SpecF& f, float cosine, BsdfMSA const& lobe, BsdfMSA::Context const& ctx)
{
    WavelengthArray const wl = wavelengthsOf(*ctx.materialContext);
    // Kept as a named local because `far` may refer to it until the Fresnel call is done.
    SpecF const sheet = specFilled(lobe.sheetIor);
    SpecF const& far = lobe.sheetIor > 0.f ? sheet : *ctx.iorFar;
    Reflectance::ComputeFresnel(f, cosine, *ctx.iorIncident, far, nullptr, ctx.kFar, wl, ctx.filmThicknessAtHit,
                                ctx.filmIorAtHit, lobe.microfacet.conductorFromVacuum);
}

} // namespace

// Gives code outside this file the same Fresnel term that evaluate uses, since the helper itself
// is local to it.
void impl::sheetFresnelGeneral(SpecF& f, float cosine, BsdfMSA const& lobe, BsdfMSA::Context const& ctx)
{
    dielectricFresnel(f, cosine, lobe, ctx);
}

void BsdfMSA::evaluate(BsdfContribution& out, float3 wi, float3 wo, Context const& ctx, float p) const
{
    if (ctx.asLambert) {
        if (wi.z >= msaEpsilon) {
            // The value has cosine and density divided out: reflectance / pi * cosine over cosine
            // / pi leaves the reflectance. At wi.z = 0.5 the density is about 0.159.
            out.pdf = wi.z / piF;
            out.value = ctx.iorValues;
        } else {
            out.pdf = 0.f;
        }
        return;
    }
    LobeTurn const turn(ctx.hitRotation);
    wi = turn.into(wi);
    wo = turn.into(wo);
    // Zero density means "no contribution" at every early return below. The value may be stale or
    // half computed then, so callers must look at the density first.
    out.pdf = 0.f;
    float2 const alpha = ctx.hitRoughness;
    // A lobe this narrow is treated as a mirror, for which a given pair of directions has no
    // usable density.
    if (maxAlpha(ctx) <= msaSpecularRoughness)
        return;
    MaterialContext const& mc = *ctx.materialContext;

    if (!microfacet.isDielectric) {
        if (wi.z < msaEpsilon)
            return;
        float3 const h = normalizeF(float3{wi.x + wo.x, wi.y + wo.y, wi.z + wo.z});
        SpecF F;
        Reflectance::ComputeFresnel(F, dot(h, wo), *ctx.iorIncident, *ctx.iorFar, nullptr, ctx.kFar,
                                    wavelengthsOf(mc), ctx.filmThicknessAtHit, ctx.filmIorAtHit,
                                    microfacet.conductorFromVacuum);
        float const pdf = microfacet.evaluateBRDF(out.value, F, wi, wo, h, alpha);
        // Written as a negated comparison so that a NaN density is rejected too.
        if (!(pdf >= msaEpsilon))
            return;
        SpecF f0;
        Reflectance::FresnelConductorPerpendicularOnVacuum(f0, ctx.iorValues, ctx.kValues);
        out.pdf = pdf * WhiteFurnace::AdjustConductor(out.value, pdf, f0, wi, wo, alpha, mc.frameBlend);
        return;
    }

    // The mask keeps the lane within 0 to 7. Both indices come from the same lane, so the
    // refraction geometry follows a single wavelength.
    float const etaNear = ctx.iorIncident->v[ctx.heroLane & 7u];
    float const etaFar = ctx.iorFar->v[ctx.heroLane & 7u];

    if (wi.z >= msaEpsilon) {
        if (nearSpecular(ctx))
            return;
        float3 const h = normalizeF(float3{wi.x + wo.x, wi.y + wo.y, wi.z + wo.z});
        SpecF F;
        dielectricFresnel(F, dot(h, wo), *this, ctx);
        float const pr = resolveP(p, F);
        if (!(pr >= msaEpsilon))
            return;
        float const pdf = microfacet.evaluateBRDF(out.value, F, wi, wo, h, alpha);
        if (!(pdf >= msaEpsilon))
            return;
        // The probability of choosing reflection enters twice: its inverse goes to the adjustment
        // and the density is multiplied by it. With pr = 0.25 these are 4 and 0.25.
        float const s = WhiteFurnace::AdjustDielectric(out.value, wi, wo, alpha, etaNear, etaFar, sheetIor, 1.f / pr,
                                                       multipleScattering);
        out.pdf = pdf * (s * pr);
        return;
    }
    // Directions within epsilon of the horizon count as neither reflection nor refraction.
    if (wi.z > -msaEpsilon)
        return;

    if (ctx.hitSmoothness >= msaNearSpecularSmoothness && mc.frameBlend == 0.f)
        return;
    // Refraction's half vector weights each direction by the index of its own side. Straight
    // through from 1 to 1.5, the sum is 1.5 * (-1) + 1 * 1 = -0.5 along z, pointing down, hence
    // the flip below. From 1.5 to 1 it is +0.5 and stays.
    float3 h = normalizeF(float3{etaFar * wi.x + etaNear * wo.x, etaFar * wi.y + etaNear * wo.y,
                                 etaFar * wi.z + etaNear * wo.z});
    if (etaFar > etaNear)
        h = neg(h);
    float const c = dot(h, wo);
    if (!(c >= msaEpsilon))
        return;
    SpecF F;
    dielectricFresnel(F, c, *this, ctx);
    float const q = 1.f - resolveP(p, F);
    if (!(q >= msaEpsilon))
        return;
    // Collected in a local, so a refused refraction leaves the caller's value untouched.
    BsdfContribution term;
    if (!evaluateMicrofacetBtdfWithFM(term, F, oneMinus(F), etaNear, etaFar, wi, wo, h, alpha))
        return;
    // Only an interior that colours at the surface is applied here; with depth, the same field
    // holds volume attenuation.
    if (surfaceColoured(*this, ctx))
        mulSpec(term.value, ctx.transmittance);
    float const s = WhiteFurnace::AdjustDielectric(term.value, wi, wo, alpha, etaNear, etaFar, sheetIor, 1.f / q,
                                                   multipleScattering);
    out.value = term.value;
    out.pdf = term.pdf * (s * q);
}

void BsdfMSA::evaluateSheetReflection(BsdfContribution& out, float3 wi, float3 wo, Context const& ctx, float p,
                                      float normalization) const
{
    sheetReflection(*this, out, wi, wo, ctx, p, normalization);
}

bool BsdfMSA::evaluateMicrofacetBtdfWithFM(BsdfContribution& out, SpecF const& f, SpecF const& t, float iorNear,
                                           float iorFar, float3 wi, float3 wo, float3 m, float2 alpha) const
{
    float const mi = dot(m, wi);
    if (!(wi.z <= -msaEpsilon) || !(m.z >= 0.f) || !(mi <= 0.f))
        return false;
    // With matching indices nothing bends, so the pair passes with unit weight and density,
    // whatever the roughness or Fresnel term.
    if (indexMatched(iorNear, iorFar)) {
        out.pdf = 1.f;
        out.value = specFilled(1.f);
        return true;
    }
    if (dot(wo, wi) > 0.f)
        return false;
    float const r = iorNear / iorFar;
    float const c = dot(m, wo);
    // Negative under the root of the refraction law means total internal reflection. From 1.5 to 1
    // at c = 0.5 it is -0.75 * 2.25 + 1 = -0.6875, so no refraction exists.
    if ((c * c - 1.f) * r * r + 1.f < 0.f)
        return false;
    // Mirrors wo and wi about m and requires both images to lie above the surface.
    if (!(2.f * c * m.z - wo.z >= msaEpsilon) || !(wi.z - 2.f * m.z * mi >= msaEpsilon))
        return false;
    float const pdf = microfacet.evaluateBTDF(out.value, f, t, wi, wo, m, alpha, iorNear, iorFar);
    if (!(pdf >= msaEpsilon))
        return false;
    out.pdf = pdf;
    return true;
}

} // namespace tq::quelt
