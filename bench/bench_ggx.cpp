// The GGX lobe per hit: visible-normal sampling, the BRDF and BTDF values in
// single and double precision, and the per-hit context fill. Inputs cycle
// through a small table of directions and roughness so branches stay honest.

#include "engine/bsdf/microfacet_ggx.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace tq::quelt;

// Times single calls of MicrofacetGGX through Google Benchmark, with the float and double
// overloads measured side by side. A table of inputs is filled once from a fixed seed and then
// only read, so the table-driven benchmarks walk the same entries in the same order. Each of them
// fetches the table before its timed loop, which keeps the building of it out of the figure. The
// last benchmark uses no table: it sets up one material and one hit context and calls impact on
// them repeatedly.
constexpr int tableSize = 64;

struct Inputs {
    float3 wo[tableSize];
    float3 wi[tableSize];
    float3 m[tableSize];
    float3 t[tableSize];
    float2 r[tableSize];
    float2 u[tableSize];

    Inputs()
    {
        std::uint32_t s = 12345u;
        // Linear congruential step; the unsigned product wraps modulo 2^32 by definition. The top
        // 24 bits fit a float exactly, so the result lies in [0, 1), at most 16777215 / 16777216.
        auto next = [&] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / 16777216.f;
        };
        for (int i = 0; i < tableSize; ++i) {
            // The cosine starts at 0.1, which keeps directions off the horizon. The declarators
            // run in order, angle first, so the sequence of draws is fixed.
            float const a = 6.2831853f * next(), c = 0.1f + 0.9f * next();
            float const sn = std::sqrt(1.f - c * c);
            wo[i] = float3{sn * std::cos(a), sn * std::sin(a), c};
            float const b = 6.2831853f * next(), d = 0.1f + 0.9f * next();
            float const sd = std::sqrt(1.f - d * d);
            wi[i] = float3{sd * std::cos(b), sd * std::sin(b), d};
            // Both z components are at least 0.1, so the sum has z of 0.2 or more and the division
            // by its length can't be by zero.
            float3 h{wo[i].x + wi[i].x, wo[i].y + wi[i].y, wo[i].z + wi[i].z};
            float const l = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
            m[i] = float3{h.x / l, h.y / l, h.z / l};
            // A partner below the surface for the transmission.
            t[i] = float3{wi[i].x, wi[i].y, -wi[i].z};
            r[i] = float2{0.05f + 0.9f * next(), 0.05f + 0.9f * next()};
            u[i] = float2{next(), next()};
        }
    }
};

Inputs const& inputs()
{
    // Built on the first call and shared by reference afterwards.
    static Inputs const in;
    return in;
}

double3 wide(float3 v)
{
    return double3{v.x, v.y, v.z};
}

void BM_GenerateM_Float(benchmark::State& state)
{
    MicrofacetGGX const ggx;
    Inputs const& in = inputs();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ggx.generateM(in.wo[i], in.r[i], in.u[i]));
        // The mask wraps the index, 63 + 1 = 64 and 64 & 63 = 0, which works only while tableSize
        // is a power of two.
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_GenerateM_Float);

void BM_GenerateM_Double(benchmark::State& state)
{
    MicrofacetGGX const ggx;
    Inputs const& in = inputs();
    int i = 0;
    for (auto _ : state) {
        double3 m{};
        // The widening to double happens inside the timed loop and is part of the figure;
        // roughness stays in single precision.
        ggx.onGenerateM(m, wide(in.wo[i]), in.r[i], double2{in.u[i].x, in.u[i].y});
        benchmark::DoNotOptimize(m);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_GenerateM_Double);

void BM_EvaluateBRDF_Float(benchmark::State& state)
{
    MicrofacetGGX const ggx;
    Inputs const& in = inputs();
    SpecF const F = specFilled(0.8f);
    SpecF out{};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ggx.evaluateBRDF(out, F, in.wi[i], in.wo[i], in.m[i], in.r[i]));
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_EvaluateBRDF_Float);

void BM_EvaluateBRDF_Double(benchmark::State& state)
{
    MicrofacetGGX const ggx;
    Inputs const& in = inputs();
    SpecF const F = specFilled(0.8f);
    SpecF o1{}, o2{};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ggx.evaluateBRDF(o1, o2, F, wide(in.wi[i]), wide(in.wo[i]), wide(in.m[i]), in.r[i]));
        benchmark::DoNotOptimize(o1);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_EvaluateBRDF_Double);

void BM_EvaluateBTDF_Float(benchmark::State& state)
{
    MicrofacetGGX const ggx;
    Inputs const& in = inputs();
    SpecF const T = specFilled(0.9f);
    SpecF out{};
    int i = 0;
    for (auto _ : state) {
        // in.m is the half vector of wo and wi, not of wo and t, so a fixed +z is passed as the
        // normal.
        benchmark::DoNotOptimize(
            ggx.evaluateBTDF(out, T, T, in.t[i], in.wo[i], float3{0.f, 0.f, 1.f}, in.r[i], 1.f, 1.5f));
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_EvaluateBTDF_Float);

void BM_EvaluateBTDF_Double(benchmark::State& state)
{
    MicrofacetGGX const ggx;
    Inputs const& in = inputs();
    // This overload takes one spectrum, where the float one takes two.
    SpecF const F = specFilled(0.1f);
    SpecF o1{}, o2{};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ggx.evaluateBTDF(o1, o2, F, wide(in.t[i]), wide(in.wo[i]), double3{0, 0, 1},
                                                  in.r[i], 1.f, 1.5f));
        benchmark::DoNotOptimize(o1);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_EvaluateBTDF_Double);

// A constant dielectric at a hit: roughness from the cache, indices by bin.
void BM_Impact(benchmark::State& state)
{
    MicrofacetGGX ggx;
    ggx.isDielectric = true;
    ggx.cache.cachedRoughness = float2{0.3f, 0.3f};
    // With the same value in every bin, the indices chosen below don't affect which index of
    // refraction is read.
    for (float& v : ggx.cache.iorSpectrum.values)
        v = 1.5f;
    VectorizedData vd{};
    // Eight distinct bins spread from 0 to 7 * 31 = 217.
    for (int l = 0; l < 8; ++l)
        vd.index[l] = std::uint32_t(l * 31);
    MaterialContext mc{};
    // Only addresses are stored here and in ctx, so vd and mc must outlive the loop.
    mc.spectral = &vd;
    mc.pathFactor = 0.2f;
    MicrofacetGGX::Context ctx{};
    ctx.materialContext = &mc;
    SpecF const outer = specFilled(1.f);
    for (auto _ : state) {
        // The same context is passed on each iteration without being reset.
        ggx.impact(ctx, &outer, nullptr, 0);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_Impact);

} // namespace
