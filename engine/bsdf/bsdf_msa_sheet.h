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

[[gnu::always_inline]] inline void sheetReflection(BsdfMSA const& lobe, BsdfContribution& out, float3 wi,
                                                   float3 wo, BsdfMSA::Context const& ctx, float p,
                                                   float normalization)
{
    out.pdf = 0.f;
    if (maxAlpha(ctx) <= msaSpecularRoughness || nearSpecular(ctx))
        return;
    // p is the probability resolveP would pass on.
    if (!(p >= msaEpsilon))
        return;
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
    float const pdf = ggx::reflectionBRDF(out.value, F, wi, wo, h, alpha);
    if (!(pdf >= msaEpsilon))
        return;
    // AdjustDielectric for a sheet: the weight over p, the density factor.
    scaleSpec(out.value, 1.f / p);
    out.pdf = pdf * (normalization * p);
}

} // namespace tq::quelt::impl
