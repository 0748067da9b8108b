// The Lambert and shadow materials: cosine-weighted sampling in the shading
// frame, the constant diffuse response, and the reflectance of the hit at the
// path's wavelengths kept in the context. The single-precision pieces live in
// material_lambert_plain.h, where the path tracer's short route shares them.

#include "engine/materials/material_lambert.h"
#include "engine/materials/material_lambert_plain.h"

#include "engine/base/material_evaluation.h"
#include "engine/sampling/random_manager.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <typeinfo>
#include <utility>

namespace tq::quelt {

namespace {

// The single-precision 1e-6, also where it is compared in double precision.
constexpr double epsilonD = double(1e-6f);

} // namespace

MaterialLambert::MaterialLambert(quelt_sdk::Node node_) : Material(std::move(node_))
{
    readsCompensationTables = false;
    (void)initialize(Rgb{0.f, 0.f, 0.f});
}

SpecF& MaterialLambert::reflectanceOf(MaterialContext& ctx) noexcept
{
    return diffuse::reflectanceOf(ctx);
}

SpecF const& MaterialLambert::reflectanceOf(MaterialContext const& ctx) noexcept
{
    return diffuse::reflectanceOf(ctx);
}

bool MaterialLambert::initialize(Rgb fallback)
{
    reflectanceInput = !node.isNull() && node.hasInput(String("reflectance"), quelt_sdk::AttrType::Null)
                           ? node.findInput(String("reflectance"))
                           : quelt_sdk::Input();
    reflectanceConnected = !reflectanceInput.isNull() && reflectanceInput.connected();
    color = fallback;
    // initializeCommon limits the node's priority; a node-less material
    // keeps 0.
    initializeCommon(node);
    lowestSmoothness = 0.f;
    highestSmoothness = 0.f;
    sides = sideReflects;
    lobeCount = 1;
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(SpecF));
    return true;
}

void MaterialLambert::onPrepare()
{
    reflectanceConnected = !reflectanceInput.isNull() && reflectanceInput.connected();
    if (!reflectanceInput.isNull() && !reflectanceConnected) {
        math::Rgbad const c = reflectanceInput.asRgba(false, nullptr);
        color = Rgb{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    }
    // The reflectance, the opacity and the normal map are all it could
    // evaluate at a hit.
    bool const evaluates = reflectanceConnected || (!opacityInput.isNull() && opacityInput.connected()) ||
                           (!normalInput.isNull() && normalInput.connected());
    hitNeeds = evaluates ? std::uint8_t(needsHitContext) : std::uint8_t(0);
    // The short route computes what this class's own operations do; a class
    // built on it may replace them, so only this exact class takes it.
    route = !evaluates && typeid(*this) == typeid(MaterialLambert) ? MaterialRoute::plainLambert
                                                                   : MaterialRoute::general;
    flags |= prepared;
}

bool MaterialLambert::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
                            SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    if (!Material::onHit(ctx, rng, wo, ng, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    Rgb const rgb = reflectanceConnected ? evaluateRgb(ctx.evalContext, reflectanceInput) : color;
    diffuse::spreadReflectance(reflectanceOf(ctx), rgb, ctx.spectral);
    return true;
}

bool MaterialLambert::onAlbedo(SpecF& albedo, MaterialContext const& ctx) const
{
    albedo = reflectanceOf(ctx);
    return true;
}

void MaterialLambert::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    diffuse::sampleCosine(sample, rng.uniformFloat2(), reflectanceOf(ctx), ctx);
}

void MaterialLambert::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    diffuse::evaluateCosine(evaluate, sides, ctx, wi, ng, reflectanceOf(ctx));
}

bool MaterialLambert::Sample(MaterialSampleBPT& sample, double3 const& woLocal, SpecF const& reflectance, double2 u)
{
    double const cosine = std::sqrt(1.0 - u.x);
    if (!(cosine >= epsilonD))
        return false;
    double const phi = twoPi * u.y;
    double const sine = std::sqrt(u.x);
    sample.wi = double3{std::sin(phi) * sine, std::cos(phi) * sine, cosine};
    sample.pdf = cosine * invPi;
    sample.pdfReverse = woLocal.z * invPi;
    sample.weight = reflectance;
    sample.weightReverse = reflectance;
    sample.crossedIor = nullptr;
    sample.smoothness = 0.f;
    sample.wavelengthIndex = 0xff;
    sample.reserved = 0;
    return true;
}

void MaterialLambert::onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    if (samples.frontOnly && ctx.woLocal.z < cosineEpsilon)
        return;
    if (samples.count >= 1)
        return;
    MaterialSampleBPT& s = samples.samples[samples.count];
    if (!Sample(s, widen(ctx.woLocal), reflectanceOf(ctx), samples.random))
        return;
    s.context = &ctx;
    ++samples.count;
}

void MaterialLambert::onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                                 MaterialContext const& ctx) const
{
    double const c = ctx.woLocal.z;
    if (evaluate.frontOnly ? !(c >= epsilonD) : !(std::fabs(c) >= epsilonD))
        return;
    double3 local{};
    if (!transformWoToLocalForEvaluate(local, wi, ng, ctx))
        return;
    if (!(local.z >= epsilonD))
        return;
    double const pdf = local.z * invPi;
    double const pdfReverse = c * invPi;
    if (!(pdf >= epsilonD) || !(pdfReverse >= epsilonD))
        return;
    MaterialContributionBPT* out = evaluate.append();
    if (out == nullptr)
        return;
    SpecF const& reflectance = reflectanceOf(ctx);
    out->pdf = pdf;
    out->pdfReverse = pdfReverse;
    out->value = reflectance;
    out->valueReverse = reflectance;
    out->context = &ctx;
    out->smoothness = 0.f;
}

MaterialShadow::MaterialShadow() : Material(quelt_sdk::Node())
{
    readsCompensationTables = false;
    priority = -1000000;
    opacity = 0.f;
    flags |= hasTransparency;
    uvIndex = 0;
    sides = sideReflects;
    // The shadow catcher keeps nothing of its own behind the header.
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext));
}

void MaterialShadow::onPrepare()
{
    // Node-less: nothing to evaluate at a hit.
    hitNeeds = 0;
    flags |= prepared;
}

void MaterialShadow::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    diffuse::sampleCosine(sample, rng.uniformFloat2(), specFilled(1.f), ctx);
}

void MaterialShadow::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    diffuse::evaluateCosine(evaluate, sides, ctx, wi, ng, specFilled(1.f));
}

// The Atlas integrator neither scatters on nor evaluates the shadow material.
void MaterialShadow::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void MaterialShadow::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

} // namespace tq::quelt
