// The substrate material: one lobe chosen by the node's type, driven in both
// precisions. The lobe's per-hit context follows the material context's
// header; the calls into the lobes are direct, by family, so the per-hit
// path makes no virtual call beyond the material's own.

#include "engine/materials/material_substrate.h"
#include "engine/materials/material_samples.h"

#include "engine/bsdf/reflectance.h"
#include "engine/sampling/random_manager.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace tq::quelt {

namespace {

// The single-precision 1e-6, also where it is compared in double precision.
constexpr double epsilonD = double(1e-6f);
// At or below this largest roughness a microfacet surface counts as smooth
// for the albedo pass.
constexpr float smoothAlbedoRoughness = 0.005f;
// The double-precision smoothness of a microfacet event keeps 1 % of
// roughness even at the mirror, as the layered material's events do.
constexpr float bptSmoothnessScale = 0.99f;

// The rougher of the two tangent axes speaks for the whole lobe: roughness (0.1, 0.4) gives 0.4,
// so a surface smooth along one axis alone does not count as smooth.
float largestRoughness(BsdfMSA::Context const& ctx) noexcept
{
    return std::max(ctx.hitRoughness.x, ctx.hitRoughness.y);
}

// The cast is unchecked. It holds only when family is microfacet and onHit has filled the lobe's
// part of the context, so callers choose the accessor inside a switch on family. The two accessors
// below carry the same precondition.
BsdfMSA::Context const& microfacetOf(MaterialContext const& ctx) noexcept
{
    return *static_cast<BsdfMSA::Context const*>(MaterialSubstrate::lobeContextOf(ctx));
}

BssdfRW::Context const& subsurfaceOf(MaterialContext const& ctx) noexcept
{
    return *static_cast<BssdfRW::Context const*>(MaterialSubstrate::lobeContextOf(ctx));
}

BsdfOrenNayar::Context const& diffuseOf(MaterialContext const& ctx) noexcept
{
    return *static_cast<BsdfOrenNayar::Context const*>(MaterialSubstrate::lobeContextOf(ctx));
}

} // namespace

MaterialSubstrate::MaterialSubstrate(quelt_sdk::Node node_) : Material(std::move(node_))
{
    (void)initialize();
}

// The lobe's context starts at the first byte after the MaterialContext header, in the same block.
// That block must therefore hold at least contextSize bytes, which onPrepare computes as header
// plus lobe. Putting anything between the two parts would require changing both overloads and that
// sum together.
void* MaterialSubstrate::lobeContextOf(MaterialContext& ctx) noexcept
{
    return reinterpret_cast<std::byte*>(&ctx) + sizeof(MaterialContext);
}

void const* MaterialSubstrate::lobeContextOf(MaterialContext const& ctx) noexcept
{
    return reinterpret_cast<std::byte const*>(&ctx) + sizeof(MaterialContext);
}

MaterialSubstrate::Family MaterialSubstrate::familyOfNode() const
{
    if (node.isNull())
        return Family::none;
    if (node.isTypeOf(String("subsurface")))
        return Family::subsurface;
    if (node.isTypeOf(String("orenNayar")))
        return Family::diffuse;
    // Built once, on the first call that gets this far, and shared by all instances afterwards.
    static StringVector const microfacetTypes{String("conductor"), String("dielectric"), String("complexMaterial")};
    return node.isTypeOf(microfacetTypes) ? Family::microfacet : Family::none;
}

// Returns false before touching any lobe when the node is null or of an unknown type. The
// constructor discards that result, so construction succeeds either way.
bool MaterialSubstrate::initialize()
{
    Family const kind = familyOfNode();
    if (kind == Family::none)
        return false;
    initializeCommon(node);
    switch (kind) {
    case Family::subsurface:
        subsurfaceLobe.create(node);
        lowestSmoothness = highestSmoothness = 0.f;
        // The single-precision onEvaluate tests these bits before it calls a lobe. With
        // transmission alone, a direction with local z of 0.5 is dropped and one with -0.5 goes on
        // to the subsurface lobe.
        sides = sideTransmits;
        break;
    case Family::diffuse:
        (void)diffuseLobe.initialize(node);
        lowestSmoothness = highestSmoothness = 0.f;
        sides = sideReflects;
        break;
    default:
        microfacetLobe.create(node, Bsdf::Substrate);
        lowestSmoothness = microfacetLobe.lowestSmoothness;
        highestSmoothness = microfacetLobe.highestSmoothness;
        // A conductor only reflects; the other two microfacet types are open on both sides and are
        // also marked as a dielectric substrate.
        sides = node.isTypeOf(String("conductor"))
                    ? std::uint8_t(sideReflects)
                    : std::uint8_t(sideReflects | sideTransmits | sideDielectricSubstrate);
        break;
    }
    lobeCount = 1;
    return true;
}

// Asks the node again instead of reading family, so the answer does not depend on onPrepare having
// run, nor on its fallback to microfacet for unknown types.
bool MaterialSubstrate::readsTangents() const
{
    return Material::readsTangents() ||
           (familyOfNode() == Family::microfacet && microfacetLobe.microfacet.stretchesAlongTangent());
}

