// The base behaviours of the material interface: what a material does in the
// operations it does not replace.

#include "engine/base/material.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/reflectance.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tq::quelt {

namespace {

// Only a "material" node carries the id colour; the alpha stays as given.
float4 readIdColor(quelt_sdk::Node const& node)
{
    float4 id{0.f, 0.f, 0.f, 1.f};
    if (node.isNull() || !node.isTypeOf(String("material")) || !node.hasInput(String("id"), quelt_sdk::AttrType::Null))
        return id;
    math::Rgbad const c = node.findInput(String("id")).asRgba(true, nullptr);
    id.x = c[0] < 1.0 ? static_cast<float>(c[0]) : 1.f;
    id.y = c[1] < 1.0 ? static_cast<float>(c[1]) : 1.f;
    id.z = c[2] < 1.0 ? static_cast<float>(c[2]) : 1.f;
    id.w = static_cast<float>(c[3]);
    return id;
}

constexpr float smallestNormal = std::numeric_limits<float>::min();
// The bevel radius in scene units, at most: far past any edge worth
// rounding, yet a probe, which starts up to a radius from the hit point and
// runs up to three radii, stays inside the reach a ray may have (some 1.8e18
// units either way). A bevel of 3e38 mm made probes the intersector could not
// take, and the render aborted on the first bevelled hit.
constexpr float largestBevelRadius = 1e15f;
// The single-precision 1e-6, also where it is compared in double precision.
constexpr double epsilonD = double(1e-6f);

// 1/√x refined by one Newton step from the float estimate.
float rsqrtNewton(float x) noexcept
{
    float const r = 1.f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}

float3 normalized(float3 v) noexcept
{
    return mul(v, rsqrtNewton(dot(v, v)));
}

// A map's normal made unit length; a vector too short to normalise becomes
// the unit axis of its largest component, with that component's sign (0
// counts as positive, ties prefer x, then y).
float3 unitMapNormal(float3 v) noexcept
{
    float const len2 = dot(v, v);
    if (len2 >= smallestNormal)
        return normalized(v);
    float const ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az)
        return float3{v.x < 0.f ? -1.f : 1.f, 0.f, 0.f};
    if (ay >= az)
        return float3{0.f, v.y < 0.f ? -1.f : 1.f, 0.f};
    return float3{0.f, 0.f, v.z < 0.f ? -1.f : 1.f};
}

// n turned by 0.1° about `axis` (unit): the unit quaternion of that turn
// applied as a rotation matrix.
float3 turnTenthDegree(float3 n, float3 axis) noexcept
{
    constexpr float w = 0.99999964f;
    constexpr float s = 0.00087266456f;
    float const x = axis.x * s, y = axis.y * s, z = axis.z * s;
    float const r00 = 1.f - 2.f * (y * y + z * z), r01 = 2.f * (x * y - w * z), r02 = 2.f * (x * z + w * y);
    float const r10 = 2.f * (x * y + w * z), r11 = 1.f - 2.f * (x * x + z * z), r12 = 2.f * (y * z - w * x);
    float const r20 = 2.f * (x * z - w * y), r21 = 2.f * (y * z + w * x), r22 = 1.f - 2.f * (x * x + y * y);
    return float3{r00 * n.x + r01 * n.y + r02 * n.z, r10 * n.x + r11 * n.y + r12 * n.z,
                  r20 * n.x + r21 * n.y + r22 * n.z};
}

quelt_sdk::Input inputIfAny(quelt_sdk::Node const& node, char const* name)
{
    return node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name)) : quelt_sdk::Input();
}

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

quelt_sdk::Node sourceNode(quelt_sdk::Input const& input)
{
    quelt_sdk::Output const output = input.output();
    return output.isNull() ? quelt_sdk::Node() : output.node();
}

