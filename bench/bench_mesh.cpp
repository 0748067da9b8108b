// The mesh on a grid of 10^6 quads with normals, 4 UV channels and tangents:
// the shading record of one hit against one Embree closest-hit query on the
// same mesh (onHit must cost at most half of the query and allocate
// nothing); smoothing the normals of the grid (under 1 s); and an unchanged
// update of a 10^6-point mesh node against one hashing pass over its
// buffers (at most twice that pass), with the set-up copying only a view's
// points. Emission and scattering: one direct-light sample on each sampling
// path (allocating nothing), and 10^6 scattered points on one thread (under
// 0.5 s). Grass: blades grown from 10^6 roots scattered over the grid, with
// unconnected inputs (under 0.5 s), with the process's peak memory and the
// bytes the blades keep.

#include "engine/geometry/mesh.h"
#include "engine/geometry/grass.h"
#include "engine/base/hit_point.h"
#include "engine/base/material.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "allocation_counter.h"
#include "bench_scene_kit.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace tq::quelt;

namespace {

constexpr std::uint32_t side = 1000; // quads per row
constexpr std::uint64_t channels = 4;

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

class PlainMaterial final : public Material {
public:
    PlainMaterial() : Material(tq::quelt_sdk::Node()) {}
    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
};

// A gently waved grid over [0, side]² with its normals, UVs and tangents.
struct Grid {
    std::vector<float3> points, normals;
    std::vector<float2> uvs;
    std::vector<float4> tangents;
    std::vector<uint4> quads;

    Grid()
    {
        std::uint32_t const n = side + 1;
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                float const h = 0.2f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
                points.push_back(float3{float(x), float(y), h});
                normals.push_back(float3{0.f, 0.f, 1.f});
                for (std::uint64_t c = 0; c < channels; ++c) {
                    uvs.push_back(float2{float(x) / float(side), float(y) / float(side)});
                    tangents.push_back(float4{1.f, 0.f, 0.f, 1.f});
                }
            }
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                quads.push_back(uint4{y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x});
    }

    void bind(Mesh& mesh, bool withNormals)
    {
        mesh.points.borrow(points.data(), points.size());
        mesh.polygons.borrow(quads.data(), quads.size());
        if (withNormals)
            mesh.normals.borrow(normals.data(), normals.size());
        mesh.uvs.borrow(uvs.data(), uvs.size());
        mesh.tangents.borrow(tangents.data(), tangents.size());
        mesh.state.uvChannels = channels;
    }
};

Grid& grid()
{
    static Grid g;
    return g;
}

// The grid in Embree with a set of random downward rays and their hits.
struct Traced {
    Mesh mesh;
    RTCDevice device = rtcNewDevice(nullptr);
    std::vector<RTCRayHit> rays, hits;

    Traced()
    {
        grid().bind(mesh, true);
        mesh.onSetupEmbree(device);
        Uniform u;
        for (int i = 0; i < 4096; ++i) {
            RTCRayHit r{};
            r.ray.org_x = float(side) * u.next();
            r.ray.org_y = float(side) * u.next();
            r.ray.org_z = 10.f;
            r.ray.dir_x = 0.1f * (u.next() - 0.5f);
            r.ray.dir_y = 0.1f * (u.next() - 0.5f);
            r.ray.dir_z = -1.f;
            r.ray.tfar = 1e30f;
            r.ray.mask = ~0u;
            r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rays.push_back(r);
            RTCRayHit h = r;
            rtcIntersect1(mesh.embreeScene, &h);
            if (h.hit.geomID != RTC_INVALID_GEOMETRY_ID)
                hits.push_back(h);
        }
    }
    ~Traced()
    {
        mesh.releaseEmbree();
        rtcReleaseDevice(device);
    }
};

Traced& traced()
{
    static Traced t;
    return t;
}

