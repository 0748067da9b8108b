#pragma once

// The render core. The SDK engine owns one and drives it: it has the core
// make one solver per beauty render pass, start, stop, abort or re-render,
// write images, and it subscribes itself as an observer. The core owns the
// render queue, the engine scene with its space partition, and the solvers;
// it never owns its observers. Everything it reads of the scene it reads from
// the render copy the engine scene holds.
//
// Locks, outermost first: `coreObserverMutex`, then `coreMutex`, then the
// queue's own; the solver-list lock is taken by readers while they use a
// solver and by writers only while they change the list, never while they
// wait for a render to stop.

#include "engine/base/update_flags.h"
#include "engine/core/render_queue.h"

#include "core/containers/tq_vector.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tq::quelt {

class QueltObserver;
class Scene;
class SolverOld;
struct SceneView;
class SpacePartition;
namespace rireri::cpu {
class PathThreads;
}

namespace impl {

// Which build progress reports reach the observers while the core waits: a
// report passes when it is at least half a percent past the last one that did.
class PartitionProgressFilter {
public:
    bool pass(float progress)
    {
        if (progress < threshold)
            return false;
        threshold = progress + 0.005f;
        return true;
    }

private:
    float threshold = -0.995f;
};

} // namespace impl

class Quelt {
public:
    Quelt();
    Quelt(Quelt const&) = delete;
    Quelt& operator=(Quelt const&) = delete;
    virtual ~Quelt();

    // ---- Rendering --------------------------------------------------------------
    // Prepares the engine scene for the change flags, rebuilds the space
    // partition when they need it and waits for it, then starts the queue.
    bool start(UpdateFlags flags, unsigned long long sceneHash);
    void stop(bool wait, bool abort);
    // Replaces the solver of one pass by a new one and renders that pass only.
    bool reRender(String passName, unsigned long long sceneHash);

    // ---- Solvers ----------------------------------------------------------------
    bool createSolvers();
    // Makes the solver for a pass, or re-configures `existing`; null when the
    // pass gets none. The caller owns what is returned.
    SolverOld* createSolver(quelt_sdk::Node pass, SolverOld* existing);
    void deleteSolvers();
    std::uint64_t numSolvers() const;
    SolverOld* findSolver(String passName) const;
    SolverOld* beautySolver() const;
    ds::Vector<SolverOld*> extraSolvers() const;
    // A copy of the list, in order.
    ds::Vector<SolverOld*> solverList() const;

    bool writeImage(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace);
    bool writeImage(String passName, String path, unsigned long long bitDepth, String colorSpace);
    // The image files the solvers wrote since their render started, each
    // once, solver by solver in list order.
    StringVector writtenImages() const;

    quelt_sdk::Node settingsNode();
    Scene* scene() const { return engineScene; }
    SpacePartition* spacePartition() const;

    // ---- Modes and state ------------------------------------------------------------
    bool interactiveMode() const;
    void enableInteractiveMode();
    void disableInteractiveMode();
    bool displayTransformEnabled() const { return displayTransform; }
    void enableDisplayTransform() { setDisplayTransform(true); }
    void disableDisplayTransform() { setDisplayTransform(false); }
    bool rendering() const { return queue.state == RenderQueue::kRunning; }
    bool stopping() const { return queue.state == RenderQueue::kStopping; }
    bool aborting() const { return queue.state == RenderQueue::kAborting; }
    bool stopped() const { return queue.state == RenderQueue::kStopped; }
    bool failed() const { return queue.failed; }
    bool partitionRebuildPending() const { return partitionPending; }

    // ---- Observers and display ----------------------------------------------------
    void subscribe(QueltObserver* observer);
    void unsubscribe(QueltObserver* observer);
    // Clears `displayUpdated` and runs requestDisplayUpdate on a thread of its
    // own, which the caller joins.
    std::thread requestDisplayUpdateNoBlockingGui(String passName);
    void requestDisplayUpdate(String passName);
    bool displayUpdateDone() const { return displayUpdated; }

    // Works out the process priority for the next render. It is only decided
    // ("low", "normal" or "high"; empty while high priority is off), not
    // applied to the process.
    void setProcessPriority();
    String decidedPriority() const;

private:
    void setDisplayTransform(bool on);
    SolverOld* findSolverLocked(String const& passName) const;
    SolverOld* beautySolverLocked() const;
    // Waits for the running build, reporting its progress; false when it was
    // cancelled.
    bool waitForPartition();

    RenderQueue queue;
    ds::Vector<SolverOld*> solvers;
    Scene* engineScene = nullptr;
    // What the solvers and the solver set-up read of it.
    SceneView const* sceneView = nullptr;
    std::atomic<bool> interactive{false};
    bool interactiveChanged = false;
    mutable std::mutex coreMutex;
    std::atomic<bool> displayTransform{false};
    bool partitionPending = false;
    std::atomic<bool> displayUpdated{false};
    ds::Vector<QueltObserver*> coreObservers;
    mutable std::recursive_mutex coreObserverMutex;
    mutable std::recursive_mutex solversMutex;
    String priority; // guarded by coreMutex
    // The path threads every path-tracing solver of this core borrows, so
    // that renders do not each start and end a set of system threads. Made
    // with the core; its threads end with it, after the solvers.
    std::unique_ptr<rireri::cpu::PathThreads> pathThreads;
};

} // namespace tq::quelt
