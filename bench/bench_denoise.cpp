// The denoiser: the film's Compute2x2 call with both guides (guides cleaned,
// then the colour filtered) at sub-pixel sizes up to 3840 x 2160, on all
// cores. With the library's own denoiser the 3840 x 2160 call should stay
// within half a second.

#include "engine/film/denoiser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace tq::quelt;
using Image = Vector2d<float3, true>;

// A noisy render-like image: a checker albedo, two normal regions, a
// shadow edge, and exponential noise of mean 1 on the lighting.
struct Inputs {
    Image color, albedo, normal, work;
    uint2 size;

    explicit Inputs(uint2 s) : size(s)
    {
        color.create(size);
        albedo.create(size);
        normal.create(size);
        work.create(size);
        std::mt19937 rng(5);
        std::exponential_distribution<float> noise(1.0f);
        for (unsigned int y = 0; y < size.y; ++y) {
            for (unsigned int x = 0; x < size.x; ++x) {
                bool const odd = ((x / 16) + (y / 16)) % 2 != 0;
                float3 const a = odd ? float3{0.8f, 0.35f, 0.2f} : float3{0.2f, 0.5f, 0.75f};
                bool const right = x > size.x / 2;
                float const light = (right ? 0.6f : 1.0f) * (y > x / 3 + size.y / 3 ? 0.2f : 1.0f) * 3.0f;
                float const l = light * noise(rng);
                color(x, y) = {a.x * l, a.y * l, a.z * l};
                albedo(x, y) = a;
                normal(x, y) = right ? float3{0.6f, 0.0f, 0.8f} : float3{0.0f, 0.0f, 1.0f};
            }
        }
    }
};

void BM_Compute2x2(benchmark::State& state)
{
    Inputs in(uint2{unsigned(state.range(0)), unsigned(state.range(1))});
    Image albedo, normal;
    albedo.create(in.size);
    normal.create(in.size);
    std::size_t const bytes = std::size_t(in.size.x) * in.size.y * sizeof(float3);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(in.work.data, in.color.data, bytes);
        std::memcpy(albedo.data, in.albedo.data, bytes);
        std::memcpy(normal.data, in.normal.data, bytes);
        state.ResumeTiming();
        bool const ok = qsi::Denoiser::Compute2x2(false, in.work, albedo, normal, in.size, true);
        if (!ok)
            state.SkipWithError("the denoiser failed");
        benchmark::DoNotOptimize(in.work.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.size.x) * in.size.y);
}

BENCHMARK(BM_Compute2x2)
    ->Args({512, 512})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
