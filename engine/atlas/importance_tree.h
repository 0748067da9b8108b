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

    // Fills `vertex`, just handed out as a child of the branch's origin, at
    // a hit (or miss) of the ray: the vertex, or null with `stop` telling
    // whether the path ends (false: the ray goes on past the surface).
    // `laneProbabilities` are a chromatic medium's lane choices when its
    // sampled distance overshot the hit, else null.
    ImportanceNode* generateNodeOnImpact(bool& stop, ImportanceNode& vertex, RandomManager& random,
                                         VectorizedData const& spectra, SceneView const& scene, Camera const& camera,
                                         Ray const& ray, Impact const& impact, NodeBranch const& branch,
                                         SpecF const* laneProbabilities);
    // A scattering event `distance` along the ray inside the branch's
    // medium; null when the tree is full.
    ImportanceNode* generateNodeOnMedium(ImportanceNode& parent, Ray const& ray, Impact const& impact,
                                         NodeBranch const& branch, double distance, SpecF const& laneProbabilities);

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
