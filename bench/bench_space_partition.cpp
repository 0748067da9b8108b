// Ray queries through the space partition against the same queries made
// directly with rtcIntersect1 on the same top-level scene, for coherent and
// incoherent rays, on one thread and on all; and the top-level build of
// 100,000 instances.

#include "engine/scene/scene.h"
#include "engine/base/space_partition.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <xmmintrin.h>

namespace {

using namespace tq::quelt;

// A wavy 24x24 triangle grid over [-1, 1]^2, so that instances hold a real
// bottom-level hierarchy.
struct WavyGrid : PendingSurface {
    // 24 cells a side give 25 * 25 = 625 vertices and 2 * 24 * 24 = 1,152 triangles.
    static constexpr int cells = 24;

    // The z range follows the wave's amplitude of 0.2 in onSetupEmbree; a higher wave needs wider
    // bounds.
    WavyGrid() { bounds = Bbox{{-1.f, -1.f, -0.2f}, {1.f, 1.f, 0.2f}}; }
    std::uint64_t onGetNumElements() const override { return 2 * cells * cells; }
    void onSetupEmbree(RTCDevice device) override
    {
        // BM_TopLevelBuild100k calls this method repeatedly on one grid, so the previous Embree
        // scene goes first.
        releaseEmbree();
        embreeScene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        constexpr int n = cells + 1;
        auto* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), n * n));
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                float const x = -1.f + 2.f * i / cells;
                float const y = -1.f + 2.f * j / cells;
                float* p = v + 3 * (j * n + i);
                p[0] = x;
                p[1] = y;
                p[2] = 0.2f * std::sin(3.f * x) * std::cos(4.f * y);
            }
        }
        auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                 3 * sizeof(unsigned), 2 * cells * cells));
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                unsigned const a = j * n + i;
                // Two triangles of three indices per cell, split along the diagonal from a. Cell
                // (0, 0) has a = 0 and n = 25, giving (0, 1, 26) and (0, 26, 25).
                unsigned* q = t + 6 * (j * cells + i);
                q[0] = a;
                q[1] = a + 1;
                q[2] = a + n + 1;
                q[3] = a;
                q[4] = a + n + 1;
                q[5] = a + n;
            }
        }
        // Embree needs the filled buffers committed on the geometry before the scene that holds it
        // is committed.
        rtcCommitGeometry(g);
        embreeGeometryId = rtcAttachGeometry(embreeScene, g);
        // Attaching gave the scene its own reference, so this drops only the local one.
        rtcReleaseGeometry(g);
        rtcCommitScene(embreeScene);
    }
};

Matrix4d randomPlacement(std::mt19937& rng, float extent)
{
    std::uniform_real_distribution<double> position(-extent, extent);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    double const a = angle(rng);
    double const s = scale(rng);
    double const c = std::cos(a) * s;
    double const n = std::sin(a) * s;
    // A turn about y with uniform scale s, and the translation in the last column. Braced
    // initialisers are evaluated left to right, so x, y and z are drawn in that order and a given
    // seed repeats the same layout.
    return Matrix4d{{{c, 0, n, position(rng)}, {0, s, 0, position(rng)}, {-n, 0, c, position(rng)}, {0, 0, 0, 1}}};
}

// One engine scene with `count` instances of one grid, built once.
struct World {
    // The scene refers to the grid by address, so the grid has to outlive it.
    WavyGrid grid;
    MaterialLambert material{tq::quelt_sdk::Node()};
    std::unique_ptr<Scene> scene;

    explicit World(int count, float extent)
    {
        scene = std::make_unique<Scene>();
        scene->embreeDevice = rtcNewDevice(nullptr);
        *scene->intersectors.add() = &grid;
        std::mt19937 rng(42);
        for (int k = 0; k < count; ++k) {
            // The size before the add is the new instance's position: 0 for the first, 1 for the
            // next.
            auto const index = static_cast<Index>(scene->instances.size);
            *scene->instances.add() = new Instance(index, tq::quelt_sdk::Path(), index, grid,
                                                   randomPlacement(rng, extent), material, ElementMaterials(), 0);
        }
    }
    ~World() { scene.reset(); }

    // Waits for the build, so callers may query at once and a timer around this call covers the
    // whole build.
    void build()
    {
        scene->spacePartition.build(*scene);
        scene->spacePartition.waitForBuild(std::chrono::hours(1));
    }
};

World& queryWorld()
{
    // Built by the first caller; C++ makes other threads that arrive meanwhile wait for the
    // static. The benchmarks call it before their loops, so the build is not timed.
    static World* world = [] {
        auto* w = new World(2000, 40.f);
        w->build();
        return w;
    }();
    return *world;
}

// A power of two, so that i & (rayCount - 1) wraps the index: 65,536 becomes 0. It must also equal
// side * side in the coherent set, 256 * 256.
constexpr std::size_t rayCount = 1 << 16;

