#pragma once

// The random-walk subsurface lobe. At a hit it turns the node's colour,
// radius and scale into the interior's extinction and scattering per
// wavelength and hands them to the path, which walks through the object;
// sampled or evaluated, it is a diffuse transmission into the surface with
// weight 1. The materials call the sampling and evaluation directly.

#include "engine/bsdf/bsdf.h"
#include "engine/bsdf/lobe_media.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class BssdfRW : public Bsdf {
public:
    struct Context : BsdfContext {
        // The outer index, copied when the hit gave no inner one: the
        // interior then matches the outside.
        SpecF iorCopy;
        // Per metre.
        SpecF sigmaT;
        SpecF sigmaS;
        // The clamped colour spectrum of the hit, also with an inner index.
        SpecF albedo;
    };

    ScatteringRandomWalkMedium medium;

    BssdfRW() = default;
    BssdfRW(BssdfRW const&) = delete;
    BssdfRW& operator=(BssdfRW const&) = delete;
    ~BssdfRW() = default;

    // Takes the node's "radius", "scale", "color" and "anisotropy".
    void create(quelt_sdk::Node const& node);

    bool onHasBrdf() const override;
    bool onHasBtdf() const override;
    bool onRefractive() const override;
    bool onTransparent() const override;
    float onLowestSmoothness() const override;
    float onHighestSmoothness() const override;
    bool onHasTextureReflectance() const override;
    std::uint32_t onPrepare() override;
    void onHit(BsdfContext& lobe, MaterialContext& ctx, SpecF const& outerIor, SpecF const* innerIor,
               unsigned wavelengthIndex, bool flag) const override;

    // A cosine-weighted direction below the surface; pdf 0 when it would lie
    // within 1e-6 of the plane.
    void sample(BsdfSample& s, Context const& ctx, float2 u) const;
    // The same; never on a light path that keeps to the front side.
    bool sample(BsdfSampleBPT& s, Context const& ctx, double2 const& u, bool frontOnly) const;
    // Only directions more than 1e-6 below the plane contribute.
    void evaluate(BsdfContribution& c, float3 wi) const;
    bool evaluate(BsdfContributionBPT& c, double3 const& wi, double3 const& wo) const;

    // The single-scattering albedo whose many-bounce albedo, in a walk whose
    // phase function has the mean cosine g, is the colour a.
    static float SingleScatteringAlbedo(float a, float meanCosine = 0.f) noexcept;
};

} // namespace tq::quelt
