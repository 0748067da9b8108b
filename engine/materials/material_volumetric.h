#pragma once

// A region of participating medium bounded by closed geometry. The boundary
// neither reflects nor refracts: a hit passes straight through and, when the
// ray enters, hands the path the medium's scattering and extinction at its
// wavelengths, so that it scatters and is absorbed inside. Every volume ranks
// above every surface material in the nested-media contest.

#include "engine/base/material.h"

namespace tq::quelt {

class MaterialVolumetric : public Material {
public:
    explicit MaterialVolumetric(quelt_sdk::Node node);
    using Material::onEvaluate;

    // Reads the node's stored values again (connections are evaluated at
    // the hits). Always true.
    bool initialize();

    // The medium's scattering and extinction coefficients (per metre of ray)
    // at the path's wavelengths, evaluating connected inputs through eval.
    void computeScatteringAndAttenuation(SpecF& scattering, SpecF& attenuation, EvaluateContext& eval,
                                         VectorizedData const& spectral) const;

    void onPrepare() override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    bool onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval, VectorizedData const& spectral) const override;
    bool onComputeEnteringTransparencyIorWoN(SpecF& t, SpecF const& ior, EvaluateContext& eval,
                                             VectorizedData const& spectral, std::uint8_t side) const override;
    float onComputeSurfaceTransparency(SpecF& t, float cosine, EvaluateContext& eval, VectorizedData const& spectral,
                                       SpecF const& outerIor, SpecF const* innerIor, std::uint8_t side) const override;
    // The Atlas integrator neither samples nor evaluates the boundary.
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                    MaterialContext const& ctx) const override;
    // Straight on through the boundary, weight 1.
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    bool onDefineVolume() const override;
    void onMediumVolume(NestedMedium& medium, EvaluateContext& eval, VectorizedData const& spectral) const override;

    // What the hit keeps behind the context header when the ray enters.
    struct HitData {
        // The boundary does not change the index: the inside has the
        // outside's.
        SpecF iorCopy;
        SpecF attenuation;
        SpecF scattering;
    };
    static HitData& hitDataOf(MaterialContext& ctx) noexcept;

    // Per unit of ray distance; the scattering density at least 1e-5.
    float scatteringDensity = 1e-5f;
    float absorptionDensity = 0.f;
    // The phase function's asymmetry, −1 to 1.
    float anisotropy = 0.f;
    // At most 1 per component.
    Rgb scatteringColor{0.f, 0.f, 0.f};
    // 1 minus the absorption colour limited to 0..1: what the medium takes.
    Rgb absorption{1.f, 1.f, 1.f};
    // The node's densities are read per 10 units (1 without a node).
    float densityScale = 1.f;
    quelt_sdk::Input scatteringColorInput;
    quelt_sdk::Input scatteringDensityInput;
    quelt_sdk::Input absorptionColorInput;
    quelt_sdk::Input absorptionDensityInput;

private:
    // computeScatteringAndAttenuation; without a context connected inputs
    // are read at no particular point.
    void coefficients(SpecF& scattering, SpecF& attenuation, EvaluateContext* eval,
                      VectorizedData const& spectral) const;
};

} // namespace tq::quelt
