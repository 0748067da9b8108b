// The evaluation context: what each factory and copy sets, the input
// setter, the readers (through the context nodes the preparation connects,
// and through a nested upstream evaluation), on a scene path of the
// preparation tests' types.

#include "engine/base/evaluate_context.h"

#include "engine/base/engine_types.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "quelt_sdk/model/named_uv_data.h"
#include "tests/engine/prep_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tq_test;
using tq::String;
using tq::math::Mat4d;
using tq::quelt::Bbox;
using tq::quelt::EvaluateContext;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::TangentFrame;
using tq::quelt_sdk::Node;

namespace {

// A transform without symmetry: rows and columns exchanged tell apart.
Mat4d placement()
{
    Mat4d m = Mat4d::identity;
    m.m[1] = 0.5;  // x axis leans towards y
    m.m[8] = -0.25; // z axis leans towards -x
    m.m[12] = 1.0;
    m.m[13] = 2.0;
    m.m[14] = 3.0;
    return m;
}

Mat4d transposed(Mat4d const& a)
{
    Mat4d t{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r * 4 + c] = a.m[c * 4 + r];
    return t;
}

bool sameMatrix(Mat4d const& a, Mat4d const& b)
{
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != b.m[i])
            return false;
    return true;
}

TangentFrame someFrame()
{
    TangentFrame f;
    f.normal = float3{0.f, 0.f, 1.f};
    f.tangent = float3{1.f, 0.f, 0.f};
    f.bitangent = float3{0.f, 1.f, 0.f};
    return f;
}

// Per-node data of the probe types: which node it belongs to.
struct Probe {
    int id;
};
bool probeInit(tq::quelt_sdk::interfaces::INode*, void** data)
{
    static int next = 1;
    if (!*data)
        *data = new Probe{next++};
    return true;
}
bool probePrep(tq::quelt_sdk::interfaces::INode*, void*)
{
    return true;
}
bool probeFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    delete static_cast<Probe*>(*data);
    *data = nullptr;
    return true;
}

// What an Eval saw of the context.
struct Seen {
    tq::quelt_sdk::interfaces::IOutput* output = nullptr;
    void* nodeData = nullptr;
};
Seen g_outerBefore, g_inner, g_outerAfter;

// "testValue": answers (0.5, 0.25), noting the context.
bool innerEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    g_inner = {ctx->output, ctx->nodeData};
    double* v = static_cast<double*>(out);
    v[0] = 0.5;
    v[1] = 0.25;
    return true;
}

// "testTexture": reads its "uvCoord" live through the same context, then
// answers it as a 3-vector.
bool outerEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    g_outerBefore = {ctx->output, ctx->nodeData};
    tq::quelt_sdk::interfaces::INode* node = ctx->output->node();
    tq::math::Vec2d uv{};
    node->findInput(String("uvCoord"))->getVec2(uv, true, ctx);
    g_outerAfter = {ctx->output, ctx->nodeData};
    double* v = static_cast<double*>(out);
    v[0] = uv[0];
    v[1] = uv[1];
    v[2] = 0.0;
    return true;
}

class EvaluateContextTest : public PrepScene {
protected:
    void SetUp() override
    {
        PrepScene::SetUp();
        bindCore("testValue", probeInit, probePrep, innerEval, probeFree);
        bindCore("testTexture", probeInit, probePrep, outerEval, probeFree);
        Node world = sdk.world(true);
        xform = make("xform", "X");
        tq::quelt_sdk::Input steps = xform.input(String("steps"));
        tq::quelt_sdk::Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        ASSERT_TRUE(step.input(String("xform")).set(placement()));
        Node leaf = make("testGeom", "leaf");
        append(xform, "children", leaf);
        append(world, "children", xform);
        tq::quelt_sdk::PathVector const paths = sdk.paths(String("testGeom"), false);
        ASSERT_EQ(paths.size(), 1u);
        path = paths[0];

        value = make("testValue", "value");
        texture = make("testTexture", "texture");
        connect(texture, "uvCoord", value, "value");
        split = make("testSplit", "split");
        connect(split, "vec3", texture, "outVec3");
    }

    Node xform, value, texture, split;
    tq::quelt_sdk::Path path;
};