// Whether the scene's settings switch bevel off for every material.
bool bevelDisabledByScene(quelt_sdk::Node const& node)
{
    quelt_sdk::Scene const scene = node.scene(false);
    if (scene.isNull())
        return false;
    quelt_sdk::Node const settings = scene.settings(false);
    if (settings.isNull())
        return false;
    quelt_sdk::Input const bevel = inputIfAny(settings, "bevel");
    if (bevel.isNull())
        return false;
    return String::compareNoCase(bevel.asString(false, nullptr).buf(), "disabled") == 0;
}

} // namespace

Material::Material(quelt_sdk::Node node_) : node(std::move(node_))
{
    idColor = readIdColor(node);
}

Material::~Material() = default;

float materialOpacityAt(Material const& material, EvaluateContext* eval)
{
    // A material that evaluates nothing at its hits has no connected opacity.
    if (!(material.hitNeeds & needsHitContext) || material.opacityInput.isNull() ||
        !material.opacityInput.connected())
        return material.opacity;
    return evaluateFloat01(eval, material.opacityInput);
}

void samplePassThrough(MaterialSample& sample, MaterialContext const& ctx) noexcept
{
    sample.pdf = 1.f;
    sample.weight = specFilled(1.f);
    sample.wi = float3{-ctx.woLocal.x, -ctx.woLocal.y, -ctx.woLocal.z};
    sample.crossedIor = ctx.innerIor;
    sample.smoothness = -1.f;
    sample.wavelengthIndex = 0xff;
    sample.context = &ctx;
}

void Material::initializeCommon(quelt_sdk::Node const& from)
{
    needsPrepare = 1;
    // Until the preparation has looked at the inputs again.
    hitNeeds = needsEverything;
    route = MaterialRoute::general;
    evaluatesAhead = nullptr;
    evaluatesAheadOffset = 0;
    opacity = 1.f;
    flags &= static_cast<std::uint8_t>(~(hasTransparency | trickyTransparency));
    if (from.isNull() || !from.isTypeOf(String("material")))
        return;

    idColor = readIdColor(from);
    if (quelt_sdk::Input const p = inputIfAny(from, "priority"); !p.isNull())
        priority = static_cast<std::int32_t>(std::clamp(p.asInt(false, nullptr), -1000000LL, 1000000LL));

    opacityInput = inputIfAny(from, "opacity");
    if (isConnected(opacityInput)) {
        // Read at every hit instead.
        flags |= hasTransparency;
    } else if (!opacityInput.isNull()) {
        opacity = static_cast<float>(std::clamp(opacityInput.asReal(false, nullptr) * 0.01, 0.0, 1.0));
        if (opacity < 1.f)
            flags |= hasTransparency;
    }

    bevelRadius = 0.f;
    bevelSamples = 0;
    bevelSelfOnly = false;
    if (!bevelDisabledByScene(from)) {
        quelt_sdk::Input const bevelInput = inputIfAny(from, "bevel");
        quelt_sdk::Node const bevel = bevelInput.isNull() ? quelt_sdk::Node() : bevelInput.asNode(false, nullptr);
        if (!bevel.isNull()) {
            quelt_sdk::Input const samples = inputIfAny(bevel, "samples");
            unsigned long long const count = samples.isNull() ? 0 : samples.asUInt(false, nullptr);
            bevelSamples = static_cast<std::uint8_t>(std::min(count, 255ULL));
            quelt_sdk::Input const interaction = inputIfAny(bevel, "interaction");
            bevelSelfOnly = !interaction.isNull() &&
                            String::compareNoCase(interaction.asString(false, nullptr).buf(), "self") == 0;
            if (bevelSamples != 0) {
                quelt_sdk::Input const radius = inputIfAny(bevel, "radius");
                float const r = radius.isNull() ? 0.f : static_cast<float>(radius.asReal(false, nullptr)) * 0.001f;
                // A negative radius probes the mirrored sphere, the same
                // rounding, so only its size is bounded.
                bevelRadius = std::isnan(r) ? 0.f : std::clamp(r, -largestBevelRadius, largestBevelRadius);
            }
        }
    }

    normalInput = quelt_sdk::Input();
    uvSourceNode = quelt_sdk::Node();
    uvIndex = quelt_sdk::uvIndexNone;
    if (from.isTypeOf(String("environment")))
        return;
    // Tangents follow the UV set that feeds the normal map, else the one
    // that feeds the reflectance texture, else channel 0.
    if (quelt_sdk::Input const normal = inputIfAny(from, "normal"); isConnected(normal)) {
        normalInput = normal;
        if (quelt_sdk::Node const source = sourceNode(normal); !source.isNull())
            uvSourceNode = quelt_sdk::findUvSource(source, uvIndex);
    } else if (quelt_sdk::Input const reflectance = inputIfAny(from, "reflectance"); isConnected(reflectance)) {
        if (quelt_sdk::Node const source = sourceNode(reflectance); !source.isNull())
            (void)quelt_sdk::findUvSource(source, uvIndex);
    }
    if (uvIndex == quelt_sdk::uvIndexNone)
        uvIndex = 0;
}

