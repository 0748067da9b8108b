// The layered material's hit: whether the coat's surface is there at this
// point, the coat medium's coefficients at the path's eight wavelengths, the
// lobe contexts with the right indices on each side; then the denoiser
// albedo and the dispatch of sampling and evaluation by variant.

#include "engine/materials/material_layer.h"

#include "engine/base/material_evaluation.h"
#include "engine/materials/material_math.h"
#include "engine/materials/material_std_ops.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

using coat::isConnected;

namespace {

// At or below this largest roughness a substrate shows its surroundings,
// not a colour, to the denoiser.
constexpr float smoothAlbedoRoughness = 0.005f;
// The single-precision 1e-6, also where it is compared in double precision.
constexpr double epsilonD = double(cosineEpsilon);

} // namespace

// Prepares the hit in an order later steps rely on: the base hit, the coat's presence, the
// medium's coefficients, the two lobe contexts, and last the indices the path continues with. An
// uncoated material hands everything to the substrate. False is returned when initialisation or
// the base hit failed.
bool MaterialLayer::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& iorIncident,
                          SpecF const* iorFar, unsigned lane, bool lightPath) const
{
    if (initFailed)
        return false;
    if (!hasLayer())
        return substrateMaterial.onHit(ctx, rng, wo, ng, iorIncident, iorFar, lane, lightPath);
    if (!Material::onHit(ctx, rng, wo, ng, iorIncident, iorFar, lane, lightPath))
        return false;
    EvaluateContext* const eval = ctx.evalContext;
    VectorizedData const& vd = *ctx.spectral;
    Context& rec = layeredOf(ctx);
    Context::Medium& medium = rec.medium;

    bool const hasBtdf = m_substrateTransmits;
    // Light cannot reach the far side of an opaque substrate: the coat is
    // always met from outside.
    if (!hasBtdf)
        ctx.hitFlags |= hitNoInnerIor;
    // Read after the flag is set above, so an opaque substrate counts as hit from the front
    // whatever side the path came from.
    bool const front = (ctx.hitFlags & hitNoInnerIor) != 0;

    // Where the coat's surface is only partly there, it is there or not,
    // once per hit.
    float const o = isConnected(surfaceOpacityInput) ? evaluateFloat01(eval, surfaceOpacityInput) : surfaceOpacity;
    rec.layer.surfaceOpacity = o;
    // With opacity 0.25 a draw of 0.25 or more skips the coat, about three hits in four. Full
    // opacity takes no number from the generator. The choice is stored, so each evaluation of this
    // hit sees the same coat.
    rec.layer.skipped = o >= 1.f ? false : rng.uniformDouble() >= double(o);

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
    medium.maxDistance = static_cast<float>(double(thickness) * coat::longestPathFactor);

    if (hasMedium) {
        // A constant transmittance uses the spectrum held by the material and just picks out the
        // path's wavelengths; a connected one is converted from RGB at each hit.
        if (!isConnected(transmittanceInput)) {
            laneValues(medium.absorption, absorption, vd);
            medium.meanAbsorption = meanAbsorption;
        } else {
            // Light crosses the coat twice over a substrate it cannot enter.
            Rgb const c = evaluateRgb(eval, transmittanceInput);
            medium.meanAbsorption = laneAbsorption(medium.absorption, c.r, c.g, c.b, vd, hasBtdf ? 1.f : 0.5f);
        }
        if (hasScattering) {
            medium.albedo = isConnected(albedoInput) ? evaluateFloat01(eval, albedoInput) : albedo;
            if (isConnected(scatteringColorInput)) {
                Rgb const c = evaluateRgb(eval, scatteringColorInput);
                laneReflectance(medium.scatteringColor, c.r, c.g, c.b, vd);
            } else {
                laneValues(medium.scatteringColor, scatteringColor, vd);
            }
        } else {
            medium.albedo = 0.f;
        }
    }

    // In the branches below the coat's hit comes first, because the substrate's hit takes the
    // index from LC.iorValues where light arrives through the coat. coat::matchSkipped sits
    // between the two, so whatever it changes in LC is in place before the substrate reads it.
    BsdfMSA::Context& LC = layerContextOf(ctx);
    void* const sc = substrateContextOf(ctx);
    bool const skipped = rec.layer.skipped;

    // This case and Oren-Nayar return before the shared end of the function, so outerIor and
    // scattering keep what the earlier steps left in ctx.
    if (isSubsurface) {
        auto& SC = *static_cast<BsdfContext*>(sc);
        if (!front) {
            layerLobe.hit(LC, ctx, *iorFar, iorFar, lane, true);
            if (skipped)
                coat::matchSkipped(LC, *iorFar, false);
            subsurfaceLobe.onHit(SC, ctx, LC.iorValues, iorFar, lane, true);
        } else {
            layerLobe.hit(LC, ctx, iorIncident, &iorIncident, lane, false);
            if (skipped)
                coat::matchSkipped(LC, iorIncident, true);
            subsurfaceLobe.onHit(SC, ctx, LC.iorValues, nullptr, lane, true);
            ctx.innerIor = SC.iorFar;
        }
        return true;
    }
    if (substrate == &orenNayarLobe) {
        layerLobe.hit(LC, ctx, iorIncident, &iorIncident, lane, false);
        if (skipped)
            coat::matchSkipped(LC, iorIncident, true);
        orenNayarLobe.onHit(*static_cast<BsdfContext*>(sc), ctx, LC.iorValues, iorFar, lane, true);
        return true;
    }

    auto& SC = *static_cast<BsdfMSA::Context*>(sc);
    if (!hasBtdf) {
        if (isDielectric) {
            layerLobe.hit(LC, ctx, iorIncident, nullptr, lane, false);
            if (skipped)
                coat::matchSkipped(LC, iorIncident, false);
            substrateLobe.hit(SC, ctx, LC.iorValues, nullptr, lane, false);
        } else {
            layerLobe.hit(LC, ctx, iorIncident, &iorIncident, lane, false);
            if (skipped)
                coat::matchSkipped(LC, iorIncident, true);
            substrateLobe.hit(SC, ctx, LC.iorValues, iorFar, lane, true);
        }
    } else if (!front) {
        if (hasSubstrate) {
            // A dielectric seen from inside: its surface first, then the coat.
            layerLobe.hit(LC, ctx, LC.iorValues, iorFar, lane, false);
            if (skipped)
                coat::matchSkipped(LC, *iorFar, false);
            substrateLobe.hit(SC, ctx, iorIncident, &LC.iorValues, lane, false);
        } else {
            layerLobe.hit(LC, ctx, *iorFar, iorFar, lane, false);
            if (skipped)
                coat::matchSkipped(LC, *iorFar, false);
            substrateLobe.hit(SC, ctx, iorIncident, iorFar, lane, false);
        }
    } else if (hasSubstrate) {
        layerLobe.hit(LC, ctx, iorIncident, nullptr, lane, false);
        if (skipped)
            coat::matchSkipped(LC, iorIncident, false);
        substrateLobe.hit(SC, ctx, LC.iorValues, nullptr, lane, true);
    } else {
        layerLobe.hit(LC, ctx, iorIncident, &iorIncident, lane, false);
        if (skipped)
            coat::matchSkipped(LC, iorIncident, false);
        // The second face gets iorIncident on both sides rather than the coat's index; equal
        // indices are what let light leave a sheet in the direction it came.
        substrateLobe.hit(SC, ctx, iorIncident, &iorIncident, lane, true);
        // Set after both hits, so the second face ends with the same film index as the first.
        SC.filmIorAtHit = LC.filmIorAtHit;
    }

    // Where the path goes beyond the surface: through the interface met
    // last, or nowhere through an opaque substrate. The layered path carries
    // no interior scattering medium.
    ctx.outerIor = &iorIncident;
    // ctx keeps pointers, not copies: iorIncident must outlive the use of this hit, and SC.iorFar
    // and LC.iorFar have to be set by the hits above. A path arriving at the front leaves through
    // the substrate, one from behind through the coat.
    if (hasBtdf) {
        ctx.innerIor = front ? SC.iorFar : LC.iorFar;
        ctx.scattering = nullptr;
    } else {
        // The same index on both sides, with attenuation cleared, means a path cannot pick up an
        // interior medium here.
        ctx.innerIor = &iorIncident;
        ctx.attenuation = nullptr;
        ctx.scattering = nullptr;
    }
    return true;
}