TEST_F(EvaluateContextTest, Factories)
{
    float2 uvs[16] = {};
    float3 const at{1.f, 2.f, 3.f};
    TangentFrame const frame = someFrame();
    Bbox box;
    box.min = float3{-1.f, -2.f, -3.f};
    box.max = float3{1.f, 2.f, 3.f};
    tq::quelt::Instance instance;
    instance.path = path;
    instance.hash = 0xfeedbeefull;
    instance.matrix = tq::quelt::Matrix4d::fromSdk(placement());
    Mat4d const pathTransform = path.transform(0.0, ~0ull);
    ASSERT_TRUE(sameMatrix(pathTransform, placement()));
    ASSERT_FALSE(sameMatrix(pathTransform, transposed(pathTransform)));
    tq::quelt_sdk::Input const in = split.input(String("vec3"));
    auto* const outVec3 = texture.output(String("outVec3")).get();
    void* const textureData = texture.data();
    ASSERT_NE(textureData, nullptr);
    std::uint64_t const noInstance = String("hash").hash();

    struct Case {
        std::string what;
        EvaluateContext ctx;
        std::uint64_t hash;
        bool parent;
        std::uint32_t flags;
        std::uint8_t uvCount;
        Mat4d objectToWorld;
        bool inputPart; // input, its output and that node's data
    };
    // The instance keeps its transform with points as columns; the context
    // takes it back to rows, so both name the path's transform.
    std::vector<Case> const cases = {
        {"output", EvaluateContext::make(texture.output(String("outVec3"))), 0, false, 0, 0, Mat4d::identity, false},
        {"instance", EvaluateContext::make(instance, in, uvs, true), 0xfeedbeefull, true, 2, 16, placement(), true},
        {"path", EvaluateContext::make(path, in, uvs, false), path.hash(), true, 0, 16, pathTransform, true},
        {"path, flagged", EvaluateContext::make(path, in, uvs, true), path.hash(), true, 2, 16, pathTransform, true},
        {"path at a point", EvaluateContext::make(path, in, uvs, at, true), path.hash(), true, 2, 16, pathTransform,
         true},
        {"path for displacement", EvaluateContext::make(path, in, uvs, frame, box), path.hash(), true, 4, 16,
         pathTransform, true},
        {"input alone", EvaluateContext::make(in, uvs), noInstance, false, 0, 16, Mat4d::identity, true},
        {"input alone, no UV sets", EvaluateContext::make(in, nullptr), noInstance, false, 0, 0, Mat4d::identity,
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EvaluateContext const& ctx = c.ctx;
        EXPECT_EQ(ctx.hash, c.hash);
        EXPECT_EQ(ctx.parent, c.parent ? xform.get() : nullptr);
        EXPECT_EQ(ctx.flags, c.flags);
        EXPECT_EQ(ctx.uvCount, c.uvCount);
        EXPECT_EQ(ctx.uvs, c.uvCount ? uvs : nullptr);
        EXPECT_TRUE(sameMatrix(ctx.objectToWorld, c.objectToWorld));
        EXPECT_EQ(ctx.input, c.inputPart ? in.get() : nullptr);
        EXPECT_EQ(ctx.output, outVec3);
        EXPECT_EQ(ctx.nodeData, textureData);
        EXPECT_EQ(ctx.camCtxPtr, nullptr);
        EXPECT_EQ(ctx.savedUvs, nullptr);
        EXPECT_EQ(ctx.position2[0], 0.f);
    }
    // The instance form takes the instance's own transform, transposed: a
    // path whose transform differs does not enter.
    instance.matrix = tq::quelt::Matrix4d::identity();
    instance.matrix.m[0][3] = 7.0; // a translation along x, points as columns
    EvaluateContext const own = EvaluateContext::make(instance, in, uvs, false);
    EXPECT_EQ(own.objectToWorld.m[12], 7.0);
    EXPECT_EQ(own.objectToWorld.m[3], 0.0);
    EXPECT_EQ(own.flags, 0u);

    EvaluateContext const point = cases[4].ctx;
    EXPECT_EQ(point.position[2], 3.f);
    EvaluateContext const displaced = cases[5].ctx;
    EXPECT_EQ(displaced.tangentFrame.m[0], 1.f); // tangent first
    EXPECT_EQ(displaced.tangentFrame.m[8], 1.f); // normal last
    EXPECT_EQ(displaced.bbox.min[1], -2.f);
    EXPECT_EQ(displaced.bbox.max[2], 3.f);
}

// A render path's hit: every element of the instance's transform lands
// transposed (distinct values, so a swapped pair or block shows), the frame
// as rows, and a second hit on another instance replaces all of it.
TEST_F(EvaluateContextTest, SetHitTransposesTheTransformAndTakesTheFrame)
{
    float2 uvs[16] = {};
    Bbox box;
    box.min = float3{-1.f, -2.f, -3.f};
    box.max = float3{4.f, 5.f, 6.f};
    TangentFrame frame;
    frame.tangent = float3{1.f, 2.f, 3.f};
    frame.bitangent = float3{4.f, 5.f, 6.f};
    frame.normal = float3{7.f, 8.f, 9.f};
    tq::quelt::Instance first, second;
    first.hash = 11;
    second.hash = 12;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            first.matrix.m[c][r] = 1.0 + c * 4 + r;
            second.matrix.m[c][r] = -0.5 - (c * 4 + r);
        }
    EvaluateContext ctx = EvaluateContext::make(texture.output(String("outVec3")));
    for (tq::quelt::Instance const* instance : {&first, &second}) {
        SCOPED_TRACE(instance->hash);
        ctx.setHit(*instance, uvs, float3{0.5f, 1.5f, 2.5f}, frame, box);
        EXPECT_EQ(ctx.hash, instance->hash);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(ctx.objectToWorld.m[r * 4 + c], instance->matrix.m[c][r]) << r << c;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(ctx.tangentFrame.m[i], float(i + 1)) << i;
        EXPECT_EQ(ctx.flags & 2u, 2u);
        EXPECT_EQ(ctx.uvs, uvs);
        EXPECT_EQ(ctx.uvCount, 16);
        EXPECT_EQ(ctx.position[1], 1.5f);
        EXPECT_EQ(ctx.position2[2], 2.5f);
        EXPECT_EQ(ctx.bbox.min[2], -3.f);
        EXPECT_EQ(ctx.bbox.max[0], 4.f);
    }
    ctx.setHit(first, nullptr, float3{}, frame, box);
    EXPECT_EQ(ctx.uvCount, 0);
}

