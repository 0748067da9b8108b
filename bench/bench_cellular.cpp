// The cellular textures as a material reads them while rendering: one
// output evaluated through the node model with the hit's context, on nodes
// of the core definitions, on 1 and 16 threads at once. The hit moves a
// little at every evaluation so that no cell or branch settles.
//
// Cells scanned per evaluation: voronoi closest and edge 27, voronoise 125
// (with one powf per cell that can still take part), flakes 27, scratches
// 49 (one sine and cosine each). Aims: no Eval allocates (the
// "allocs_per_eval" counter; a run that allocates fails); voronoise and
// scratches are read as ratios to voronoi closest.

#include "node_bench_support.h"

#include "core/containers/quelt_small_types.h"
#include "core/text/tq_string.h"
#include "nodes/textures/cellular_textures.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Vec3d;
using tq::quelt::float2;
using tq::quelt_sdk::EvalCtx;

using bench::Procedures;

Procedures const kVoronoi{voronoiInit, voronoiPrep, voronoiEval, voronoiFree};
Procedures const kFlakes{flakesInit, flakesPrep, flakesEval, flakesFree};
Procedures const kScratches{scratchesInit, scratchesPrep, scratchesEval, scratchesFree};

// One scene of prepared nodes, shared by every thread.
struct CellularScene {
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* closest = nullptr;
    impl::Node* edge = nullptr;
    impl::Node* voronoise = nullptr;
    impl::Node* flakes = nullptr;
    impl::Node* scratches = nullptr;

    impl::Node* make(char const* type, char const* name, Procedures const& procs,
                     char const* mode = nullptr)
    {
        impl::Node* node = bench::makeNode(scene.get(), type, name, procs);
        if (mode && !node->findInput(String("mode"))->setString(String(mode)))
            std::abort();
        return node;
    }

    CellularScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        closest = make("voronoi", "closest", kVoronoi);
        edge = make("voronoi", "edge", kVoronoi, "edge");
        voronoise = make("voronoi", "voronoise", kVoronoi, "voronoise");
        // Away from 1 the weights take their power.
        if (!voronoise->findInput(String("smoothness"))->setReal(0.5))
            std::abort();
        flakes = make("flakes", "flakes", kFlakes);
        scratches = make("scratches", "scratches", kScratches);
        // The texture coordinate as it comes: the scratches' own work, not
        // the projection's.
        if (!scratches->findInput(String("projection"))->setString(String("surface")))
            std::abort();
        for (impl::Node* node : {closest, edge, voronoise, flakes, scratches})
            bench::prepNode(node);
    }
};

CellularScene& cellular()
{
    static CellularScene shared;
    return shared;
}

// The output over and over, each thread with its own hit, moving along a
// path of its own.
template <class Value>
void evalLoop(benchmark::State& state, impl::Node const* node, char const* outputName)
{
    ifc::IOutput const* const output = node->outputNamed(String(outputName));
    float2 uvSets[16]{};
    EvalCtx ctx;
    ctx.uvs = uvSets;
    ctx.uvCount = 16;
    float const start = 0.01f * float(state.thread_index());
    ctx.position = tq::math::Pos3f{start, 0.2f, -0.3f};
    uvSets[0] = float2{start, 0.25f};
    Value value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool ok;
        if constexpr (sizeof(Value) == sizeof(double))
            ok = output->evalReal(value, &ctx);
        else
            ok = output->evalVec3(value, &ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
        ctx.position[0] += 0.000137f;
        ctx.position[1] += 0.000071f;
        uvSets[0].x += 0.000713f;
        uvSets[0].y += 0.000291f;
        if (uvSets[0].x > 1.0f) {
            uvSets[0].x = start;
            ctx.position[0] = start;
        }
    }
    bench::reportEvalAllocations(state, before);
}

void BM_VoronoiClosest(benchmark::State& state)
{
    evalLoop<double>(state, cellular().closest, "outValue");
}

void BM_VoronoiEdge(benchmark::State& state)
{
    evalLoop<double>(state, cellular().edge, "outValue");
}

void BM_Voronoise(benchmark::State& state)
{
    evalLoop<double>(state, cellular().voronoise, "outValue");
}

void BM_Flakes(benchmark::State& state)
{
    evalLoop<Vec3d>(state, cellular().flakes, "outNormal");
}

void BM_Scratches(benchmark::State& state)
{
    evalLoop<Vec3d>(state, cellular().scratches, "outNormal");
}

// The shared scene is made before any timed thread starts.
void makeScene(benchmark::State const&)
{
    cellular();
}

} // namespace

BENCHMARK(BM_VoronoiClosest)->Setup(makeScene)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_VoronoiEdge)->Setup(makeScene)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_Voronoise)->Setup(makeScene)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_Flakes)->Setup(makeScene)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_Scratches)->Setup(makeScene)->Threads(1)->Threads(16)->UseRealTime();
