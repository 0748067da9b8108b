// linear -> sRGB of a 3840 x 2160 float RGB image: the library conversion
// (OpenImageIO's threads, the built-in processor's vector path) against a
// plain single-threaded loop of the same formula. The conversion should win.

#include "quelt_sdk/colour/colortransform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

using tq::String;
using tq::quelt::float3;
using tq::quelt::Vector2d;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

// Each channel is a ramp that repeats every 4096 pixels and stays below 1: pixel 4095 gets
// 4095/4096 in x, half of that in y and a quarter in z.
void fill(Vector2d<float3, true>& image)
{
    image.create({kWidth, kHeight});
    for (std::uint32_t i = 0; i < image.count; ++i) {
        float const v = float(i % 4096) / 4096.0f;
        image.data[i] = {v, v * 0.5f, v * 0.25f};
    }
}

// Both branches get used by the ramp: in x, steps 0 to 12 (12/4096 = 0.00293) take the linear
// segment, the rest the power; 0.5 encodes to about 0.735.
float encode(float v)
{
    return v <= 0.0031308f ? v * 12.92f : 1.055f * powf(v, 0.41666666f) - 0.055f;
}

void BM_ColorConfigTransformRgb(benchmark::State& state)
{
    Vector2d<float3, true> source, target;
    fill(source);
    // Sized before the loop, so its allocation stays out of the timing.
    target.create({kWidth, kHeight});
    for (auto _ : state) {
        bool const ok = tq::quelt_sdk::colorConfigTransformRgb(source, target, String("sRGB"));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// Wall time, because the main thread's CPU time would miss work done on the library's threads.
BENCHMARK(BM_ColorConfigTransformRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScalarLoop(benchmark::State& state)
{
    Vector2d<float3, true> source, target;
    fill(source);
    target.create({kWidth, kHeight});
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < source.count; ++i)
            target.data[i] = {encode(source.data[i].x), encode(source.data[i].y), encode(source.data[i].z)};
        benchmark::DoNotOptimize(target.data);
        // Makes the compiler treat the pixels as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ScalarLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
