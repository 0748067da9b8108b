#pragma once

// Rough diffuse reflection: a Lambert lobe scaled by the qualitative factor
// of a surface of Gaussian-distributed facets. Roughness 0 is exactly
// Lambert. The materials call the sampling and evaluation directly (they are
// not virtual); the per-hit values live in the caller's context.

#include "engine/bsdf/bsdf.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class BsdfOrenNayar : public Bsdf {
public:
    struct Context : BsdfContext {
        // The hit's reflectance at the path's wavelengths, in [0, 1].
        SpecF reflectance;
        float sigma2;
    };

    // The two terms of the factor for a roughness σ²: f = A + B·(...).
    struct Terms {
        double a;
        double b;
    };

    // σ² for a constant roughness; kept only when "gd" is not connected.
    double sigma2 = 0.0;
    quelt_sdk::Input reflectanceInput;
    quelt_sdk::Input roughnessInput;
    // The constant reflectance, refreshed from the node by initialize and
    // onPrepare so that render threads never read the node.
    Rgb reflectanceRgb{0.f, 0.f, 0.f};
    // The texture the connected reflectance reads straight from, when it
    // may (material_evaluation.h); bound with the inputs and at onPrepare.
    quelt_sdk::DirectColour const* reflectanceDirect = nullptr;
    // Whether each input is linked to a node graph, read with the binding
    // so that a hit makes no call to learn it.
    bool reflectanceLinked = false;
    bool roughnessLinked = false;

    BsdfOrenNayar() = default;
    BsdfOrenNayar(BsdfOrenNayar const&) = delete;
    BsdfOrenNayar& operator=(BsdfOrenNayar const&) = delete;
    ~BsdfOrenNayar() = default;

    // Keeps the node's "reflectance" and "gd"; always true.
    bool initialize(quelt_sdk::Node const& node);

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

    // Cosine-weighted directions above the surface; the weight is the
    // reflectance times the factor. False when a density falls below 1e-6.
    bool sample(BsdfSampleBPT& s, Context const& ctx, double3 const& wo, double2 const& u) const;
    bool sample(BsdfSample& s, Context const& ctx, float3 wo, float2 u) const;
    // Both sides count as the upper one (a direction below is taken as its
    // mirror image); a density below 1e-6 leaves pdf 0 and the value as it
    // was.
    void evaluate(BsdfContributionBPT& c, double3 const& wi, double3 const& wo, Context const& ctx) const;
    void evaluate(BsdfContribution& c, float3 wi, float3 wo, Context const& ctx) const;

    // σ² = 4·s³ of a roughness fraction s, limited to [0, 1] first.
    static double Sigma2(double fraction) noexcept;
    static Terms ComputeTerms(double sigma2) noexcept;
    // The factor for unit directions wi and wo (only |z| and the tangential
    // parts are read): A + B·max(0, cos Δφ)·sin α·tan β, where Δφ is the
    // difference of the azimuths and α, β the larger and smaller polar
    // angle. 1 for σ² below 1e-6.
    static double Factor(double sigma2, double3 const& wi, double3 const& wo) noexcept;
    static float Factor(float sigma2, float3 wi, float3 wo) noexcept;
};

} // namespace tq::quelt
