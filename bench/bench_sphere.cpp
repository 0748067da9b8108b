// Rays per second on one thread through an instanced analytic sphere, and
// through the same sphere as a mesh of 20,000 triangles.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/geometry/sphere_surface.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "bench/trace_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

constexpr int rayCount = 4096;

// Rays from a shell around the sphere toward points scattered over its
// silhouette, so that most of them hit.
std::vector<RTCRayHit> makeRays()
{
    // The generator is seeded with a constant, so each call returns the same 4096 rays and the
    // analytic and the mesh sphere are timed on identical work.
    std::mt19937 rng(3u);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<RTCRayHit> rays(rayCount);
    for (RTCRayHit& rh : rays) {
        float3 o{u(rng), u(rng), u(rng)};
        // The small term keeps the divisions below finite should all three draws come out near
        // zero. Dividing by the length and multiplying by 5 puts the origin at distance 5, well
        // outside the unit sphere.
        float const l = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z) + 1e-6f;
        o = float3{5.f * o.x / l, 5.f * o.y / l, 5.f * o.z / l};
        // Targets fill a cube of half-side 0.9 whose corners lie about 1.56 from the centre,
        // beyond the radius of 1, so some rays can miss.
        float3 const target{0.9f * u(rng), 0.9f * u(rng), 0.9f * u(rng)};
        rh = bench::rayToward(o, target);
    }
    return rays;
}

// A unit UV sphere of 100 × 100 quads: 20,000 triangles.
RTCScene meshSphere(RTCDevice device)
{
    constexpr int n = 100;
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // One more row and column than quads, 101 x 101 vertices: the seam at phi = 0 and 2 pi is
    // stored twice, and each pole 101 times.
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), (n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i) {
        double const theta = 3.141592653589793 * i / n;
        for (int j = 0; j <= n; ++j) {
            double const phi = 6.283185307179586 * j / n;
            float* p = v + 3 * (i * (n + 1) + j);
            p[0] = float(std::sin(theta) * std::cos(phi));
            p[1] = float(std::sin(theta) * std::sin(phi));
            p[2] = float(std::cos(theta));
        }
    }
    auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                             3 * sizeof(unsigned), 2 * n * n));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // For i = 0, j = 0 this gives a = 0, b = 1, c = 101, d = 102, hence triangles (0, 101,
            // 1) and (1, 101, 102). In the first row a and b are both the pole, so that first
            // triangle has no area, though it still counts among the 20,000.
            unsigned const a = i * (n + 1) + j, b = a + 1, c = a + (n + 1), d = c + 1;
            unsigned* tri = t + 6 * (i * n + j);
            tri[0] = a, tri[1] = c, tri[2] = b;
            tri[3] = b, tri[4] = c, tri[5] = d;
        }
    }
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // Attaching gave the scene its own reference to the geometry, so the local one can go here.
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

void traceAll(benchmark::State& state, RTCScene top)
{
    std::vector<RTCRayHit> const rays = makeRays();
    std::int64_t const hits = bench::traceAll(state, top, rays);
    bench::reportRays(state, rays.size(), hits);
}

void BM_AnalyticSphere(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice("threads=1");
    SphereSurface sphere;
    sphere.radius = 1.f;
    sphere.onSetupEmbree(device);
    RTCScene top = bench::instanced(device, sphere.embreeScene);
    traceAll(state, top);
    rtcReleaseScene(top);
    sphere.releaseEmbree();
    rtcReleaseDevice(device);
}

void BM_MeshSphere20k(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene inner = meshSphere(device);
    // Instanced the same way as the analytic sphere, so the two benchmarks differ only in the
    // inner scene.
    RTCScene top = bench::instanced(device, inner);
    traceAll(state, top);
    rtcReleaseScene(top);
    rtcReleaseScene(inner);
    rtcReleaseDevice(device);
}

// Direct-lighting samples on the sphere: no allocation per sample.
void BM_SphereSampleEmitterDL(benchmark::State& state)
{
    SphereSurface sphere;
    sphere.radius = 1.f;
    Instance instance;
    InstanceEmitterData data;
    instance.emitterData = &data;
    sphere.onPrecomputeAreas(instance);
    HitPoint hp{};
    hp.kind = HitPoint::kindSurfaceless;
    hp.position = float3{0.f, 0.f, 10.f};
    float u = 0.f;
    for (auto _ : state) {
        // Steps by the golden ratio's fraction and wraps into [0, 1): 0.618, then 1.236 becomes
        // 0.236. This spreads the samples without timing a random generator.
        u = u + 0.618034f;
        u -= std::floor(u);
        // A fresh record each time, so no result carries over from the previous sample.
        SampleEmitterDL s{};
        s.instance = &instance;
        benchmark::DoNotOptimize(sphere.onSampleEmitterDL(s, hp, 0.f, float2{u, 1.f - u}));
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AnalyticSphere)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshSphere20k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereSampleEmitterDL);