bool Material::readsTangents() const
{
    return isConnected(normalInput);
}

bool Material::updateTangentFrame(TangentFrame& frame, EvaluateContext* eval, float3 wo, float3 ng,
                                  bool lightPath) const
{
    bool const mapped =
        eval != nullptr && (hitNeeds & needsHitContext) && isConnected(normalInput) && !uvSourceNode.isNull();
    float3 n = frame.normal;
    if (mapped) {
        n = unitMapNormal(evaluateNormal(eval, normalInput));
        if (lightPath) {
            frame = TangentFrame(n, frame.tangent);
            return false;
        }
    } else if (lightPath) {
        return false;
    }

    float const dn = dot(n, wo);
    if (dn >= cosineEpsilon) {
        if (mapped)
            frame = TangentFrame(n, frame.tangent);
        return false;
    }

    // The point between ng and n that is perpendicular to wo.
    float const dg = dot(ng, wo);
    float const denominator = dg - dn;
    float const t = std::fabs(denominator) < 1e-9f ? 0.f : dg / denominator;
    float3 blend = add(mul(n, t), mul(ng, 1.f - t));
    // n = -ng (or a blend that cancels) leaves nothing to normalise: fall
    // back on the geometric normal so the frame never turns NaN.
    if (dot(blend, blend) < smallestNormal)
        blend = ng;
    float3 bent = normalized(blend);

    // Then 0.1° further toward wo, so that wo lies just above the new plane.
    float3 const axis = cross(bent, wo);
    if (dot(axis, axis) >= smallestNormal)
        bent = turnTenthDegree(bent, normalized(axis));
    frame = TangentFrame(bent, frame.tangent);
    return true;
}

bool Material::transformWoToLocalForEvaluate(double3& local, double3 const& w, double3 const& ng,
                                             MaterialContext const& ctx) const
{
    double3 const l{dot(widen(ctx.frame.tangent), w), dot(widen(ctx.frame.bitangent), w),
                    dot(widen(ctx.frame.normal), w)};
    local = normalize(l);
    if (local.z >= epsilonD) {
        if ((sides & sideReflects) == 0)
            return false;
    } else if (local.z < -epsilonD) {
        if ((sides & sideTransmits) == 0)
            return false;
    } else {
        return false;
    }
    return dot(w, ng) * local.z >= 0.0;
}

bool Material::AnalyzeComplexIorForConsiderDielectric(BufRefT<math::VecT<2ull, double>> const& n,
                                                      BufRefT<math::VecT<2ull, double>> const& k)
{
    ComplexIor ior;
    if (!Reflectance::LoadComplexIor(ior, n, k) || k.count == 0)
        return false;
    double const limit = double(0.01f);
    for (std::uint64_t i = 0; i < ior.k.values.size; ++i) {
        if (ior.k.values[i] < limit)
            return true;
    }
    return false;
}

