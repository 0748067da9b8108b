// The Schlick phase function as the path tracer samples it at every
// scattering event inside a medium, and the dual sampler of a layer's
// medium: nanoseconds per call, and no allocation.

#include "bench/allocation_counter.h"

#include "engine/bsdf/scattering.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tq::quelt;

// A low-discrepancy walk over [0, 1)²: the branch pattern of real use
// without the cost of a generator.
struct Walk {
    double x = 0.1, y = 0.7;
    void step() noexcept
    {
        x += 0.6180339887;
        y += 0.7548776662;
        x -= x >= 1.0 ? 1.0 : 0.0;
        y -= y >= 1.0 ? 1.0 : 0.0;
    }
};

void BM_SampleSchlickFloat(benchmark::State& state)
{
    float const g = float(state.range(0)) / 10.f;
    float3 const d{0.36f, 0.48f, 0.8f};
    Walk u;
    long const before = bench::allocations();
    for (auto _ : state) {
        u.step();
        float3 out;
        float const pdf = Scattering::SampleSchlick(out, d, g, float2{float(u.x), float(u.y)});
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(pdf);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the sampler allocated");
    state.SetItemsProcessed(state.iterations());
}

void BM_SampleSchlickDual(benchmark::State& state)
{
    float const g = float(state.range(0)) / 10.f;
    double3 const d{0.36, 0.48, 0.8};
    Walk u;
    Scattering::DualSample sample{};
    long const before = bench::allocations();
    for (auto _ : state) {
        u.step();
        Scattering::SampleSchlickDual(sample, d, g, double2{u.x, u.y});
        benchmark::DoNotOptimize(sample);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the sampler allocated");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SampleSchlickFloat)->Arg(0)->Arg(6)->Arg(-5);
BENCHMARK(BM_SampleSchlickDual)->Arg(0)->Arg(6)->Arg(-5);
