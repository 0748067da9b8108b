#include "engine/core/render_queue.h"

#include "engine/solvers/solver_old.h"

#include <chrono>

namespace tq::quelt {

namespace {

// How long the worker sleeps between looks at the running solver when
// nothing wakes it: the end of an interactive solver, which notifies nobody,
// is seen this late at most.
constexpr std::chrono::milliseconds kEndPoll{5};

} // namespace

RenderQueue::~RenderQueue()
{
    stopRequested = true;
    signal();
    std::lock_guard<std::mutex> lock(queueMutex);
    if (joiner.joinable())
        joiner.join();
    if (worker.joinable())
        worker.join();
}

bool RenderQueue::start(SolverOld* beauty, ds::Vector<SolverOld*> others, SceneView const* scene,
                        unsigned long long hash)
{
    // A worker still busy with an earlier render aborts its solver, so the
    // join below does not wait for a whole render.
    abortRequested = true;
    signal();

    std::lock_guard<std::mutex> lock(queueMutex);
    if (joiner.joinable())
        joiner.join();
    if (worker.joinable())
        worker.join();

    engineScene = scene;
    sceneHash = hash;
    stopRequested = false;
    abortRequested = false;
    failed = false;
    state = kStopped;

    ds::Vector<SolverOld*> list = std::move(others);
    if (list.empty() && beauty == nullptr)
        return false;
    if (beauty != nullptr && !list.contains(beauty))
        list.insert(0, beauty);

    state = kRunning;
    worker = std::thread([this, list]() mutable { render(std::move(list)); });
    if (!worker.joinable())
        markStopped();
    // The worker may already have run a solver that ended at once: what
    // counts is that it was created.
    return worker.joinable();
}

void RenderQueue::render(ds::Vector<SolverOld*> solvers)
{
    workerId = std::this_thread::get_id();
    state = kRunning;
    for (SolverOld* solver : solvers) {
        if (failed || stopRequested || abortRequested)
            break;
        solver->subscribe(&endWatch);
        solver->start(*engineScene, sceneHash);
        current = solver;
        while (!solver->ended) {
            // Read before the flags: a request raises its flag before it
            // counts its wake-up, so every request counted here is seen below.
            std::uint64_t looking = 0;
            {
                std::lock_guard<std::mutex> lock(wakeMutex);
                looking = wakeups;
            }
            if (abortRequested && state != kAborting) {
                state = kAborting;
                solver->abortRequest();
            }
            if (stopRequested && state != kStopping && state != kAborting) {
                state = kStopping;
                solver->stopRequest();
            }
            std::unique_lock<std::mutex> lock(wakeMutex);
            wakeupsSeen = looking;
            progressed.notify_all();
            wake.wait_for(lock, kEndPoll, [&] { return wakeups != looking || solver->ended; });
        }
        current = nullptr;
        solver->unsubscribe(&endWatch);
        if (solver->failed)
            failed = true;
    }
    workerId = std::thread::id();
    markStopped();
}

void RenderQueue::stop(bool wait, bool abort)
{
    if (abort)
        abortRequested = true;
    stopRequested = true;
    signal();

    // The worker cannot join itself, and a solver's render thread that waited
    // here would keep the worker from ever seeing its end.
    if (onRenderThread())
        return;

    {
        // The worker moves into the joiner, so a joiner that already exists
        // belongs to this render and is left to it: a second stop without
        // waiting returns at once instead of waiting for the render's end.
        std::lock_guard<std::mutex> lock(queueMutex);
        if (worker.joinable()) {
            if (joiner.joinable())
                joiner.join();
            joiner = std::thread([w = std::move(worker)]() mutable { w.join(); });
        }
    }

    if (wait) {
        std::unique_lock<std::mutex> lock(wakeMutex);
        progressed.wait(lock, [this] { return state == kStopped; });
    }
}

bool RenderQueue::waitForStop(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    return progressed.wait_for(lock, limit, [this] { return state == kStopped; });
}

bool RenderQueue::waitForRequestsSeen(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    std::uint64_t const made = wakeups;
    return progressed.wait_for(lock, limit, [&] { return wakeupsSeen >= made || state == kStopped; });
}

void RenderQueue::markStopped()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        state = kStopped;
    }
    progressed.notify_all();
}

void RenderQueue::signal()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        ++wakeups;
    }
    wake.notify_all();
}

bool RenderQueue::onRenderThread() const
{
    std::thread::id const self = std::this_thread::get_id();
    if (workerId.load() == self)
        return true;
    SolverOld const* running = current.load();
    return running != nullptr && running->renderThread.get_id() == self;
}

} // namespace tq::quelt
