#pragma once

// A material of exactly one substrate lobe: a microfacet conductor or
// dielectric ("conductor", "dielectric", "complexMaterial"), the random-walk
// subsurface lobe ("subsurface") or the rough diffuse lobe ("orenNayar").
// It owns one lobe of each family and drives the one its node's type names,
// in both precisions. The layered material embeds one for nodes without a
// layer; no engine-scene material type builds it on its own.

#include "engine/base/material.h"
#include "engine/bsdf/bsdf_msa.h"
#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/bsdf/bssdf_rw.h"

#include <cstdint>

namespace tq::quelt {

class MaterialSubstrate : public Material {
public:
    // The lobe a node's type leads to.
    enum class Family : std::uint8_t { none, microfacet, subsurface, diffuse };

    explicit MaterialSubstrate(quelt_sdk::Node node);

    // False, touching nothing, for a node of none of the substrate types.
    bool initialize();

    void onPrepare() override;
    // The normal map, and the coat's and the microfacet substrate's anisotropy.
    bool readsTangents() const override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                    MaterialContext const& ctx) const override;
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const override;
    // Smooth microfacet surfaces (largest roughness at most 0.005) show
    // their surroundings, not a colour: white. Rough ones give their
    // reflectance at normal incidence, the subsurface lobe its colour and
    // the diffuse lobe its reflectance. False before a lobe is active.
    bool onAlbedo(SpecF& albedo, MaterialContext const& ctx) const override;

    // The lobe onPrepare chose; null before.
    Bsdf const* activeLobe() const noexcept;
    Family activeFamily() const noexcept { return family; }

    // The active lobe's per-hit context, right behind the header.
    static void* lobeContextOf(MaterialContext& ctx) noexcept;
    static void const* lobeContextOf(MaterialContext const& ctx) noexcept;

    BssdfRW subsurfaceLobe;
    BsdfMSA microfacetLobe;
    BsdfOrenNayar diffuseLobe;

private:
    // The family the node's type names; none for other types.
    Family familyOfNode() const;

    Family family = Family::none;
};

} // namespace tq::quelt
