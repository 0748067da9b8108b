#pragma once

// Ideal diffuse reflection. The Lambert material renders "lambert" nodes and
// serves as the engine scene's node-less built-in materials (mid grey and
// black); the shadow material is the scene's node-less white Lambert for
// objects that only catch shadows: fully transparent to the cut-out test and
// lowest in every priority contest.

#include "engine/base/material.h"

namespace tq::quelt {

class MaterialLambert : public Material {
public:
    explicit MaterialLambert(quelt_sdk::Node node);

    // Reads the node again; `fallback` is the colour of a node-less
    // material (and of a node whose reflectance gives nothing).
    bool initialize(Rgb fallback);

    void onPrepare() override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                    MaterialContext const& ctx) const override;
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const override;
    bool onAlbedo(SpecF& albedo, MaterialContext const& ctx) const override;

    // A cosine-weighted direction above woLocal's surface for u in [0, 1)²,
    // with its density, the reverse density woLocal.z/π and `reflectance` as
    // both weights; the context pointer is left to the caller. False (no
    // sample) when the direction would lie within 1e-6 of the plane.
    static bool Sample(MaterialSampleBPT& sample, double3 const& woLocal, SpecF const& reflectance, double2 u);

    // The hit's reflectance, kept right behind the context header.
    static SpecF& reflectanceOf(MaterialContext& ctx) noexcept;
    static SpecF const& reflectanceOf(MaterialContext const& ctx) noexcept;

    // Unclamped; read from the node's reflectance when it is not connected.
    Rgb color{0.f, 0.f, 0.f};
    quelt_sdk::Input reflectanceInput;
    // Whether the reflectance is evaluated per hit, as the preparation found
    // it.
    bool reflectanceConnected = false;
};

class MaterialShadow : public Material {
public:
    MaterialShadow();

    void onPrepare() override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                    MaterialContext const& ctx) const override;
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const override;
};

} // namespace tq::quelt