void BM_MeshOnHit(benchmark::State& state)
{
    Traced& t = traced();
    std::size_t const count = std::min<std::size_t>(std::size_t(state.range(0)), t.hits.size());
    PlainMaterial const material;
    Instance instance;
    instance.updateMatrixes(Matrix4d{{{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}, true);
    std::size_t i = 0;
    for (auto _ : state) {
        float3 local;
        HitPoint hp;
        TangentFrame frame;
        float2 uvs[16];
        bool const front = t.mesh.onHit(local, hp, frame, uvs, t.hits[i], instance, material);
        benchmark::DoNotOptimize(front);
        benchmark::DoNotOptimize(hp);
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(uvs);
        i = (i + 1) % count;
    }
}
// Over 64 hits (data in the nearest caches: the arithmetic alone) and over
// 4096 spread across the mesh.
BENCHMARK(BM_MeshOnHit)->Arg(64)->Arg(4096);

// As the renderer calls it: right after the query that found the hit, with
// whatever the query left in the caches. Its time less the query's is the
// cost of the shading record.
void BM_MeshQueryThenOnHit(benchmark::State& state)
{
    Traced& t = traced();
    PlainMaterial const material;
    Instance instance;
    instance.updateMatrixes(Matrix4d{{{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}, true);
    std::size_t i = 0;
    for (auto _ : state) {
        RTCRayHit h = t.rays[i];
        rtcIntersect1(t.mesh.embreeScene, &h);
        float3 local;
        HitPoint hp;
        TangentFrame frame;
        float2 uvs[16];
        if (h.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
            bool const front = t.mesh.onHit(local, hp, frame, uvs, h, instance, material);
            benchmark::DoNotOptimize(front);
        }
        benchmark::DoNotOptimize(hp);
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(uvs);
        i = (i + 1) % t.rays.size();
    }
}
BENCHMARK(BM_MeshQueryThenOnHit);

void BM_MeshEmbreeClosestHit(benchmark::State& state)
{
    Traced& t = traced();
    std::size_t const count = std::min<std::size_t>(std::size_t(state.range(0)), t.rays.size());
    std::size_t i = 0;
    for (auto _ : state) {
        RTCRayHit h = t.rays[i];
        rtcIntersect1(t.mesh.embreeScene, &h);
        benchmark::DoNotOptimize(h);
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_MeshEmbreeClosestHit)->Arg(64)->Arg(4096);

void BM_MeshUpdateSmoothNormals(benchmark::State& state)
{
    for (auto _ : state) {
        Mesh mesh;
        grid().bind(mesh, false);
        bool const done = mesh.updateSmoothNormals(0.6981317f + 0.0001f);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_MeshUpdateSmoothNormals)->Unit(benchmark::kMillisecond);

using bench::bufferOf;

// A mesh node of the grid, placed under the world.
struct MeshNode {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    tq::quelt_sdk::Scene sdk = scene->sdkScene;
    tq::quelt_sdk::Node node;
    tq::quelt_sdk::Path path;

    MeshNode()
    {
        using tq::String;
        sdk.loadDefs(String("load-core-nodes-only"));
        scene->createDefaultsIfNeeded();
        tq::quelt_sdk::Node world = sdk.world(true);
        node = sdk.createNode(String("mesh"), String("grid"), String());
        tq::quelt_sdk::Node xf = sdk.createNode(String("xform"), String("gridXf"), String());
        xf.input(String("children")).appendElement().set(node);
        world.input(String("children")).appendElement().set(xf);
        Grid& g = grid();
        node.input(String("polygons")).set(bufferOf(g.quads, tq::DataType::Vec4u));
        tq::quelt_sdk::Input steps = node.input(String("steps"));
        tq::quelt_sdk::Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("points")).set(bufferOf(g.points, tq::DataType::Pos3f));
        step.input(String("normals")).set(bufferOf(g.normals, tq::DataType::Vec3f));
        step.input(String("uvs")).set(bufferOf(g.uvs, tq::DataType::Vec2f));
        step.input(String("tangents")).set(bufferOf(g.tangents, tq::DataType::Vec4f));
        path = sdk.pathsTo(node, false)[0];
    }
};

MeshNode& meshNode()
{
    static MeshNode m;
    return m;
}

void BM_MeshUnchangedUpdate(benchmark::State& state)
{
    MeshNode& m = meshNode();
    Mesh mesh;
    mesh.createOrUpdate(m.path, false);
    for (auto _ : state) {
        bool const ok = mesh.createOrUpdate(m.path, false);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["valid"] = mesh.valid ? 1 : 0;
}
BENCHMARK(BM_MeshUnchangedUpdate)->Unit(benchmark::kMillisecond);

void BM_MeshHashPass(benchmark::State& state)
{
    using tq::String;
    MeshNode& m = meshNode();
    tq::quelt_sdk::Input const step = m.node.findInput(String("steps")).input(0ull);
    for (auto _ : state) {
        std::uint64_t h = m.node.findInput(String("polygons")).hash();
        for (char const* name : {"points", "normals", "uvs", "tangents"})
            h ^= step.input(String(name)).hash();
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_MeshHashPass)->Unit(benchmark::kMillisecond);

// The set-up of a mesh viewing the node's buffers copies its points once.
void BM_MeshSetupEmbree(benchmark::State& state)
{
    Mesh mesh;
    grid().bind(mesh, true);
    RTCDevice device = rtcNewDevice(nullptr);
    for (auto _ : state) {
        mesh.onSetupEmbree(device);
        benchmark::DoNotOptimize(mesh.embreeScene);
    }
    state.counters["copiedPoints"] = double(mesh.embreePoints.size);
    mesh.releaseEmbree();
    rtcReleaseDevice(device);
}
BENCHMARK(BM_MeshSetupEmbree)->Unit(benchmark::kMillisecond);

// ---- Emission and scattering ------------------------------------------------

// The grid's quads as 2 · 10^6 triangles, a 2-triangle panel, and an emitter
// record prepared as the render preparation prepares one.
struct EmitterBench {
    Mesh mesh;
    std::vector<uint3> triangles;
    std::vector<float3> panelPoints{{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, 0.f, 0.f}};
    // Facing up in its own space: the instance's mirrored z turns it down.
    std::vector<uint3> panelTriangles{{0, 2, 1}, {0, 3, 2}};
    Instance instance;
    InstanceEmitterData record;

    // 0: the grid's triangles (uniform path); 1, 2: the panel seen from near
    // (solid angle) and far (area); 3: the grid's quads.
    explicit EmitterBench(int kind)
    {
        Grid& g = grid();
        if (kind == 1 || kind == 2) {
            mesh.points.borrow(panelPoints.data(), panelPoints.size());
            mesh.triangles.borrow(panelTriangles.data(), panelTriangles.size());
        } else if (kind == 0) {
            for (uint4 const& q : g.quads) {
                triangles.push_back(uint3{q.x, q.y, q.z});
                triangles.push_back(uint3{q.x, q.z, q.w});
            }
            mesh.points.borrow(g.points.data(), g.points.size());
            mesh.triangles.borrow(triangles.data(), triangles.size());
        } else {
            g.bind(mesh, false);
        }
        instance.intersector = &mesh;
        instance.updateMatrixes(Matrix4d{{{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, -2, 0}, {0, 0, 0, 1}}}, true);
        instance.emitterData = &record;
        record.instance = &instance;
        mesh.onPrepareOptimizedEmitter(instance);
        mesh.onPrecomputeAreas(instance);
    }
};

void BM_MeshSampleEmitterDL(benchmark::State& state)
{
    int const kind = int(state.range(0));
    EmitterBench b(kind);
    // Below the light, which faces down (the instance mirrors z).
    float const height = kind == 2 ? -40.f : (kind == 1 ? -0.5f : -20.f);
    float3 const below = kind == 0 || kind == 3 ? float3{1000.f, 1000.f, height} : float3{1.f, 1.f, height};
    HitPoint hit{};
    hit.position = hit.frontPosition = hit.backPosition = below;
    hit.normal = hit.altNormal = float3{0.f, 0.f, 1.f};
    Uniform u;
    std::int64_t accepted = 0;
    long const before = bench::allocations();
    for (auto _ : state) {
        SampleEmitterDL s;
        s.instance = &b.instance;
        s.flags = SampleEmitterDL::flagFrontAccepted;
        bool const ok = b.mesh.onSampleEmitterDL(s, hit, u.next(), float2{u.next(), u.next()});
        accepted += ok ? 1 : 0;
        benchmark::DoNotOptimize(s);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the sampler allocated");
    state.counters["accepted"] = benchmark::Counter(double(accepted), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MeshSampleEmitterDL)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// 10^6 points over a mesh, capped to 10^6: the 10^6-quad grid (area just
// above 10^6; its arrays far exceed the caches, so each point waits for
// memory) and a flat 100 × 100 grid of area 10^4 that stays in the caches.
void BM_MeshScatterInstances(benchmark::State& state)
{
    using tq::String;
    std::uint32_t const cells = std::uint32_t(state.range(0));
    MeshNode& m = meshNode();
    tq::quelt_sdk::Node holder = m.sdk.createNode(String("xform"), String("scatterInputs"), String());
    tq::quelt_sdk::Input density = holder.createInput(String("density"), tq::quelt_sdk::AttrType::UInt);
    tq::quelt_sdk::Input limit = holder.createInput(String("maxInstances"), tq::quelt_sdk::AttrType::UInt);
    density.set(cells == side ? 1ull : 100ull);
    limit.set(1000000ull);
    Mesh mesh;
    std::vector<float3> points;
    std::vector<uint4> quads;
    if (cells == side) {
        grid().bind(mesh, true);
    } else {
        std::uint32_t const n = cells + 1;
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x)
                points.push_back(float3{float(x), float(y), 0.f});
        for (std::uint32_t y = 0; y < cells; ++y)
            for (std::uint32_t x = 0; x < cells; ++x)
                quads.push_back(uint4{y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x});
        mesh.points.borrow(points.data(), points.size());
        mesh.polygons.borrow(quads.data(), quads.size());
    }
    Vector<float3, true> out;
    Vector<TangentFrame, true> frames;
    Vector<float2, true> uvs;
    for (auto _ : state) {
        std::uint32_t const channelsOut = mesh.scatterInstances(out, frames, uvs, density, limit);
        benchmark::DoNotOptimize(channelsOut);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["points"] = double(out.size);
}
BENCHMARK(BM_MeshScatterInstances)->Arg(side)->Arg(100)->Unit(benchmark::kMillisecond);

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Blades from the 10^6 roots of one blade per unit of the grid's area; the
// argument is the density multiplier in percent (100 keeps every root).
void BM_GrassFromRoots(benchmark::State& state)
{
    using tq::String;
    MeshNode& m = meshNode();
    tq::quelt_sdk::Node lawn = m.sdk.createNode(String("grass"), String("benchLawn"), String());
    lawn.input(String("density")).set(1ull);
    lawn.input(String("maxBlades")).set(1000000ull);
    lawn.input(String("densityMultiplier")).set(double(state.range(0)) / 100.0);
    Mesh mesh;
    grid().bind(mesh, true);
    Vector<float3, true> roots;
    Vector<TangentFrame, true> frames;
    Vector<float2, true> uvs;
    mesh.scatterElements(roots, frames, uvs, lawn.input(String("density")), lawn.input(String("maxBlades")));
    Grass grass;
    for (auto _ : state) {
        bool const ok = grass.createOrUpdate(m.path, lawn, roots, frames, uvs);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(grass.controlPoints.data);
    }
    state.counters["roots"] = double(roots.size);
    state.counters["blades"] = double(grass.segments.size);
    state.counters["bladeMiB"] =
        double(grass.segments.size * sizeof(std::uint32_t) + grass.controlPoints.size * sizeof(float4)) /
        (1024.0 * 1024.0);
    state.counters["peakRssMiB"] = peakRssMiB();
}
BENCHMARK(BM_GrassFromRoots)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
