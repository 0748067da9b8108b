#pragma once

// A "blendMaterial" node: a stochastic blend of up to seven leaf materials,
// each covering a share of the surface. Nested blends and smart materials
// are flattened into one list of leaves when the blend is built. At a hit
// every leaf runs its own hit in a context of its own inside the blend's
// context; a sample picks one leaf by the shares, an evaluation asks every
// leaf and the consumers weight each contribution by its leaf's share.
//
// Two mixing modes: "ordered" (the default) lays the leaves over one another,
// the first on top, each covering its opacity of what the earlier ones left;
// "unordered" lets them share the surface in proportion to their opacities.
// The blend's own opacity then covers that share of the mix: at 50 % the
// blend shows half of what it shows at 100 %, however its leaves mix.
//
// The blend never owns its leaves: the engine scene owns every material.

#include "engine/base/material.h"
#include "engine/base/material_evaluation.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_hashmap.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq::quelt {

// A hit flag the path tracer sets beside its own 0x02 and 0x20 (see
// MaterialHitFlag): the path meets the surface from inside the random-walk
// interior it entered through this same surface. Only the part of the
// surface that let it in can let it out: a blend leaves it to the leaves
// that open such an interior.
inline constexpr std::uint32_t hitLeavingWalk = 0x80;

class MaterialComposition : public Material {
public:
    // The capacity of the leaf list and of the per-hit shares.
    static constexpr unsigned maxSubMaterials = 7;
    using Shares = Array<float, maxSubMaterials>;

    struct SubMaterialData {
        SubMaterialData() = default;
        // The constant opacity is the product of the unconnected inputs,
        // each read as percent; the connected ones are evaluated per hit.
        SubMaterialData(Material& material, std::vector<quelt_sdk::Input> const& opacities,
                        std::vector<quelt_sdk::Input> const& normals, unsigned contextOffset);

        // The leaf's raw opacity at a point of the instance.
        float computeOpacity(Instance const& instance, Array<float2, 16> const& uvs) const;
        // The same through an evaluation context pointed at the point.
        float computeOpacity(EvaluateContext* eval) const;
        // The same from the value of the one varying input, already read.
        float opacityFromVarying(float value) const noexcept;

        Material* material = nullptr;
        // Where the leaf's context starts inside the blend's, in bytes.
        std::uint32_t contextOffset = 0;
        // The share of the surface when no opacity varies; −1 when the
        // leaf's own opacity varies.
        float share = 0.f;
        float constantOpacity = 1.f;
        bool opacityConstant = true;
        std::vector<quelt_sdk::Input> varyingOpacities;
        // An earlier leaf whose one varying opacity input reads the same
        // output as this leaf's one (a texture's alpha routed to every listed
        // material): its value at the hit serves both; −1 for none.
        int sameOpacitySourceAs = -1;
        std::vector<quelt_sdk::Input> normalInputs;
        bool hasNormals = false;
        // The leaf covers none of the surface at any hit (its constant
        // opacity is 0, or an ordered blend's earlier leaves cover it all):
        // it is neither hit nor sampled, no evaluation asks it, and it draws
        // none of the path's numbers. Fixed by the preparation.
        bool idle = false;
        // The leaf's hit starts with the base's and no normal map of its own
        // bends its frame there: what the base's hit makes of the leaf's
        // context depends on the blend's hit alone, the same for every such
        // leaf, so the blend makes it once a hit for all of them. Fixed by
        // the preparation.
        bool sharesBaseHit = false;
    };

    // Reads nothing: the leaves are found by initialize.
    explicit MaterialComposition(quelt_sdk::Node node);

    // Reads the node and flattens its list into leaves, finding each leaf's
    // material object in the map. Always true: what cannot be blended is
    // skipped with a message.
    bool initialize(ds::HashMap<quelt_sdk::Node, Material*> const& materialsByNode);

