// The procedural textures' outColor as a material reads it while rendering:
// through the output's evaluation with the caller's context, on nodes of
// the core definitions, the shading point moving a little each time.
//
// Aims: no Eval allocates (the "allocs_per_eval" counter; a run that
// allocates fails), and the noise texture with its three default octaves
// costs at most 1.5 times the three noise calls it makes
// (BM_ThreeNoiseCalls, the same points and frequencies called directly).

#include "node_bench_support.h"

#include "core/containers/quelt_small_types.h"
#include "core/math/tq_simplex_noise.h"
#include "core/text/tq_string.h"
#include "nodes/textures/procedural_textures.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::quelt::float2;
using tq::quelt_sdk::EvalCtx;

using bench::Procedures;

Procedures const kColor{colorInit, colorPrep, colorEval, colorFree};
Procedures const kChecker{checkerInit, checkerPrep, checkerEval, checkerFree};
Procedures const kTriplanar{triplanarInit, triplanarPrep, triplanarEval, triplanarFree};
Procedures const kNoise{noiseInit, noisePrep, noiseEval, noiseFree};

// One scene of prepared nodes.
struct ProceduralScene {
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* varied = nullptr;
    impl::Node* checker = nullptr;
    impl::Node* triplanarPlain = nullptr;
    impl::Node* triplanarSourced = nullptr;
    impl::Node* noise = nullptr;

    impl::Node* make(char const* type, char const* name, Procedures const& procs)
    {
        return bench::makeNode(scene.get(), type, name, procs);
    }

    static void connect(impl::Node* node, char const* input, impl::Node* source)
    {
        if (!node->findInput(String(input))->connect(source->outputNamed(String("outColor"))))
            std::abort();
    }

    ProceduralScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        varied = make("color", "varied", kColor);
        varied->findInput(String("color"))->setRgba(Rgbad{0.7, 0.3, 0.2, 1.0});
        varied->findInput(String("variation"))->setReal(0.5);
        bench::prepNode(varied);

        checker = make("checker", "checker", kChecker);
        bench::prepNode(checker);

        // Projected cubically from the point, as a triplanar texture is used.
        triplanarPlain = make("triplanar", "plain", kTriplanar);
        triplanarPlain->findInput(String("projection"))->setString(String("cubic"));
        triplanarPlain->findInput(String("blend"))->setReal(0.5);
        bench::prepNode(triplanarPlain);

        triplanarSourced = make("triplanar", "sourced", kTriplanar);
        triplanarSourced->findInput(String("projection"))->setString(String("cubic"));
        triplanarSourced->findInput(String("blend"))->setReal(0.5);
        char const* const axes[] = {"xAxis", "yAxis", "zAxis"};
        char const* const names[] = {"sourceX", "sourceY", "sourceZ"};
        for (int i = 0; i < 3; ++i) {
            impl::Node* source = make("color", names[i], kColor);
            bench::prepNode(source);
            connect(triplanarSourced, axes[i], source);
        }
        bench::prepNode(triplanarSourced);

        noise = make("noise", "noise", kNoise);
        bench::prepNode(noise);
    }
};

ProceduralScene& procedurals()
{
    static ProceduralScene shared;
    return shared;
}

// A shading point that moves, with a normal that turns, and a UV set that
// moves with it; a new instance every evaluation.
struct MovingPoint {
    float2 uvSets[16]{};
    EvalCtx ctx;

    MovingPoint()
    {
        ctx.uvs = uvSets;
        ctx.uvCount = 16;
        ctx.bbox.min = tq::math::Pos3f{-1.0f, -1.0f, -1.0f};
        ctx.bbox.max = tq::math::Pos3f{1.0f, 1.0f, 1.0f};
        ctx.position = tq::math::Pos3f{0.1f, 0.2f, 0.3f};
        ctx.tangentFrame.m[6] = 0.3f;
        ctx.tangentFrame.m[7] = 0.5f;
        ctx.tangentFrame.m[8] = 0.8f;
    }

    void step()
    {
        ++ctx.hash;
        uvSets[0].x += 0.0137f;
        uvSets[0].y += 0.0071f;
        ctx.position[0] += 0.0123f;
        ctx.position[1] -= 0.0057f;
        ctx.tangentFrame.m[6] = -ctx.tangentFrame.m[6];
        if (uvSets[0].x > 4.0f) {
            uvSets[0] = float2{-2.0f, -1.0f};
            ctx.position = tq::math::Pos3f{-0.9f, 0.7f, 0.3f};
        }
    }
};

void colourLoop(benchmark::State& state, impl::Node const* node)
{
    ifc::IOutput const* const output = node->outputNamed(String("outColor"));
    MovingPoint point;
    Rgbad value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool const ok = output->evalRgba(value, &point.ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
        point.step();
    }
    bench::reportEvalAllocations(state, before);
}

void BM_ColorVaried(benchmark::State& state)
{
    colourLoop(state, procedurals().varied);
}

void BM_Checker(benchmark::State& state)
{
    colourLoop(state, procedurals().checker);
}

void BM_TriplanarUnconnected(benchmark::State& state)
{
    colourLoop(state, procedurals().triplanarPlain);
}

void BM_TriplanarThreeColorSources(benchmark::State& state)
{
    colourLoop(state, procedurals().triplanarSourced);
}

void BM_NoiseThreeOctaves(benchmark::State& state)
{
    colourLoop(state, procedurals().noise);
}

// What the noise texture's octaves cost by themselves: the three calls at
// the default frequencies 20, 40 and 80, at the same moving points.
void BM_ThreeNoiseCalls(benchmark::State& state)
{
    MovingPoint point;
    for (auto _ : state) {
        float const x = point.ctx.position[0], y = point.ctx.position[1], z = point.ctx.position[2];
        float sum = 0.0f;
        for (float f : {20.0f, 40.0f, 80.0f})
            sum += tq::quelt::SimplexNoise::Noise(f * x, f * y, f * z);
        benchmark::DoNotOptimize(sum);
        point.step();
    }
}

} // namespace

BENCHMARK(BM_ColorVaried);
BENCHMARK(BM_Checker);
BENCHMARK(BM_TriplanarUnconnected);
BENCHMARK(BM_TriplanarThreeColorSources);
BENCHMARK(BM_NoiseThreeOctaves);
BENCHMARK(BM_ThreeNoiseCalls);
