#pragma once

// The layered standard material of the Atlas integrator, in double
// precision. Up to three things are stacked on one surface: a substrate lobe
// (a conductor or dielectric microfacet lobe, the rough diffuse lobe or the
// random-walk subsurface lobe), an optional coat (a dielectric microfacet
// interface with its own index, roughness and thin film), and between them a
// thin medium that absorbs and may scatter light once. A sheet is a coat with
// nothing below it: a thin two-sided film.
//
// Without a coat the node renders through the embedded substrate material.
// With one the material takes one of four variants, named after what lies
// below the coat:
//   NR     a substrate that does not refract (conductor, complex, diffuse);
//   R      a refracting dielectric substrate;
//   RW     the random-walk subsurface volume;
//   Sheet  the coat alone, its back face as the second interface.
//
// Per hit the integrator calls onHit, then the extended impact, which draws
// every random decision of the hit once into the caller's context, then any
// number of evaluations and one sampling, which only read that context. The
// context layout is this class's own: the header, the Context members, the
// coat lobe's context, the substrate lobe's context.

#include "engine/base/material.h"
#include "engine/bsdf/bsdf_msa.h"
#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/bsdf/bssdf_rw.h"
#include "engine/bsdf/scattering.h"
#include "engine/materials/material_coat.h"
#include "engine/materials/material_substrate.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {

class alignas(32) MaterialLayer : public Material {
public:
    // How the coat's medium takes part in the coat's opacity.
    using MediumOpacity = CoatMediumOpacity;
    using enum CoatMediumOpacity;

    // The variant a coated node takes; `uncoated` renders the substrate
    // material alone.
    enum class Variant : std::uint8_t { uncoated, nr, r, rw, sheet };

    // The outcome of crossing the coat's medium.
    struct VolumetricEvent {
        double pdf;
        double3 direction;
        // The transmittance, or the first-order scattering weight.
        SpecF weight;
        bool scattered;
    };

    // The per-hit state: the material context header extended by the
    // layered record. The coat lobe's and the substrate lobe's contexts
    // follow it in the same memory.
    struct Context : MaterialContext {
        // The state of one interface: the direction arriving there, the
        // microfacet normal drawn for it and its two events.
        struct Interface {
            // In the interface lobe's anisotropy frame.
            double3 wo;
            double3 m;
            BsdfSampleBPT reflectSample;
            BsdfSampleBPT enterSample;
            SpecF fresnel;
            float probabilityBrdf;
            bool chooseBrdf;
            std::uint32_t dualStatus;
        };

        // The first interface met: the coat from outside; for R and Sheet
        // hits from inside, the interface met first.
        struct Layer : Interface {
            // The random pairs of the interface's microfacet on the way out.
            struct Exit {
                float2 randoms[8];
            };

            float2 enterRandoms[8];
            Exit exit;
            float surfaceOpacity;
            // The interface smoothness estimate (R and Sheet).
            float smoothness;
            // The coat's surface is absent at this hit.
            bool skipped;
        };

        struct Medium {
            // `weight` holds the first-order forward-scattering weight of NR.
            Scattering::DualSample dual;
            // R and Sheet: the forward-scattering event of the way in.
            VolumetricEvent event;
            // exp(−absorption·distance) along the way in.
            SpecF transmittance;
            float transmittanceProbability;
            float transmitRandom;
            double scatterRandom;
            float transmittanceProbabilityBottom;
            float transmittanceProbabilityDual;
            double distanceBottom;
            double distanceDual;
            SpecF scatteringColor;
            // Per unit of coat thickness.
            SpecF absorption;
            // Metres for a coat with tabulated complex indices, else 1.
            float thickness;
            // The longest path through the coat: 10.555 thicknesses.
            float maxDistance;
            float meanAbsorption;
            float albedo;
            float anisotropy;
        };

        Layer layer;
        Medium medium;
        float2 bottomRandoms[8];
        // The second interface: the substrate, or for R and Sheet hits from
        // inside, the coat.
        Interface bottom;
        // The second interface's event after one scattering on the way in.
        Interface dual;
        float bottomSmoothness;
        // The second interface is smoother than the first (R and Sheet).
        bool bottomSmoother;
    };

    explicit MaterialLayer(quelt_sdk::Node node);
    ~MaterialLayer() override;

    // (Re)builds the material from its node; false, with the reason logged
    // and initFailed set, when the node gives nothing to render.
    bool initialize();

