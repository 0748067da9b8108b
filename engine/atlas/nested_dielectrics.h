#pragma once

// Which dielectric interior a path is in when objects overlap or contain one
// another (a liquid in a glass, a bubble in the liquid). Every material has a
// priority and the smaller number wins: while a path is inside one interior,
// surfaces of weaker interiors are passed through and only remembered; when
// the path leaves its interior, the strongest remembered one becomes the
// medium beyond.

#include "engine/base/engine_types.h"
#include "engine/base/material_records.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class Instance;
class Material;
struct NestedBranch;
struct NodeTree;

// What a vertex generator hands the nesting rules for a surface hit, and
// what they hand back.
struct NestedDielectricsUpdate {
    // The medium outside every dielectric: that of the tree's first segment.
    SpecF const* iorOutside = nullptr;
    // Set only when the path leaves its interior into the outside medium.
    SpecF const* iorBeyond = nullptr;
    SpecF const* attenuationOutside = nullptr;
    SpecF const* attenuationBeyond = nullptr;
    // In: the material hit. Out: the material to evaluate at the surface.
    Material const* material = nullptr;
    // Out: the remembered interior chosen as the medium beyond.
    Index deferredIndex = noIndex;
    // Priority of the material of the medium the path travels in.
    std::int32_t priority = 0;
};

class NestedDielectrics {
public:
    // Priority of the camera's medium: it never wins.
    static constexpr std::int32_t kWeakestPriority = 0x7FFFFFFF;
    // What the light side gives an emitter's medium.
    static constexpr std::int32_t kEmitterPriority = 0x7FFFFFFE;

    // One remembered interior.
    struct NestedDeferred {
        Instance const* instance;
        Material const* material;

        bool operator==(NestedDeferred const& o) const noexcept
        {
            return instance == o.instance && material == o.material;
        }
    };

    NestedDielectrics() = default;
    NestedDielectrics(NestedDielectrics const&) = delete;
    NestedDielectrics& operator=(NestedDielectrics const&) = delete;

    // Room for `capacity` remembered interiors, none in use, outside every
    // dielectric. False when the room cannot be had (the list then grows on
    // demand).
    bool create(std::uint32_t capacity);
    void free() noexcept { deferred.free(); }
    // Outside every dielectric, nothing remembered, no pending chain.
    void reset() noexcept;
    // Takes over another state (the tracing loops save and restore theirs).
    // False, with this one reset, when the list cannot hold the entries.
    bool copyFrom(NestedDielectrics const& other);

    // Whether a hit on `instance` counts; false lets the ray pass through it.
    // At the boundary of the path's own interior it fills the medium beyond.
    bool updateOnImpact(NestedDielectricsUpdate& update, Impact const& impact, Instance const& instance);
    // Replays the interiors of a chain of passed-through vertices.
    void updateNestedIgnoredNodes(NodeTree const* first);
    // After a transmission at a surface of instance index `instanceIndex`
    // whose vertex chose `deferredIndex`: the medium the transmitted branch
    // travels in, or null when it enters the new interior its sample
    // reports. `instances` is the scene's instance table.
    NestedBranch const* updateAfterBtdf(Vector<Instance*, true> const& instances, NestedBranch const& currentMedium,
                                        NestedBranch const& outsideMedium, Index deferredIndex, Index instanceIndex,
                                        SpecF const* sampleIor);
    // The attenuation and scattering that go with the medium updateAfterBtdf
    // would choose; both unchanged when the sample's own medium applies.
    void attenuationAndScatteringAfterBtdf(SpecF const*& attenuation, SpecF const*& scattering,
                                           NestedBranch const& currentMedium, NestedBranch const& outsideMedium,
                                           Index deferredIndex, Index instanceIndex, SpecF const* sampleIor) const;

    // Removes the entry when present, else appends it: crossing the same
    // weaker surface twice leaves its interior again.
    void toggle(Instance const* instance, Material const* material);
    void remove(std::uint64_t index) noexcept;

    Vector<NestedDeferred, true> deferred;
    Index current = noIndex;
    NodeTree* ignoredHead = nullptr;
    NodeTree* ignoredTail = nullptr;
    // Set when an interior could not be remembered because the list could
    // not grow; the path that met it ends there. Cleared by reset.
    bool overflow = false;

private:
    void append(Instance const* instance, Material const* material);
};

} // namespace tq::quelt
