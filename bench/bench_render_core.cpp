// The render queue's cost while a solver renders, how fast a stop reaches
// the running solver, and what waiting for a tiny space-partition rebuild
// adds to the build itself.

#include "engine/base/quelt_observer.h"
#include "engine/core/quelt.h"
#include "engine/core/render_queue.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using namespace tq::quelt;
using Clock = std::chrono::steady_clock;

// Renders nothing: its thread sleeps until a stop or abort arrives.
class IdleSolver : public SolverOld {
public:
    explicit IdleSolver(tq::quelt_sdk::Node pass) : SolverOld(std::move(pass)) {}
    ~IdleSolver() override
    {
        release();
        if (renderThread.joinable())
            renderThread.join();
    }
    bool onSupportsResume() const override { return false; }
    bool onParameter(SolverParameter const&) override { return true; }
    void onCreateThreads(unsigned int) override {}
    void onStartThread(ThreadOld&) override {}
    void onStart() override
    {
        if (renderThread.joinable())
            renderThread.join();
        done = false;
        notifyStart();
        renderThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return done; });
            lock.unlock();
            notifyEnd();
        });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
};

// Stamps the moment a stop reaches the solver and ends its render.
class StopStamp : public QueltObserver {
public:
    explicit StopStamp(IdleSolver& solver) : solver(solver) {}
    void onStart(tq::String) override { started = true; }
    void onStatus(tq::String, tq::String) override {}
    void onError(tq::String, tq::String) override {}
    void onProgress(tq::String, tq::quelt_sdk::Progress) override {}
    void onImage(tq::String, tq::quelt_sdk::Image) override {}
    void onPause(tq::String) override {}
    void onStop(tq::String) override
    {
        at = Clock::now();
        solver.release();
    }
    void onAbort(tq::String) override {}
    void onEnd(tq::String) override {}
    void doEvents() override {}

    IdleSolver& solver;
    std::atomic<bool> started{false};
    Clock::time_point at;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Fixture {
    Fixture()
    {
        sdk = scene.sdkScene.get();
        sdk->loadDefs(tq::String("load-core-nodes-only"));
        pass = tq::quelt_sdk::Node(sdk->createNode(tq::String("beautyPass"), tq::String("beauty"), tq::String()));
    }
    Scene scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    tq::quelt_sdk::Node pass;
};

// Process CPU while the worker watches a solver that renders for 100 ms; the
// solver's own thread sleeps, so what is counted is the worker's polling.
void BM_QueueWorkerCpuWhileRendering(benchmark::State& state)
{
    Fixture f;
    IdleSolver solver(f.pass);
    RenderQueue queue;
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        tq::ds::Vector<SolverOld*> list;
        list.push_back(&solver);
        queue.start(nullptr, list, &f.scene.view(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // past the solver's start
        double const c0 = processCpuSeconds();
        auto const w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - w0).count();
        solver.release();
        queue.stop(true, false);
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_QueueWorkerCpuWhileRendering)->Iterations(10)->Unit(benchmark::kMillisecond);

// From the stop request to the solver's stopRequest notification.
void BM_QueueStopLatency(benchmark::State& state)
{
    Fixture f;
    IdleSolver solver(f.pass);
    StopStamp stamp(solver);
    solver.subscribe(&stamp);
    RenderQueue queue;
    for (auto _ : state) {
        tq::ds::Vector<SolverOld*> list;
        list.push_back(&solver);
        stamp.started = false;
        queue.start(nullptr, list, &f.scene.view(), 0);
        while (!stamp.started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto const t0 = Clock::now();
        queue.stop(false, false);
        while (queue.state != RenderQueue::kStopped)
            std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(stamp.at - t0).count());
    }
}
BENCHMARK(BM_QueueStopLatency)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A start whose only change is a transform: a rebuild of the tiny scene and
// the wait for it. Compare with the bare build below.
void BM_StartWithTinyRebuild(benchmark::State& state)
{
    Quelt core;
    Scene& scene = *core.scene();
    scene.embreeDevice = rtcNewDevice(nullptr);
    UpdateFlags flags{};
    flags.xforms = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(core.start(flags, 0));
}
BENCHMARK(BM_StartWithTinyRebuild)->Unit(benchmark::kMicrosecond);

void BM_BareTinyBuild(benchmark::State& state)
{
    Scene scene;
    scene.embreeDevice = rtcNewDevice(nullptr);
    for (auto _ : state) {
        scene.spacePartition.build(scene);
        while (scene.spacePartition.building())
            std::this_thread::yield();
    }
}
BENCHMARK(BM_BareTinyBuild)->Unit(benchmark::kMicrosecond);

} // namespace
