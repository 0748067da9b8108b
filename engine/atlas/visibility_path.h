#pragma once

// The shadow-ray test of a connection between the trees: the surfaces it may
// cross (each a step with the medium beyond it), the transmittance gathered
// on the way and the nesting state of the media crossed. One per worker,
// reused for every test; nothing is allocated while testing.

#include "engine/atlas/nested_dielectrics.h"
#include "engine/atlas/node_tree.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class VisibilityPath;

// One crossed surface: the medium the shadow ray travels in beyond it.
struct VisibilityNode : NestedBranch {
    // The medium after a surface that the ray may cross, or null when the
    // surface blocks it. `current` is the medium the ray arrives in,
    // `instances` the scene's instance table.
    NestedBranch const* generateOnImpact(VisibilityPath& path, VectorizedData const& wavelengths,
                                         NestedBranch const& current, NestedBranch const& outside,
                                         Vector<Instance*, true> const& instances, Ray const& ray,
                                         Impact const& hit, Instance const& instance, Material const& material);
};

class VisibilityPath {
public:
    static constexpr std::uint32_t kCapacity = 512;

    // Room for `capacity` steps (none on failure: every crossing then
    // blocks) and a nesting copy of as many entries.
    bool create(std::uint32_t capacity = kCapacity);

    Vector<VisibilityNode, true> nodes;
    std::uint32_t nodeCount = 0;
    SpecF transmittance = specFilled(1.f);
    NestedDielectrics nested;
    // The camera-side tree's vacuum: the outside for the nesting rules and
    // the first medium of a connection without a camera-side vertex.
    NestedBranch const* outsideBranch = nullptr;
};

} // namespace tq::quelt
