#pragma once

// The microfacet lobe's per-hit set-up of its own surface, inline: the
// distribution's fill and, for a dielectric, the interior colour at the
// surface. The standard material's plain coat runs it at every hit without
// the medium's set-up; BsdfMSA::hit runs it first.

#include "engine/bsdf/bsdf_msa.h"
#include "engine/bsdf/microfacet_ggx_hit.h"

namespace tq::quelt::impl {

[[gnu::always_inline]] inline void hitSurface(BsdfMSA const& lobe, BsdfMSA::Context& ctx, MaterialContext& mc,
                                              SpecF const& outerIor, SpecF const* innerIor,
                                              unsigned wavelengthIndex)
{
    ctx.materialContext = &mc;
    if (lobe.microfacet.isDielectric)
        ggx::impactDielectric(lobe.microfacet, ctx, &outerIor, innerIor, wavelengthIndex);
    else
        lobe.microfacet.impact(ctx, &outerIor, innerIor, wavelengthIndex);
    // The Lambert fallback writes no extinction; f0 of the BPT path reads it.
    if (ctx.asLambert)
        ctx.kValues = specFilled(0.f);
    if (!lobe.microfacet.isDielectric)
        return;

    VectorizedData const& vd = *mc.spectral;
    bool const canEvaluate = mc.evalContext != nullptr;
    if ((mc.hitFlags & hitNoInnerIor) != 0 && lobe.medium.inverseDepth == 0.f) {
        // A connected colour needs the hit's evaluation context; without one
        // the surface counts as uncoloured.
        bool const coloured =
            canEvaluate ? lobe.medium.computeSurfaceTransmittance(ctx.transmittance, *mc.evalContext, vd) : false;
        if (!coloured)
            ctx.transmittance = specFilled(1.f);
    }
}

} // namespace tq::quelt::impl
