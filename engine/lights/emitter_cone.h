#pragma once

// The light of a "spotLight" node: a small disk that emits into a cone about
// its normal, at full intensity inside an inner cone and fading, quadratic
// in the cosine, through a penumbra out to the outer cone. A connected
// colour texture is projected through the cone like a slide. The engine
// scene gives the node a disk surface whose normal is the spot's axis; the
// intensity is a total for the disk, or a radiance per unit of its area.

#include "engine/base/emitter.h"

namespace tq::quelt {

class EmitterCone : public Emitter {
public:
    explicit EmitterCone(quelt_sdk::Node node);

    // Reads the cone, the intensity and the output mode. Always true.
    bool initialize();

    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
    // The base light hit, then the disk's radiance along its axis.
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    // A direction uniform in the outer cone.
    double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction, TangentFrame const& frame,
                   double2 random) const override;
    bool onRadianceRequireChannelsUV() const override;
    void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const override;
    void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const override;
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;
    double onTracePdf(double3 const& direction, double3 const& position, TangentFrame const& frame) const override;
    bool onIsVisibleByAperture(EmitterDataDL& data, float3 point, Instance const& instance) const override;

    // The penumbra's share of the full intensity for the cosine between the
    // axis and the direction of emission: 0 outside the outer cone (or when
    // the cone is too narrow to emit), 1 inside the inner one, the squared
    // position across the penumbra in cosine between them.
    float penumbra(float cosine) const noexcept;
    // The spot factor: the penumbra times the intensity, spread over the
    // disk's emitting area when the intensity is a total.
    float spotFactor(float cosine, double area) const noexcept;
    // Where a direction leaving the light meets the projected texture: the
    // outer cone's rim is the texture's edge.
    float2 coneTextureUV(float3 direction, TangentFrame const& frame) const noexcept;

    float cosOuter = 0.f;
    float cosInner = 0.f;
    // intensity · 4 · multiplier.
    float intensityScale = 0.f;

private:
    // Read at set-up so that no sample asks the node graph.
    bool colourConnected = false;

    // The colour's emission times the factor against the white reference.
    void radiance(SpecF& out, Rgb colour, float factor, VectorizedData const& spectral) const noexcept;
};

} // namespace tq::quelt
