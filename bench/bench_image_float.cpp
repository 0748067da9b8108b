// Cost of the float-image filters of the lens effects: the 3 x 3 median on a
// UHD frame with one worker and with sixteen, and a 5 x 5 Gaussian blur of a
// full-HD frame.

#include "engine/images/image_float.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace tq::quelt;

ImageFloat makeNoise(uint2 size)
{
    ImageFloat img;
    img.create(size);
    std::uint32_t s = 12345u;
    for (std::uint64_t i = 0; i < img.pixelCount(); ++i) {
        s = s * 1664525u + 1013904223u;
        img.image.data[i] = float(s >> 8) * (1.0f / 16777216.0f);
    }
    return img;
}

void BM_Median3840x2160(benchmark::State& state)
{
    ImageFloat const src = makeNoise({3840, 2160});
    ImageFloat work;
    for (auto _ : state) {
        state.PauseTiming();
        work.create(src);
        state.ResumeTiming();
        work.median(static_cast<unsigned int>(state.range(0)));
        benchmark::DoNotOptimize(work.image.data);
    }
}
BENCHMARK(BM_Median3840x2160)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gaussian5x5_1920x1080(benchmark::State& state)
{
    ImageFloat const src = makeNoise({1920, 1080});
    ImageFloat work;
    for (auto _ : state) {
        state.PauseTiming();
        work.create(src);
        state.ResumeTiming();
        work.gaussianFiltering({5, 5}, 1.0f);
        benchmark::DoNotOptimize(work.image.data);
    }
}
BENCHMARK(BM_Gaussian5x5_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
