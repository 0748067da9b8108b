// One cycle of the Atlas integrator's iteration loop with an empty
// per-sample body: every worker's job handed out from its band, the pool run
// (wake every worker, wait for all to be idle again) and the bookkeeping of
// the samples. What is left is the cost of the loop itself, which every
// iteration of a render pays; at 16 workers it should stay within 200 us.

#include "engine/scene/scene.h"
#include "engine/solvers/tiki.h"

#include <benchmark/benchmark.h>

namespace {

using tq::quelt::ThreadOld;
using tq::quelt::Tiki;
using tq::quelt::TikiThread;

// Takes every pixel of its job as one sample and traces nothing.
class EmptyTiki : public Tiki {
public:
    EmptyTiki() : Tiki(tq::quelt_sdk::Node()) {}

    void onStartThread(ThreadOld& thread) override
    {
        auto& worker = static_cast<TikiThread&>(thread);
        tq::quelt::uint2 const size = worker.size;
        worker.passSamples += size.x * size.y;
        worker.passes.store(0, std::memory_order_release);
    }
};

void BM_AtlasCycle(benchmark::State& state)
{
    auto const workers = static_cast<unsigned int>(state.range(0));
    tq::quelt::Scene scene;
    scene.camera->sensor.resolution = {1920, 1080};
    EmptyTiki tiki;
    tiki.camera = scene.camera;
    tiki.onCreateThreads(workers);
    if (!tiki.pool.start(false)) {
        state.SkipWithError("the pool's threads cannot be started");
        return;
    }
    for (auto _ : state) {
        bool const ok = tiki.runIteration(true);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["samples/cycle"] = double(tiki.samples) / double(state.iterations());
    (void)tiki.pool.join();
}
BENCHMARK(BM_AtlasCycle)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
