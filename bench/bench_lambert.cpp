// The Lambert material's hit, sample and evaluation on one context, as the
// path tracer's stages call them per path: none of them may allocate, so
// their cost is arithmetic alone.

#include "engine/materials/material_lambert.h"
#include "bench/walk_random.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;

using bench::Walk;

struct Setup {
    MaterialLambert material{tq::quelt_sdk::Node()};
    std::unique_ptr<MaterialContextBig> big = std::make_unique<MaterialContextBig>();
    VectorizedData spectral{};
    SpecF ior = specFilled(1.f);
    Walk rng;

    Setup()
    {
        (void)material.initialize(Rgb{0.8f, 0.5f, 0.2f});
        material.onPrepare();
        std::memset(static_cast<void*>(big.get()), 0, sizeof(MaterialContext));
        for (int i = 0; i < 8; ++i) {
            spectral.reflectanceRed[i] = 0.3f;
            spectral.reflectanceGreen[i] = 0.4f;
            spectral.reflectanceBlue[i] = 0.3f;
        }
        big->context.spectral = &spectral;
        big->context.frameBlend = 1.f;
    }
};

void BM_LambertHit(benchmark::State& state)
{
    Setup s;
    for (auto _ : state) {
        s.big->context.frame = TangentFrame(float3{0.f, 0.f, 1.f});
        benchmark::DoNotOptimize(s.material.onHit(s.big->context, s.rng, float3{0.f, 0.6f, 0.8f},
                                                  float3{0.f, 0.f, 1.f}, s.ior, nullptr, 0, false));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LambertSample(benchmark::State& state)
{
    Setup s;
    s.big->context.frame = TangentFrame(float3{0.f, 0.f, 1.f});
    (void)s.material.onHit(s.big->context, s.rng, float3{0.f, 0.6f, 0.8f}, float3{0.f, 0.f, 1.f}, s.ior, nullptr, 0,
                           false);
    MaterialSample sample{};
    for (auto _ : state) {
        s.material.onSample(sample, s.rng, s.big->context);
        benchmark::DoNotOptimize(sample);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LambertEvaluate(benchmark::State& state)
{
    Setup s;
    s.big->context.frame = TangentFrame(float3{0.f, 0.f, 1.f});
    (void)s.material.onHit(s.big->context, s.rng, float3{0.f, 0.6f, 0.8f}, float3{0.f, 0.f, 1.f}, s.ior, nullptr, 0,
                           false);
    for (auto _ : state) {
        MaterialEvaluate records;
        records.count = 0;
        s.material.onEvaluate(records, s.big->context, float3{0.3f, 0.f, 0.95393920f}, float3{0.f, 0.f, 1.f});
        benchmark::DoNotOptimize(records.count);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_LambertHit);
BENCHMARK(BM_LambertSample);
BENCHMARK(BM_LambertEvaluate);
