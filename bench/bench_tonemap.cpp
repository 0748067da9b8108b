// Every tone-mapping operator runs once per pixel of every generated image, so
// each is timed over a whole 3840x2160 XYZ frame on one core, through the base
// class as the film calls it. The aim is at most 100 ns per pixel with no
// allocation; an allocation inside the timed loop fails the run.

#include "engine/camera/camera_response.h"
#include "engine/camera/tonemapping.h"
#include "engine/camera/vision_tone.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;

constexpr std::size_t width = 3840;
constexpr std::size_t height = 2160;

// A frame of exposed colours from deep shadow to well above white, with
// saturated and slightly negative (out-of-gamut) pixels among them.
std::vector<float3> const& frame()
{
    static std::vector<float3> const pixels = [] {
        std::vector<float3> f(width * height);
        std::uint32_t s = 12345u;
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        for (float3& p : f) {
            float const y = next() * next() * 4.0f;
            p = {y * (0.6f + 0.8f * next()) - 0.01f, y, y * (0.4f + 1.2f * next())};
        }
        return f;
    }();
    return pixels;
}

void runFrame(benchmark::State& state, Tonemapping const& op)
{
    std::vector<float3> const& in = frame();
    std::vector<float3> out(in.size());
    long const before = bench::allocations();
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = op.onCompute(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (bench::allocations() != before)
        state.SkipWithError("the operator allocated while mapping");
    // Seconds per pixel, printed with its SI prefix ("12.3n" is 12.3 ns).
    state.counters["time_per_pixel"] = benchmark::Counter(
        double(in.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void reinhard(benchmark::State& state)
{
    Reinhard op;
    op.exposure = 1.0f;
    op.burn = 0.75f;
    runFrame(state, op);
}
BENCHMARK(reinhard)->Unit(benchmark::kMillisecond)->UseRealTime();

void falseColor(benchmark::State& state)
{
    FalseColor op;
    op.initialize(1.0f, 0.8f);
    runFrame(state, op);
}
BENCHMARK(falseColor)->Unit(benchmark::kMillisecond)->UseRealTime();

void aces(benchmark::State& state)
{
    Aces2 op;
    op.exposure = 1.0f;
    runFrame(state, op);
}
BENCHMARK(aces)->Unit(benchmark::kMillisecond)->UseRealTime();

void filmicHable(benchmark::State& state)
{
    FilmicHable op;
    op.setUncharted2();
    runFrame(state, op);
}
BENCHMARK(filmicHable)->Unit(benchmark::kMillisecond)->UseRealTime();

void visionTone(benchmark::State& state)
{
    VisionTone op;
    op.initialize(5.0f, 2.0f, 1.2f);
    runFrame(state, op);
}
BENCHMARK(visionTone)->Unit(benchmark::kMillisecond)->UseRealTime();

void cameraResponse(benchmark::State& state)
{
    CameraResponseFunctions op;
    op.initialize("KODACHROME_64CD", 1.0f, 0.75f);
    runFrame(state, op);
}
BENCHMARK(cameraResponse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Selecting a curve only repoints three arrays: no allocation, no copy.
void cameraResponseSelect(benchmark::State& state)
{
    CameraResponseFunctions op;
    tq::String const names[2] = {"PORTRA_160NCCD", "GAMMAPLUS2_2"};
    long const before = bench::allocations();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op.initialize(names[k & 1], 1.0f, 1.0f));
        ++k;
    }
    if (bench::allocations() != before)
        state.SkipWithError("selecting a curve allocated");
}
BENCHMARK(cameraResponseSelect);

} // namespace
