// One progress report of the older integrator built from the solver's
// counters and sent to two observers that each format its status line, as a
// host and a log would.
//
// Target: at most 2 us a report, 0.2 % of a 1 ms interactive iteration.

#include "engine/base/quelt_observer.h"
#include "engine/camera/camera_thin_lens.h"
#include "engine/solvers/solver_old.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {

using tq::String;
using tq::quelt::SolverOld;

// Does work on progress reports alone; the other callbacks are empty because the base class
// interface asks for them.
class FormattingObserver : public tq::quelt::QueltObserver {
public:
    void onStart(String) override {}
    void onStatus(String, String) override {}
    void onError(String, String) override {}
    void onProgress(String, tq::quelt_sdk::Progress progress) override
    {
        String const line = progress.toString();
        // Summing the lengths gives each formatted line a use, and the benchmarks read the sum
        // after the loop.
        length += line.len();
    }
    void onImage(String, tq::quelt_sdk::Image) override {}
    void onPause(String) override {}
    void onStop(String) override {}
    void onAbort(String) override {}
    void onEnd(String) override {}
    void doEvents() override {}

    std::size_t length = 0;
};

// Fills in the solver's hooks with stubs, so that the reporting code it inherits can be called
// directly without rendering anything.
class IdleSolver : public SolverOld {
public:
    IdleSolver() : SolverOld(tq::quelt_sdk::Node()) {}
    bool onSupportsResume() const override { return true; }
    bool onParameter(tq::quelt::SolverParameter const&) override { return false; }
    void onCreateThreads(unsigned int) override {}
    void onStart() override {}
    void onStartThread(tq::quelt::ThreadOld&) override {}
};

void BM_AtlasProgressToTwoObservers(benchmark::State& state)
{
    tq::quelt::CameraThinLens camera;
    camera.sensor.resolution = {1920, 1080};
    // The region covers the whole frame.
    camera.sensor.regionSize = camera.sensor.resolution;
    IdleSolver solver;
    solver.camera = &camera;
    solver.parameters.renderLevelSamples = 3891;
    // Kept in step with the iteration count below: 1920 * 1080 pixels times 40 iterations is
    // 82,944,000 samples.
    solver.samples = 1920ull * 1080ull * 40ull;
    solver.iterations = 40;
    solver.renderTimer.start();
    FormattingObserver host;
    FormattingObserver log;
    solver.subscribe(&host);
    solver.subscribe(&log);
    for (auto _ : state)
        solver.showProgress();
    // One read after the loop is enough, since both lengths build up over all reports.
    benchmark::DoNotOptimize(host.length + log.length);
    // One item is one report, although two observers format it.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtlasProgressToTwoObservers);

// Here the progress figures are passed as fixed arguments, so neither a camera nor sample counters
// are set up.
void BM_PathTracerProgressToTwoObservers(benchmark::State& state)
{
    IdleSolver solver;
    solver.renderTimer.start();
    FormattingObserver host;
    FormattingObserver log;
    solver.subscribe(&host);
    solver.subscribe(&log);
    for (auto _ : state)
        solver.showRireriProgress(0.42f, 1234, 6);
    benchmark::DoNotOptimize(host.length + log.length);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathTracerProgressToTwoObservers);

} // namespace

