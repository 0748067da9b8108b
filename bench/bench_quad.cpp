// The flat light shapes: a solid-angle sample of a near rectangle against
// an area sample of a far one (the solid-angle sampler is meant to cost at
// most a few area samples), density queries of both kinds, and rays per
// second through a regular polygon on Embree user geometry. No sample may
// allocate.

#include "bench/allocation_counter.h"
#include "bench/trace_bench.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/geometry/polygon_surface.h"
#include "engine/geometry/quad_surface.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

// A 2 × 1 rectangle light at the origin; its emitter record prepared.
struct Light {
    QuadSurface quad;
    Instance instance;
    InstanceEmitterData data;

    Light()
    {
        quad.width = 2.f;
        quad.height = 1.f;
        instance.emitterData = &data;
        quad.onPrepareOptimizedEmitter(instance);
        quad.onPrecomputeAreas(instance);
    }
};

HitPoint pointAbove(float z)
{
    HitPoint hp{};
    hp.position = float3{0.3f, -0.2f, z};
    hp.frontPosition = hp.position;
    hp.backPosition = hp.position;
    hp.normal = float3{0.f, 0.f, -1.f};
    hp.altNormal = hp.normal;
    hp.kind = HitPoint::kindSurface;
    return hp;
}

// Direct-lighting samples from a point at height z: near (solid angle) or
// far (area), judged by the branch the light takes.
void sampleFrom(benchmark::State& state, float z)
{
    Light light;
    HitPoint const hp = pointAbove(z);
    float u = 0.f;
    long const before = bench::allocations();
    for (auto _ : state) {
        u = u + 0.618034f;
        u -= std::floor(u);
        SampleEmitterDL s{};
        s.instance = &light.instance;
        s.flags = SampleEmitterDL::flagFrontAccepted;
        benchmark::DoNotOptimize(light.quad.onSampleEmitterDL(s, hp, 0.f, float2{u, 1.f - u}));
        benchmark::DoNotOptimize(s);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the sampler allocated");
    state.SetItemsProcessed(state.iterations());
}

void BM_QuadSampleSolidAngle(benchmark::State& state)
{
    sampleFrom(state, 0.5f);
}

void BM_QuadSampleArea(benchmark::State& state)
{
    sampleFrom(state, 20.f);
}

void BM_QuadPdfSolidAngle(benchmark::State& state)
{
    Light light;
    PdfEmitterDL pdf{};
    pdf.instance = &light.instance;
    float z = 0.5f;
    long const before = bench::allocations();
    for (auto _ : state) {
        z = z < 1.5f ? z + 0.01f : 0.5f;
        pdf.point = float3{0.3f, -0.2f, z};
        benchmark::DoNotOptimize(light.quad.onPdfEmitterDL(pdf));
        benchmark::DoNotOptimize(pdf);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the density query allocated");
    state.SetItemsProcessed(state.iterations());
}

constexpr int rayCount = 4096;

// Rays from above toward the polygon's bounding square: most hit, the
// corners outside the polygon miss.
std::vector<RTCRayHit> polygonRays()
{
    std::mt19937 rng(3u);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<RTCRayHit> rays(rayCount);
    for (RTCRayHit& rh : rays) {
        float3 const o{2.f * u(rng), 2.f * u(rng), 3.f};
        float3 const target{u(rng), u(rng), 0.f};
        rh = bench::rayToward(o, target);
    }
    return rays;
}

void BM_PolygonRays(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice("threads=1");
    PolygonalSurface polygon;
    polygon.radius = 1.f;
    polygon.sides = static_cast<std::uint32_t>(state.range(0));
    polygon.sectorAngle = polygon.sides >= 3 ? 6.2831853f / float(polygon.sides) : 0.f;
    polygon.onSetupEmbree(device);
    RTCScene top = bench::instanced(device, polygon.embreeScene);

    std::vector<RTCRayHit> const rays = polygonRays();
    long const before = bench::allocations();
    std::int64_t const hits = bench::traceAll(state, top, rays);
    if (bench::allocations() != before)
        state.SkipWithError("tracing allocated");
    bench::reportRays(state, rays.size(), hits);
    rtcReleaseScene(top);
    polygon.releaseEmbree();
    rtcReleaseDevice(device);
}

} // namespace

BENCHMARK(BM_QuadSampleSolidAngle);
BENCHMARK(BM_QuadSampleArea);
BENCHMARK(BM_QuadPdfSolidAngle);
// A disk, a hexagon and a 32-gon.
BENCHMARK(BM_PolygonRays)->Arg(0)->Arg(6)->Arg(32)->Unit(benchmark::kMicrosecond);
