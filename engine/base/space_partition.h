#pragma once

// The top-level ray tracing scene: one Embree instance per engine instance,
// each instancing the own Embree scene of its intersector (or, for a mesh
// placed once whose crossings do not matter, the mesh's geometry itself, in
// world space), built on a
// thread of its own that the render core waits for and can cancel. The queries
// add the analytic ground plane, which is never put into Embree.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/base/observer_system.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tq::quelt {

class GroundSurface;
class Instance;
class Scene;
template <class T, bool Plain>
class Vector;

// One clip plane as the path tracer applies it.
struct ClipPlaneFinal {
    std::uint8_t flags = 0;
    float3 point{0.f, 0.f, 0.f};
    float3 normal{0.f, 0.f, 0.f};
};

// The progress monitor of the top-level scene. Cancelling goes through the
// space partition's own flag, so Embree is never asked to stop.
bool CallbackEmbreeOnProgress(void* user, double fraction);

// Observers subscribed to it hear the build progress the render core reports
// while it waits.
class SpacePartition : public ObserverSystem {
public:
    SpacePartition() = default;
    SpacePartition(SpacePartition const&) = delete;
    SpacePartition& operator=(SpacePartition const&) = delete;
    // Cancels and joins a running build.
    ~SpacePartition();

    // A new top-level scene of high build quality, not robust. The flag
    // (interactive mode) does not change the choice.
    void initializeEmbreeScene(RTCDevice device, bool interactive);
    // Cancels and joins a running build, then builds on a new thread and
    // returns at once.
    void build(Scene& scene);
    // The body of the build thread.
    void buildInternal(Scene& scene);
    bool building() const { return buildRunning.load() == 1; }
    // True from a cancel until the next build starts.
    bool buildCancelled() const { return cancel.load() == 1; }
    // Blocks until no build runs (building() is false), or until `timeout`
    // passed; true when none runs. The build wakes its waiters where it
    // ends, so waiting costs it nothing.
    bool waitForBuild(std::chrono::steady_clock::duration timeout) const;
    // Blocks until a cancel was asked for (buildCancelled() is true), by a new
    // build or by whatever stops the one in flight (free, the destructor), or
    // until `timeout` passed; true when one was. A caller that holds a build
    // in flight learns so that another thread now waits for it to end.
    bool waitForCancel(std::chrono::steady_clock::duration timeout) const;
    // Releases the Embree data of the scene's own intersectors (index 2 on),
    // marking each for a new setup, detaches the instances and releases the
    // top-level scene. A running build is cancelled and joined first.
    void free(Scene& scene);

    // Closest hit of an engine ray, ground plane included; the impact's
    // distance on entry is the far limit.
    void intersect(Impact& impact, Ray const& ray, float tnear, bool coherent) const;
    // Closest hit as an Embree record, ground plane and clip planes included.
    void intersect(RTCRayHit& rayHit, float3 origin, float3 direction, float tnear, float tfar) const;

    // Re-derives the ray mask of every attached instance from its current
    // materials and flags (a material edit needs no new build but may change
    // what a shadow ray meeting the instance does) and recounts the classes;
    // commits the top-level scene again when a mask changed. Called before
    // every render, after any build.
    void refreshRayMasks(Scene& scene);

    Vector<ClipPlaneFinal, true> const* clipPlaneData = nullptr;
    GroundSurface* groundIntersector = nullptr;
    Instance* groundInstance = nullptr;
    RTCScene embreeScene = nullptr;
    std::atomic<float> progress{0.f};
    // 1 while a build runs.
    std::atomic<std::int32_t> buildRunning{0};
    // 1 when the running build must stop.
    std::atomic<std::int32_t> cancel{0};
    // Attached instances of each shadow class (ray_masks.h), as of the last
    // build or mask refresh.
    std::uint32_t opaqueShadowInstances = 0;
    std::uint32_t judgedShadowInstances = 0;
    // Meshes whose geometry stands in the top-level scene itself.
    std::uint32_t directGeometries = 0;
    // Whether one of them needs watertight tests, which Embree then makes
    // of every element of the top-level scene.
    bool watertightTop = false;

private:
    // Decides, before the intersector pass, how each intersector's own scene
    // is built: robust only where crossings of its instances matter, and
    // joined into the top-level scene, its points taken to world space, when
    // one instance places a mesh (one whose crossings matter only where such
    // meshes hold most of the elements that can join). An intersector whose
    // plan or joined transform changed is set up again.
    void planIntersectorScenes(Scene& scene);
    // Counts the attached instances per shadow class; with `refresh`, first
    // sets each mask anew where it changed. True when a mask changed.
    bool countShadowClasses(Scene& scene, bool refresh);
    // Cancels a running build and waits for its thread.
    void stopBuild();
    // Asks the build in flight to stop and wakes waitForCancel.
    void requestCancel();
    // Marks the build ended and wakes waitForBuild.
    void endBuild();
    // Releases the top-level scene and forgets the IDs its instances had in it.
    void releaseTopScene(Scene& scene);

    std::thread buildThread;
    // Guards the ends of builds and the cancel requests for the waits.
    mutable std::mutex buildStateMutex;
    mutable std::condition_variable buildStateChanged;
};

} // namespace tq::quelt
