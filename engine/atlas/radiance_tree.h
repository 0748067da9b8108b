#pragma once

// The light-side tree of a worker: its vertex storage and the emitter root's
// own sample and context.

#include "engine/atlas/solver_tree.h"

#include <cstdint>

namespace tq::quelt {

class RadianceTree : public SolverTree<RadianceNode> {
public:
    // An empty tree (no storage until create) whose emitter sample leaves
    // into vacuum.
    RadianceTree();

    // The light side's counterparts of the camera side's generators: the
    // vertex at a hit, or null with `stop`; a scattering event in the
    // branch's medium (no material context of its own).
    RadianceNode* generateNodeOnImpact(bool& stop, RadianceNode& vertex, RandomManager& random,
                                       VectorizedData const& spectra, SceneView const& scene, Ray const& ray,
                                       Impact const& impact, NodeBranch const& branch,
                                       SpecF const* laneProbabilities);
    RadianceNode* generateNodeOnMedium(RadianceNode& parent, Ray const& ray, Impact const& impact,
                                       NodeBranch const& branch, double distance, SpecF const& laneProbabilities);

    // A limit this large means none.
    static constexpr unsigned kNoBounceLimit = 1024;

    // The weight in [0, 1] of a light path that continues from `vertex`
    // with one more bounce of smoothness s, given the counts `bounces` so
    // far, under the diffuse and glossy limits: 1 within them, falling as
    // 1 - x^2 with a fractional excess x, 0 from one whole bounce over.
    float computeControlBouncesWeight(RadianceNode const& vertex, ControlBounces bounces, float s,
                                      unsigned maxDiffuse, unsigned maxGlossy) const;

    // Clear vacuum, no material data: the emitter root's context.
    MaterialContext emitterContext{};
    MaterialSampleBPT emitterSample{};
    SpecF iorVacuum{};
    // Multiplies the light-side vertices' contributions at the aperture.
    float apertureScale = 1.f;
    std::uint32_t wavelengthSetIndex = 0;
    // The depth at which the light path last stored a caustic photon;
    // kNoPhoton before its first.
    static constexpr std::uint8_t kNoPhoton = 255;
    std::uint8_t photonDepthLimit = kNoPhoton;
};

} // namespace tq::quelt