// The neutral context's readers and an output without node data.
TEST_F(EvaluateContextTest, ReadersWithoutAnInputOrNodeData)
{
    EvaluateContext const none = EvaluateContext::make(tq::quelt_sdk::Output());
    EXPECT_EQ(none.asReal(), 0.0);
    EXPECT_EQ(none.asFloat(), 0.f);
    EXPECT_EQ(none.asFloat01(), 0.f);
    EXPECT_EQ(none.asFloat3().z, 0.f);
    EXPECT_EQ(none.asRgb().g, 0.f);
    EXPECT_EQ(none.uvs, nullptr);

    // "testSplit" has no procedures and so no node data.
    Node bare = make("testSplit", "bare");
    EvaluateContext const noData = EvaluateContext::make(bare.output(String("out")));
    EXPECT_NE(noData.output, nullptr);
    EXPECT_EQ(noData.nodeData, nullptr);
}

// Real values, read through the plain and the clamped readers.
TEST_F(EvaluateContextTest, ScalarReaders)
{
    Node holder = make("testSplit", "holder");
    tq::quelt_sdk::Input radius = holder.createInput(String("amount"), tq::quelt_sdk::AttrType::Real);
    ASSERT_FALSE(radius.isNull());
    struct Case {
        double value;
        double real;
        float clamped;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    for (Case const c : {Case{1.5, 1.5, 1.f}, Case{-0.2, -0.2, 0.f}, Case{0.25, 0.25, 0.25f}, Case{nan, nan, 0.f}}) {
        ASSERT_TRUE(radius.set(c.value));
        EvaluateContext const ctx = EvaluateContext::make(radius, nullptr);
        if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(ctx.asReal()));
        } else {
            EXPECT_EQ(ctx.asReal(), c.real);
            EXPECT_EQ(ctx.asFloat(), static_cast<float>(c.real));
        }
        EXPECT_EQ(ctx.asFloat01(), c.clamped) << c.value;
    }
}