    void onPrepare() override;
    // The normal map, and the coat's and the microfacet substrate's anisotropy.
    bool readsTangents() const override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& iorIncident,
               SpecF const* iorFar, unsigned lane, bool lightPath) const override;
    SpecF const* onImpactTransparencyBPT(SpecF& out, VectorizedData const& spectral, SpecF const*& attenuation,
                                         Instance const& instance, double3 const& dir, Impact const& impact,
                                         TangentFrame const& frame, Array<float2, 16> const& uvs,
                                         SpecF const& iorIncident, SpecF const* iorFar, SpecF const* third,
                                         float opacity) const override;
    using Material::onExtendedImpact;
    void onExtendedImpact(MaterialSamplesBPT& samples, MaterialContext& ctx) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& w, double3 const& ng,
                    MaterialContext const& ctx) const override;
    // The single-precision path: the substrate material's without a coat,
    // nothing with one.
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const override;
    bool onAlbedo(SpecF& out, MaterialContext const& ctx) const override;

    // wi in the local frame; dispatches by variant and side.
    void evaluate(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;

    // The extended impact of each variant; a failure nulls the context's
    // wavelength set.
    void extendedImpactNR(MaterialSamplesBPT& samples, MaterialContext& ctx) const;
    void extendedImpactR(MaterialSamplesBPT& samples, MaterialContext& ctx) const;
    void extendedImpactSheet(MaterialSamplesBPT& samples, MaterialContext& ctx) const;
    void extendedImpactRW(MaterialSamplesBPT& samples, MaterialContext& ctx) const;
    // The single-scattering pre-samples: the phase function split by the
    // coat's plane and the second interface's event after the forward part.
    bool prepareEnterDualScatteringNR(Context& ctx, double3 const& wo, double, double2 u, bool frontOnly,
                                      bool cosineWeighted) const;
    bool prepareEnterDualScatteringR(Context& ctx, double3 const& wo, double pT, double u, double2 u2,
                                     bool frontOnly) const;
    bool prepareEnterDualScatteringSheet(Context& ctx, double3 const& wo, double pT, double u, double2 u2,
                                         bool frontOnly) const;
    // The probability of crossing the coat's medium along dir unscattered;
    // distance receives the path length, at most the medium's maxDistance.
    float computeMediumTransmittanceProbability(float& distance, Context::Medium const& medium, float3 dir) const;

    // Evaluation by variant (wi local).
    void evaluateBrdfNR(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;
    void evaluateBrdfRW(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;
    void evaluateBtdfRW(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;
    void evaluateBrdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;
    void evaluateBtdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;
    void evaluateSheetBrdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;
    void evaluateSheetBtdf(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx) const;

    // The interfaces of a walk: the first met from wo's side and the far
    // one (R and Sheet swap coat and substrate for hits from inside).
    struct Interfaces {
        BsdfMSA::Context const& ctx0;
        BsdfMSA::Context const& ctx1;
        BsdfMSA const& lobe0;
        BsdfMSA const& lobe1;
    };
    Interfaces interfacesOf(MaterialContext const& ctx) const noexcept;

    // Evaluation helpers. The substrate's reflection between two directions
    // (b in the substrate's frame); returns its smoothness.
    float evaluateBottomNR(BsdfContributionBPT& out, double3 const& a, double3 const& b,
                           MaterialEvaluateBPT const& eval, MaterialContext const& ctx) const;
    // The refraction out through interface 0 towards wi from the stored exit
    // microfacet; wIn receives the inside direction.
    bool evaluateExitBtdf0(BsdfContributionBPT& X, SpecF& F, double3& wIn, double3 const& wi,
                           BsdfMSA::Context const& ctx0, BsdfMSA const& lobe0, Context::Layer::Exit const& exit,
                           bool frontOnly) const;
    // Interface 1's reflection of w about the half vector with the stored
    // arrival direction (of the dual record when useDual).
    bool evaluateBrdf1(BsdfContributionBPT& out, MaterialContext const& ctx, BsdfMSA::Context const& ctx1,
                       BsdfMSA const& lobe1, double3 const& w, bool useDual, bool frontOnly,
                       bool cosineWeighted) const;
    // The smoother interface 1 inverted from wi: the refraction into the
    // stack through the stored exit microfacet, crossed from its far side.
    bool sampleExitBtdf1asLowestRough(BsdfContributionBPT& X, SpecF& F, double3& wIn, double3 const& wi,
                                      BsdfMSA::Context const& ctx1, BsdfMSA const& lobe1,
                                      Context::Layer::Exit const& exit, bool frontOnly) const;
    // A sheet's back face: a pass-through weighted by its Fresnel term.
    bool evaluateSheetExitBtdf1(BsdfContributionBPT& X, double3 const& wi, BsdfMSA::Context const& ctx1,
                                BsdfMSA const& lobe1, Context::Layer::Exit const& exit) const;
    // R's and the sheet's reflection side, which share their steps.
    void evaluateRefracting(MaterialEvaluateBPT& eval, double3 const& wi, MaterialContext const& ctx,
                            bool sheet) const;

    // Sampling helpers. The coat's entry event at the stored microfacet:
    // true when the walk entered (T holds the transmission); a reflection
    // is left in the record as the final sample.
    bool sampleEnterTopNR(MaterialSamplesBPT& samples, BsdfSampleBPT& T, MaterialContext const& ctx,
                          BsdfMSA::Context const& LC, BsdfMSA const& lobe) const;
    // The way out through a coat that does not refract.
    bool sampleExitTopNR(MaterialSamplesBPT& samples, BsdfSampleBPT& X, SpecF& F, double3 const& w,
                         MaterialContext const& ctx, BsdfMSA::Context const& LC, BsdfMSA const& lobe) const;
    bool computeExitForwardVolumetricEventNR(VolumetricEvent& ev, RandomManager& rng, Context::Medium const& medium,
                                             double3 const& d) const;
    void computeVolumetricEventNR(VolumetricEvent& ev, Context::Medium const& medium, double3 const& d, double u,
                                  double2 u2) const;
    bool sampleMedium(MaterialSamplesBPT& samples, VolumetricEvent& ev, Context::Medium const& medium,
                      double3 const& d, double u, double2 const& u2, bool) const;
    bool sampleEnterDielectric0(MaterialSamplesBPT& samples, BsdfSampleBPT& T, MaterialContext const& ctx,
                                BsdfMSA::Context const& ctx0, BsdfMSA const& lobe0) const;
    bool sampleExit0(MaterialSamplesBPT& samples, BsdfSampleBPT& X, SpecF& F, double3 const& w,
                     MaterialContext const& ctx, BsdfMSA::Context const& ctx0, BsdfMSA const& lobe0) const;
    bool sampleExit1(MaterialSamplesBPT& samples, BsdfSampleBPT& X, SpecF& F, double3 const& w,
                     MaterialContext const& ctx, BsdfMSA::Context const& ctx1, BsdfMSA const& lobe1) const;

    // The straight pass of a shadow ray through the coat and its medium;
    // false when none is possible.
    bool computeTransmittanceFromTransparency(SpecF& out, VectorizedData const& spectral, Context::Layer const& layer,
                                              Context::Medium const& medium, BsdfMSA::Context const& first,
                                              BsdfMSA::Context const& second, double3 const& dir) const;

    // R's and the sheet's walk, which share their steps.
    void sampleRefracting(MaterialSamplesBPT& samples, MaterialContext const& ctx, bool sheet) const;

    // Sampling by variant.
    void sampleNR(MaterialSamplesBPT& samples, MaterialContext const& ctx) const;
    void sampleRW(MaterialSamplesBPT& samples, MaterialContext const& ctx) const;
    void sampleR(MaterialSamplesBPT& samples, MaterialContext const& ctx) const;
    void sampleSheet(MaterialSamplesBPT& samples, MaterialContext const& ctx) const;

    // The smoothness an interface shows at its hero wavelength: a rough
    // interface between nearly matched indices hardly blurs what crosses
    // it. `matched` is what index-matched sides give.
    static float interfaceSmoothness(BsdfMSA::Context const& c, float matched) noexcept;

    Variant variant() const noexcept;
    bool hasLayer() const noexcept { return substrate != nullptr; }

    // The parts of the per-hit memory.
    static Context& layeredOf(MaterialContext& ctx) noexcept { return static_cast<Context&>(ctx); }
    static Context const& layeredOf(MaterialContext const& ctx) noexcept
    {
        return static_cast<Context const&>(ctx);
    }
    static BsdfMSA::Context& layerContextOf(MaterialContext& ctx) noexcept;
    static BsdfMSA::Context const& layerContextOf(MaterialContext const& ctx) noexcept;
    void* substrateContextOf(MaterialContext& ctx) const noexcept;
    void const* substrateContextOf(MaterialContext const& ctx) const noexcept;

    quelt_sdk::Node substrateNode;
    quelt_sdk::Node layerNode;
    quelt_sdk::Node scatteringNode;
    quelt_sdk::Input surfaceOpacityInput;
    quelt_sdk::Input thicknessInput;
    quelt_sdk::Input transmittanceInput;
    quelt_sdk::Input scatteringColorInput;
    quelt_sdk::Input albedoInput;
    quelt_sdk::Input anisotropyInput;
    float surfaceOpacity = 1.f;
    float anisotropy = 0.f;
    float albedo = 0.f;
    float meanAbsorption = 0.f;
    // Per wavelength bin and unit of coat thickness; halved over a substrate
    // light crosses the coat twice to reach and leave.
    float absorption[256] = {};
    UniformSpec256 scatteringColor{};
    bool isDielectric = false;
    bool hasMedium = false;
    bool hasScattering = false;
    bool hasSubstrate = false;
    bool isSubsurface = false;
    MediumOpacity mediumOpacity = mediumInherit;
    // One of the lobe members below, null without a coat; not owned.
    Bsdf* substrate = nullptr;
    BsdfMSA layerLobe;
    BsdfMSA substrateLobe;
    BssdfRW subsurfaceLobe;
    BsdfOrenNayar orenNayarLobe;
    MaterialSubstrate substrateMaterial;
    bool initFailed = false;

private:
    void clearSetUp();
    // The lobes, flags and sides of a node with a coat.
    void initializeCoated(quelt_sdk::Node const& n);

    // Byte offset of the substrate lobe's context from the header.
    std::uint32_t m_substrateOffset = 0;
    // Whether the substrate lobe has a BTDF, fixed by preparation so that a
    // hit makes no virtual call to learn it.
    bool m_substrateTransmits = false;
    // The coat lobe holds tabulated complex indices: its thickness counts in
    // metres, read from the thickness input.
    bool m_complexCoat = false;
    // The constant thickness of such a coat, metres.
    float m_thickness = 1.f;
};

} // namespace tq::quelt
