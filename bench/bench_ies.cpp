// The photometric light's profile lookup, once per direct-lighting sample:
// a full-circle table (37 planes of 37 vertical samples, a usual road or
// downlight file) and a rotational one, read at scattered directions.
// Target: getEnergy at most 30 ns; no allocation per sample (a run whose
// timed loop allocates is reported as an error).

#include "allocation_counter.h"

#include "engine/lights/emitter_ies.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

constexpr int kDirections = 1024;

IesLdt makeProfile(std::uint32_t planes, float horizontalMax)
{
    IesLightRecord light;
    light.verticalCount = 37;
    light.horizontalCount = planes;
    light.verticalMax = 180.f;
    light.horizontalMax = horizontalMax;
    for (std::uint32_t j = 0; j < planes; ++j)
        for (std::uint32_t i = 0; i < light.verticalCount; ++i)
            light.candela.push_back(1000.f * std::cos(0.04f * float(i)) + float(j));
    IesLdt profile;
    std::string why;
    (void)profile.takeIes(light, why);
    return profile;
}

// Angles of directions spread over the sphere.
std::vector<float2> directions()
{
    std::mt19937 rng(7u);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float2> out(kDirections);
    for (float2& a : out)
        a = float2{std::acos(1.f - 2.f * u(rng)), 6.2831853f * u(rng)};
    return out;
}

void lookups(benchmark::State& state, IesLdt const& profile)
{
    std::vector<float2> const angles = directions();
    long const before = bench::allocations();
    for (auto _ : state) {
        float sum = 0.f;
        for (float2 const& a : angles)
            sum += profile.getEnergy(a.x, a.y);
        benchmark::DoNotOptimize(sum);
    }
    if (bench::allocations() != before)
        state.SkipWithError("a lookup allocated");
    state.SetItemsProcessed(state.iterations() * kDirections);
    state.counters["per_lookup"] = benchmark::Counter(double(state.iterations()) * kDirections,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GetEnergyFull(benchmark::State& state)
{
    static IesLdt const profile = makeProfile(37, 360.f);
    lookups(state, profile);
}
BENCHMARK(BM_GetEnergyFull);

void BM_GetEnergyRotational(benchmark::State& state)
{
    static IesLdt const profile = makeProfile(1, 0.f);
    lookups(state, profile);
}
BENCHMARK(BM_GetEnergyRotational);

} // namespace