TEST_F(EvaluateContextTest, SetInputAndOutput)
{
    EvaluateContext ctx = EvaluateContext::make(split.input(String("vec3")), nullptr);
    ASSERT_NE(ctx.output, nullptr);
    tq::quelt_sdk::interfaces::IInput* const before = ctx.input;

    ctx.setInputAndOutput(tq::quelt_sdk::Input());
    EXPECT_EQ(ctx.input, before);
    EXPECT_EQ(ctx.output, nullptr);
    EXPECT_EQ(ctx.nodeData, nullptr);

    tq::quelt_sdk::Input const uv = texture.input(String("uvCoord"));
    ctx.setInputAndOutput(uv);
    EXPECT_EQ(ctx.input, uv.get());
    EXPECT_EQ(ctx.output, value.output(String("value")).get());
    EXPECT_EQ(ctx.nodeData, value.data());

    // An input with nothing connected: no output, no node data.
    tq::quelt_sdk::Input const loose = split.input(String("vec2"));
    ctx.setInputAndOutput(loose);
    EXPECT_EQ(ctx.input, loose.get());
    EXPECT_EQ(ctx.output, nullptr);
    EXPECT_EQ(ctx.nodeData, nullptr);
}

// A node that reads an input live hands its context on: the upstream Eval
// sees its own output and node data, and the caller's are back afterwards.
TEST_F(EvaluateContextTest, ANestedEvalSeesItsOwnOutputAndNodeData)
{
    EvaluateContext const ctx = EvaluateContext::make(path, split.input(String("vec3")), nullptr, false);
    float3 const v = ctx.asFloat3();
    EXPECT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.y, 0.25f);
    EXPECT_EQ(g_outerBefore.output, texture.output(String("outVec3")).get());
    EXPECT_EQ(g_outerBefore.nodeData, texture.data());
    EXPECT_EQ(g_inner.output, value.output(String("value")).get());
    EXPECT_EQ(g_inner.nodeData, value.data());
    EXPECT_NE(g_inner.nodeData, g_outerBefore.nodeData);
    EXPECT_EQ(g_outerAfter.output, g_outerBefore.output);
    EXPECT_EQ(g_outerAfter.nodeData, g_outerBefore.nodeData);
    // And the caller's own context as it made it.
    EXPECT_EQ(ctx.output, texture.output(String("outVec3")).get());
    EXPECT_EQ(ctx.nodeData, texture.data());
}

TEST_F(EvaluateContextTest, APathContextReadsTheChannelItsTransformNames)
{
    Node const named = make("namedUV", "");
    auto* data = static_cast<tq::quelt_sdk::NamedUVData*>(named.data());
    ASSERT_NE(data, nullptr);
    data->channels.set(xform.get(), 2);
    Node reader = make("testSplit", "reader");
    connect(reader, "vec3", named, "uv");

    float2 uvs[16] = {};
    uvs[2] = float2{0.25f, 0.5f};
    EvaluateContext const ctx = EvaluateContext::make(path, reader.input(String("vec3")), uvs, true);
    float3 const v = ctx.asFloat3();
    EXPECT_FLOAT_EQ(v.x, 0.25f);
    EXPECT_FLOAT_EQ(v.y, 0.5f);

    // The copies keep everything but what they replace.
    float2 other[16] = {};
    other[2] = float2{0.75f, 1.0f};
    TangentFrame frame = someFrame();
    frame.normal = float3{0.f, 1.f, 0.f};
    for (EvaluateContext const& copy :
         {ctx.dup(other, float3{1.f, 2.f, 3.f}), ctx.dup(other, float3{1.f, 2.f, 3.f}, frame)}) {
        EXPECT_FLOAT_EQ(copy.asFloat3().x, 0.75f);
        EXPECT_EQ(copy.position[2], 3.f);
        EXPECT_EQ(copy.parent, xform.get());
        EXPECT_EQ(copy.hash, ctx.hash);
        EXPECT_EQ(copy.uvCount, ctx.uvCount);
        EXPECT_EQ(copy.flags, ctx.flags);
    }
    EXPECT_EQ(ctx.dup(other, float3{}).tangentFrame.m[7], 0.f);
    EXPECT_EQ(ctx.dup(other, float3{}, frame).tangentFrame.m[7], 1.f);
}

} // namespace
