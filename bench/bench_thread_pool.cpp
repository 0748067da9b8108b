// Round trips of the engine's worker pool beside tbb::parallel_for over the
// same chunks: one chunk per worker, either 1 ms of busy work (every logical
// processor) or no work at all (4 workers). The time of one run, wall clock.
//
// Targets: with 1 ms of work the pool is within 1.25x of parallel_for, with
// an empty job within 3x.

#include "core/system/tq_process.h"
#include "engine/threads/thread_pool.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>

namespace {

using tq::quelt::Thread;
using tq::quelt::ThreadPool;

unsigned int allProcessors()
{
    return static_cast<unsigned int>(std::max(tq::os::numLogicalProcessors(0), 1));
}

// Busy work for the given time: the processor stays occupied, as in a render
// pass, whatever else the machine does.
void work(std::chrono::microseconds time)
{
    if (time.count() == 0)
        return;
    auto const end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

void poolRuns(benchmark::State& state, unsigned int workers, std::chrono::microseconds perChunk)
{
    ThreadPool<Thread> pool(workers, false);
    for (auto _ : state)
        pool.run([perChunk](Thread&) { work(perChunk); });
    state.counters["workers"] = workers;
}

void tbbRuns(benchmark::State& state, unsigned int workers, std::chrono::microseconds perChunk)
{
    tbb::task_arena arena(static_cast<int>(workers));
    arena.execute([&] {
        for (auto _ : state) {
            // One chunk per worker, as the pool hands them out.
            tbb::parallel_for(
                tbb::blocked_range<unsigned int>(0, workers, 1),
                [perChunk](tbb::blocked_range<unsigned int> const& r) {
                    for (unsigned int i = r.begin(); i != r.end(); ++i)
                        work(perChunk);
                },
                tbb::simple_partitioner());
        }
    });
    state.counters["workers"] = workers;
}

void BM_Pool_1ms_AllProcessors(benchmark::State& state)
{
    poolRuns(state, allProcessors(), std::chrono::milliseconds(1));
}
void BM_Tbb_1ms_AllProcessors(benchmark::State& state)
{
    tbbRuns(state, allProcessors(), std::chrono::milliseconds(1));
}
void BM_Pool_Empty_4Workers(benchmark::State& state)
{
    poolRuns(state, 4, std::chrono::microseconds(0));
}
void BM_Tbb_Empty_4Workers(benchmark::State& state)
{
    tbbRuns(state, 4, std::chrono::microseconds(0));
}

} // namespace

BENCHMARK(BM_Pool_1ms_AllProcessors)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tbb_1ms_AllProcessors)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pool_Empty_4Workers)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tbb_Empty_4Workers)->UseRealTime()->Unit(benchmark::kMicrosecond);