    // Raw opacities o[0..n) into shares and their total T. Unordered: the
    // opacities themselves, scaled down to sum to 1 when they exceed it.
    // Ordered: each leaf covers its opacity of what the earlier ones left.
    static float mixShares(Shares& shares, float const* o, unsigned n, bool ordered) noexcept;
    // The same for this blend's leaves, then every share and the total
    // times the blend's own opacity `own` (0..1).
    float mixLeaves(Shares& shares, float const* o, float own) const noexcept;
    // The blend's own opacity: its constant, or its connected input read
    // through the context at the hit, or at a point of an instance.
    float ownOpacity(EvaluateContext* eval) const;
    float ownOpacityAt(Instance const& instance, Array<float2, 16> const& uvs) const;

    // The shares of all leaves through the evaluation context, by the
    // mixing mode; returns the total.
    float computeOpacities(Shares& shares, EvaluateContext& eval) const;

    // At a hit from inside a random walk (hitLeavingWalk): the shares of
    // the hit leaves that open one, scaled to cover the whole surface; the
    // others none. Unchanged when no such leaf was hit.
    void keepWalkLeaves(MaterialContext& ctx, Shares& shares) const;

    // Shares and offsets; the leaves must be prepared first.
    void onPrepare() override;
    // Where any leaf's shading, or a normal map routed to it, does.
    bool readsTangents() const override;
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const override;
    void onExtendedImpact(MaterialContext& ctx, RandomManager& rng) const override;
    void onExtendedImpact(MaterialSamplesBPT& samples, MaterialContext& ctx) const override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi,
                    float3 geometricNormal) const override;
    bool onAlbedo(SpecF& albedo, MaterialContext const& ctx) const override;

    SpecF const* onImpactTransparencyBPT(SpecF& t, VectorizedData const& spectral, SpecF const*& crossedIor,
                                         Instance const& instance, double3 const& point, Impact const& impact,
                                         TangentFrame const& frame, Array<float2, 16> const& uvs,
                                         SpecF const& outerIor, SpecF const* innerIor, SpecF const* thirdIor,
                                         float opacityMode) const override;
    bool onComputeAttenuationAndIorWoN(SpecF& ior, SpecF& attenuation, MaterialContext const& ctx) const override;
    bool onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval, VectorizedData const& spectral) const override;
    bool onComputeEnteringTransparencyIorWoN(SpecF& t, SpecF const& ior, EvaluateContext& eval,
                                             VectorizedData const& spectral, std::uint8_t side) const override;
    float onComputeSurfaceTransparency(SpecF& t, float cosine, EvaluateContext& eval, VectorizedData const& spectral,
                                       SpecF const& outerIor, SpecF const* innerIor,
                                       std::uint8_t side) const override;
    float onTrickyTransparencyFactor(EvaluateContext& eval) const override;

    // The blend's part of a context: the shares at this hit, then the
    // leaves' contexts.
    static Shares& sharesOf(MaterialContext& ctx) noexcept;
    static Shares const& sharesOf(MaterialContext const& ctx) noexcept;
    MaterialContext& leafContext(MaterialContext& ctx, unsigned i) const noexcept;
    MaterialContext const& leafContext(MaterialContext const& ctx, unsigned i) const noexcept;

    // The leaves' colour reads at this hit, behind the shares; used only
    // while the blend's hit runs, and only by a blend with leaves.
    static HitReads& readsOf(MaterialContext& ctx) noexcept;
    static constexpr std::size_t readsOffset() noexcept
    {
        constexpr std::size_t raw = sizeof(MaterialContext) + sizeof(Shares);
        constexpr std::size_t a = alignof(HitReads);
        return (raw + a - 1) / a * a;
    }

    // Where the first leaf's context may start: behind the header, the
    // shares and the reads, on the alignment every context header needs.
    static constexpr std::uint32_t firstLeafOffset() noexcept
    {
        constexpr std::size_t raw = readsOffset() + sizeof(HitReads);
        constexpr std::size_t a = alignof(MaterialContext);
        return static_cast<std::uint32_t>((raw + a - 1) / a * a);
    }

    // The one leaf that covers the whole surface at every hit while the
    // others cover none of it (a plastic without translucence), or −1. Its
    // share is exactly 1, so weighing by it changes no bit: the hits,
    // impacts, samples and evaluations go to it alone and skip the mixing.
    // Fixed by the preparation.
    int soleLeaf() const noexcept { return m_soleLeaf; }

    bool varyingOpacity = false;
    bool ordered = false;
    float constantTotal = 0.f;
    Array<SubMaterialData, maxSubMaterials> subMaterials;
    // Leaves in use: those that initialisation found and whose contexts fit
    // the room a path slot keeps.
    std::uint32_t subMaterialCount = 0;

