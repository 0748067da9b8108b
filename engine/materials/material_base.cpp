// The base behaviours of the material interface: what a material does in the
// operations it does not replace.

#include "engine/materials/material.h"

#include "engine/materials/material_evaluation.h"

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

float dot(float3 a, float3 b) noexcept
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

Material::Material(quelt_sdk::Node node_) : node(std::move(node_))
{
    idColor = readIdColor(node);
}

Material::~Material() = default;

float materialOpacityAt(Material const& material, EvaluateContext* eval)
{
    if (material.opacityInput.isNull() || !material.opacityInput.connected())
        return material.opacity;
    return evaluateFloat01(eval, material.opacityInput);
}

bool Material::onHit(MaterialContext& ctx, RandomManager&, float3 wo, float3 n, SpecF const& outerIor,
                     SpecF const* innerIor, unsigned, bool lightPath) const
{
    ctx.outerIor = &outerIor;
    if (innerIor != nullptr) {
        ctx.innerIor = innerIor;
        ctx.hitFlags &= ~std::uint32_t(hitNoInnerIor);
    } else {
        ctx.innerIor = &outerIor;
        ctx.hitFlags |= hitNoInnerIor;
    }
    ctx.opacity = materialOpacityAt(*this, ctx.evalContext);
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
