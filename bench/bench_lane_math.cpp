// The medium's transmittance exponential over eight lanes and a sampled
// azimuth's sine and cosine, as every walk step takes them, each beside the
// library calls they replaced: nanoseconds per call.

#include "engine/materials/material_math.h"
#include "engine/util/fast_sincos.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tq::quelt;

// Exponents of a walk step's lanes: −σ d for an interior of a few
// extinctions per unit and a step of up to a unit.
SpecF stepExponents(float d) noexcept
{
    SpecF x;
    for (unsigned k = 0; k < 8; ++k)
        x.v[k] = -d * (0.5f + 0.75f * static_cast<float>(k));
    return x;
}

void BM_LaneExponential(benchmark::State& state)
{
    float d = 0.f;
    for (auto _ : state) {
        d = d >= 1.f ? 0.f : d + 0.0137f;
        SpecF out;
        expClamped(out, stepExponents(d));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LaneExponential);

void BM_LibraryExponentialPerLane(benchmark::State& state)
{
    float d = 0.f;
    for (auto _ : state) {
        d = d >= 1.f ? 0.f : d + 0.0137f;
        SpecF const x = stepExponents(d);
        SpecF out;
        for (unsigned k = 0; k < 8; ++k)
            out.v[k] = std::exp(std::clamp(x.v[k], expLowest, expHighest));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LibraryExponentialPerLane);

void BM_FastSinCos(benchmark::State& state)
{
    float u = 0.f;
    for (auto _ : state) {
        u += 0.6180339887f;
        u -= u >= 1.f ? 1.f : 0.f;
        SinCos const a = fastSinCos(6.2831855f * u);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FastSinCos);

void BM_LibrarySinCos(benchmark::State& state)
{
    float u = 0.f;
    for (auto _ : state) {
        u += 0.6180339887f;
        u -= u >= 1.f ? 1.f : 0.f;
        float const phi = 6.2831855f * u;
        float const s = std::sin(phi), c = std::cos(phi);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_LibrarySinCos);

} // namespace
