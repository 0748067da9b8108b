#pragma once

// The standard material of the CPU path tracer, in single precision on the
// path's eight wavelengths. It takes one of three shapes:
//   - one substrate lobe: a microfacet conductor or dielectric, the rough
//     diffuse lobe or the random-walk subsurface lobe;
//   - a thin, non-refracting dielectric coat with its own microfacet surface
//     and an absorbing, optionally once-scattering medium, over a substrate
//     that does not refract (conductor, complex conductor, diffuse or
//     random walk);
//   - a sheet: two non-refracting faces with a medium between them.
// A refracting substrate takes no coat here: its coat is dropped and the
// dielectric renders alone.
//
// Everything constant is turned into numbers and 256-bin tables by
// onPrepare; a hit only reads them through the path's eight bins and
// evaluates inputs connected to node graphs. The per-hit record lives in the
// caller's context behind the header; its layout is this class's own, the
// caller only sees contextSize.

#include "engine/base/material.h"
#include "engine/bsdf/bsdf_msa.h"
#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/bsdf/bssdf_rw.h"
#include "engine/bsdf/scattering.h"
#include "engine/materials/material_coat.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {

class alignas(32) MaterialStd : public Material {
public:
    // How the coat's medium takes part in the material's opacity.
    using MediumOpacity = CoatMediumOpacity;
    using enum CoatMediumOpacity;

    // What initialisation built; decides the hit record's layout.
    enum class Shape : std::uint8_t {
        // Initialisation failed: hits are refused.
        failed,
        // One lobe, no coat.
        single,
        // A coat over a microfacet substrate (conductor or complex material).
        coatedMicrofacet,
        coatedDiffuse,
        coatedRandomWalk,
        sheet,
    };

    // The per-hit state of the coat's medium.
    struct Medium {
        // `weight` holds the first-order forward-scattering weight.
        Scattering::DualSample dual;
        // exp(−absorption·d) along woLocal through the coat; 1 without a
        // medium.
        SpecF transmittance;
        float transmittanceProbability;
        float transmitRandom;
        float scatterRandom;
        float transmittanceProbabilityBottom;
        float transmittanceProbabilityDual;
        float distanceBottom;
        float distanceDual;
        SpecF scatteringColor;
        // Per unit of coat thickness.
        SpecF absorption;
        // Metres for a coat with a complex index, else 1 (the coat's own
        // unit).
        float thickness;
        // The longest path through the coat: 10.555 thicknesses.
        float maxDistance;
        float meanAbsorption;
        float albedo;
        float anisotropy;
    };

    // The coat surface's part of the hit record.
    struct LayerRecord {
        // woLocal in the coat lobe's anisotropy frame.
        float3 wo;
        float3 m;
        // 0 when the coat is skipped at this hit.
        SpecF fresnel;
        float probabilityBrdf;
        bool chooseBrdf;
        float surfaceOpacity;
        bool skipped;
        // The plain coat's density factor of its reflection at this wo
        // (WhiteFurnace::SheetNormalization), set where the coat is there.
        float sheetNormalization;
    };

    // A sampled event at the lower interface.
    struct InterfaceRecord {
        // The direction arriving there, in its lobe's anisotropy frame.
        float3 wo;
        float3 m;
        BsdfSample sample;
        SpecF fresnel;
    };

    // The record of a coated hit, right behind the context header. Its head
    // describes the material as a whole, as a lobe context's head does.
    struct LayeredRecord {
        SpecF const* iorIncident;
        SpecF const* iorFar;
        MaterialContext* materialContext;
        BsdfMSA::Context layerContext;
        LayerRecord layer;
        Medium medium;
    };

    // What follows the layered record over a microfacet or diffuse substrate.
    struct OpaqueLower {
        float2 bottomRandoms[BsdfMSA::candidateCount];
        InterfaceRecord bottom;
        // The substrate's event after one scattering in the coat.
        InterfaceRecord dual;
    };

