#pragma once

// The top-level ray tracing scene: one Embree instance per engine instance,
// built on a thread of its own.

#include "engine/accel/embree.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt {

class GroundSurface;
class Instance;
class Scene;
struct ClipPlaneFinal;
template <class T, bool Plain>
class Vector;

class SpacePartition {
public:
    SpacePartition() = default;
    SpacePartition(SpacePartition const&) = delete;
    SpacePartition& operator=(SpacePartition const&) = delete;
    ~SpacePartition();

    // Releases the Embree data of the scene's own intersectors (index 2 on),
    // marking each for a new setup, and the top-level scene.
    void free(Scene& scene);

    Vector<ClipPlaneFinal, true> const* clipPlaneData = nullptr;
    GroundSurface* groundIntersector = nullptr;
    Instance* groundInstance = nullptr;
    RTCScene embreeScene = nullptr;
    float progress = 0.f;
    std::atomic<std::int32_t> building{0};
    std::atomic<std::int32_t> cancel{0};
};

} // namespace tq::quelt
