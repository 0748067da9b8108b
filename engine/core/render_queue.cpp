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
        state = kStopped;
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
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            seen = wakeups;
        }
        while (!solver->ended) {
            if (abortRequested && state != kAborting) {
                state = kAborting;
                solver->abortRequest();
            }
            if (stopRequested && state != kStopping && state != kAborting) {
                state = kStopping;
                solver->stopRequest();
            }
            std::unique_lock<std::mutex> lock(wakeMutex);
            wake.wait_for(lock, kEndPoll, [&] { return wakeups != seen || solver->ended; });
            seen = wakeups;
        }
        current = nullptr;
        solver->unsubscribe(&endWatch);
        if (solver->failed)
            failed = true;
    }
    workerId = std::thread::id();
    state = kStopped;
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

    while (wait && state != kStopped)
        std::this_thread::sleep_for(std::chrono::microseconds(1));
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