// A coated material offers no sample through this interface: density 0 marks it empty, and coated
// paths go through the MaterialSamplesBPT overload.
void MaterialLayer::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    if (!hasLayer()) {
        substrateMaterial.onSample(sample, rng, ctx);
        return;
    }
    sample.pdf = 0.f;
}

// With a coat nothing is written, so evaluate keeps the values the caller gave it.
void MaterialLayer::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    if (!hasLayer())
        substrateMaterial.onEvaluate(evaluate, ctx, wi, ng);
}

void MaterialLayer::onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    switch (variant()) {
    case Variant::uncoated: substrateMaterial.onSample(samples, ctx); break;
    case Variant::rw: sampleRW(samples, ctx); break;
    case Variant::r: sampleR(samples, ctx); break;
    case Variant::nr: sampleNR(samples, ctx); break;
    case Variant::sheet: sampleSheet(samples, ctx); break;
    }
}

// Brings w into the local frame and forwards it to evaluate. The threshold on wo.z also protects
// evaluateBrdfNR, which divides by that cosine without testing it.
void MaterialLayer::onEvaluate(MaterialEvaluateBPT& eval, double3 const& w, double3 const& ng,
                               MaterialContext const& ctx) const
{
    if (!hasLayer()) {
        substrateMaterial.onEvaluate(eval, w, ng, ctx);
        return;
    }
    double const z = ctx.woLocal.z;
    // A record that keeps to the front side needs wo above the surface.
    if (eval.frontOnly ? !(z >= epsilonD) : !(std::fabs(z) >= epsilonD))
        return;
    double3 local{};
    if (transformWoToLocalForEvaluate(local, w, ng, ctx))
        evaluate(eval, local, ctx);
}

