#pragma once

// The microfacet lobe of every glossy surface: an anisotropic GGX
// distribution with a spectral Fresnel term, an optional interior medium and
// the energy-compensation lookups. Built once on the scene thread; after
// onPrepare every operation is const and only writes the caller's records,
// so any number of render threads share one lobe.
//
// Two families of operations: the single-precision ones serve the path
// tracer, the double-precision ones (BPT) the tree integrator, which needs a
// value and a density for each direction of travel. Names ending in WithFM
// take the Fresnel term F and the microfacet normal m from the caller,
// WithM only m. Directions handed in are in the shading frame (z = normal)
// unless an operation says it takes lobe-frame directions.

#include "engine/bsdf/bsdf.h"
#include "engine/bsdf/lobe_media.h"
#include "engine/bsdf/microfacet_ggx.h"
#include "engine/bsdf/white_furnace.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class RandomManager;

namespace impl {
struct LobeTurn;
}

class BsdfMSA final : public Bsdf {
public:
    using WhiteFurnace = BsdfMSAWhiteFurnace;
    using WhiteFurnaceFactor = tq::quelt::WhiteFurnaceFactor;

    // Per-hit state. The distribution's part comes first; its fields stand
    // for the lobe's: iorIncident is the near index, materialContext the
    // hit's material context, kFar the extinction (null for dielectrics),
    // iorValues/kValues the lobe's own n and k (the reflectance in the
    // Lambert fallback), hitRoughness the regularised alpha, hitSmoothness,
    // hitRotation, filmThicknessAtHit, filmIorAtHit, and heroLane the
    // wavelength whose scalar indices steer refraction.
    struct Context : MicrofacetGGX::Context {
        // Surface transmittance of the interior colour, or its volume
        // attenuation when the interior has depth.
        SpecF transmittance;
        SpecF scattering;
    };

    MicrofacetGGX microfacet;
    DielectricMedium medium;
    float lowestSmoothness = 0.f;
    float highestSmoothness = 1.f;
    // Greater than 0: a thin sheet that does not refract; its Fresnel term
    // takes this index as the far side in every lane.
    float sheetIor = 0.f;
    // Add the tabulated multiple-scattering term of dielectrics. On until a
    // creator decides, so a lobe never reads an undecided flag.
    bool multipleScattering = true;

    BsdfMSA();
    ~BsdfMSA() = default;

    // Slots 0–8.
    bool onHasBrdf() const override;
    bool onHasBtdf() const override;
    bool onRefractive() const override;
    bool onTransparent() const override;
    float onLowestSmoothness() const override;
    float onHighestSmoothness() const override;
    bool onHasTextureReflectance() const override;
    std::uint32_t onPrepare() override;
    // `lobe` must be the start of a BsdfMSA::Context.
    void onHit(BsdfContext& lobe, MaterialContext& ctx, SpecF const& outerIor, SpecF const* innerIor,
               unsigned wavelengthIndex, bool setupMedium) const override;
    void hit(Context& ctx, MaterialContext& mc, SpecF const& outerIor, SpecF const* innerIor,
             unsigned wavelengthIndex, bool setupMedium) const;

    // Building from nodes. `type` is the lobe's role in its material (0 layer
    // over a medium, 1 layer, 2 sheet as layer, 3 substrate, 4 sheet as
    // substrate); values above 4 build nothing.
    void create(quelt_sdk::Node node, std::uint32_t type);
    void createConductor(quelt_sdk::Input reflectance, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                         quelt_sdk::Input rotation, quelt_sdk::Node thinFilm);
    void createComplexConductor(ComplexIor const& ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                                quelt_sdk::Input rotation, quelt_sdk::Node thinFilm, bool asLayer);
    void createDielectric(ComplexIor const* ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                          quelt_sdk::Input rotation, quelt_sdk::Input iorInput, quelt_sdk::Input abbe,
                          quelt_sdk::Node thinFilm, quelt_sdk::Input transmittance, float depth,
                          quelt_sdk::Node scattering, bool dispersion, bool multipleScattering);
    void createComplexDielectric(ComplexIor const& ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                                 quelt_sdk::Input rotation, quelt_sdk::Node thinFilm, bool dispersion);

    // Microfacet normals of the visible-normal distribution, with up to
    // candidateCount candidates; the cosine between m and wo, 0 after that
    // many rejections (`tries` then keeps its value). wo in the lobe frame.
    static constexpr unsigned candidateCount = 8;
    float generateM(float3& m, unsigned& tries, RandomManager& rng, float3 wo, Context const& ctx, float2 u) const;
    double generateM(double3& m, unsigned& tries, RandomManager& rng, double3 const& wo, Context const& ctx,
                     float2 u) const;
    float generateM(float3& m, unsigned& tries, float3 wo, Context const& ctx, float2 const* u) const;
    double generateM(double3& m, unsigned& tries, double3 const& wo, Context const& ctx, float2 const* u) const;

    // Fresnel reflectance per wavelength; `fromOutside` false swaps the two
    // indices of a dielectric.
    void computeFresnel(SpecF& f, float cosine, Context const& ctx, bool fromOutside) const;
    void computeFresnel(SpecF& f, double cosine, Context const& ctx, bool fromOutside) const;

