// The Lambert and shadow materials: cosine-weighted sampling in the shading
// frame, the constant diffuse response, and the reflectance of the hit at the
// path's wavelengths kept in the context.

#include "engine/materials/material_lambert.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/simd4.h"
#include "engine/sampling/random_manager.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace tq::quelt {

namespace {

// The single-precision 1e-6, also where it is compared in double precision.
constexpr double epsilonD = double(1e-6f);
constexpr float smallestNormal = std::numeric_limits<float>::min();

float sqrtOr0(float x) noexcept
{
    return x >= smallestNormal ? std::sqrt(x) : 0.f;
}

// A cosine-weighted direction for (u, v) in single precision: pdf 0 when it
// would lie within 1e-6 of the plane.
void sampleCosine(MaterialSample& sample, float2 uv, SpecF const& weight, MaterialContext const& ctx)
{
    float const cosine = sqrtOr0(1.f - uv.x);
    if (cosine < cosineEpsilon) {
        sample.pdf = 0.f;
        return;
    }
    float const phi = twoPiF * uv.y;
    float const sine = sqrtOr0(uv.x);
    sample.wi = float3{std::sin(phi) * sine, std::cos(phi) * sine, cosine};
    sample.pdf = cosine * invPiF;
    sample.weight = weight;
    sample.crossedIor = nullptr;
    sample.smoothness = 0.f;
    sample.wavelengthIndex = 0xff;
    sample.context = &ctx;
}

// The diffuse response to wi (world) seen through the context's frame, in
// single precision; nothing when the side or the density rules it out.
void evaluateCosine(MaterialEvaluate& records, Material const& material, MaterialContext const& ctx, float3 wi,
                    float3 ng, SpecF const& value)
{
    if (std::fabs(ctx.woLocal.z) < cosineEpsilon)
        return;
    float3 const l{dot(ctx.frame.tangent, wi), dot(ctx.frame.bitangent, wi), dot(ctx.frame.normal, wi)};
    float const len2 = dot(l, l);
    if (!(len2 >= smallestNormal))
        return;
    float r = 1.f / std::sqrt(len2);
    r = r * (1.5f - 0.5f * len2 * r * r);
    float const z = l.z * r;
    if (z >= cosineEpsilon) {
        if ((material.sides & sideReflects) == 0)
            return;
    } else {
        // Below the plane (a transmitting material could take it) or within
        // 1e-6 of it: a diffuse reflection has nothing there.
        return;
    }
    if (dot(ng, wi) * z < 0.f)
        return;
    float const pdf = z * invPiF;
    if (pdf < pdfEpsilon)
        return;
    MaterialContribution* c = records.append();
    if (c == nullptr)
        return;
    c->pdf = pdf;
    c->value = value;
    c->context = &ctx;
    c->smoothness = 0.f;
}

} // namespace

MaterialLambert::MaterialLambert(quelt_sdk::Node node_) : Material(std::move(node_))
{
    readsCompensationTables = false;
    (void)initialize(Rgb{0.f, 0.f, 0.f});
}

SpecF& MaterialLambert::reflectanceOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<SpecF*>(reinterpret_cast<std::byte*>(&ctx) + sizeof(MaterialContext));
}

SpecF const& MaterialLambert::reflectanceOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<SpecF const*>(reinterpret_cast<std::byte const*>(&ctx) + sizeof(MaterialContext));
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
    flags |= prepared;
}

bool MaterialLambert::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
                            SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    if (!Material::onHit(ctx, rng, wo, ng, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    Rgb const rgb = reflectanceConnected ? evaluateRgb(ctx.evalContext, reflectanceInput) : color;
    SpecF& out = reflectanceOf(ctx);
    VectorizedData const* spectral = ctx.spectral;
    if (spectral == nullptr) {
        out = specFilled(0.f);
        return true;
    }
    simd::spreadRgb8(out.v, rgb.r, rgb.g, rgb.b, spectral->reflectanceRed, spectral->reflectanceGreen,
                     spectral->reflectanceBlue, 1.f);
    return true;
}

bool MaterialLambert::onAlbedo(SpecF& albedo, MaterialContext const& ctx) const
{
    albedo = reflectanceOf(ctx);
    return true;
}

void MaterialLambert::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    sampleCosine(sample, rng.uniformFloat2(), reflectanceOf(ctx), ctx);
}

void MaterialLambert::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    evaluateCosine(evaluate, *this, ctx, wi, ng, reflectanceOf(ctx));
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
    sampleCosine(sample, rng.uniformFloat2(), specFilled(1.f), ctx);
}

void MaterialShadow::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    evaluateCosine(evaluate, *this, ctx, wi, ng, specFilled(1.f));
}

// The Atlas integrator neither scatters on nor evaluates the shadow material.
void MaterialShadow::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void MaterialShadow::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

} // namespace tq::quelt