    // What follows the layered record of a sheet.
    struct SheetLower {
        float2 bottomRandoms[BsdfMSA::candidateCount];
        InterfaceRecord bottom;
        float probabilityBrdf;
        bool chooseBrdf;
    };

    // The outcome of crossing the coat's medium upwards.
    struct VolumetricEvent {
        // The transmittance, or the first-order forward-scattering weight.
        SpecF weight;
        // Unchanged when not scattered.
        float3 direction;
        // The probability of the crossing, or the phase density of the
        // scattered direction times the probability of scattering.
        float pdf;
        bool scattered;
    };

    explicit MaterialStd(quelt_sdk::Node node);
    ~MaterialStd() override;

    // Reads the node and builds the shape; false (and initFailed set, with
    // the reason logged) when the node gives nothing to render.
    bool initialize();
    // The priority and the one lobe of a substrate node; false for a node
    // of none of the five substrate types.
    bool initializeAsSubstrate();

    void onPrepare() override;
    // The normal map, and the coat's and the microfacet substrate's anisotropy.
    bool readsTangents() const override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;

    bool onComputeAttenuationAndIorWoN(SpecF& ior, SpecF& attenuation, MaterialContext const& ctx) const override;
    bool onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval, VectorizedData const& spectral) const override;
    bool onComputeEnteringTransparencyIorWoN(SpecF& ior, SpecF const& incident, EvaluateContext& eval,
                                             VectorizedData const& spectral, std::uint8_t lane) const override;
    float onComputeSurfaceTransparency(SpecF& t, float cosine, EvaluateContext& eval, VectorizedData const& spectral,
                                       SpecF const& outerIor, SpecF const* innerIor, std::uint8_t lane) const override;
    float onTrickyTransparencyFactor(EvaluateContext& eval) const override;
    bool onDefineVolume() const override;
    void onMediumVolume(NestedMedium& medium, EvaluateContext& eval, VectorizedData const& spectral) const override;

    // The Atlas integrator's double-precision queries are not answered by
    // this class: each records the assertion "0".
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& ng,
                    MaterialContext const& ctx) const override;

    // The single-precision scattering of a hit.
    void onExtendedImpact(MaterialContext& ctx, RandomManager& rng) const override;
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const override;
    bool onEvaluatesDiffuse(MaterialContext const& ctx, float3 wi, float3 ng) const override;
    bool onAlbedo(SpecF& albedo, MaterialContext const& ctx) const override;

    // The parts of a coated hit, for a coat that does not refract (every
    // coated shape of this class).
    // Draws the coat's microfacet normal and Fresnel term, the lower
    // interface's sample, the medium's crossing and scattering numbers and
    // the coat choice; a failure nulls the context's wavelength set.
    void extendedImpactLayerNR(MaterialContext& ctx, RandomManager& rng) const;
    // The single-scattering pre-sample: both parts of the phase function
    // and the lower interface's event after the forward scattering.
    bool prepareEnterDualScatteringLayerNR(MaterialContext& ctx, float3 wo, float2 u) const;
    // The probability of crossing the coat's medium along dir unscattered;
    // distance receives the path length, at most the medium's maxDistance.
    float computeMediumTransmittanceProbability(float& distance, Medium const& medium, float3 dir) const;
    bool computeExitForwardVolumetricEventNR(VolumetricEvent& ev, RandomManager& rng, Medium const& medium,
                                             float3 dir) const;
    // True when the path went into the coat; otherwise s is final.
    bool sampleEnteringNR(MaterialSample& s, RandomManager& rng, SpecF& T, float& pCross, float& smoothness,
                          MaterialContext const& ctx) const;
    // The pass back out through the coat's surface: the direction unchanged.
    void sampleExitingLayerNR(BsdfSample& out, float3 dir, MaterialContext const& ctx, BsdfMSA::Context const& L,
                              BsdfMSA const& lobe) const;
    void sampleOpaque(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const;
    void sampleRW(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const;
    void sampleSheet(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const;
    // w in the shading frame.
    void evaluateBrdfNR(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const;
    void evaluateOpaque(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const;
    void evaluateSheetBrdf(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const;
    void evaluateSheetBtdf(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const;

    // The plastics' shape, a clear thin coat over the rough diffuse base with
    // no medium between them, takes its own hit, impact, evaluation and
    // sampling: the general coated forms' arithmetic for this shape alone,
    // value for value, without their branches on shape and medium and
    // without the records this shape never reads. Decided by onPrepare;
    // false sends every hit the general way.
    bool plainCoatPath = false;
    // The plain coat's forms of onHit, onExtendedImpact, onEvaluate and
    // onSample, each the whole operation: the general ones hand a plain
    // coat's hit on before anything else. The hit's form stays out of line,
    // as hitGeneral does: inlined into onHit, either would give both ways
    // its frame.
    [[gnu::noinline]] bool hitPlainCoat(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng,
                                        SpecF const& iorA, SpecF const* iorB, unsigned lane, bool lightPath) const;
    void extendedImpactPlainCoat(MaterialContext& ctx, RandomManager& rng) const;
    void evaluatePlainCoat(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const;
    void samplePlainCoat(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const;

    // The plastics' subsurface part, the same clear coat over the random
    // walk with no medium between them, takes its own forms too, on the same
    // terms: the general forms' arithmetic for this shape alone, value for
    // value. Decided by onPrepare, never together with plainCoatPath.
    bool walkCoatPath = false;
    [[gnu::noinline]] bool hitWalkCoat(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng,
                                       SpecF const& iorA, SpecF const* iorB, unsigned lane, bool lightPath) const;
    void extendedImpactWalkCoat(MaterialContext& ctx, RandomManager& rng) const;
    void evaluateWalkCoat(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const;
    void sampleWalkCoat(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const;

    Shape shape() const noexcept { return m_shape; }
    bool hasLayer() const noexcept { return !layerNode.isNull(); }

    // The parts of the per-hit record.
    static LayeredRecord& layeredOf(MaterialContext& ctx) noexcept;
    static LayeredRecord const& layeredOf(MaterialContext const& ctx) noexcept;
    static OpaqueLower& opaqueLowerOf(MaterialContext& ctx) noexcept;
    static OpaqueLower const& opaqueLowerOf(MaterialContext const& ctx) noexcept;
    static SheetLower& sheetLowerOf(MaterialContext& ctx) noexcept;
    static SheetLower const& sheetLowerOf(MaterialContext const& ctx) noexcept;
    // The substrate lobe's context: right behind the header without a coat,
    // last in the record with one.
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
    // that light crosses the coat twice to reach and leave.
    float absorption[256] = {};
    float scatteringColor[256] = {};
    bool hasMedium = false;
    bool hasScattering = false;
    bool hasSubstrate = false;
    MediumOpacity mediumOpacity = mediumInherit;
    // One of the four lobe members; null until initialisation chose one.
    Bsdf* substrate = nullptr;
    BsdfMSA layerLobe;
    BsdfMSA substrateLobe;
    BsdfOrenNayar orenNayarLobe;
    BssdfRW subsurfaceLobe;
    bool initFailed = false;

private:
    // onHit, onSample and onEvaluate for every hit but the plain coat's.
    [[gnu::noinline]] bool hitGeneral(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 ng,
                                      SpecF const& iorA, SpecF const* iorB, unsigned lane, bool lightPath) const;
    void sampleGeneral(MaterialSample& s, RandomManager& rng, MaterialContext const& ctx) const;
    void evaluateGeneral(MaterialEvaluate& out, MaterialContext const& ctx, float3 wi, float3 ng) const;
    void appendCoatReflection(MaterialEvaluate& out, float3 w, MaterialContext const& ctx) const;
    // The clear coats' first part of a hit: the coat's presence and the
    // record's head (the incident index, the hit's context).
    [[gnu::always_inline]] inline LayeredRecord& startClearCoatHit(MaterialContext& ctx, RandomManager& rng,
                                                                   SpecF const& iorA) const;
    // The clear coats' microfacet normal about the hit's wo, turned into the
    // coat's frame: its cosine with wo, and the candidates it took.
    [[gnu::always_inline]] inline float clearCoatNormal(LayeredRecord& rec, unsigned& tries, RandomManager& rng,
                                                        MaterialContext& ctx) const;
    // The clear coats' Fresnel term at the cosine c about their normal, and
    // the sheet's density factor, where the coat is there.
    [[gnu::always_inline]] inline void clearCoatFresnel(LayeredRecord& rec, float c,
                                                        MaterialContext const& ctx) const;
    void clearLayeredSetUp();
    bool initializeLayered(quelt_sdk::Node const& n);
    void prepareMedium();
    // The coat's thickness of an unconnected input, read once per render.
    float constantThickness() const;

    Shape m_shape = Shape::failed;
    // The substrate lobe has a BTDF (fixed by initialisation, so a hit makes
    // no virtual call to learn it).
    bool m_substrateTransmits = false;
    // The coat lobe holds a measured complex index: its thickness counts in
    // metres.
    bool m_complexCoat = false;
    float m_thickness = 1.f;
    // The coat's surface opacity is linked to a node graph (read at
    // onPrepare, so a hit makes no call to learn it).
    bool m_surfaceOpacityConnected = false;
    // Byte offset of the substrate context from the context header.
    std::uint32_t m_substrateOffset = 0;
};

// Where the record's parts lie behind the context header; inline, as every
// per-hit call finds its parts through them.
namespace std_layout {

// Record parts start on this boundary, as the header's spectral values do.
inline constexpr std::size_t recordAlignment = 32;

constexpr std::size_t alignUp(std::size_t n) noexcept
{
    return (n + recordAlignment - 1) & ~(recordAlignment - 1);
}

inline constexpr std::size_t layeredOffset = alignUp(sizeof(MaterialContext));
inline constexpr std::size_t lowerOffset = alignUp(layeredOffset + sizeof(MaterialStd::LayeredRecord));

} // namespace std_layout

inline MaterialStd::LayeredRecord& MaterialStd::layeredOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<LayeredRecord*>(reinterpret_cast<std::byte*>(&ctx) + std_layout::layeredOffset);
}

inline MaterialStd::LayeredRecord const& MaterialStd::layeredOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<LayeredRecord const*>(reinterpret_cast<std::byte const*>(&ctx) +
                                                   std_layout::layeredOffset);
}

inline MaterialStd::OpaqueLower& MaterialStd::opaqueLowerOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<OpaqueLower*>(reinterpret_cast<std::byte*>(&ctx) + std_layout::lowerOffset);
}

inline MaterialStd::OpaqueLower const& MaterialStd::opaqueLowerOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<OpaqueLower const*>(reinterpret_cast<std::byte const*>(&ctx) + std_layout::lowerOffset);
}

inline MaterialStd::SheetLower& MaterialStd::sheetLowerOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<SheetLower*>(reinterpret_cast<std::byte*>(&ctx) + std_layout::lowerOffset);
}

inline MaterialStd::SheetLower const& MaterialStd::sheetLowerOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<SheetLower const*>(reinterpret_cast<std::byte const*>(&ctx) + std_layout::lowerOffset);
}

inline void* MaterialStd::substrateContextOf(MaterialContext& ctx) const noexcept
{
    return reinterpret_cast<std::byte*>(&ctx) + m_substrateOffset;
}

inline void const* MaterialStd::substrateContextOf(MaterialContext const& ctx) const noexcept
{
    return reinterpret_cast<std::byte const*>(&ctx) + m_substrateOffset;
}

} // namespace tq::quelt
