// What renders leave behind: one engine runs 200 cycles of start, first image
// and stop on the Cornell box. The counters give the process's resident
// memory, the heap's bytes in use and its thread count after the first cycle
// and after the last, and the threads before the engine was made and after it
// was destroyed. Aim: resident memory at the end within 10 % of the first
// cycle's, the same thread count at both ends, and no thread of the engine's
// left once it is gone.

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <malloc.h>
#include <unistd.h>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

constexpr int kCycles = 200;
constexpr double kMiB = 1024.0 * 1024.0;

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / kMiB;
}

double inUseMiB()
{
    struct mallinfo2 const info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / kMiB;
}

int threadCount()
{
    int threads = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %d", &threads) == 1)
                break;
        std::fclose(f);
    }
    return threads;
}

// Counts the images, so a cycle waits for its first one.
struct FirstImage : EngineObserver {
    std::mutex mutex;
    std::condition_variable arrived;
    long long images = 0;
    void onImage(String, Image) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++images;
        }
        arrived.notify_all();
    }
    bool waitPast(long long seen)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return images > seen; });
    }
    long long count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return images;
    }
};

void BM_StartStopCycles(benchmark::State& state)
{
    for (auto _ : state) {
        int const threadsBefore = threadCount();
        double rssFirst = 0;
        double inUseFirst = 0;
        int threadsFirst = 0;
        {
            Engine engine;
            FirstImage observer;
            engine.subscribe(&observer);
            if (!engine.loadScene(String(QUELT_SCENES_DIR "/cornell-box.qsa"), nullptr)) {
                state.SkipWithError("the Cornell box did not load");
                return;
            }
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                long long const seen = observer.count();
                if (!engine.start() || !observer.waitPast(seen)) {
                    state.SkipWithError("a render gave no image");
                    return;
                }
                engine.stop(true, false);
                if (cycle == 0) {
                    rssFirst = residentMiB();
                    inUseFirst = inUseMiB();
                    threadsFirst = threadCount();
                }
            }
            state.counters["rss_first_MiB"] = rssFirst;
            state.counters["rss_last_MiB"] = residentMiB();
            state.counters["inuse_first_MiB"] = inUseFirst;
            state.counters["inuse_last_MiB"] = inUseMiB();
            state.counters["threads_first"] = threadsFirst;
            state.counters["threads_last"] = threadCount();
            engine.unsubscribeAll();
        }
        state.counters["threads_before_engine"] = threadsBefore;
        state.counters["threads_after_engine"] = threadCount();
    }
}
BENCHMARK(BM_StartStopCycles)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
