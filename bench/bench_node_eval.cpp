// Evaluating a small node chain the way a material reads its inputs while
// rendering: constant -> scale -> scale, each link an input read with
// evaluation through the caller's context. Evaluation must neither allocate
// nor lock, so the time per read is a handful of virtual calls per node.
//
// Then the map textures of the core library over one image file, against
// the file texture's own outVector of the same file at the same points:
// a displacement map's outDisplacement costs at most 1.3 times that, a
// normal map's outNormal 1.5 times. A bump map's outNormal takes three
// height samples and costs at most 3.5 times one evaluation of its height
// source, over the file (the file texture's outAverage) and over a chain
// of three procedural nodes (texform -> noise -> rgbXform). A thickness map
// of constant inputs allocates nothing, nor does any Eval here
// ("allocs_per_eval", each thread's own; a run that allocates fails).

#include "node_bench_support.h"

#include "nodes/colour/colour_operators.h"
#include "nodes/textures/image_textures.h"
#include "nodes/textures/map_textures.h"
#include "nodes/textures/procedural_textures.h"
#include "nodes/uv/uv_transform_nodes.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/texture3d.h"

#include "quelt_sdk/scene/scene.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;

// The node data of the chain's nodes: the input they read and a factor.
struct LinkData {
    ifc::IInput* input = nullptr;
    double factor = 1.0;
};

bool constantEval(EvalCtx* ctx, void* out)
{
    *static_cast<double*>(out) = static_cast<LinkData const*>(ctx->nodeData)->factor;
    return true;
}

bool scaleEval(EvalCtx* ctx, void* out)
{
    auto const* data = static_cast<LinkData const*>(ctx->nodeData);
    double value = 0.0;
    if (!data->input->getReal(value, true, ctx))
        return false;
    *static_cast<double*>(out) = value * data->factor;
    return true;
}

struct Chain {
    static constexpr int kLinks = 3;
    impl::Node* nodes[kLinks]{};
    LinkData data[kLinks];
    ifc::IOutput* last = nullptr;

    explicit Chain(bool projected)
    {
        ifc::IOutput* upstream = nullptr;
        for (int i = 0; i < kLinks; ++i) {
            auto* node = new impl::Node(nullptr, String("scale"), String::format("n%d", i));
            if (projected) {
                node->m_bases = tq::StringVector({String("texture3d")});
                node->createInput(String("projection"), AttrType::String)->setString(String("planar"));
                node->createInput(String("space"), AttrType::String)->setString(String("object"));
                node->createInput(String("xform"), AttrType::Mat4);
            }
            data[i].factor = 0.5 + i;
            if (upstream) {
                data[i].input = node->createInput(String("value"), AttrType::Real);
                data[i].input->connect(upstream);
            }
            node->m_nodeEvalProc = upstream ? scaleEval : constantEval;
            node->m_data = &data[i];
            upstream = node->createOutput(String("out"), AttrType::Real);
            node->nodeInit();
            node->nodePrep();
            nodes[i] = node;
        }
        last = upstream;
    }
    ~Chain()
    {
        for (int i = kLinks; i-- > 0;) {
            nodes[i]->m_data = nullptr;
            nodes[i]->decRef();
        }
    }
};

