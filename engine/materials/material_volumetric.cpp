// The volumetric material: a pass-through boundary that opens a scattering
// and absorbing medium. The node's colours become spectra through the
// reflectance basis of the path's wavelengths; scattering density times its
// colour is the scattering coefficient, and the extinction adds the
// absorption density times the absorbed colour to it.

#include "engine/materials/material_volumetric.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/simd4.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tq::quelt {

namespace {

// Added to the node's priority: any volume wins against any surface, whose
// priorities lie within ±1000000.
constexpr std::int32_t volumePriority = 100000000;
constexpr long long priorityLimit = 1000000;
// A medium always scatters a little, so that the free-flight sampling has an
// extinction to work with.
constexpr float smallestScatteringDensity = 1e-5f;
// The node's densities are given per 10 scene units.
constexpr float nodeDensityScale = 0.1f;
// Extinction below this counts as none: the albedo there is 0.
constexpr float noExtinction = 1e-24f;

quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name))
                                                                                     : quelt_sdk::Input();
}

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

Rgb storedRgb(quelt_sdk::Input const& input)
{
    if (input.isNull())
        return Rgb{0.f, 0.f, 0.f};
    math::Rgbad const c = input.asRgba(false, nullptr);
    return Rgb{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

float storedReal(quelt_sdk::Input const& input)
{
    return input.isNull() ? 0.f : static_cast<float>(input.asReal(false, nullptr));
}

Rgb atMostOne(Rgb c) noexcept
{
    return Rgb{std::min(c.r, 1.f), std::min(c.g, 1.f), std::min(c.b, 1.f)};
}

// What a medium of this colour absorbs: the complement of the colour
// limited to 0..1.
Rgb absorbedBy(Rgb c) noexcept
{
    return Rgb{1.f - std::clamp(c.r, 0.f, 1.f), 1.f - std::clamp(c.g, 0.f, 1.f), 1.f - std::clamp(c.b, 0.f, 1.f)};
}

float scatteringDensityOf(float value, float scale) noexcept
{
    return std::max(value * scale, smallestScatteringDensity);
}

// A negative absorption density (only a connection can give one) would let
// the extinction fall below the scattering and the medium add energy: it
// counts as none. NaN counts as none too.
float absorptionDensityOf(float value, float scale) noexcept
{
    float const d = value * scale;
    return d > 0.f ? d : 0.f;
}

} // namespace

MaterialVolumetric::MaterialVolumetric(quelt_sdk::Node node_) : Material(std::move(node_))
{
    (void)initialize();
}

MaterialVolumetric::HitData& MaterialVolumetric::hitDataOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<HitData*>(reinterpret_cast<std::byte*>(&ctx) + sizeof(MaterialContext));
}

bool MaterialVolumetric::initialize()
{
    initializeCommon(node);
    sides = 0;
    // Read here rather than taken from the common inputs: a second
    // initialisation must not add the offset twice.
    quelt_sdk::Input const priorityInput = inputOf(node, "priority");
    long long const own = priorityInput.isNull() ? 0 : priorityInput.asInt(false, nullptr);
    priority = static_cast<std::int32_t>(std::clamp<long long>(own, -priorityLimit, priorityLimit)) + volumePriority;
    lowestSmoothness = 0.f;
    highestSmoothness = 0.f;
    // Shadow rays ask the boundary (it lets everything through); it has no
    // tricky transparency factor of its own.
    flags = static_cast<std::uint8_t>((flags & ~trickyTransparency) | hasTransparency);
    densityScale = node.isNull() ? 1.f : nodeDensityScale;

    scatteringColorInput = inputOf(node, "scatteringColor");
    scatteringDensityInput = inputOf(node, "scatteringDensity");
    absorptionColorInput = inputOf(node, "absorptionColor");
    absorptionDensityInput = inputOf(node, "absorptionDensity");
    quelt_sdk::Input const anisotropyInput = inputOf(node, "anisotropy");

    scatteringColor = atMostOne(storedRgb(scatteringColorInput));
    scatteringDensity = scatteringDensityOf(storedReal(scatteringDensityInput), densityScale);
    anisotropy = std::clamp(storedReal(anisotropyInput), -1.f, 1.f);
    absorption = absorbedBy(storedRgb(absorptionColorInput));
    absorptionDensity = absorptionDensityOf(storedReal(absorptionDensityInput), densityScale);

    lobeCount = 1;
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(HitData));
    return true;
}

void MaterialVolumetric::onPrepare()
{
    flags |= prepared;
}

