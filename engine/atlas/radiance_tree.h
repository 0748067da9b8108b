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

    // Clear vacuum, no material data: the emitter root's context.
    MaterialContext emitterContext{};
    MaterialSampleBPT emitterSample{};
    SpecF iorVacuum{};
    // Multiplies the light-side vertices' contributions at the aperture.
    float apertureScale = 1.f;
    std::uint32_t wavelengthSetIndex = 0;
};

} // namespace tq::quelt
