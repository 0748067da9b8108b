// Fresnel reflectance for the eight lanes of a path, per formula branch, and
// the four-lane forms against the same formulas computed lane by lane. Each
// iteration shades a batch of 64 hits with different cosines, as a stage of
// the path tracer does over its path slots.

#include "engine/bsdf/reflectance.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tq::quelt;

// Lane i gets base + i * step: ramp(1.45f, 0.01f) runs from 1.45 to 1.52, and a step of 0 makes
// all eight lanes equal.
SpecF ramp(float base, float step)
{
    SpecF s;
    for (int i = 0; i < 8; ++i)
        s.v[i] = base + step * float(i);
    return s;
}

WavelengthArray const wavelengths{{400.f, 440.f, 480.f, 520.f, 560.f, 600.f, 640.f, 680.f}};

constexpr int batch = 64;

struct Cosines {
    float c[batch];
    Cosines()
    {
        // 37 and 64 share no factor, so i * 37 % 64 takes each value from 0 to 63 once, in
        // scattered order: the first cosines are 0.01, 0.58 and 0.16. They stay between 0.01 and
        // 0.985, so neither exact grazing nor normal incidence occurs.
        for (int i = 0; i < batch; ++i)
            c[i] = 0.01f + 0.99f * float((i * 37) % batch) / float(batch);
    }
};
Cosines const cosines;

void runBranch(benchmark::State& state, SpecF const& etaI, SpecF const& etaT, SpecF const* kI, SpecF const* kT,
               float film, bool vacuum)
{
    SpecF out[batch];
    for (auto _ : state) {
        for (int j = 0; j < batch; ++j)
            Reflectance::ComputeFresnel(out[j], cosines.c[j], etaI, etaT, kI, kT, wavelengths, film, 1.4f, vacuum);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // Items are lanes, 8 * 64 = 512 per iteration, the same count as in the scalar loops, so the
    // rates compare directly.
    state.SetItemsProcessed(state.iterations() * 8 * batch);
}

void BM_DielectricUniform(benchmark::State& state)
{
    runBranch(state, ramp(1.f, 0.f), ramp(1.5f, 0.f), nullptr, nullptr, 0.f, false);
}

// Dispersive indices: every lane differs, the four-lane path does the work.
void BM_DielectricDispersive(benchmark::State& state)
{
    runBranch(state, ramp(1.f, 0.f), ramp(1.45f, 0.01f), nullptr, nullptr, 0.f, false);
}

void BM_DielectricConductor(benchmark::State& state)
{
    SpecF const k = ramp(3.f, 0.1f);
    runBranch(state, ramp(1.f, 0.f), ramp(0.2f, 0.05f), nullptr, &k, 0.f, false);
}

void BM_ConductorFromVacuum(benchmark::State& state)
{
    // Same indices and extinction as BM_DielectricConductor; only the vacuum flag differs, so the
    // two times set the branches side by side.
    SpecF const k = ramp(3.f, 0.1f);
    runBranch(state, ramp(1.f, 0.f), ramp(0.2f, 0.05f), nullptr, &k, 0.f, true);
}

void BM_ConductorConductor(benchmark::State& state)
{
    SpecF const k = ramp(3.f, 0.1f);
    SpecF const kI = ramp(0.1f, 0.01f);
    runBranch(state, ramp(1.2f, 0.f), ramp(0.2f, 0.05f), &kI, &k, 0.f, false);
}

void BM_ThinFilm(benchmark::State& state)
{
    runBranch(state, ramp(1.f, 0.f), ramp(1.5f, 0.f), nullptr, nullptr, 350.f, false);
}

// The references: the same formulas lane by lane with exact square roots
// and quotients.
void BM_DielectricScalarLoop(benchmark::State& state)
{
    SpecF const etaT = ramp(1.45f, 0.01f);
    SpecF out[batch];
    for (auto _ : state) {
        for (int j = 0; j < batch; ++j) {
            for (int i = 0; i < 8; ++i) {
                float cosT;
                out[j].v[i] = Reflectance::FresnelDielectricDielectric(cosT, cosines.c[j], 1.f, etaT.v[i]);
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8 * batch);
}

float scalarDielectricConductor(float c, float etaI, float etaT, float k)
{
    float const c2 = c * c;
    float const s2 = 1.f - c2;
    // At c = 1, etaI = 1, etaT = 0.2 and k = 3, a0 is -8.96 and t is 9.04, which gives a = 0.2, q
    // = 9.04 and a reflectance of 9.64 / 10.44, about 0.92.
    float const a0 = etaT * etaT - etaI * etaI * s2 - k * k;
    float const t = std::sqrt(a0 * a0 + 4.f * etaT * etaT * k * k);
    // t is at least |a0| in exact arithmetic, so only rounding can bring the sum below zero;
    // returning 1 then keeps the square root of a2 from giving NaN.
    if (t + a0 < 0.f)
        return 1.f;
    float const a2 = (t + a0) / (2.f * etaI * etaI);
    float const a = std::sqrt(a2);
    float const q = (t - a0) / (2.f * etaI * etaI) + a2;
    float const rs = (q + c2 - 2.f * a * c) / (q + c2 + 2.f * a * c);
    // The p reflectance is built from the s one, so rs has to come first; the result is their
    // mean, for unpolarised light, clamped against rounding.
    float const rp = rs * (q * c2 + s2 * s2 - 2.f * a * c * s2) / (q * c2 + s2 * s2 + 2.f * a * c * s2);
    return std::fmin(1.f, std::fmax(0.f, 0.5f * (rs + rp)));
}

void BM_DielectricConductorScalarLoop(benchmark::State& state)
{
    // The same ramps as BM_DielectricConductor, or the comparison with it would not hold.
    SpecF const etaT = ramp(0.2f, 0.05f);
    SpecF const k = ramp(3.f, 0.1f);
    SpecF out[batch];
    for (auto _ : state) {
        for (int j = 0; j < batch; ++j) {
            for (int i = 0; i < 8; ++i)
                out[j].v[i] = scalarDielectricConductor(cosines.c[j], 1.f, etaT.v[i], k.v[i]);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8 * batch);
}

} // namespace

BENCHMARK(BM_DielectricUniform);
BENCHMARK(BM_DielectricDispersive);
BENCHMARK(BM_DielectricScalarLoop);
BENCHMARK(BM_DielectricConductor);
BENCHMARK(BM_DielectricConductorScalarLoop);
BENCHMARK(BM_ConductorFromVacuum);
BENCHMARK(BM_ConductorConductor);
BENCHMARK(BM_ThinFilm);
