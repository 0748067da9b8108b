// The SDK engine's own costs: what an idle engine's timer threads take of a
// core, how long a signalled timer takes to run its body, storing a 4K pass
// image against a plain copy of its bytes, and adding plain nodes to a scene
// whose input files are watched.

#include "engine/sdk_engine/engine_timer.h"
#include "engine/sdk_engine/sdk_engine.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using Clock = std::chrono::steady_clock;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Share of one core an idle engine uses (all four timers running).
void BM_IdleEngineCpu(benchmark::State& state)
{
    Engine engine;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state) {
        double const cpu0 = processCpuSeconds();
        auto const t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double const wall = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["core_percent"] = 100.0 * (processCpuSeconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_IdleEngineCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// From signal() to the body running, median over many signals.
void BM_TimerSignalToBody(benchmark::State& state)
{
    std::atomic<std::int64_t> ranAt{0};
    tq::quelt_sdk::impl::Timer timer([&] { ranAt = Clock::now().time_since_epoch().count(); }, 10, true);
    std::vector<double> micros;
    for (auto _ : state) {
        ranAt = 0;
        std::int64_t const sent = Clock::now().time_since_epoch().count();
        timer.signal();
        while (ranAt.load() == 0)
            std::this_thread::yield();
        micros.push_back(double(ranAt.load() - sent) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}
BENCHMARK(BM_TimerSignalToBody)->Iterations(2000);

constexpr unsigned kWidth = 3840;
constexpr unsigned kHeight = 2160;

// Storing one 4K image of a pass (same size as the last: a plain copy).
void BM_OnImage4K(benchmark::State& state)
{
    Engine engine;
    auto* e = static_cast<SdkEngineImpl*>(engine.get());
    std::vector<math::RgbaT<unsigned char>> rgba8(std::size_t(kWidth) * kHeight);
    std::vector<math::RgbT<float>> rgbf(std::size_t(kWidth) * kHeight);
    Image const image(kWidth, kHeight, math::RegionT<int>{}, rgba8.data(), rgbf.data());
    String const pass("beauty");
    for (auto _ : state)
        e->onImage(pass, image);
    state.SetBytesProcessed(state.iterations() * std::int64_t(rgba8.size() * 16));
}
BENCHMARK(BM_OnImage4K)->Unit(benchmark::kMillisecond);

// The bytes of the same image copied with memcpy, the yardstick.
void BM_Memcpy4K(benchmark::State& state)
{
    std::vector<unsigned char> from(std::size_t(kWidth) * kHeight * 16);
    std::vector<unsigned char> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(from.size()));
}
BENCHMARK(BM_Memcpy4K)->Unit(benchmark::kMillisecond);

// Adding 10k plain nodes to the engine's scene, with 0 or 100 watched files.
void BM_AddNodesWithWatchedFiles(benchmark::State& state)
{
    auto const dir = std::filesystem::temp_directory_path() / "quelt_bench_engine";
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        Scene scene = engine.scene();
        scene.loadDefs(String("load-core-nodes-only"));
        for (int i = 0; i < state.range(0); ++i) {
            auto const file = dir / ("tex" + std::to_string(i) + ".png");
            std::ofstream(file) << "x";
            Node node = scene.createNode(String("inputPath"), String(), String());
            node.findInput(String("file")).set(String(file.c_str()));
        }
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i)
            scene.createNode(String("xform"), String(), String());
    }
}
BENCHMARK(BM_AddNodesWithWatchedFiles)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
