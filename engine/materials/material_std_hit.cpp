// The standard material's hit: the lobes' per-hit contexts, whether the
// coat's surface is there at this point, and the coat medium's coefficients
// at the path's eight wavelengths. Constants come from the prepared tables;
// only connected inputs are evaluated.

#include "engine/materials/material_std.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/bsdf_msa_hit.h"
#include "engine/bsdf/bsdf_oren_nayar_inline.h"
#include "engine/materials/material_coat.h"
#include "engine/materials/material_math.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>

namespace tq::quelt {

using coat::isConnected;

bool MaterialStd::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& iorA,
                        SpecF const* iorB, unsigned lane, bool lightPath) const
{
    // First, and handed on whole, so that its hits pay for none of the
    // general form's set-up: both forms stay out of line, so that this is
    // a test and a jump.
    if (plainCoatPath)
        return hitPlainCoat(ctx, rng, wo, ng, iorA, iorB, lane, lightPath);
    if (walkCoatPath)
        return hitWalkCoat(ctx, rng, wo, ng, iorA, iorB, lane, lightPath);
    return hitGeneral(ctx, rng, wo, ng, iorA, iorB, lane, lightPath);
}

bool MaterialStd::hitGeneral(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& iorA,
                             SpecF const* iorB, unsigned lane, bool lightPath) const
{
    if (m_shape == Shape::failed)
        return false;
    if (!(ctx.hitFlags & hitBaseMade) && !Material::onHit(ctx, rng, wo, ng, iorA, iorB, lane, lightPath))
        return false;

    if (m_shape == Shape::single) {
        // The lobes are members of known type: direct calls.
        auto& lobe = *static_cast<BsdfContext*>(substrateContextOf(ctx));
        if (substrate == &substrateLobe)
            substrateLobe.onHit(lobe, ctx, iorA, iorB, lane, true);
        else if (substrate == &orenNayarLobe)
            orenNayarLobe.onHit(lobe, ctx, iorA, iorB, lane, true);
        else
            subsurfaceLobe.onHit(lobe, ctx, iorA, iorB, lane, true);
        return true;
    }

    // Light cannot reach the far side of an opaque substrate: the coat is
    // always met from outside.
    if (!m_substrateTransmits)
        ctx.hitFlags |= hitNoInnerIor;
    bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;
    EvaluateContext* const eval = ctx.evalContext;
    VectorizedData const& vd = *ctx.spectral;
    LayeredRecord& rec = layeredOf(ctx);
    Medium& medium = rec.medium;

    // Where the coat's surface is only partly there, it is there or not,
    // once per hit.
    float const s = isConnected(surfaceOpacityInput) ? evaluateFloat01(eval, surfaceOpacityInput) : surfaceOpacity;
    rec.layer.surfaceOpacity = s;
    rec.layer.skipped = s < 1.f ? s <= rng.uniformDouble() : false;

    // A connected anisotropy maps [0, 1] onto g in [−1, 1].
    medium.anisotropy = isConnected(anisotropyInput)
                            ? std::clamp(2.f * evaluateFloat01(eval, anisotropyInput) - 1.f, -1.f, 1.f)
                            : anisotropy;

    float thickness = 1.f;
    if (m_complexCoat)
        thickness = isConnected(thicknessInput)
                        ? std::clamp(evaluateFloat(eval, thicknessInput), coat::thicknessLowest, coat::thicknessHighest)
                        : m_thickness;
    medium.thickness = thickness;
    medium.maxDistance = coat::longestPathFactor * thickness;

    medium.albedo = 0.f;
    if (hasMedium) {
        if (!isConnected(transmittanceInput)) {
            laneValues(medium.absorption, absorption, vd);
            medium.meanAbsorption = meanAbsorption;
        } else {
            // Light crosses the coat twice over a substrate it cannot enter.
            Rgb const c = evaluateRgb(eval, transmittanceInput);
            float const share = m_substrateTransmits ? 1.f : 0.5f;
            medium.meanAbsorption = laneAbsorption(medium.absorption, c.r, c.g, c.b, vd, share);
        }
        if (hasScattering) {
            medium.albedo = isConnected(albedoInput) ? evaluateFloat01(eval, albedoInput) : albedo;
            if (!isConnected(scatteringColorInput)) {
                laneValues(medium.scatteringColor, scatteringColor, vd);
            } else {
                Rgb const c = evaluateRgb(eval, scatteringColorInput);
                laneReflectance(medium.scatteringColor, c.r, c.g, c.b, vd);
            }
        }
    } else {
        medium.absorption = specFilled(0.f);
        medium.meanAbsorption = 0.f;
    }

    rec.iorIncident = &iorA;
    // Until a shape says where the path goes beyond the surface.
    rec.iorFar = ctx.innerIor;
    rec.materialContext = &ctx;
    BsdfMSA::Context& L = rec.layerContext;
    bool const skipped = rec.layer.skipped;
    auto& B = *static_cast<BsdfContext*>(substrateContextOf(ctx));

    switch (m_shape) {
    case Shape::coatedRandomWalk:
        ctx.hitFlags |= hitOpenedVolume;
        if (!front) {
            layerLobe.hit(L, ctx, *iorB, iorB, lane, false);
            if (skipped)
                coat::matchSkipped(L, *iorB, false);
            subsurfaceLobe.onHit(B, ctx, L.iorValues, iorB, lane, true);
        } else {
            layerLobe.hit(L, ctx, iorA, &iorA, lane, false);
            if (skipped)
                coat::matchSkipped(L, iorA, true);
            subsurfaceLobe.onHit(B, ctx, L.iorValues, nullptr, lane, true);
            rec.iorFar = B.iorFar;
        }
        return true;
    case Shape::coatedDiffuse:
        layerLobe.hit(L, ctx, iorA, &iorA, lane, false);
        if (skipped)
            coat::matchSkipped(L, iorA, true);
        orenNayarLobe.onHit(B, ctx, L.iorValues, iorB, lane, true);
        return true;
    case Shape::coatedMicrofacet:
        if (!m_substrateTransmits) {
            layerLobe.hit(L, ctx, iorA, &iorA, lane, false);
            if (skipped)
                coat::matchSkipped(L, iorA, true);
            substrateLobe.onHit(B, ctx, L.iorValues, iorB, lane, true);
        } else if (!front) {
            // A complex material that behaves as a dielectric, seen from
            // inside.
            layerLobe.hit(L, ctx, L.iorValues, iorB, lane, false);
            if (skipped)
                coat::matchSkipped(L, *iorB, false);
            substrateLobe.onHit(B, ctx, iorA, &L.iorValues, lane, true);
        } else {
            layerLobe.hit(L, ctx, iorA, nullptr, lane, false);
            if (skipped)
                coat::matchSkipped(L, iorA, false);
            substrateLobe.onHit(B, ctx, L.iorValues, nullptr, lane, true);
        }
        break;
    case Shape::sheet: {
        auto& back = reinterpret_cast<BsdfMSA::Context&>(B);
        if (!front) {
            layerLobe.hit(L, ctx, *iorB, iorB, lane, false);
            if (skipped)
                coat::matchSkipped(L, *iorB, false);
            substrateLobe.hit(back, ctx, iorA, iorB, lane, true);
        } else {
            layerLobe.hit(L, ctx, iorA, &iorA, lane, false);
            if (skipped)
                coat::matchSkipped(L, iorA, false);
            substrateLobe.hit(back, ctx, iorA, &iorA, lane, true);
            back.filmIorAtHit = L.filmIorAtHit;
        }
        break;
    }
    case Shape::failed:
    case Shape::single: break;
    }

    // Where the path goes beyond the surface: nowhere through an opaque
    // substrate, else through the interface met last.
    if (!m_substrateTransmits)
        rec.iorFar = &iorA;
    else
        rec.iorFar = front ? reinterpret_cast<BsdfMSA::Context&>(B).iorFar : L.iorFar;
    return true;
}