Bsdf const* MaterialSubstrate::activeLobe() const noexcept
{
    switch (family) {
    case Family::microfacet: return &microfacetLobe;
    case Family::subsurface: return &subsurfaceLobe;
    case Family::diffuse: return &diffuseLobe;
    case Family::none: break;
    }
    return nullptr;
}

// Fixes the two values the per-hit methods rely on: family, which their switches follow, and
// contextSize. It has to run before the first hit.
void MaterialSubstrate::onPrepare()
{
    Family const kind = familyOfNode();
    // Every other type falls to the microfacet lobe, the type rule's last
    // branch; initialize built nothing for such a node, and the layered
    // material that embeds this one reports it.
    family = kind == Family::none ? Family::microfacet : kind;
    std::uint32_t lobeBytes = 0;
    switch (family) {
    case Family::subsurface: lobeBytes = subsurfaceLobe.onPrepare(); break;
    case Family::diffuse: lobeBytes = diffuseLobe.onPrepare(); break;
    default: lobeBytes = microfacetLobe.onPrepare(); break;
    }
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext)) + lobeBytes;
    flags |= prepared;
}

bool MaterialSubstrate::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
                              SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    // The base class goes first and may refuse the hit. In that case the lobe's context stays
    // unwritten and must not be read.
    if (!Material::onHit(ctx, rng, wo, ng, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    // The lobes are members of known type: these calls are direct. The last
    // argument lets the lobe open its interior when the ray enters.
    auto& lobe = *static_cast<BsdfContext*>(lobeContextOf(ctx));
    switch (family) {
    case Family::microfacet: microfacetLobe.onHit(lobe, ctx, outerIor, innerIor, wavelengthIndex, true); break;
    case Family::subsurface: subsurfaceLobe.onHit(lobe, ctx, outerIor, innerIor, wavelengthIndex, true); break;
    case Family::diffuse: diffuseLobe.onHit(lobe, ctx, outerIor, innerIor, wavelengthIndex, true); break;
    case Family::none: break;
    }
    return true;
}

bool MaterialSubstrate::onAlbedo(SpecF& albedo, MaterialContext const& ctx) const
{
    switch (family) {
    case Family::microfacet: {
        BsdfMSA::Context const& lobe = microfacetOf(ctx);
        // A largest roughness of exactly 0.005 still counts as smooth and yields white; 0.006 goes
        // on to the Fresnel colour. Written as a negation, the test also sends a NaN to white.
        if (!(largestRoughness(lobe) > smoothAlbedoRoughness)) {
            albedo = specFilled(1.f);
            return true;
        }
        // Without extinction spectra conductors too take the dielectric
        // formula: a colour for the albedo, not an exact reflectance.
        WavelengthArray wavelengths{};
        if (ctx.spectral != nullptr)
            std::memcpy(wavelengths.elems, ctx.spectral->wavelength, sizeof(wavelengths.elems));
        // The view direction is not consulted: a fixed 1 stands in for the angle, so the colour
        // stays the same as the camera moves. Film thickness and index come from the hit.
        Reflectance::ComputeFresnel(albedo, 1.f, *lobe.iorIncident, *lobe.iorFar, nullptr, nullptr, wavelengths,
                                    lobe.filmThicknessAtHit, lobe.filmIorAtHit,
                                    microfacetLobe.microfacet.conductorFromVacuum);
        return true;
    }
    case Family::subsurface: albedo = subsurfaceOf(ctx).albedo; return true;
    case Family::diffuse: albedo = diffuseOf(ctx).reflectance; return true;
    case Family::none: break;
    }
    return false;
}

// Directions are rejected by cheap geometric tests first, then the one lobe is evaluated, and a
// record is appended only for a usable density. A rejected direction thus takes no slot.
void MaterialSubstrate::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    if (std::fabs(ctx.woLocal.z) < cosineEpsilon)
        return;
    float3 local{};
    if (!toLocal(local, wi, ctx))
        return;
    if (local.z >= cosineEpsilon) {
        if ((sides & sideReflects) == 0)
            return;
    } else if (local.z < -cosineEpsilon) {
        if ((sides & sideTransmits) == 0)
            return;
    } else {
        // Reached by directions within cosineEpsilon of the surface plane, which belong to neither
        // side.
        return;
    }
    // The geometric normal and the shading frame must agree on the side of wi. With dot(ng, wi) =
    // 0.2 and local.z = -0.1 the product is -0.02 and the direction is dropped; otherwise a bent
    // shading normal could let light leak through the surface.
    if (dot(ng, wi) * local.z < 0.f)
        return;

    BsdfContribution c{};
    // Stays 0 for the diffuse and subsurface lobes; only the microfacet case overwrites it.
    float smoothness = 0.f;
    switch (family) {
    case Family::microfacet: {
        BsdfMSA::Context const& lobe = microfacetOf(ctx);
        microfacetLobe.evaluate(c, local, ctx.woLocal, lobe, -1.f);
        smoothness = 1.f - largestRoughness(lobe);
        break;
    }
    case Family::diffuse: diffuseLobe.evaluate(c, local, ctx.woLocal, diffuseOf(ctx)); break;
    // Receives neither wo nor the hit's context, so the view direction has no influence on this
    // result.
    case Family::subsurface: subsurfaceLobe.evaluate(c, local); break;
    case Family::none: return;
    }
    if (c.pdf < pdfEpsilon)
        return;
    MaterialContribution* out = evaluate.append();
    if (out == nullptr)
        return;
    out->pdf = c.pdf;
    out->value = c.value;
    // The record keeps a pointer, not a copy, so the context must outlive the evaluation's
    // records.
    out->context = &ctx;
    out->smoothness = smoothness;
}