private:
    void reset();
    // Sets each leaf's sameOpacitySourceAs.
    void findSharedOpacitySources();
    // Sets each leaf's idle from the shares.
    void findIdleLeaves();
    // Sets m_soleLeaf; the idle leaves and the own normal map must be known.
    void findSoleLeaf();
    // Sets texelsAhead: the texels the first live leaf's hit reads first.
    void findTexelsAhead();
    // The operations of a blend that mixes, out of line: a blend with a sole
    // leaf then reaches its leaf without the frame and the saved registers
    // that the mixing needs.
    [[gnu::noinline]] bool hitMixing(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n,
                                     SpecF const& outerIor, SpecF const* innerIor, unsigned wavelengthIndex,
                                     bool lightPath) const;
    [[gnu::noinline]] void impactMixing(MaterialContext& ctx, RandomManager& rng) const;
    [[gnu::noinline]] void sampleMixing(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const;
    [[gnu::noinline]] void evaluateMixing(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi,
                                          float3 geometricNormal) const;
    [[gnu::noinline]] bool albedoMixing(SpecF& albedo, MaterialContext const& ctx) const;
    // What a sole leaf's hit leaves when the leaf is not hit: the blend is
    // still hit where an idle leaf faces the ray.
    bool soleLeafMissed(MaterialContext& ctx, MaterialContext& leaf, float3 wo, float3 n, bool lightPath) const;

    // The leaves initialisation found; the preparation keeps those that fit.
    std::uint32_t m_builtCount = 0;
    // The blend's own normal map applies at hits (fixed by the preparation,
    // so a hit asks no node).
    bool m_ownNormalMap = false;
    int m_soleLeaf = -1;
    // The sole leaf's material and where its context starts, so that each
    // operation finds them in two loads; null without a sole leaf.
    Material const* m_soleMaterial = nullptr;
    std::uint32_t m_soleOffset = 0;
    // The other leaves' context offsets, each written the same two fields
    // at every hit of the sole leaf.
    struct IdleLeaf {
        std::uint32_t contextOffset;
        float share;
    };
    std::uint32_t m_idleCount = 0;
    Array<IdleLeaf, maxSubMaterials> m_idleLeaves{};
    // The constant shares, copied whole into a hit's context.
    Shares m_constantShares{};
};

// Inline: every operation at a hit finds its leaf's context and the shares
// through these, several times a hit.
inline MaterialComposition::Shares& MaterialComposition::sharesOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<Shares*>(reinterpret_cast<std::byte*>(&ctx) + sizeof(MaterialContext));
}

inline MaterialComposition::Shares const& MaterialComposition::sharesOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<Shares const*>(reinterpret_cast<std::byte const*>(&ctx) + sizeof(MaterialContext));
}

inline HitReads& MaterialComposition::readsOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<HitReads*>(reinterpret_cast<std::byte*>(&ctx) + readsOffset());
}

inline MaterialContext& MaterialComposition::leafContext(MaterialContext& ctx, unsigned i) const noexcept
{
    return *reinterpret_cast<MaterialContext*>(reinterpret_cast<std::byte*>(&ctx) + subMaterials[i].contextOffset);
}

inline MaterialContext const& MaterialComposition::leafContext(MaterialContext const& ctx, unsigned i) const noexcept
{
    return *reinterpret_cast<MaterialContext const*>(reinterpret_cast<std::byte const*>(&ctx) +
                                                     subMaterials[i].contextOffset);
}

} // namespace tq::quelt
