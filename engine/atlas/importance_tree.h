#pragma once

// The camera-side tree of a worker: its vertex storage, the aperture
// material of its root and the camera's own sample and context, which the
// root vertex takes.

#include "engine/atlas/material_aperture.h"
#include "engine/atlas/solver_tree.h"

#include <cstdint>

namespace tq::quelt {

class ImportanceTree : public SolverTree<ImportanceNode> {
public:
    // An empty tree (no storage until create) whose root material, camera
    // sample and context are set up: the first segment runs in vacuum.
    ImportanceTree();

    MaterialAperture aperture;
    // The camera's own sample: density of the camera direction, sensor
    // weight, direction, medium of the first segment.
    MaterialSampleBPT cameraSample{};
    // Clear vacuum, no material data: the root's context.
    MaterialContext cameraContext{};
    SpecF iorVacuum{};
    // The medium of the first segment and the outside of every nesting:
    // vacuum around the aperture.
    NestedBranch vacuumBranch{};
    float2 filmPosition{0.f, 0.f};
    SpecF inverseCameraWeight{};
    std::uint32_t firstBounceDepth = noIndex;
    std::uint32_t secondDepthMark = noIndex;
    // 0 to 7, drawn per sample: the wavelength-set argument of the camera
    // and of Material::onHit.
    std::uint32_t wavelengthSetIndex = 0;
    // 1: camera paths carry a roughness floor from vertex to vertex.
    std::uint8_t regularizeRoughness = 0;
};

} // namespace tq::quelt
