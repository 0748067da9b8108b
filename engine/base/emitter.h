#pragma once

// The root of every light. A light is a material the path tracer never
// scatters on; it adds the common light attributes (units, ramp, weights,
// colour) and the operations that give radiance to hits, direct-lighting
// samples and light paths.

#include "engine/base/material.h"

#include <cstdint>

namespace tq::quelt {

struct SampleEmitterDL;

// The unit of a light's energy value: the perceptual units first, then their
// radiometric equivalents.
enum EnumEmitterUnit : std::uint8_t {
    lumen = 0,
    lux = 1,
    candela = 2,
    luminance = 3,
    watts = 4,
    exitance = 5,
    intensity = 6,
    radiance = 7,
    source = 8,
};

enum EnumEmitterFalloff : std::uint32_t {
    quadratic = 0,
    linear = 1,
    constant = 2,
};

// Bits of Emitter::lightFlags; the integrators test them.
enum EmitterLightFlag : std::uint16_t {
    noDirectCaustics = 0x001,
    noIndirectCaustics = 0x002,
    hasRadiusRamp = 0x004,
    // The energy is a total for the whole light: the radiance is divided by
    // the emitting area.
    perEmitterUnit = 0x008,
    weightedContribution = 0x010,
    sourceUnitPlainColor = 0x020,
    // Set by the engine scene on the light of an environment seen in another
    // illumination role than the one that lights the scene.
    otherEnvironment = 0x040,
    evaluatedAtHit = 0x080,
    noIllumination = 0x100,
};

class Emitter : public Material {
public:
    explicit Emitter(quelt_sdk::Node node);

    // Sets the light bits of `flags`, reads the common attributes and keeps
    // the light out of every nested-dielectric priority contest.
    bool initialize();
    // Reads everything from `from` except the colour, which comes from the
    // light's own node.
    void initializeCommonNodeAttributes(quelt_sdk::Node const& from);
    static EnumEmitterUnit unitsFromString(String const& name);
    // Factor from an energy value in `unit` to radiance against the white
    // reference; 1 for `source` and for a radiometric unit without a usable
    // radiant white.
    static float unitScaleFor(EnumEmitterUnit unit, double whiteLuminous, double whiteRadiant);

    // Evaluates the opacity like any material, bends no frame, leaves the
    // refractive indices alone and normalises woLocal.
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;

    // Starts a light path at a sampled point; returns the directional density.
    virtual double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                           TangentFrame const& frame, double2 random) const = 0;
    virtual bool onRadianceRequireChannelsUV() const = 0;
    virtual void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const = 0;
    virtual void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const;
    virtual void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                                 float3 direction, float2 const* uvs) const = 0;
    virtual bool onIsIsotropicEpdf() const;
    virtual double onTracePdf(double3 const& direction, double3 const& position, TangentFrame const& frame) const;
    virtual float onSmoothness() const;
    virtual bool onIsVisibleByAperture(EmitterDataDL& data, float3 point, Instance const& instance) const;
    virtual bool onIsSun() const;

    quelt_sdk::Input colorInput;
    EnumEmitterUnit unit = luminance;
    std::uint16_t lightFlags = 0;
    double rampInStart = 0.0;
    double rampInEnd = 0.0;
    double rampOutStart = 1.0;
    double rampOutEnd = 1.0;
    double whiteLuminous = 0.0;
    double whiteRadiant = 0.0;
    double3 sceneCenter{0.0, 0.0, 0.0};
    double sceneRadius = 0.0;
    double sceneDiskAreaInv = 0.0;
    double sceneDiagonal = 0.0;
    float unitScale = 1.f;
    float diffuseWeight = 1.f;
    float specularWeight = 1.f;
    Rgb baseColor{0.f, 0.f, 0.f};
    EnumEmitterFalloff falloff = quadratic;
};

// The emission of an RGB colour at the path's wavelengths: per wavelength
// max(0, r·R + g·G + b·B) with the set's emission weights.
void colourSpectrum(SpecF& out, Rgb colour, SpecF const& red, SpecF const& green, SpecF const& blue) noexcept;
void colourSpectrum(SpecF& out, Rgb colour, VectorizedData const& spectral) noexcept;

// A total energy spread over the emitting area; an area too small to divide
// by gives nothing rather than an infinite radiance.
float perArea(float energy, double area) noexcept;

// The emitting area of a light's instance (world units): what its surface
// computed before the render; 0 without an instance or its record.
double emittingArea(Instance const* instance) noexcept;

// The radiance a light's hit leaves for the integrator, in the room behind
// the context header.
inline SpecF& hitEmission(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<SpecF*>(&ctx + 1);
}
inline SpecF const& hitEmission(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<SpecF const*>(&ctx + 1);
}

// The node's input of that name, or an empty handle when it has none.
quelt_sdk::Input lightInput(quelt_sdk::Node const& node, char const* name);

// The white every unit conversion is normalised against: the radiant
// integral and the luminous value of the emission spectrum of RGB (1, 1, 1).
struct WhiteReference {
    double radiant;
    double luminous;
};
WhiteReference whiteEmissionReference();

// Lowest and highest luminous efficacy, lm/W.
inline constexpr float minEfficacy = 0.001f;
inline constexpr float maxEfficacy = 683.f;

} // namespace tq::quelt
