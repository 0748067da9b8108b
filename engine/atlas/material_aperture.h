#pragma once

// The material of the camera vertex, the root of every camera-side tree. It
// has no node and no optical behaviour; it exists so that code walking a path
// or a nesting record can treat the camera vertex like any other. Its
// priority is the weakest there is and it bounds no medium, so the first
// surface seen from the lens always counts and the camera's medium is never
// remembered as an interior.

#include "engine/base/material.h"

namespace tq::quelt {

class MaterialAperture : public Material {
public:
    MaterialAperture() : Material(quelt_sdk::Node()) {}

    // The nesting flag and priority; then the common initialisation, which
    // reads nothing from the empty node. Always true.
    bool initialize();

    using Material::onEvaluate;
    using Material::onSample;

    void onPrepare() override {}
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    // No candidates: a path never continues from the lens by sampling it.
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    // Leaves the caller's record as it was.
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
};

} // namespace tq::quelt
