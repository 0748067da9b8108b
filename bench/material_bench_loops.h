#pragma once

// The loops the material benchmarks time, as the path tracer drives a
// material: a hit alone, and the whole cycle of a hit (hit, extended impact,
// one sample and two evaluations, each into an emptied record). Both fail a
// run whose timed loop allocates. A setup offers `material` (a pointer or an
// owning pointer to the material), `big` (an owning pointer to a
// MaterialContextBig), `spectral`, `ior`, `rng`, `wo` and `up`.

#include "bench/allocation_counter.h"
#include "bench/material_bench_spectra.h"
#include "bench/walk_random.h"

#include "engine/base/material.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace bench {

// What a hit needs besides the material: the context's room, the path's
// wavelengths and outer index, the random walk and the directions.
struct HitRoom {
    std::unique_ptr<tq::quelt::MaterialContextBig> big = std::make_unique<tq::quelt::MaterialContextBig>();
    tq::quelt::VectorizedData spectral{};
    tq::quelt::SpecF ior = tq::quelt::specFilled(1.f);
    Walk rng;
    tq::quelt::float3 const wo{0.f, 0.6f, 0.8f};
    tq::quelt::float3 const up{0.f, 0.f, 1.f};

    HitRoom() { fillBenchWavelengths(spectral); }
};

// A hit from outside on a z-up frame, its header filled as the path tracer
// fills it. Out of line, as the cycle is.
template <class Setup>
[[gnu::noinline]] bool hitFromAbove(Setup& s)
{
    tq::quelt::MaterialContext& c = s.big->context;
    std::memset(static_cast<void*>(&c), 0, sizeof(tq::quelt::MaterialContext));
    c.spectral = &s.spectral;
    c.frameBlend = 1.f;
    c.frame = tq::quelt::TangentFrame(s.up);
    return s.material->onHit(c, s.rng, s.wo, s.up, s.ior, nullptr, 0, false);
}

template <class Setup>
void timeHits(benchmark::State& state, Setup& s)
{
    if (!hitFromAbove(s)) {
        state.SkipWithError("the hit was refused");
        return;
    }
    long const before = allocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(hitFromAbove(s));
    if (allocations() != before)
        state.SkipWithError("a hit allocated");
    state.SetItemsProcessed(state.iterations());
}

// One cycle, evaluating the directions `first` and `second` (world, unit).
// Kept out of line, so an instruction count can be taken of it alone.
template <class Setup>
[[gnu::noinline]] void runCycle(Setup& s, tq::quelt::float3 first, tq::quelt::float3 second)
{
    if (!hitFromAbove(s))
        return;
    tq::quelt::MaterialContext& c = s.big->context;
    s.material->onExtendedImpact(c, s.rng);
    tq::quelt::MaterialSample sample{};
    s.material->onSample(sample, s.rng, c);
    tq::quelt::MaterialEvaluate records;
    records.count = 0;
    s.material->onEvaluate(records, c, first, s.up);
    benchmark::DoNotOptimize(records.count);
    records.count = 0;
    s.material->onEvaluate(records, c, second, s.up);
    benchmark::DoNotOptimize(sample);
    benchmark::DoNotOptimize(records.count);
}

template <class Setup>
void timeCycles(benchmark::State& state, Setup& s, tq::quelt::float3 first, tq::quelt::float3 second)
{
    long const before = allocations();
    for (auto _ : state)
        runCycle(s, first, second);
    if (allocations() != before)
        state.SkipWithError("a cycle allocated");
    state.SetItemsProcessed(state.iterations());
}

} // namespace bench
