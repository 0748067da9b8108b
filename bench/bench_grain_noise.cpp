// Film grain on a full-HD display image (generic grain with the node's
// defaults, and fine grain), and sensor noise on a UHD image with 1 and 16
// workers. Peak resident memory is reported as a counter.

#include "engine/film/grain_filter.h"
#include "engine/film/image_noise.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <thread>

namespace {

using namespace tq::quelt;
using Image = Vector2d<float3, true>;

void fillGradient(Image& img, uint2 size)
{
    img.create(size);
    for (unsigned int y = 0; y < size.y; ++y)
        for (unsigned int x = 0; x < size.x; ++x)
            img(x, y) = float3{float(x) / float(size.x), float(y) / float(size.y), 0.5f};
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_Grain(benchmark::State& state)
{
    bool const fine = state.range(0) != 0;
    Image in, out;
    fillGradient(in, uint2{1920, 1080});
    out.create(uint2{1920, 1080});
    GrainFilter grain;
    GrainFilter::GuiParameters p;
    p.averageRadius = fine ? 0.01f : 0.25f;
    p.deviation = fine ? 0.0f : 0.5f;
    unsigned int const threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        grain.compute(out, in, 0, threads, p);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["peakRssMiB"] = peakRssMiB();
}
BENCHMARK(BM_Grain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SensorNoise(benchmark::State& state)
{
    Image in, out;
    fillGradient(in, uint2{3840, 2160});
    out.create(uint2{3840, 2160});
    ImageNoise noise;
    noise.poissonStrength = 0.25f * 0.1875f;
    for (auto _ : state) {
        noise.poisson(out, in, 0, unsigned(state.range(0)));
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_SensorNoise)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
