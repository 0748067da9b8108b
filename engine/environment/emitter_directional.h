#pragma once

// A distant disc of small angular size: the light of directional lights and
// suns, and the scene's sun of a sky. The angular size softens shadows; by
// default the radiance is normalised so that the light's power does not
// change with it. While `environment` is set, every radiance comes from that
// environment's sun.

#include "engine/base/emitter.h"

namespace tq::quelt {

class Environment;

class EmitterDirectional : public Emitter {
public:
    // The scene's sun before it is given a node.
    EmitterDirectional();
    explicit EmitterDirectional(quelt_sdk::Node node);
    ~EmitterDirectional() override;

    // (Re)reads the light from `from`: a solar context makes a sun, a
    // directional light a plain light, anything else an empty light.
    bool initialize(quelt_sdk::Node from);
    // Angular diameter in radians, within 0.0001..120 degrees.
    double computeAngularSizeLight() const;

    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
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
    bool onIsSun() const override;

    // The colour radiance used without an environment.
    void colourRadiance(SpecF& out, VectorizedData const& spectral) const noexcept;
    // The hit's emission, kept right behind the context header.
    static SpecF& emissionOf(MaterialContext& ctx) noexcept { return *reinterpret_cast<SpecF*>(&ctx + 1); }
    static SpecF const& emissionOf(MaterialContext const& ctx) noexcept
    {
        return *reinterpret_cast<SpecF const*>(&ctx + 1);
    }

    Environment const* environment = nullptr;
    float radianceScale = 1.f;
    float multiplier = 1.f;
    Rgb lightColor{1.f, 1.f, 1.f};
    bool isSun = false;
};

// The default angular diameter of the sun, degrees.
inline constexpr double sunAngularDiameterDegrees = 0.5327457906377089;

} // namespace tq::quelt