void BM_EvalChain(benchmark::State& state)
{
    Chain chain(false);
    EvalCtx ctx;
    double value = 0.0;
    for (auto _ : state) {
        chain.last->evalReal(value, &ctx);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvalChain);

// The same chain through the neutral context each call makes for itself.
void BM_EvalChainDefaultContext(benchmark::State& state)
{
    Chain chain(false);
    double value = 0.0;
    for (auto _ : state) {
        chain.last->evalReal(value, nullptr);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvalChainDefaultContext);

// Every link a projected 3D texture: each evaluation saves and restores the
// context's UV sets around the procedure.
void BM_EvalProjectedChain(benchmark::State& state)
{
    Chain chain(true);
    tq::quelt::float2 const uvs[4] = {{0.25f, 0.5f}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    EvalCtx ctx;
    ctx.uvs = uvs;
    ctx.uvCount = 4;
    double value = 0.0;
    for (auto _ : state) {
        chain.last->evalReal(value, &ctx);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvalProjectedChain);

// ---- Map textures over a file ------------------------------------------------------------------

constexpr std::uint32_t kMapSide = 64; // stays in the caches: what the Eval itself costs
constexpr std::uint32_t kMapPeriod = 251;
// Steps of the sampling point, in pixels, that visit scattered texels.
constexpr float kMapStepU = 7.31f;
constexpr float kMapStepV = 3.17f;

// One image file and the nodes that read it, shared by every thread as the
// render threads share a scene's nodes.
struct MapScene {
    tq_test::TempDir dir{"bench-map-textures"};
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* file = nullptr;
    impl::Node* displacement = nullptr;
    impl::Node* thickness = nullptr;
    impl::Node* normal = nullptr;
    impl::Node* bump = nullptr;
    impl::Node* chainEnd = nullptr; // rgbXform over noise over texform
    impl::Node* chainBump = nullptr;

    void writeImage()
    {
        std::vector<float> pixels(std::size_t(kMapSide) * kMapSide * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % kMapPeriod) / float(kMapPeriod);
        std::string const path = dir.file("height.exr");
        auto out = OIIO::ImageOutput::create(path);
        if (!out || !out->open(path, OIIO::ImageSpec(int(kMapSide), int(kMapSide), 3, OIIO::TypeDesc::FLOAT)) ||
            !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) || !out->close())
            std::abort();
    }

    impl::Node* fileNode(char const* type, char const* name, bench::Procedures const& procs)
    {
        impl::Node* const node = bench::makeNode(scene.get(), type, name, procs);
        node->findInput(String("dir"))->setString(String(dir.path().c_str()));
        node->findInput(String("file"))->setString(String("height"));
        node->findInput(String("ext"))->setString(String(".exr"));
        return node;
    }

    MapScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        writeImage();
        file = fileNode("fileTexture", "file", {fileTextureInit, fileTexturePrep, fileTextureEval, fileTextureFree});
        displacement = fileNode("displacementMap", "displacement",
                                {displacementMapInit, displacementMapPrep, displacementMapEval, displacementMapFree});
        displacement->findInput(String("offset"))->setReal(-0.5);
        displacement->findInput(String("tangentFrame"))->setMat3(tq::math::Mat3d::identity);
        thickness = bench::makeNode(scene.get(), "thicknessMap", "thickness",
                                    {thicknessMapInit, thicknessMapPrep, thicknessMapEval, thicknessMapFree});
        thickness->findInput(String("map"))->setReal(500.0);
        normal = fileNode("normalMap", "normal", {normalMapInit, normalMapPrep, normalMapEval, normalMapFree});
        bump = fileNode("bumpMap", "bump", {bumpMapInit, bumpMapPrep, bumpMapEval, bumpMapFree});
        for (impl::Node* node : {normal, bump})
            node->findInput(String("tangentFrame"))->setMat3(tq::math::Mat3d::identity);
        for (impl::Node* node : {file, displacement, thickness, normal, bump})
            bench::prepNode(node);
        makeChain();
    }

    void makeChain()
    {
        impl::Node* const texform =
            bench::makeNode(scene.get(), "texform", "chainUv", {texformInit, texformPrep, texformEval, texformFree});
        texform->findInput(String("repeat"))->setVec2(tq::math::Vec2d{{3, 3}});
        impl::Node* const noise =
            bench::makeNode(scene.get(), "noise", "chainNoise", {noiseInit, noisePrep, noiseEval, noiseFree});
        chainEnd = bench::makeNode(scene.get(), "rgbXform", "chainColour",
                                   {rgbXformInit, rgbXformPrep, rgbXformEval, rgbXformFree});
        chainBump = bench::makeNode(scene.get(), "bumpMap", "chainBump",
                                    {bumpMapInit, bumpMapPrep, bumpMapEval, bumpMapFree});
        chainBump->findInput(String("tangentFrame"))->setMat3(tq::math::Mat3d::identity);
        if (!noise->findInput(String("uvCoord"))->connect(texform->outputNamed(String("outUV"))) ||
            !chainEnd->findInput(String("map"))->connect(noise->outputNamed(String("outColor"))) ||
            !chainBump->findInput(String("map"))->connect(chainEnd->outputNamed(String("outAverage"))))
            std::abort();
        for (impl::Node* node : {texform, noise, chainEnd, chainBump})
            bench::prepNode(node);
    }
};

MapScene& mapScene()
{
    static MapScene scene;
    return scene;
}

// The thread's own context, its first UV set walking the image.
struct MapWalk {
    tq::quelt::float2 uvs[16] = {};
    EvalCtx ctx;
    float u = 0.37f, v = 0.11f;

    MapWalk()
    {
        ctx.uvs = uvs;
        ctx.uvCount = 16;
    }
    void step()
    {
        u += kMapStepU / float(kMapSide);
        v += kMapStepV / float(kMapSide);
        u -= u >= 1.0f ? 1.0f : 0.0f;
        v -= v >= 1.0f ? 1.0f : 0.0f;
        for (tq::quelt::float2& uv : uvs)
            uv = tq::quelt::float2{u, v};
    }
};

// A Vec3 output of a node of the map scene, at points walking the image.
void evalVec3Walk(benchmark::State& state, impl::Node* node, char const* output)
{
    ifc::IOutput const* const out = node->outputNamed(String(output));
    MapWalk walk;
    tq::math::Vec3d value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        walk.step();
        out->evalVec3(value, &walk.ctx);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}

// The reference: the file texture's own unclamped colour.
void BM_FileTextureOutVector(benchmark::State& state)
{
    evalVec3Walk(state, mapScene().file, "outVector");
}
BENCHMARK(BM_FileTextureOutVector)->Threads(1)->Threads(16)->UseRealTime();

// The same file's red channel as a displacement along the frame's normal.
void BM_DisplacementMapOutDisplacement(benchmark::State& state)
{
    evalVec3Walk(state, mapScene().displacement, "outDisplacement");
}
BENCHMARK(BM_DisplacementMapOutDisplacement)->Threads(1)->Threads(16)->UseRealTime();

void BM_ThicknessMapConstant(benchmark::State& state)
{
    ifc::IOutput const* const out = mapScene().thickness->outputNamed(String("outThickness"));
    MapWalk walk;
    double value = 0.0;
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        out->evalReal(value, &walk.ctx);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}
BENCHMARK(BM_ThicknessMapConstant)->Threads(1)->Threads(16)->UseRealTime();

// A Real output of a node of the map scene, at points walking the image.
void evalRealWalk(benchmark::State& state, impl::Node* node, char const* output)
{
    ifc::IOutput const* const out = node->outputNamed(String(output));
    MapWalk walk;
    double value = 0.0;
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        walk.step();
        out->evalReal(value, &walk.ctx);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}

void BM_NormalMapOutNormal(benchmark::State& state)
{
    evalVec3Walk(state, mapScene().normal, "outNormal");
}
BENCHMARK(BM_NormalMapOutNormal)->Threads(1)->Threads(16)->UseRealTime();

// One evaluation of the bump's height source over the file: the mean of the
// file texture's colour.
void BM_FileTextureOutAverage(benchmark::State& state)
{
    evalRealWalk(state, mapScene().file, "outAverage");
}
BENCHMARK(BM_FileTextureOutAverage)->Threads(1)->Threads(16)->UseRealTime();

void BM_BumpMapOutNormal(benchmark::State& state)
{
    evalVec3Walk(state, mapScene().bump, "outNormal");
}
BENCHMARK(BM_BumpMapOutNormal)->Threads(1)->Threads(16)->UseRealTime();

// One evaluation of the procedural chain the second bump reads.
void BM_ProceduralChainOutAverage(benchmark::State& state)
{
    evalRealWalk(state, mapScene().chainEnd, "outAverage");
}
BENCHMARK(BM_ProceduralChainOutAverage)->Threads(1)->Threads(16)->UseRealTime();

void BM_BumpMapOverChainOutNormal(benchmark::State& state)
{
    evalVec3Walk(state, mapScene().chainBump, "outNormal");
}
BENCHMARK(BM_BumpMapOverChainOutNormal)->Threads(1)->Threads(16)->UseRealTime();

} // namespace