void MaterialSubstrate::onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                                   MaterialContext const& ctx) const
{
    double const c = ctx.woLocal.z;
    // With frontOnly set, a view cosine of -0.3 is rejected; without it only the magnitude counts
    // and -0.3 passes. The negated comparisons reject a NaN as well.
    if (evaluate.frontOnly ? !(c >= epsilonD) : !(std::fabs(c) >= epsilonD))
        return;
    double3 const wo = widen(ctx.woLocal);
    double3 local{};
    if (!transformWoToLocalForEvaluate(local, wi, ng, ctx))
        return;

    BsdfContributionBPT r{};
    float smoothness = 0.f;
    switch (family) {
    case Family::subsurface:
        // This lobe reports failure through its return value, while the other two are judged by
        // their density.
        if (!subsurfaceLobe.evaluate(r, local, wo))
            return;
        break;
    case Family::microfacet: {
        BsdfMSA::Context const& lobe = microfacetOf(ctx);
        microfacetLobe.evaluateBPT(r, local, wo, lobe, evaluate.frontOnly, evaluate.cosineWeighted, -1.f);
        if (!(r.pdf >= epsilonD))
            return;
        // Roughness 0.4 gives 0.604 here against 0.6 in single precision. Both give 1 at roughness
        // 0, but at roughness 1 this stays at 0.01 instead of reaching 0.
        smoothness = 1.f - bptSmoothnessScale * largestRoughness(lobe);
        break;
    }
    case Family::diffuse:
        diffuseLobe.evaluate(r, local, wo, diffuseOf(ctx));
        if (!(r.pdf >= epsilonD))
            return;
        break;
    case Family::none: return;
    }
    MaterialContributionBPT* out = evaluate.append();
    if (out == nullptr)
        return;
    out->pdf = r.pdf;
    out->pdfReverse = r.pdfReverse;
    out->value = r.value;
    out->valueReverse = r.valueReverse;
    out->context = &ctx;
    out->smoothness = smoothness;
}

void MaterialSubstrate::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    BsdfSample s{};
    switch (family) {
    case Family::microfacet: {
        SpecF fresnel;
        // The microfacet lobe draws from the generator itself; the other two are handed one pair
        // of uniform numbers. Changing the number of draws shifts every later value taken from the
        // same generator.
        microfacetLobe.sample(s, fresnel, rng, microfacetOf(ctx), ctx.woLocal);
        break;
    }
    case Family::subsurface: subsurfaceLobe.sample(s, subsurfaceOf(ctx), rng.uniformFloat2()); break;
    case Family::diffuse:
        if (!diffuseLobe.sample(s, diffuseOf(ctx), ctx.woLocal, rng.uniformFloat2())) {
            // A density of 0 marks the sample as failed, since this method has no return value.
            sample.pdf = 0.f;
            sample.context = &ctx;
            return;
        }
        break;
    case Family::none: sample.pdf = 0.f; return;
    }
    copySample(sample, s, ctx);
}

void MaterialSubstrate::onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    if (samples.frontOnly && ctx.woLocal.z < cosineEpsilon)
        return;
    // The caller wants no sample of this material.
    if (samples.restricted || family == Family::none)
        return;
    // The slot is taken before sampling, so every failure from here on has to give it back.
    MaterialSampleBPT* record = samples.append();
    if (record == nullptr)
        return;
    BsdfSampleBPT s{};
    double3 const wo = widen(ctx.woLocal);
    bool sampled = false;
    switch (family) {
    case Family::microfacet:
        // Without a generator the microfacet lobe cannot be sampled, as it needs one besides
        // samples.random. sampled then stays false and the slot is returned below.
        if (samples.randomManager != nullptr) {
            SpecF fresnel;
            sampled = microfacetLobe.sample(s, fresnel, *samples.randomManager, microfacetOf(ctx), wo, samples.random,
                                            samples.frontOnly, samples.cosineWeighted);
        }
        break;
    case Family::subsurface: sampled = subsurfaceLobe.sample(s, subsurfaceOf(ctx), samples.random, samples.frontOnly); break;
    case Family::diffuse: sampled = diffuseLobe.sample(s, diffuseOf(ctx), wo, samples.random); break;
    case Family::none: break;
    }
    if (!sampled) {
        // Undoes the append: with two records present, append makes three and a failed draw brings
        // the count back to two, so no empty record reaches the caller.
        --samples.count;
        return;
    }
    copySample(*record, s);
    // Set here because this copySample overload is not given the context.
    record->context = &ctx;
}

} // namespace tq::quelt