bool Material::onHit(MaterialContext& ctx, RandomManager&, float3 wo, float3 n, SpecF const& outerIor,
                     SpecF const* innerIor, unsigned, bool lightPath) const
{
    setHitIors(ctx, outerIor, innerIor);
    // A textured opacity is a texture lookup; under a blend its value would
    // be thrown away.
    ctx.opacity = (ctx.hitFlags & hitOpacityFromBlend) ? 1.f : materialOpacityAt(*this, ctx.evalContext);
    if (ctx.frameBlend > 0.f && updateTangentFrame(ctx.frame, ctx.evalContext, wo, n, lightPath))
        ctx.hitFlags |= hitFrameBent;
    float3 const local{dot(ctx.frame.tangent, wo), dot(ctx.frame.bitangent, wo), dot(ctx.frame.normal, wo)};
    if (local.z < cosineEpsilon)
        return false;
    ctx.woLocal = local;
    return true;
}

SpecF const* Material::onImpactTransparencyBPT(SpecF& t, VectorizedData const&, SpecF const*& crossedIor,
                                               Instance const& instance, double3 const&, Impact const&,
                                               TangentFrame const&, Array<float2, 16> const& uvs,
                                               SpecF const& outerIor, SpecF const* innerIor, SpecF const*,
                                               float opacityMode) const
{
    // The caller applies the opacity itself: the surface blocks.
    if (opacityMode >= 0.f) {
        crossedIor = nullptr;
        t = specFilled(0.f);
        return nullptr;
    }
    if ((flags & hasTransparency) == 0)
        return nullptr;
    float const alpha = !opacityInput.isNull() && opacityInput.connected()
                            ? evaluateFloat01At(instance, opacityInput, uvs.begin())
                            : opacity;
    if (1.0 - double(alpha) < 1e-9)
        return nullptr;
    crossedIor = nullptr;
    t = specFilled(1.f - alpha);
    return innerIor != nullptr ? innerIor : &outerIor;
}

bool Material::onComputeAttenuationAndIorWoN(SpecF&, SpecF&, MaterialContext const&) const
{
    return false;
}

bool Material::onComputeAttenuation(SpecF&, EvaluateContext&, VectorizedData const&) const
{
    return false;
}

bool Material::onComputeEnteringTransparencyIorWoN(SpecF&, SpecF const&, EvaluateContext&, VectorizedData const&,
                                                   std::uint8_t) const
{
    return false;
}

float Material::onComputeSurfaceTransparency(SpecF& t, float, EvaluateContext& eval, VectorizedData const&,
                                             SpecF const&, SpecF const*, std::uint8_t) const
{
    t[0] = -1.f;
    return materialOpacityAt(*this, &eval);
}

void Material::onExtendedImpact(MaterialContext&, RandomManager&) const {}

void Material::onExtendedImpact(MaterialSamplesBPT&, MaterialContext&) const {}

void Material::onSample(MaterialSample& sample, RandomManager&, MaterialContext const&) const
{
    sample.pdf = 0.f;
}

void Material::onEvaluate(MaterialEvaluate&, MaterialContext const&, float3, float3) const {}

bool Material::onEvaluatesDiffuse(MaterialContext const&, float3, float3) const
{
    return false;
}

double Material::onComputeReflectanceUniformSamplingBruteForce(double3 const&, MaterialNode const&, unsigned) const
{
    return 0.0;
}

double Material::onComputeReflectanceImportanceSamplingBruteForce(double3 const&, MaterialNode const&,
                                                                  unsigned) const
{
    return 0.0;
}

bool Material::onAlbedo(SpecF&, MaterialContext const&) const
{
    return false;
}

float Material::onTrickyTransparencyFactor(EvaluateContext&) const
{
    return 0.f;
}

bool Material::onDefineVolume() const
{
    return false;
}

void Material::onMediumVolume(NestedMedium&, EvaluateContext&, VectorizedData const&) const {}

} // namespace tq::quelt
