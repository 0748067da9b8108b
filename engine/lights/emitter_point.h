#pragma once

// The light of a "pointLight" node: one point radiating equally in all
// directions. It sits on a point surface, so no path ever hits it; it lights
// the scene through direct-lighting samples and starts light paths. The
// falloff with distance comes from the sample's geometry factor. The
// photometric light (emitter_ies.h) is a point light shaped by a profile and
// builds on this one.

#include "engine/base/emitter.h"

namespace tq::quelt {

class EmitterPoint : public Emitter {
public:
    explicit EmitterPoint(quelt_sdk::Node node);

    // Reads the colour, intensity and multiplier once (connected outputs
    // evaluated at no particular point).
    bool initialize();

    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    // Leaves along the frame's normal, which the point surface draws
    // uniformly over the sphere: weight 4π, density 1/4π.
    double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction, TangentFrame const& frame,
                   double2 random) const override;
    bool onRadianceRequireChannelsUV() const override;
    void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const override;
    void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const override;
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;
    double onTracePdf(double3 const& direction, double3 const& position, TangentFrame const& frame) const override;

    // intensity · 0.006 · multiplier.
    float intensityScale = 0.f;
    // The colour read at initialisation, each channel at most 1. A
    // connected colour is not evaluated per sample.
    Rgb lightColor{0.f, 0.f, 0.f};
    // Whether the colour is connected, read at initialisation and again at
    // every preparation: every direct-light sample asks it.
    bool colorConnected = false;

protected:
    // For a derived light that reads its own node: nothing is read yet.
    struct Uninitialized {};
    EmitterPoint(quelt_sdk::Node node, Uninitialized);

    // The common light attributes and the colour, and the fields of a light
    // without lobes.
    void initializeLight();
    // The colour's emission scaled by intensityScale against the white
    // reference, in all eight wavelengths.
    void radiance(SpecF& out, VectorizedData const& spectral) const noexcept;
};

} // namespace tq::quelt
