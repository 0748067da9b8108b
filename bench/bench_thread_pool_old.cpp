// The old-style image pool.
//
// HandOver: one run of empty jobs (one semaphore post per worker, each worker
// back in the idle ring), wall clock per run.
//
// LoadBalance: an image of 256 x 320 pixels dealt to the workers as bands of
// rows, one band (the rows of one worker) ten times slower per pixel than the
// rest; idle workers take parts of the slow band. The counter `ratio` is the
// median wall time of a run over the ideal, the processor time of the whole
// image on one thread divided by the workers.
//
// Target: ratio within 1.3 on 16 workers (on an otherwise idle machine).

#include "engine/threads/thread_pool_old.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using tq::quelt::ThreadImageOld;
using tq::quelt::ThreadPoolImageOld;
using tq::quelt::uint2;

constexpr std::uint32_t kWidth = 256;
constexpr std::uint32_t kHeight = 320;
constexpr std::uint32_t kSlowFactor = 10;
constexpr std::uint32_t kUnitSteps = 160; // about 50 ns of work per unit
constexpr unsigned int kManagerWakeUpMs = 1000;

void burn(std::uint32_t units)
{
    std::uint32_t v = units;
    for (std::uint32_t i = 0; i < units * kUnitSteps; ++i)
        asm volatile("" : "+r"(v));
}

class BenchPool : public ThreadPoolImageOld<ThreadImageOld> {
public:
    void onStartThread(ThreadImageOld& w) override
    {
        if (rowCost == nullptr || w.passes.load(std::memory_order_relaxed) == 0)
            return;
        do {
            ThreadPoolImageOld::onSplitJobIfRequested(w); // not through the slot: once per pixel
            burn(rowCost[w.current.y]);
        } while (w.nextPixel());
    }

    std::uint32_t const* rowCost = nullptr;
};

// Band t covers rows [H t / n, H (t + 1) / n).
void giveBands(BenchPool& pool, unsigned int n)
{
    for (unsigned int t = 0; t < n; ++t)
        pool.workers[t].setJob(uint2{0, kHeight * t / n}, uint2{kWidth, kHeight * (t + 1) / n}, 0, 1);
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void BM_HandOver(benchmark::State& state)
{
    unsigned int const n = static_cast<unsigned int>(state.range(0));
    BenchPool pool;
    pool.create(n, kManagerWakeUpMs);
    pool.start(false);
    for (auto _ : state)
        pool.runAllThreads(true);
    pool.join();
    state.counters["workers"] = n;
}

void BM_LoadBalance(benchmark::State& state)
{
    unsigned int const n = static_cast<unsigned int>(state.range(0));
    std::vector<std::uint32_t> cost(kHeight, 1);
    // The rows of the band of worker n / 3.
    unsigned int const slow = n / 3;
    for (std::uint32_t y = kHeight * slow / n; y < kHeight * (slow + 1) / n; ++y)
        cost[y] = kSlowFactor;

    double const t0 = threadSeconds();
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x)
            burn(cost[y]);
    }
    double const ideal = (threadSeconds() - t0) / n;

    BenchPool pool;
    pool.rowCost = cost.data();
    pool.create(n, kManagerWakeUpMs);
    pool.start(false);
    std::vector<double> runs;
    for (auto _ : state) {
        giveBands(pool, n);
        auto const begin = std::chrono::steady_clock::now();
        pool.runAllThreads(true);
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    pool.join();
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    state.counters["workers"] = n;
    state.counters["ideal_ms"] = 1e3 * ideal;
    state.counters["ratio"] = runs[runs.size() / 2] / ideal;
}

} // namespace

BENCHMARK(BM_HandOver)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBalance)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
