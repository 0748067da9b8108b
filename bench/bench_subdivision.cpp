// Subdivision of a 316 x 316 grid (99,856 quads, normals, one UV channel) to
// levels 1 to 3: time, and the peak memory the refinement adds against the
// budget's estimate (2.9 x the mesh's bytes x 4^level), as peak/estimate.
// The estimate grants this mesh 139 bytes per refined face for everything,
// while OpenSubdiv's refiner alone keeps about 230 (147 for the topology of
// all levels, 84 for one face-varying channel), so the ratio stays near 2:
// the budget bounds the level, not the peak. Then displacement of a faceted
// grid of the same size (every quad with four points of its own, so each
// inner position is stored four times): the network must run once per
// distinct position, not per point.
//
// The peak is the resident set's high-water mark, reset before each run
// (/proc/self/clear_refs) and read after it, less what was resident before;
// freed heap is handed back first so earlier runs do not hide in it.

#include "engine/geometry/mesh.h"
#include "engine/geometry/mesh_subdivision.h"
#include "engine/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/model/node.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

namespace {

constexpr std::uint32_t side = 316;

// The core displacement map's Eval replaced by one that counts its
// evaluations (this program finds no procedure by name).
std::uint64_t g_evaluations = 0;

bool wave(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    ++g_evaluations;
    float const* frame = ctx->tangentFrame.m;
    double const h = 0.05 * std::sin(0.3 * ctx->position[0]) * std::cos(0.2 * ctx->position[1]);
    auto* v = static_cast<double*>(out);
    v[0] = h * frame[6];
    v[1] = h * frame[7];
    v[2] = h * frame[8];
    return true;
}

// Resident and peak resident kilobytes of this process.
std::uint64_t statusKb(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string const key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size()));
    return 0;
}

void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Grid {
    std::vector<float3> points, normals;
    std::vector<float2> uvs;
    std::vector<uint4> quads;

    explicit Grid(bool faceted)
    {
        std::uint32_t const n = side + 1;
        auto const at = [](std::uint32_t x, std::uint32_t y) {
            float const h = 0.2f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
            return float3{float(x), float(y), h};
        };
        if (!faceted) {
            for (std::uint32_t y = 0; y < n; ++y)
                for (std::uint32_t x = 0; x < n; ++x) {
                    points.push_back(at(x, y));
                    uvs.push_back(float2{float(x) / float(side), float(y) / float(side)});
                }
            for (std::uint32_t y = 0; y < side; ++y)
                for (std::uint32_t x = 0; x < side; ++x)
                    quads.push_back(uint4{y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x});
        } else {
            for (std::uint32_t y = 0; y < side; ++y)
                for (std::uint32_t x = 0; x < side; ++x) {
                    auto const first = static_cast<std::uint32_t>(points.size());
                    for (uint2 c : {uint2{x, y}, uint2{x + 1, y}, uint2{x + 1, y + 1}, uint2{x, y + 1}}) {
                        points.push_back(at(c.x, c.y));
                        uvs.push_back(float2{float(c.x) / float(side), float(c.y) / float(side)});
                    }
                    quads.push_back(uint4{first, first + 1, first + 2, first + 3});
                }
        }
        normals.assign(points.size(), float3{0.f, 0.f, 1.f});
    }

    void bind(Mesh& mesh)
    {
        mesh.points.borrow(points.data(), points.size());
        mesh.normals.borrow(normals.data(), normals.size());
        mesh.uvs.borrow(uvs.data(), uvs.size());
        mesh.polygons.borrow(quads.data(), quads.size());
        mesh.tangents.free();
        mesh.state.uvChannels = 1;
    }
};

struct World {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    tq::quelt_sdk::Scene sdk = scene->sdkScene;
    Node node;

    World()
    {
        sdk.loadDefs(String("load-core-nodes-only"));
        auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(sdk.findDef(String("displacementMap")).get());
        if (def)
            def->m_nodeEvalProc = wave;
        node = sdk.createNode(String("mesh"), String("grid"), String());
        Node map = sdk.createNode(String("displacementMap"), String("wave"), String());
        node.findInput(String("displacement")).connect(map.output(String("outDisplacement")));
    }
};

void BM_Subdivide(benchmark::State& state)
{
    auto const level = static_cast<std::uint64_t>(state.range(0));
    World world;
    Grid grid(false);
    SubdivisionEstimate const held = subdivisionEstimate(grid.quads.size(), 0, grid.uvs.empty() ? 0 : 1);
    std::uint64_t const estimate = held.fixed + (held.perLevelFace << (2 * level));
    double peakMb = 0.0;
    std::uint64_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = std::make_unique<Mesh>();
        grid.bind(*mesh);
        mesh->node = world.node;
        mesh->state.subdivision = world.node.findInput(String("subdivision"));
        mesh->state.subdivide = true;
        mesh->state.subdivLevel = level;
        mesh->state.maxMemory = 1048576;
        resetPeak();
        std::uint64_t const before = statusKb("VmRSS");
        state.ResumeTiming();
        bool normalsDone = false;
        if (!mesh->subdivide(false, normalsDone))
            state.SkipWithError("subdivision failed");
        state.PauseTiming();
        double const peak = double(statusKb("VmHWM") - before) / 1024.0;
        peakMb = peak > peakMb ? peak : peakMb;
        faces = mesh->polygons.size;
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(faces);
    state.counters["peak_MB"] = peakMb;
    state.counters["estimate_MB"] = double(estimate) / double(1 << 20);
    state.counters["peak/estimate"] = peakMb / (double(estimate) / double(1 << 20));
}
BENCHMARK(BM_Subdivide)->DenseRange(1, 3)->ArgName("level")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

void BM_Displace(benchmark::State& state)
{
    World world;
    Grid grid(true);
    tq::quelt_sdk::PathVector const paths = world.sdk.pathsTo(world.node, false);
    tq::quelt_sdk::Path const path = paths.size() != 0 ? paths[0] : tq::quelt_sdk::Path();
    std::uint64_t const distinct = std::uint64_t(side + 1) * (side + 1);
    std::uint64_t evaluations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = std::make_unique<Mesh>();
        grid.bind(*mesh);
        mesh->node = world.node;
        mesh->state.displacement = world.node.findInput(String("displacement"));
        mesh->state.displace = true;
        mesh->state.flatNormals = 1;
        g_evaluations = 0;
        state.ResumeTiming();
        bool normalsDone = false;
        if (!mesh->displace(path, normalsDone))
            state.SkipWithError("displacement failed");
        state.PauseTiming();
        evaluations = g_evaluations;
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["points"] = double(grid.points.size());
    state.counters["distinct"] = double(distinct);
    state.counters["evaluations"] = double(evaluations);
    if (evaluations != distinct)
        state.SkipWithError("the network ran other than once per distinct position");
}
BENCHMARK(BM_Displace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);

} // namespace
