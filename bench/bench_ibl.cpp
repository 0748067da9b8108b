// The image dome's sampling map: building the importance table over the
// 2048 x 1024 cells from an image (its statistics and cells scanned on one
// worker per logical processor), and drawing one light sample from it,
// which must not allocate.

#include "allocation_counter.h"

#include "engine/environment/image_dome.h"
#include "engine/util/math_constants.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tq::quelt;

// A float RGB image with a smooth sky and one small bright sun.
void fillImage(IblEmitter& emitter, uint2 size)
{
    auto* image = new Image;
    image->create(size, Image::Float3);
    auto* p = reinterpret_cast<float*>(image->data.data);
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x) {
            float* t = p + 3 * (std::uint64_t(y) * size.x + x);
            float const sky = 0.2f + 0.8f * float(y) / float(size.y);
            bool const sun = x / (size.x / 64) == 20 && y / (size.y / 32) == 8;
            t[0] = sun ? 5000.f : sky;
            t[1] = sun ? 4000.f : sky * 0.9f;
            t[2] = sun ? 3000.f : sky * 1.2f;
        }
    emitter.image.attach(*image);
}

void BM_IblCreate(benchmark::State& state)
{
    auto emitter = std::make_unique<IblEmitter>();
    auto map = std::make_unique<IblSphericalMap>();
    uint2 const size{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(0) / 2)};
    fillImage(*emitter, size);
    for (auto _ : state) {
        map->create(*emitter, illumination);
        benchmark::DoNotOptimize(map->cdf.total);
    }
    state.SetLabel(map->sampleable() ? "sampleable" : "not sampleable");
}
BENCHMARK(BM_IblCreate)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IblSample(benchmark::State& state)
{
    auto emitter = std::make_unique<IblEmitter>();
    auto map = std::make_unique<IblSphericalMap>();
    fillImage(*emitter, uint2{2048, 1024});
    map->create(*emitter, illumination);
    map->domeRadius = 10.f;
    map->cellAreaFactor = 100.f * float(pi / 512.0);
    float3 dir;
    float2 uv;
    std::uint32_t cell = 0;
    std::uint32_t k = 0;
    long const before = bench::allocations();
    for (auto _ : state) {
        // A cheap low-discrepancy walk over the unit square.
        ++k;
        float const a = float(k * 2654435761u) * 2.3283064e-10f;
        float const b = float(k * 2246822519u) * 2.3283064e-10f;
        float const c = float(k * 3266489917u) * 2.3283064e-10f;
        benchmark::DoNotOptimize(map->sample(dir, uv, cell, a, float2{b, c}));
        benchmark::DoNotOptimize(dir);
    }
    if (bench::allocations() != before)
        state.SkipWithError("sampling allocated");
}
BENCHMARK(BM_IblSample)->Unit(benchmark::kNanosecond);

} // namespace