// The clear coats' first part of a hit: whether the coat's surface is there,
// and the record's head.
MaterialStd::LayeredRecord& MaterialStd::startClearCoatHit(MaterialContext& ctx, RandomManager& rng,
                                                           SpecF const& iorA) const
{
    LayeredRecord& rec = layeredOf(ctx);
    float const s =
        m_surfaceOpacityConnected ? evaluateFloat01(ctx.evalContext, surfaceOpacityInput) : surfaceOpacity;
    rec.layer.surfaceOpacity = s;
    rec.layer.skipped = s < 1.f ? s <= rng.uniformDouble() : false;
    rec.iorIncident = &iorA;
    rec.materialContext = &ctx;
    return rec;
}

// The general coated hit for the plain coat: an opaque base, so the coat is
// met from outside. The medium's part of the record is left alone: without
// a medium the plain coat's impact, evaluation and sampling never read it.
bool MaterialStd::hitPlainCoat(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& iorA,
                               SpecF const* iorB, unsigned lane, bool lightPath) const
{
    if (!(ctx.hitFlags & hitBaseMade) && !Material::onHit(ctx, rng, wo, ng, iorA, iorB, lane, lightPath))
        return false;
    ctx.hitFlags |= hitNoInnerIor;
    LayeredRecord& rec = startClearCoatHit(ctx, rng, iorA);
    rec.iorFar = ctx.innerIor;
    BsdfMSA::Context& L = rec.layerContext;
    impl::hitSurface(layerLobe, L, ctx, iorA, &iorA, lane);
    if (rec.layer.skipped)
        coat::matchSkipped(L, iorA, true);
    oren_nayar::hit(orenNayarLobe, *static_cast<BsdfOrenNayar::Context*>(substrateContextOf(ctx)), ctx);
    return true;
}

// The general coated hit for the clear coat over the random walk. The walk
// lets light through, so the coat is met from either side: from outside as
// the walk's entry, from inside as its exit. Without a medium nothing of
// the walk's coat reads the medium's part of the record, which is left
// alone, nor the coat's anisotropy or thickness.
bool MaterialStd::hitWalkCoat(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& iorA,
                              SpecF const* iorB, unsigned lane, bool lightPath) const
{
    if (!(ctx.hitFlags & hitBaseMade) && !Material::onHit(ctx, rng, wo, ng, iorA, iorB, lane, lightPath))
        return false;
    bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;
    LayeredRecord& rec = startClearCoatHit(ctx, rng, iorA);
    BsdfMSA::Context& L = rec.layerContext;
    // The walk's own hit marks the volume it opens.
    auto& B = *static_cast<BsdfContext*>(substrateContextOf(ctx));
    if (!front) {
        rec.iorFar = ctx.innerIor;
        impl::hitSurface(layerLobe, L, ctx, *iorB, iorB, lane);
        if (rec.layer.skipped)
            coat::matchSkipped(L, *iorB, false);
        subsurfaceLobe.onHit(B, ctx, L.iorValues, iorB, lane, true);
        return true;
    }
    impl::hitSurface(layerLobe, L, ctx, iorA, &iorA, lane);
    if (rec.layer.skipped)
        coat::matchSkipped(L, iorA, true);
    subsurfaceLobe.onHit(B, ctx, L.iorValues, nullptr, lane, true);
    rec.iorFar = B.iorFar;
    return true;
}

} // namespace tq::quelt