void MaterialLayer::evaluate(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const
{
    if (initFailed)
        return;
    // A wi within epsilonD of the horizon is neither above nor below and gets no contribution,
    // which keeps the divisions by wi.z in the evaluators finite. A NaN also fails both tests.
    bool const above = wi.z >= epsilonD;
    bool const below = wi.z <= -epsilonD;
    switch (variant()) {
    case Variant::rw:
        if (above)
            evaluateBrdfRW(eval, wi, ctx);
        else if (below)
            evaluateBtdfRW(eval, wi, ctx);
        break;
    case Variant::r:
        if (above)
            evaluateBrdf(eval, wi, ctx);
        else if (below)
            evaluateBtdf(eval, wi, ctx);
        break;
    case Variant::nr:
        // The substrate does not transmit.
        if (above)
            evaluateBrdfNR(eval, wi, ctx);
        break;
    case Variant::sheet:
        if (above)
            evaluateSheetBrdf(eval, wi, ctx);
        else if (below)
            evaluateSheetBtdf(eval, wi, ctx);
        break;
    case Variant::uncoated: break;
    }
}

// Fills out with a colour for the denoiser, or returns false when the variant has none to offer,
// leaving out as it was in the cases decided here.
bool MaterialLayer::onAlbedo(SpecF& out, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr)
        return false;
    switch (variant()) {
    case Variant::uncoated: return substrateMaterial.onAlbedo(out, ctx);
    case Variant::rw: return false;
    case Variant::r: out = specFilled(1.f); return true;
    case Variant::nr: {
        if (substrate == &orenNayarLobe)
            return false;
        auto const& SC = *static_cast<BsdfMSA::Context const*>(substrateContextOf(ctx));
        // A rougher substrate reports its Fresnel reflectance at normal incidence, cosine 1, so
        // the value does not depend on the view direction: a roughness of 0.01 is treated this
        // way, one of 0.005 gives white.
        if (std_ops::largestRoughness(SC) > smoothAlbedoRoughness) {
            Reflectance::ComputeFresnel(out, 1.f, *SC.iorIncident, *SC.iorFar, nullptr, nullptr,
                                        std_ops::wavelengthArray(*ctx.spectral), SC.filmThicknessAtHit,
                                        SC.filmIorAtHit, substrateLobe.microfacet.conductorFromVacuum);
        } else {
            // A mirror-like substrate shows its surroundings.
            out = specFilled(1.f);
        }
        return true;
    }
    case Variant::sheet:
        if (!hasScattering)
            return false;
        // An inherited opacity makes the medium vanish together with the skipped surface, so no
        // scattering colour applies. With any other setting the medium stays, even though the
        // surface is missing.
        if (layeredOf(ctx).layer.skipped && mediumOpacity == mediumInherit)
            return false;
        out = layeredOf(ctx).medium.scatteringColor;
        return true;
    }
    return false;
}

} // namespace tq::quelt
