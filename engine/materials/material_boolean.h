#pragma once

// The scene's pass-through material: every ray continues unchanged, shadow
// rays keep all their energy, and the medium in front of the surface carries
// over to the other side, so nested-media bookkeeping sees a crossing into a
// medium of the same index.

#include "engine/base/material.h"

namespace tq::quelt {

class MaterialBoolean : public Material {
public:
    explicit MaterialBoolean(quelt_sdk::Node node);

    bool initialize();

    void onPrepare() override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    float onComputeSurfaceTransparency(SpecF& t, float cosine, EvaluateContext& eval, VectorizedData const& spectral,
                                       SpecF const& outerIor, SpecF const* innerIor,
                                       std::uint8_t side) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi,
                    float3 geometricNormal) const override;

    // The material's own part of the context: a copy of the outer index for
    // a hit without an inner one.
    struct Data {
        SpecF ownIor;
    };
    static Data* dataOf(MaterialContext& ctx) noexcept { return reinterpret_cast<Data*>(&ctx + 1); }
};

} // namespace tq::quelt
