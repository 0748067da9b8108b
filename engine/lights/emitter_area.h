#pragma once

// The material of "emitter" nodes (and of "areaLight" nodes through the
// hidden emitter the engine scene gives them): any surface it is assigned to
// emits from the front of its shading frame, colour × energy in the light's
// unit, spread over the emitting area when the unit is a total for the whole
// light. A "temperature" or "spd" colour is tabulated once over 256
// wavelengths; a projector narrows the emission to a cone about the normal
// and may focus the hemisphere's energy into it. Light paths leave toward the
// scene's bounding sphere when the light lies outside it.

#include "engine/base/emitter.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class EmitterArea : public Emitter {
public:
    // Entries of the tabulated spectrum: one per bin of the wavelength sets.
    static constexpr unsigned spectralBins = 256;

    explicit EmitterArea(quelt_sdk::Node node);

    // Reads the common light attributes, the energy, the projector and, for
    // a temperature or spd colour, builds the spectral table. Always true.
    bool initialize();

    using Material::onEvaluate;
    using Material::onSample;
    // Marks the light prepared and works out whether it reads its hits.
    void onPrepare() override;
    // The base light hit, then the emitted radiance into the context.
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    // Projector cone, cosine hemisphere inside the scene sphere, or a disk
    // across the scene sphere seen from outside it.
    double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction, TangentFrame const& frame,
                   double2 random) const override;
    bool onRadianceRequireChannelsUV() const override;
    void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const override;
    void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const override;
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;
    double onTracePdf(double3 const& direction, double3 const& position, TangentFrame const& frame) const override;
    float onSmoothness() const override;
    bool onIsVisibleByAperture(EmitterDataDL& data, float3 point, Instance const& instance) const override;

    // The projector's factor for the cosine between the normal and the
    // direction of emission: 0 outside the cone, 2π/Ω inside it when the
    // energy is focused, 1 when the rest is wasted; 1 without a projector.
    float projectorFactor(float cosine) const noexcept;
    // The energy value for one emitting area: spread over it for a total
    // unit, in radiance units.
    float energyFor(float value, double area) const noexcept;
    bool usesSpectralTable() const noexcept { return !temperatureNode.isNull() || !spdNode.isNull(); }

    std::uint32_t projection = 0;
    float cosHalfAperture = 0.f;
    bool focusEnergy = false;
    quelt_sdk::Node temperatureNode;
    quelt_sdk::Node spdNode;
    quelt_sdk::Input energyInput;
    bool energyConnected = false;
    // Emission of the temperature or spd colour at 380 + i · 345/255 nm.
    float spectralTable[spectralBins] = {};
    // The node's "energy" as last read.
    float energy = 0.f;

private:
    // Read at set-up so that no sample asks the node graph: a colour
    // evaluated where the light is met (connected and not tabulated), and a
    // connected opacity.
    bool colourAtHit = false;
    bool opacityAtHit = false;

    // The emitted spectrum S for a colour: the table's entries at the set's
    // bins, or the colour's emission.
    void spectrumOf(SpecF& out, Rgb colour, VectorizedData const& spectral) const noexcept;
    void buildSpectralTable(quelt_sdk::Node const& source);
};

} // namespace tq::quelt
