// The per-sample geometry and the point welding. setGlobal runs for every
// direct-light sample and the cylinder test for every candidate hit of a
// cylinder, so their cost per call bounds those loops; welding runs once per
// mesh build but on meshes of millions of points.

#include "engine/geometry/geometry_helpers.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <vector>

using namespace tq::quelt;

namespace {

struct Uniform {
    std::uint32_t s = 0x9e3779b9u;
    float next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s >> 8) * 0x1.0p-24f;
    }
};

// An unwelded triangle soup of a grid: every inner vertex repeats six times,
// the way meshes arrive before their points are shared.
// Second argument: the threads allowed, 0 for all (one thread shows the
// work itself, free of what other processes take from the machine).
void BM_SearchRepeatedPoints(benchmark::State& state)
{
    std::uint64_t const n = std::uint64_t(state.range(0));
    std::size_t const threads = state.range(1) > 0 ? std::size_t(state.range(1))
                                                    : tbb::global_control::active_value(
                                                          tbb::global_control::max_allowed_parallelism);
    tbb::global_control const limit(tbb::global_control::max_allowed_parallelism, threads);
    Vector<float3, true> points;
    if (!points.create(n)) {
        state.SkipWithError("no memory");
        return;
    }
    std::uint32_t const side = 2048;
    Uniform u;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t const cell = std::uint32_t(u.next() * float(side * side));
        points[i] = float3{float(cell % side) * 0.01f, float(cell / side) * 0.01f, float((cell * 7u) % 13u)};
    }
    Vector<std::uint32_t, true> remap;
    Vector<float3, true> unique;
    for (auto _ : state) {
        bool const ok = Geometry::SearchRepeatedPoints(remap, unique, points);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["unique"] = double(unique.size);
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
}
BENCHMARK(BM_SearchRepeatedPoints)
    ->Args({1 << 20, 0})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SetGlobal(benchmark::State& state)
{
    constexpr int count = 4096;
    std::vector<float3> points(count);
    Uniform u;
    for (float3& p : points)
        p = float3{u.next() - 0.5f, u.next() - 0.5f, 1.f + u.next()};
    HitPoint hit{};
    hit.frontPosition = {0, 0, 1e-6f};
    hit.backPosition = {0, 0, -1e-6f};
    hit.normal = hit.altNormal = {0, 0, 1};
    SampleEmitterDL sample{};
    int i = 0;
    for (auto _ : state) {
        sample.flags = SampleEmitterDL::flagFrontAccepted;
        bool const ok = sample.setGlobal(hit, points[i], float3{0, 0, -1}, float2{0.5f, 0.5f}, 1.f, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sample);
        i = (i + 1) & (count - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetGlobal);

void BM_CylinderIntersection(benchmark::State& state)
{
    constexpr int count = 4096;
    std::vector<Ray> rays(count);
    Uniform u;
    // Rays from a ring around the cylinder toward points near it: about
    // two thirds hit the side or a cap.
    for (Ray& r : rays) {
        double const ox = 4.0 * (u.next() - 0.5), oy = -3.0, oz = 3.0 * (u.next() - 0.5);
        double const tx = 1.6 * (u.next() - 0.5), ty = 1.6 * (u.next() - 0.5), tz = 2.4 * (u.next() - 0.5);
        r = Ray{{ox, oy, oz}, {tx - ox, ty - oy, tz - oz}};
    }
    int i = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        double t = 1e30;
        float2 uv;
        float3 n;
        hits += Geometry::CylinderIntersection(t, uv, n, 1e-6, rays[i], 0.6f, 2.f);
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(n);
        i = (i + 1) & (count - 1);
    }
    state.counters["hitRate"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CylinderIntersection);

} // namespace