void MaterialVolumetric::computeScatteringAndAttenuation(SpecF& scattering, SpecF& attenuation, EvaluateContext& eval,
                                                         VectorizedData const& spectral) const
{
    coefficients(scattering, attenuation, &eval, spectral);
}

void MaterialVolumetric::coefficients(SpecF& scattering, SpecF& attenuation, EvaluateContext* at,
                                      VectorizedData const& spectral) const
{
    Rgb const rgbS = isConnected(scatteringColorInput) ? evaluateRgb(at, scatteringColorInput) : scatteringColor;
    float const densityS = isConnected(scatteringDensityInput)
                               ? scatteringDensityOf(evaluateFloat(at, scatteringDensityInput), densityScale)
                               : scatteringDensity;
    Rgb const rgbA = isConnected(absorptionColorInput) ? absorbedBy(evaluateRgb(at, absorptionColorInput)) : absorption;
    float const densityA = isConnected(absorptionDensityInput)
                               ? absorptionDensityOf(evaluateFloat(at, absorptionDensityInput), densityScale)
                               : absorptionDensity;

    simd::spreadRgb8(scattering.v, rgbS.r, rgbS.g, rgbS.b, spectral.reflectanceRed, spectral.reflectanceGreen,
                     spectral.reflectanceBlue, 1.f);
    simd::spreadRgb8(attenuation.v, rgbA.r, rgbA.g, rgbA.b, spectral.reflectanceRed, spectral.reflectanceGreen,
                     spectral.reflectanceBlue, 1.f);
    for (unsigned i = 0; i < 8; ++i) {
        scattering.v[i] *= densityS;
        attenuation.v[i] = attenuation.v[i] * densityA + scattering.v[i];
    }
}

bool MaterialVolumetric::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
                               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    if (!Material::onHit(ctx, rng, wo, ng, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    ctx.hitFlags |= hitOpenedVolume;
    if (innerIor != nullptr) {
        // Leaving the volume: what lies beyond is the medium stack's
        // business.
        ctx.attenuation = nullptr;
        return true;
    }
    HitData& data = hitDataOf(ctx);
    data.iorCopy = outerIor;
    ctx.innerIor = &data.iorCopy;
    ctx.attenuation = &data.attenuation;
    ctx.scattering = &data.scattering;
    if (ctx.spectral != nullptr) {
        coefficients(data.scattering, data.attenuation, ctx.evalContext, *ctx.spectral);
    } else {
        // No wavelengths, no spectrum: a medium that does nothing.
        data.scattering = specFilled(0.f);
        data.attenuation = specFilled(0.f);
    }
    ctx.mediumKind = mediumVolumetric;
    ctx.anisotropy = anisotropy;
    return true;
}

bool MaterialVolumetric::onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval,
                                              VectorizedData const& spectral) const
{
    SpecF scattering;
    coefficients(scattering, attenuation, &eval, spectral);
    return true;
}

bool MaterialVolumetric::onComputeEnteringTransparencyIorWoN(SpecF& t, SpecF const& ior, EvaluateContext&,
                                                             VectorizedData const&, std::uint8_t) const
{
    t = ior;
    return true;
}

// Everything passes the boundary; the opacity still cuts the volume out.
float MaterialVolumetric::onComputeSurfaceTransparency(SpecF& t, float, EvaluateContext& eval, VectorizedData const&,
                                                       SpecF const&, SpecF const*, std::uint8_t) const
{
    t = specFilled(1.f);
    return materialOpacityAt(*this, &eval);
}

void MaterialVolumetric::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void MaterialVolumetric::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const
{
}

void MaterialVolumetric::onSample(MaterialSample& sample, RandomManager&, MaterialContext const& ctx) const
{
    samplePassThrough(sample, ctx);
}

bool MaterialVolumetric::onDefineVolume() const
{
    return true;
}

void MaterialVolumetric::onMediumVolume(NestedMedium& medium, EvaluateContext& eval,
                                        VectorizedData const& spectral) const
{
    // The boolean bits of the entry say how the path entered; they stay.
    std::uint16_t const entered = medium.flags & (NestedMedium::remove | NestedMedium::subtract);
    medium.flags = static_cast<std::uint16_t>(entered | NestedMedium::used | NestedMedium::hasIor |
                                              NestedMedium::absorbing | NestedMedium::scatters);
    coefficients(medium.scattering, medium.extinction, &eval, spectral);
    for (unsigned i = 0; i < 8; ++i)
        medium.albedo.v[i] =
            medium.extinction.v[i] > noExtinction ? medium.scattering.v[i] / medium.extinction.v[i] : 0.f;
    medium.anisotropy = anisotropy;
    medium.ior = specFilled(1.f);
}

} // namespace tq::quelt
