// The evaluation context is made on the stack for every evaluation and
// copied whole by value, so making and copying one must cost about what
// copying its 600 bytes costs, with no allocation and no reference count
// (BM_Memcpy600 is the yardstick; a context run that allocates reports an
// error). Then the projection of 3D textures: nanoseconds per call for each
// kind, and a texture's Eval projected planar against the same Eval on the
// surface's UVs.

#include "bench/allocation_counter.h"

#include "engine/base/engine_types.h"
#include "engine/base/evaluate_context.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/camera/camera_thin_lens.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/texture3d.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt::EvaluateContext;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;

constexpr std::size_t kContextBytes = sizeof(EvaluateContext);
static_assert(kContextBytes == 600);

// Fails the run when the timed loop allocated.
class NoAllocation {
public:
    explicit NoAllocation(benchmark::State& state) : m_state(state), m_before(bench::allocations()) {}
    ~NoAllocation()
    {
        long const made = bench::allocations() - m_before;
        m_state.counters["allocations"] = static_cast<double>(made);
        if (made != 0)
            m_state.SkipWithError("the context allocated");
    }

private:
    benchmark::State& m_state;
    long m_before;
};

void BM_Memcpy600(benchmark::State& state)
{
    alignas(16) unsigned char from[kContextBytes] = {1};
    alignas(16) unsigned char to[kContextBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(from);
        std::memcpy(to, from, kContextBytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy600);

// A scene path of a disk under a transform, an input connected to an output
// and an instance on that path, as a material finds them at a hit.
struct Scene {
    tq::quelt_sdk::Scene sdk;
    tq::quelt_sdk::Path path;
    tq::quelt_sdk::Input input;
    tq::quelt_sdk::Output output;
    tq::quelt::Instance instance;
    tq::quelt::CameraThinLens camera;

    Scene()
    {
        sdk.loadDefs(String("load-core-nodes-only"));
        tq::quelt_sdk::Node world = sdk.world(true);
        tq::quelt_sdk::Node xform = sdk.createNode(String("xform"), String("x"), String());
        tq::quelt_sdk::Node disk = sdk.createNode(String("disk"), String("d"), String());
        world.input(String("children")).appendElement().set(xform);
        xform.input(String("children")).appendElement().set(disk);
        path = sdk.paths(String("disk"), false)[0];
        tq::quelt_sdk::Node a = sdk.createNode(String("xform"), String("a"), String());
        tq::quelt_sdk::Node b = sdk.createNode(String("xform"), String("b"), String());
        input = a.createInput(String("in"), AttrType::Real);
        output = b.createOutput(String("out"), AttrType::Real);
        input.connect(output);
        instance.path = path;
        instance.hash = 42;

        tq::quelt_sdk::Node cam = sdk.createNode(String("camera"), String("cam"), String());
        tq::quelt_sdk::Node lens = sdk.createNode(String("thinLens"), String("lens"), String());
        tq::quelt_sdk::Node sensor = sdk.createNode(String("sensor"), String("film"), String());
        world.input(String("children")).appendElement().set(cam);
        sdk.settings(true).input(String("camera")).set(cam);
        cam.input(String("lens")).set(lens);
        cam.input(String("sensor")).set(sensor);
        camera.onCreate(sdk.cameraPath(), false, false);
        // As during a render: a path along changed nodes gathers its
        // transform steps afresh at every ask.
        for (tq::quelt_sdk::Node node : sdk.nodes(String(), false))
            node.setDirty(false);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

float2 const g_uvs[16] = {{0.25f, 0.5f}};

void BM_MakeFromOutput(benchmark::State& state)
{
    Scene& s = scene();
    NoAllocation guard(state);
    for (auto _ : state) {
        EvaluateContext ctx = EvaluateContext::make(s.output);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_MakeFromOutput);

void BM_MakeFromInput(benchmark::State& state)
{
    Scene& s = scene();
    NoAllocation guard(state);
    for (auto _ : state) {
        EvaluateContext ctx = EvaluateContext::make(s.input, g_uvs);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_MakeFromInput);

void BM_MakeAtInstance(benchmark::State& state)
{
    Scene& s = scene();
    NoAllocation guard(state);
    for (auto _ : state) {
        EvaluateContext ctx = EvaluateContext::make(s.instance, s.input, g_uvs, true);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_MakeAtInstance);

// The path form asks the path for its transform, which composes the
// transforms along it: more than a copy, but no allocation once the path has
// gathered its transform steps (on its first use, kept while its nodes stay
// unchanged).
void BM_MakeAlongPath(benchmark::State& state)
{
    Scene& s = scene();
    benchmark::DoNotOptimize(EvaluateContext::make(s.path, s.input, g_uvs, true));
    NoAllocation guard(state);
    for (auto _ : state) {
        EvaluateContext ctx = EvaluateContext::make(s.path, s.input, g_uvs, true);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_MakeAlongPath);

void BM_Dup(benchmark::State& state)
{
    Scene& s = scene();
    EvaluateContext const ctx = EvaluateContext::make(s.instance, s.input, g_uvs, true);
    NoAllocation guard(state);
    float3 position{0.1f, 0.2f, 0.3f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        EvaluateContext copy = ctx.dup(g_uvs, position);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Dup);

void BM_DupWithFrame(benchmark::State& state)
{
    Scene& s = scene();
    EvaluateContext const ctx = EvaluateContext::make(s.instance, s.input, g_uvs, true);
    tq::quelt::TangentFrame const frame(float3{0.f, 0.f, 1.f});
    NoAllocation guard(state);
    float3 position{0.1f, 0.2f, 0.3f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        EvaluateContext copy = ctx.dup(g_uvs, position, frame);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DupWithFrame);

// The path tracer sets the camera before every hit it shades.
void BM_SetCamera(benchmark::State& state)
{
    Scene& s = scene();
    EvaluateContext ctx{};
    NoAllocation guard(state);
    for (auto _ : state) {
        ctx.setCamera(s.camera);
        benchmark::DoNotOptimize(ctx.cam);
    }
}
BENCHMARK(BM_SetCamera);

void BM_ScreenUV(benchmark::State& state)
{
    Scene& s = scene();
    EvaluateContext ctx{};
    ctx.setCamera(s.camera);
    tq::math::Pos3d const point{0.3, -0.2, 5.0};
    tq::math::Pos2d uv{};
    NoAllocation guard(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(point);
        bool const hit = ctx.camCtx()->screenUV(ctx.camCtx()->camera, point, &uv);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(uv);
    }
}
BENCHMARK(BM_ScreenUV);

// ---- Projection ----------------------------------------------------------------------------------

// A hit on a turned, scaled object with a tilted normal, through a
// transform that rotates, scales and moves the mapping.
EvalCtx hitContext()
{
    EvalCtx ctx;
    ctx.position = tq::math::Pos3f{0.3f, -0.2f, 0.7f};
    ctx.tangentFrame.m[6] = 0.36f;
    ctx.tangentFrame.m[7] = 0.48f;
    ctx.tangentFrame.m[8] = 0.8f;
    ctx.bbox.min = tq::math::Pos3f{-1.f, -1.f, -1.f};
    ctx.bbox.max = tq::math::Pos3f{1.f, 1.f, 1.f};
    double const c = std::cos(0.3), s = std::sin(0.3);
    ctx.objectToWorld.m[0] = 2 * c;
    ctx.objectToWorld.m[1] = 2 * s;
    ctx.objectToWorld.m[4] = -2 * s;
    ctx.objectToWorld.m[5] = 2 * c;
    ctx.objectToWorld.m[12] = 1.0;
    ctx.uvs = g_uvs;
    ctx.uvCount = 16;
    return ctx;
}

tq::math::Mat4d mappingTransform()
{
    tq::math::Mat4d m = tq::math::Mat4d::identity;
    double const c = std::cos(0.5), s = std::sin(0.5);
    m.m[0] = 1.5 * c;
    m.m[2] = -1.5 * s;
    m.m[5] = 1.5;
    m.m[8] = 1.5 * s;
    m.m[10] = 1.5 * c;
    m.m[12] = 0.1;
    m.m[13] = 0.2;
    return m;
}

// Argument: the projection kind (0 surface to 6 screenFit), in object space
// (world space for the second argument 2).
void BM_GetProjection(benchmark::State& state)
{
    tq::quelt_sdk::Texture3D texture;
    texture.projectionKind = static_cast<std::uint32_t>(state.range(0));
    texture.spaceKind = static_cast<std::uint32_t>(state.range(1));
    texture.xform.value = mappingTransform();
    texture.xform.constant = true;
    EvalCtx ctx = hitContext();
    NoAllocation guard(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx.position);
        tq::quelt_sdk::impl::ProjectionResult const r = tq::quelt_sdk::impl::getProjection(&ctx, texture);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_GetProjection)
    ->ArgNames({"kind", "space"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({6, 0});

// ---- A texture's Eval ------------------------------------------------------------------------------

// A checker read through the texture's "uvCoord", the way a texture reads
// its coordinate: through the input, with the context.
struct Checker {
    ifc::IInput* uvCoord = nullptr;
};

bool checkerEval(EvalCtx* ctx, void* out)
{
    auto const* data = static_cast<Checker const*>(ctx->nodeData);
    tq::math::Vec2d uv{};
    data->uvCoord->getVec2(uv, true, ctx);
    constexpr double kSquares = 8.0;
    long const parity = static_cast<long>(std::floor(uv[0] * kSquares) + std::floor(uv[1] * kSquares));
    *static_cast<double*>(out) = (parity & 1) ? 1.0 : 0.0;
    return true;
}

// Argument: the projection of the texture ("surface" 0, "planar" 2).
void BM_TextureEval(benchmark::State& state)
{
    bool const planar = state.range(0) == 2;
    auto* node = new impl::Node(nullptr, String("checker3d"), String("checker"));
    node->m_bases = tq::StringVector({String("texture3d"), String("texture")});
    node->createInput(String("projection"), AttrType::String)->setString(String(planar ? "planar" : "surface"));
    node->createInput(String("space"), AttrType::String)->setString(String("object"));
    node->createInput(String("xform"), AttrType::Mat4)->setMat4(mappingTransform());
    Checker data;
    data.uvCoord = node->createInput(String("uvCoord"), AttrType::Vec2);
    ifc::IOutput* output = node->createOutput(String("outValue"), AttrType::Real);
    node->m_nodeEvalProc = checkerEval;
    node->m_data = &data;
    node->nodeInit();
    node->nodePrep();

    EvalCtx ctx = hitContext();
    double value = 0.0;
    {
        NoAllocation guard(state);
        for (auto _ : state) {
            benchmark::DoNotOptimize(ctx.position);
            output->evalReal(value, &ctx);
            benchmark::DoNotOptimize(value);
        }
    }
    node->m_data = nullptr;
    node->decRef();
}
BENCHMARK(BM_TextureEval)->ArgName("projection")->Arg(0)->Arg(2);

} // namespace
