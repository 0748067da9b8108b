#pragma once

// The media a path is inside, and the lighter copy a shadow ray carries.
//
// Volumes may overlap (ice in a drink, a liquid filling a bottle); each path
// keeps a small stack of the media it is in, and the medium of smallest
// priority value wins where they overlap. Surfaces of media that lose are
// false interfaces: the ray passes them while the stack remembers that the
// path is now inside them too. Storage is fixed (8 records per tracker) so a
// path slot never allocates.

#include "engine/base/material_records.h"

#include <cstdint>

namespace tq::quelt {

class Material;
struct SceneView;
struct EvaluateContext;

namespace rireri::cpu {

struct EstimationWarp;

struct NestedMediums {
    static constexpr unsigned recordCount = 8;

    // Record 0 the base medium (index 1 in every lane, no instance), the
    // only one in use; `skip` is put on the surfaces of boolean instances.
    // Done for every slot when a path thread starts or discards its paths.
    void reset(Material const* skip) noexcept
    {
        NestedMedium& base = records[0];
        base.instance = nullptr;
        base.material = nullptr;
        base.ior = specFilled(1.f);
        base.flags = NestedMedium::used | NestedMedium::hasIor;
        skipMaterial = skip;
        startPath();
    }
    // What every new path starts with: only the base medium, current.
    void startPath() noexcept
    {
        count = 1;
        current = 0;
        pendingMaterial = nullptr;
    }

    NestedMedium const& currentRecord() const noexcept { return records[current]; }

    // The camera is inside the medium of `instance`.
    void addStarterMedium(Instance const* instance, VectorizedData const& wavelengths) noexcept;
    // Whether the surface the slot's ray hit counts; may change the slot's
    // material and interface medium, and sets `farIor`.
    bool hit(EstimationWarp& slot) noexcept;
    // The stack after a sample crossed the surface; `context` is the
    // sample's own.
    void updateAfterBtdf(SceneView const& scene, EstimationWarp const& slot, MaterialContext const& context) noexcept;

    // The bookkeeping comes before the records: the stages read it with the
    // head of record 0 (the medium most paths are in), so both share a
    // cache line.
    // Records handed out so far (high-water mark).
    std::uint32_t count;
    std::uint8_t current;
    // The medium the path returns to when it leaves the current one.
    std::uint8_t next;
    // Result of `hit`: the indices beyond the surface, or null when the
    // material is to use its own.
    SpecF const* farIor;
    Material const* skipMaterial;
    // A one-shot material for the next `hit`, left by an automatic-boolean
    // exit.
    Material const* pendingMaterial;
    NestedMedium records[recordCount];
};

struct NestedMediumsDL {
    static constexpr unsigned recordCount = 8;
    // Flag of a record entered through an instance with the engine scene's
    // exit-material flag.
    static constexpr std::uint16_t flagExitMaterial = 0x10;

    struct Record {
        Instance const* instance;
        Material const* material;
        std::uint16_t flags;
        SpecF ior;
        SpecF extinction;
    };

    // Not set up for a shadow ray yet; no refractive crossing counted and
    // outside every boolean instance. Done whenever a shadow ray is prepared.
    void resetForRay() noexcept
    {
        count = 0;
        trickyFactor = 1.f;
        trickyCount = 0;
        booleanInstance = 0xFFFFFFFFu;
    }

    void initialize(EvaluateContext& context, EstimationWarp const& slot, MaterialContext const& mc) noexcept;
    bool hit(Instance const& instance, Material const& material, Material const& skip) noexcept;
    bool updateAfterBtdf(EvaluateContext& context, VectorizedData const& wavelengths, float3 n, float3 d, float a,
                         std::uint8_t lane, bool initial) noexcept;
    bool hitBoolean(Instance const& instance) noexcept;
    float getTrickyTransmittanceFactorDL(float3 d) const noexcept;

    // As in NestedMediums, the bookkeeping a shadow ray's set-up and every
    // test of it read comes first, on one cache line.
    std::uint32_t count;
    std::uint8_t current;
    std::uint8_t next;
    Instance const* instance;
    Material const* material;
    SpecF const* farIor;
    float3 trickyNormal;
    // A negative value −r stands for one crossing with index ratio r.
    float trickyFactor;
    std::uint32_t trickyCount;
    // Index of the boolean instance the shadow ray is inside, or all ones.
    std::uint32_t booleanInstance;
    Record records[recordCount];
};

} // namespace rireri::cpu
} // namespace tq::quelt
