#pragma once

// The light classes the engine scene builds whose emission is not written
// yet. They keep their node and the common light attributes; the base below
// answers the interface by emitting nothing.

#include "engine/base/emitter.h"

namespace tq::quelt {

// A light that emits nothing yet.
class EmitterShell : public Emitter {
public:
    using Emitter::Emitter;
    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction, TangentFrame const& frame,
                   double2 random) const override;
    bool onRadianceRequireChannelsUV() const override;
    void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const override;
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;
};

} // namespace tq::quelt
