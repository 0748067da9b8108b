#pragma once

// The material of "emitter" nodes (and of "areaLight" nodes through their
// emitter): any surface it is assigned to emits from the front of its
// shading frame, colour × energy in the light's unit, spread over the
// emitting area when the unit is a total for the whole light.

#include "engine/base/emitter.h"

namespace tq::quelt {

class EmitterArea : public Emitter {
public:
    explicit EmitterArea(quelt_sdk::Node node);

    // Reads the common light attributes and the energy.
    bool initialize();

    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
    // The base light hit, then the emitted radiance into the context.
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction, TangentFrame const& frame,
                   double2 random) const override;
    bool onRadianceRequireChannelsUV() const override;
    void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const override;
    void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const override;
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;
    double onTracePdf(double3 const& direction, double3 const& position, TangentFrame const& frame) const override;

    // The emitted radiance of a light on an instance of that emitting area.
    void radiance(SpecF& out, VectorizedData const& spectral, double area) const noexcept;
    // The radiance a hit wrote behind the context header.
    static SpecF& emissionOf(MaterialContext& ctx) noexcept;
    static SpecF const& emissionOf(MaterialContext const& ctx) noexcept;

    // Says once per render what this light's node asks for that the
    // emitter does not do yet.
    void warnWhatIsLeftOut() const;

    quelt_sdk::Input energyInput;
    // The node's "energy" as last read.
    float energy = 0.f;
};

} // namespace tq::quelt
