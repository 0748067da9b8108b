// The UV transforms' outUV as a texture reads it while rendering: through
// the output's evaluation with the caller's context, the texform's own
// coordinate connected to the hit's first UV set as the render preparation
// connects it, on nodes of the core definitions.
//
// Aims: no Eval allocates (the "allocs_per_eval" counter; a run that
// allocates fails), and a standard-mode Eval costs at most half of a
// bilinear image texture's. Until the file texture's own Eval is measured,
// the bar is the raw bilinear lookup of bench_texture_image (BM_Bilinear),
// which is only a part of such an Eval.

#include "node_bench_support.h"

#include "core/containers/quelt_small_types.h"
#include "core/text/tq_string.h"
#include "nodes/context/context_nodes.h"
#include "nodes/uv/uv_transform_nodes.h"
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
using tq::math::Vec2d;
using tq::quelt::float2;
using tq::quelt_sdk::EvalCtx;

using bench::Procedures;

Procedures const kTexform{texformInit, texformPrep, texformEval, texformFree};
Procedures const kMayaTexform{mayaTexformInit, mayaTexformPrep, mayaTexformEval, mayaTexformFree};

// One scene of prepared nodes.
struct TexformScene {
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* uvs = nullptr;
    impl::Node* standard = nullptr;
    impl::Node* rotated = nullptr;
    impl::Node* decal = nullptr;
    impl::Node* maya = nullptr;

    impl::Node* make(char const* type, char const* name, Procedures const& procs)
    {
        return bench::makeNode(scene.get(), type, name, procs);
    }

    // A transform of the hit's first UV set, with tiling on.
    impl::Node* placed(char const* type, char const* name, Procedures const& procs)
    {
        impl::Node* node = make(type, name, procs);
        if (!node->findInput(String("uvCoord"))->connect(uvs->outputNamed(String("uv0"))))
            std::abort();
        node->findInput(String("repeat"))->setVec2(Vec2d{3.0, 2.0});
        node->findInput(String("offset"))->setVec2(Vec2d{0.1, 0.2});
        node->findInput(String("mirrorU"))->setBool(true);
        return node;
    }

    static void prep(impl::Node* node) { bench::prepNode(node); }

    TexformScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        uvs = make("defaultUVs", "uvs", Procedures{defaultUVsInit, defaultUVsPrep, defaultUVsEval, defaultUVsFree});
        prep(uvs);
        standard = placed("texform", "standard", kTexform);
        prep(standard);
        rotated = placed("texform", "rotated", kTexform);
        rotated->findInput(String("rotate"))->setReal(30.0);
        prep(rotated);
        decal = placed("texform", "decal", kTexform);
        decal->findInput(String("mode"))->setString(String("decal"));
        prep(decal);
        maya = placed("mayaTexform", "maya", kMayaTexform);
        maya->findInput(String("coverage"))->setVec2(Vec2d{0.5, 0.75});
        maya->findInput(String("translateFrame"))->setVec2(Vec2d{0.25, 0.1});
        maya->findInput(String("rotateFrame"))->setReal(15.0);
        prep(maya);
    }
};

TexformScene& texforms()
{
    static TexformScene shared;
    return shared;
}

// outUV over and over, the hit's UV moving a little each time so that
// neither tiles nor branches settle on one pair.
void evalLoop(benchmark::State& state, impl::Node const* node)
{
    ifc::IOutput const* const output = node->outputNamed(String("outUV"));
    float2 uvSets[16]{};
    EvalCtx ctx;
    ctx.uvs = uvSets;
    ctx.uvCount = 16;
    Vec2d value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool const ok = output->evalVec2(value, &ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
        uvSets[0].x += 0.0137f;
        uvSets[0].y += 0.0071f;
        if (uvSets[0].x > 4.0f)
            uvSets[0] = float2{-2.0f, -1.0f};
    }
    bench::reportEvalAllocations(state, before);
}

void BM_TexformStandard(benchmark::State& state)
{
    evalLoop(state, texforms().standard);
}

void BM_TexformRotated(benchmark::State& state)
{
    evalLoop(state, texforms().rotated);
}

void BM_TexformDecal(benchmark::State& state)
{
    evalLoop(state, texforms().decal);
}

void BM_MayaTexformFramed(benchmark::State& state)
{
    evalLoop(state, texforms().maya);
}

} // namespace

BENCHMARK(BM_TexformStandard);
BENCHMARK(BM_TexformRotated);
BENCHMARK(BM_TexformDecal);
BENCHMARK(BM_MayaTexformFramed);
