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
// condition that each request and the running solver's end signal, so a
// waiting worker costs no CPU and a request reaches the solver at once. An
// interactive solver tells nobody of its end; the worker looks at it every
// few milliseconds as well.

#include "core/containers/tq_vector.h"
#include "engine/base/quelt_observer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tq::quelt {

struct SceneView;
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
    bool start(SolverOld* beauty, ds::Vector<SolverOld*> others, SceneView const* scene, unsigned long long hash);
    // The body of the worker thread.
    void render(ds::Vector<SolverOld*> solvers);
    // Asks the running render to stop (and to abort as well with `abort`);
    // with `wait` returns once the state is stopped. Asked on the worker or on
    // the running solver's render thread (an observer inside a callback), it
    // only passes the requests on: that thread must return before the render
    // can end.
    void stop(bool wait, bool abort);
    // For callers that must know what the worker did rather than wait a
    // while: true once the state is stopped; false when `limit` passed first.
    bool waitForStop(std::chrono::milliseconds limit);
    // True once the worker has looked at every request made before the call
    // (or the render stopped); false when `limit` passed first.
    bool waitForRequestsSeen(std::chrono::milliseconds limit);

    SceneView const* engineScene = nullptr; // not owned
    unsigned long long sceneHash = 0;
    std::atomic<std::uint8_t> state{kStopped};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> abortRequested{false};
    std::atomic<bool> failed{false};

private:
    // Subscribed to the running solver so that its end wakes the worker.
    class EndWatch : public QueltObserver {
    public:
        explicit EndWatch(RenderQueue& queue) : queue(queue) {}
        void onStart(String) override {}
        void onStatus(String, String) override {}
        void onError(String, String) override {}
        void onProgress(String, quelt_sdk::Progress) override {}
        void onImage(String, quelt_sdk::Image) override {}
        void onPause(String) override {}
        void onStop(String) override {}
        void onAbort(String) override {}
        void onEnd(String) override { queue.signal(); }
        void doEvents() override {}

    private:
        RenderQueue& queue;
    };

    // Wakes the worker to look at the request flags and the solver.
    void signal();
    // Sets the stopped state where waiters on `progressed` see it.
    void markStopped();
    // Whether the calling thread is one the render waits for.
    bool onRenderThread() const;

    std::mutex queueMutex;
    std::thread worker;
    std::thread joiner;

    std::mutex wakeMutex;
    std::condition_variable wake;
    std::uint64_t wakeups = 0; // guarded by wakeMutex
    // The wake-ups whose requests the worker has acted on (guarded by
    // wakeMutex); `progressed` is notified when it rises and at the stop.
    std::uint64_t wakeupsSeen = 0;
    std::condition_variable progressed;

    std::atomic<std::thread::id> workerId{};
    std::atomic<SolverOld*> current{nullptr};
    EndWatch endWatch{*this};
};

} // namespace tq::quelt
