// The old-style image pool.
//
// HandOver: one run of empty jobs (one semaphore post per worker, each worker
// back in the idle ring), wall clock per run.
//
// LoadBalance: an image of 256 x 320 pixels dealt to the workers as bands of
// rows, one band (the rows of one worker) ten times slower per pixel than the
// rest; idle workers take parts of the slow band. The ideal is the processor
// time of the whole image on one thread divided by the workers. Counters,
// medians over the runs:
// - `ratio`: the wall time of a run over the ideal;
// - `finish_ratio`: the time at which the last worker went idle over the mean
//   of all workers' times. With the work spread evenly every worker goes idle
//   at about the same time and this is near 1, however slowly the machine
//   runs the workers; on a busy machine, where preempted workers stretch the
//   wall time, it is the figure that speaks of the balance.
//
// Target: ratio within 1.3 on 16 workers (on an otherwise idle machine).

#include "engine/threads/thread_pool_old.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using tq::quelt::ThreadImageOld;
using tq::quelt::ThreadPoolImageOld;
using tq::quelt::uint2;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 256;
constexpr std::uint32_t kHeight = 320;
constexpr std::uint32_t kSlowFactor = 10;
constexpr std::uint32_t kUnitSteps = 1280; // about 0.4 us of work per unit
constexpr unsigned int kManagerWakeUpMs = 1000;

void burn(std::uint32_t units)
{
    std::uint32_t v = units;
    for (std::uint32_t i = 0; i < units * kUnitSteps; ++i)
        asm volatile("" : "+r"(v));
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double>& v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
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

    void onThreadSlept(ThreadImageOld const& w) override { idleAt[w.index] = Clock::now(); }

    // The last time a worker went idle over the mean of all, in the run that began at `begin`.
    double finishRatio(Clock::time_point begin) const
    {
        std::vector<double> times;
        for (Clock::time_point const t : idleAt)
            times.push_back(std::chrono::duration<double>(t - begin).count());
        double const mean = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
        return *std::max_element(times.begin(), times.end()) / mean;
    }

    std::uint32_t const* rowCost = nullptr;
    // Each written by its worker during a run and read by the manager after it.
    std::vector<Clock::time_point> idleAt;
};

// Band t covers rows [H t / n, H (t + 1) / n).
void giveBands(BenchPool& pool, unsigned int n)
{
    for (unsigned int t = 0; t < n; ++t)
        pool.workers[t].setJob(uint2{0, kHeight * t / n}, uint2{kWidth, kHeight * (t + 1) / n}, 0, 1);
}

void BM_HandOver(benchmark::State& state)
{
    unsigned int const n = static_cast<unsigned int>(state.range(0));
    BenchPool pool;
    pool.idleAt.resize(n);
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
    pool.idleAt.resize(n);
    pool.create(n, kManagerWakeUpMs);
    pool.start(false);
    std::vector<double> runs;
    std::vector<double> finishes;
    for (auto _ : state) {
        giveBands(pool, n);
        auto const begin = Clock::now();
        pool.runAllThreads(true);
        runs.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        finishes.push_back(pool.finishRatio(begin));
    }
    pool.join();
    state.counters["workers"] = n;
    state.counters["ideal_ms"] = 1e3 * ideal;
    state.counters["ratio"] = median(runs) / ideal;
    state.counters["finish_ratio"] = median(finishes);
}

} // namespace

BENCHMARK(BM_HandOver)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBalance)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
