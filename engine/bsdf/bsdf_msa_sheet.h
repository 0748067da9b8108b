#pragma once

// A thin sheet's reflection for one light direction, inline, for the coat
// of the standard material's plain form: it is evaluated at every light
// sample, and the calls of the out-of-line forms (the lobe's, its Fresnel
// term's and the distribution's) spill the directions and the spectral
// values at each step. BsdfMSA::evaluateSheetReflection is this function;
// the same operations in the same order, so the same bits.

#include "engine/bsdf/bsdf_msa.h"
#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/bsdf/microfacet_ggx_brdf.h"
#include "engine/bsdf/reflectance_sheet.h"

namespace tq::quelt::impl {

// The dielectric Fresnel term at a half vector, through the general form
// (a film or an extinction): out of line, as it is rare.
void sheetFresnelGeneral(SpecF& f, float cosine, BsdfMSA const& lobe, BsdfMSA::Context const& ctx);

// Whether the sheet reflects in a way evaluation finds: rough enough, and
// chosen with probability p at all.
[[gnu::always_inline]] inline bool sheetReflects(BsdfMSA::Context const& ctx, float p) noexcept
{
    // p is the probability resolveP would pass on.
    return !(maxAlpha(ctx) <= msaSpecularRoughness || nearSpecular(ctx)) && p >= msaEpsilon;
}

// The reflection's value before the density's factor, and its density: what
// the turned directions, the roughness, the incident index and the sheet's
// own index give, nothing else.
[[gnu::always_inline]] inline float sheetReflectionTerm(BsdfMSA const& lobe, SpecF& value, float3 wi, float3 wo,
                                                        BsdfMSA::Context const& ctx)
{
    LobeTurn const turn(ctx.hitRotation);
    wi = turn.into(wi);
    wo = turn.into(wo);
    float2 const alpha = ctx.hitRoughness;
    float3 const h = normalizeF(float3{wi.x + wo.x, wi.y + wo.y, wi.z + wo.z});
    float const c = dot(h, wo);
    SpecF F;
    if (ctx.filmThicknessAtHit == 0.f && ctx.kFar == nullptr)
        // What ComputeFresnel picks without a film or an extinction.
        reflectance_sheet::fresnelDielectricSheet(F, c, *ctx.iorIncident, lobe.sheetIor);
    else
        sheetFresnelGeneral(F, c, lobe, ctx);
    return ggx::reflectionBRDF(value, F, wi, wo, h, alpha);
}

// AdjustDielectric for a sheet: the weight over p, the density factor.
[[gnu::always_inline]] inline void finishSheetReflection(BsdfContribution& out, float pdf, float p,
                                                         float normalization)
{
    if (!(pdf >= msaEpsilon))
        return;
    scaleSpec(out.value, 1.f / p);
    out.pdf = pdf * (normalization * p);
}

[[gnu::always_inline]] inline void sheetReflection(BsdfMSA const& lobe, BsdfContribution& out, float3 wi,
                                                   float3 wo, BsdfMSA::Context const& ctx, float p,
                                                   float normalization)
{
    out.pdf = 0.f;
    if (!sheetReflects(ctx, p))
        return;
    float const pdf = sheetReflectionTerm(lobe, out.value, wi, wo, ctx);
    finishSheetReflection(out, pdf, p, normalization);
}

// The same, taking the term from `share` where an earlier sheet of this
// evaluation read the same inputs bit for bit, and leaving its own there
// otherwise. Only a sheet without a film or an extinction shares: its term
// reads nothing the key does not hold.
[[gnu::always_inline]] inline void sharedSheetReflection(SheetReflectionShare& share, BsdfMSA const& lobe,
                                                         BsdfContribution& out, float3 wi, float3 wo,
                                                         BsdfMSA::Context const& ctx, float p,
                                                         float normalization)
{
    out.pdf = 0.f;
    if (!sheetReflects(ctx, p))
        return;
    if (ctx.filmThicknessAtHit != 0.f || ctx.kFar != nullptr) {
        finishSheetReflection(out, sheetReflectionTerm(lobe, out.value, wi, wo, ctx), p, normalization);
        return;
    }
    SheetReflectionShare::Key const key{{wi.x, wi.y, wi.z, wo.x, wo.y, wo.z},
                                        ctx.hitRotation,
                                        {ctx.hitRoughness.x, ctx.hitRoughness.y},
                                        lobe.sheetIor,
                                        ctx.iorIncident};
    float pdf;
    if (share.held && share.key == key) {
        out.value = share.value;
        pdf = share.pdf;
    } else {
        pdf = sheetReflectionTerm(lobe, out.value, wi, wo, ctx);
        share.key = key;
        share.value = out.value;
        share.pdf = pdf;
        share.held = true;
    }
    finishSheetReflection(out, pdf, p, normalization);
}

} // namespace tq::quelt::impl
