#pragma once

// Runs the solvers of one render one after another on a worker thread of its
// own: the beauty solver first, then the others. The queue never creates or
// deletes a solver; it starts each, watches it end and passes stop and abort
// requests on to the one that runs. No further solver starts after a stop, an
// abort or a failure.
//
// Threads: `start`, `stop` and the destructor come from the render core on
// host or timer threads and serialise on `queueMutex`. The worker never takes
// that mutex; it talks through the atomic state and flags, and sleeps on a
// condition that each request signals, so a waiting worker costs no CPU and a
// request reaches the solver at once. The solver's end is seen within a
// millisecond.

#include "core/containers/tq_vector.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tq::quelt {

class Scene;
class SolverOld;

class RenderQueue {
public:
    // What `state` holds.
    enum State : std::uint8_t { kRunning = 0, kStopping = 1, kAborting = 2, kStopped = 3 };

    RenderQueue() = default;
    RenderQueue(RenderQueue const&) = delete;
    RenderQueue& operator=(RenderQueue const&) = delete;
    // Stops the render and joins both threads.
    ~RenderQueue();

    // Renders `beauty` (may be null) followed by `others`; a beauty solver
    // already in the list keeps its place. True when the worker was created,
    // also when its solver ends at once; false when there is nothing to run.
    bool start(SolverOld* beauty, ds::Vector<SolverOld*> others, Scene* scene, unsigned long long hash);
    // The body of the worker thread.
    void render(ds::Vector<SolverOld*> solvers);
    // Asks the running render to stop (and to abort as well with `abort`);
    // with `wait` returns once the state is stopped. Asked on the worker or on
    // the running solver's render thread (an observer inside a callback), it
    // only passes the requests on: that thread must return before the render
    // can end.
    void stop(bool wait, bool abort);

    Scene* engineScene = nullptr; // not owned
    unsigned long long sceneHash = 0;
    std::atomic<std::uint8_t> state{kStopped};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> abortRequested{false};
    std::atomic<bool> failed{false};

private:
    // Wakes the worker to look at the request flags.
    void signal();
    // Whether the calling thread is one the render waits for.
    bool onRenderThread() const;

    std::mutex queueMutex;
    std::thread worker;
    std::thread joiner;

    std::mutex wakeMutex;
    std::condition_variable wake;
    std::uint64_t wakeups = 0; // guarded by wakeMutex

    std::atomic<std::thread::id> workerId{};
    std::atomic<SolverOld*> current{nullptr};
};

} // namespace tq::quelt