    // Evaluation. `p` is the probability of reflection; negative lets the
    // lobe derive it from F.
    void evaluate(BsdfContribution& out, float3 wi, float3 wo, Context const& ctx, float p) const;
    // evaluate for a thin sheet (sheetIor above 0) and wi above the
    // surface, with p not negative and the sheet's density factor at wo
    // (WhiteFurnace::SheetNormalization) given: the reflection alone, value
    // for value.
    void evaluateSheetReflection(BsdfContribution& out, float3 wi, float3 wo, Context const& ctx, float p,
                                 float normalization) const;
    void evaluateBPT(BsdfContributionBPT& out, double3 const& wi, double3 const& wo, Context const& ctx,
                     bool rescaleFirst, bool cosineWeighted, float p) const;
    bool evaluateBrdf(BsdfContributionBPT& out, SpecF& f, double3 const& wi, double3 const& wo, Context const& ctx,
                      bool rescaleFirst, bool cosineWeighted) const;
    bool evaluateBrdfWithFM(BsdfContributionBPT& out, SpecF const& f, double3 const& wi, double3 const& wo,
                            double3 const& m, Context const& ctx, bool rescaleFirst, bool cosineWeighted) const;
    bool evaluateBtdf(BsdfContributionBPT& out, SpecF& f, double3 const& wi, double3 const& wo, Context const& ctx,
                      bool rescaleFirst) const;
    bool evaluateBtdfWithFM(BsdfContributionBPT& out, SpecF const& f, double3 const& wi, double3 const& wo,
                            double3 const& m, Context const& ctx, bool rescaleFirst) const;
    bool evaluateMicrofacetBrdfWithFM(BsdfContributionBPT& out, SpecF const& f, double3 const& wi,
                                      double3 const& wo, double3 const& m, float2 alpha, bool unused) const;
    bool evaluateMicrofacetBtdfWithFM(BsdfContribution& out, SpecF const& f, SpecF const& t, float iorNear,
                                      float iorFar, float3 wi, float3 wo, float3 m, float2 alpha) const;
    bool evaluateMicrofacetBtdfWithFM(BsdfContributionBPT& out, SpecF const& f, float iorNear, float iorFar,
                                      double3 const& wi, double3 const& wo, double3 const& m, float2 alpha,
                                      bool rescaleFirst) const;

    // Sampling, single precision (wo, m of the WithFM forms in the lobe
    // frame; wi comes back in the shading frame).
    void sample(BsdfSample& out, SpecF& f, RandomManager& rng, Context const& ctx, float3 wo) const;
    void sampleBrdfAsLambert(BsdfSample& out, RandomManager& rng, Context const& ctx) const;
    void sampleWithFM(BsdfSample& out, SpecF const& f, float3 wo, float3 m, float u, Context const& ctx,
                      float p) const;
    void sampleMicrofacetWithFM(BsdfSample& out, SpecF f, float3 wo, float3 m, Context const& ctx, float u,
                                float p) const;
    bool sampleBrdfWithFM(BsdfSample& out, SpecF const& f, float3 wo, float3 m, Context const& ctx) const;

    // Sampling, double precision.
    bool sample(BsdfSampleBPT& out, SpecF& f, RandomManager& rng, Context const& ctx, double3 const& wo, double2 u,
                bool rescaleFirst, bool cosineWeighted) const;
    bool sample(BsdfSampleBPT& out, SpecF& f, Context const& ctx, double3 const& wo, float2 const* u, double v,
                bool rescaleFirst, bool cosineWeighted) const;
    bool sampleWithM(BsdfSampleBPT& out, SpecF& f, double3 const& wo, double3 const& m, double v, Context const& ctx,
                     bool rescaleFirst, bool cosineWeighted) const;
    bool sampleWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m, double v,
                      Context const& ctx, bool rescaleFirst, bool ignoreSheetFresnel, bool cosineWeighted,
                      float p) const;
    bool sampleMicrofacetWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                                Context const& ctx, double v, bool rescaleFirst, bool ignoreSheetFresnel,
                                float p) const;
    bool sampleBrdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                          Context const& ctx, bool rescaleFirst, bool cosineWeighted) const;
    bool sampleMicrofacetBrdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                                    Context const& ctx, bool unused) const;
    bool sampleBtdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                          Context const& ctx, bool rescaleFirst) const;
    bool sampleMicrofacetBtdfWithFM(BsdfSampleBPT& out, SpecF const& f, double3 const& wo, double3 const& m,
                                    Context const& ctx, bool rescaleFirst) const;
    // 0 both events sampled, 1 only the refraction, 2 only the reflection,
    // 3 neither, 4 the pair failed, 5 m faces away from wo.
    unsigned dualSampleWithFM(BsdfSampleBPT& reflection, BsdfSampleBPT& refraction, SpecF const& f,
                              double3 const& wo, double3 const& m, Context const& ctx, bool rescaleFirst) const;
    bool sampleMicrofacetDualWithFM(BsdfSampleBPT& reflection, BsdfSampleBPT& refraction, SpecF const& f,
                                    double3 const& wo, double3 const& m, Context const& ctx,
                                    bool rescaleFirst) const;

private:
    void computeSmoothnessBounds();
    // The float samplers with the lobe-frame turn computed once per sample.
    void sampleWithFM(BsdfSample& out, SpecF const& f, float3 wo, float3 m, float u, Context const& ctx, float p,
                      impl::LobeTurn const& turn) const;
    void sampleMicrofacetWithFM(BsdfSample& out, SpecF f, float3 wo, float3 m, Context const& ctx, float u, float p,
                                impl::LobeTurn const& turn) const;
};

} // namespace tq::quelt