// Coherent: a camera's rays in scanline order. Incoherent: random origins
// and directions inside the scene.
std::vector<Ray> const& rays(bool coherent)
{
    // Entry 0 is the incoherent set and entry 1 the coherent one; the first call fills both, with
    // fixed seeds.
    static std::vector<Ray> const sets[2] = {
        [] {
            std::vector<Ray> r(rayCount);
            std::mt19937 rng(3);
            std::uniform_real_distribution<double> p(-40.0, 40.0);
            std::normal_distribution<double> d(0.0, 1.0);
            for (Ray& ray : r) {
                // Three independent normal values, once normalised, give directions spread evenly
                // over the sphere; uniform components would crowd towards the corners of a cube.
                double3 dir{d(rng), d(rng), d(rng)};
                double const l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
                ray = Ray{{p(rng), p(rng), p(rng)}, {dir.x / l, dir.y / l, dir.z / l}};
            }
            return r;
        }(),
        [] {
            std::vector<Ray> r(rayCount);
            constexpr int side = 256;
            for (int j = 0; j < side; ++j) {
                for (int i = 0; i < side; ++i) {
                    // Slopes run from -0.5 to just under 0.5 around +z. Pixel (0, 0) gives (-0.5,
                    // -0.5, 1) with length about 1.225, so its unit z is about 0.816.
                    double3 dir{(i - side / 2) / double(side), (j - side / 2) / double(side), 1.0};
                    double const l = std::sqrt(dir.x * dir.x + dir.y * dir.y + 1.0);
                    r[j * side + i] = Ray{{0, 0, -80}, {dir.x / l, dir.y / l, 1.0 / l}};
                }
            }
            return r;
        }(),
    };
    return sets[coherent ? 1 : 0];
}

// The path tracer's threads run with denormals read and flushed as zero; a
// thread that does not pays microcode assists on the subnormal tnear that
// the query passes for a tnear of 0.
class FpMode {
public:
    explicit FpMode(bool daz) : m_saved(_mm_getcsr())
    {
        // Sets flush-to-zero (0x8000) and denormals-are-zero (0x0040) in MXCSR. The register
        // belongs to the thread, so each benchmark thread makes its own FpMode. With daz false the
        // mode stays as it was found.
        if (daz)
            _mm_setcsr(m_saved | 0x8040u);
    }
    // Puts the old mode back, so that a later benchmark on this thread does not inherit it.
    ~FpMode() { _mm_setcsr(m_saved); }

private:
    unsigned int m_saved;
};

void BM_SpacePartitionIntersect(benchmark::State& state)
{
    bool const coherent = state.range(0) != 0;
    FpMode const mode(state.range(1) != 0);
    SpacePartition const& sp = queryWorld().scene->spacePartition;
    std::vector<Ray> const& set = rays(coherent);
    // Staggers the threads over the shared rays: thread 3 starts at ray 23,757.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        Ray const& ray = set[i++ & (rayCount - 1)];
        Impact impact;
        // The far limit of the search, given afresh to each query so that one hit cannot shorten
        // the next ray.
        impact.distance = 1e30;
        sp.intersect(impact, ray, 0.f, coherent);
        benchmark::DoNotOptimize(impact);
    }
    state.SetItemsProcessed(state.iterations());
}

// tnear 0 as a direct caller passes it, or (sameRecord) the smallest
// subnormal the space partition passes for it.
void rawIntersect(benchmark::State& state, float tnear)
{
    bool const coherent = state.range(0) != 0;
    FpMode const mode(state.range(1) != 0);
    // The same top-level scene that the space partition queries, so the difference in time is the
    // cost of the wrapper.
    RTCScene scene = queryWorld().scene->spacePartition.embreeScene;
    std::vector<Ray> const& set = rays(coherent);
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        Ray const& r = set[i++ & (rayCount - 1)];
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = coherent ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
        RTCRayHit hit;
        // The double rays are narrowed to float here. After the direction come time 1, the far
        // limit 1e30, a mask with all bits set, and zero id and flags.
        hit.ray = RTCRay{float(r.origin.x),    float(r.origin.y),    float(r.origin.z), tnear, float(r.direction.x),
                         float(r.direction.y), float(r.direction.z), 1.f,               1e30f, ~0u,
                         0,                    0};
        // Embree leaves these ids untouched on a miss, so they must start as invalid for a miss to
        // be told from a hit.
        hit.hit.geomID = hit.hit.primID = hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawIntersect1(benchmark::State& state)
{
    rawIntersect(state, 0.f);
}

void BM_RawIntersect1SameRecord(benchmark::State& state)
{
    rawIntersect(state, std::numeric_limits<float>::denorm_min());
}

int allThreads()
{
    unsigned const n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    return n > 0 ? static_cast<int>(n) : 1;
}

void queryArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"coherent", "daz"});
    for (int daz : {0, 1})
        for (int coherent : {1, 0})
            b->Args({coherent, daz});
    // Four argument pairs at two thread counts make eight runs per benchmark. Wall time is used so
    // that the rates show how the threads scale together.
    b->Threads(1)->Threads(allThreads())->UseRealTime();
}

BENCHMARK(BM_SpacePartitionIntersect)->Apply(queryArgs);
BENCHMARK(BM_RawIntersect1)->Apply(queryArgs);
BENCHMARK(BM_RawIntersect1SameRecord)->Apply(queryArgs);

void BM_TopLevelBuild100k(benchmark::State& state)
{
    World world(100000, 500.f);
    for (auto _ : state) {
        state.PauseTiming();
        world.scene->spacePartition.free(*world.scene);
        // Rebuilt with the timer paused, after the old top level has been freed.
        world.grid.onSetupEmbree(world.scene->embreeDevice); // not part of the top level
        // Marks the grid as up to date, so that the timed build has no reason to set it up again.
        world.grid.embreeDirty = false;
        state.ResumeTiming();
        world.build();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Wall time, because the calling thread may only wait while other threads build, and its own CPU
// time would miss their work.
BENCHMARK(BM_TopLevelBuild100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
