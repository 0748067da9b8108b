// Texture projection: every kind and space at points whose coordinates can
// be worked out by hand (through a transform split at each call and one
// split beforehand), the fallbacks of the screen kinds, the degenerate
// cases (flat boxes and scales, the origin of the round kinds, no UV sets),
// and the projected coordinate as a texture's Eval reads it through the
// node model, nested evaluations included.

#include "tests/quelt_sdk/model_test_support.h"

#include "quelt_sdk/model/projection.h"
#include "quelt_sdk/model/texture3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace model_test;
using tq::math::Mat4d;
using tq::math::Vec2d;
using tq::quelt::float2;
using tq::quelt_sdk::CamCtx;
using tq::quelt_sdk::Texture3D;
using tq::quelt_sdk::impl::getProjection;
using tq::quelt_sdk::impl::ProjectionResult;

enum Kind : std::uint32_t { surface, cubic, planar, spherical, cylindrical, screen, screenFit };
enum Space : std::uint32_t { object, uniform, world };

Mat4d scaled(double sx, double sy, double sz)
{
    Mat4d m = Mat4d::identity;
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[10] = sz;
    return m;
}

Mat4d translated(double tx, double ty, double tz)
{
    Mat4d m = Mat4d::identity;
    m.m[12] = tx;
    m.m[13] = ty;
    m.m[14] = tz;
    return m;
}

void setNormal(EvalCtx& ctx, float x, float y, float z)
{
    ctx.tangentFrame.m[6] = x;
    ctx.tangentFrame.m[7] = y;
    ctx.tangentFrame.m[8] = z;
}

// A unit box centred at the origin.
void unitBox(EvalCtx& ctx)
{
    ctx.bbox.min = tq::math::Pos3f{-0.5f, -0.5f, -0.5f};
    ctx.bbox.max = tq::math::Pos3f{0.5f, 0.5f, 0.5f};
}

float2 const g_uvs[16] = {{0.3f, 0.7f}};

// A screen projection that lands every point at (0.2, 0.4), or misses.
bool screenHit(void const*, tq::math::Pos3d, tq::math::Pos2d* uv)
{
    *uv = tq::math::Pos2d{0.2, 0.4};
    return true;
}
bool screenMiss(void const*, tq::math::Pos3d, tq::math::Pos2d* uv)
{
    *uv = tq::math::Pos2d{0.0, 0.0};
    return false;
}
int const g_someCamera = 0;

struct Case {
    std::string what;
    Kind kind;
    Space space;
    tq::math::Pos3f position;
    Vec2d uv;
    // Left as the neutral context and the identity transform unless set.
    std::function<void(EvalCtx&, Texture3D&)> setUp = nullptr;
    std::optional<std::uint32_t> axis = std::nullopt;
    // The context holds floats: a coordinate like -0.1f is off by 1.5e-9.
    double tolerance = 1e-7;
};

TEST(Projection, KindsAndSpaces)
{
    tq::math::Pos3f const planarPoint{0.25f, -0.1f, 3.f};
    std::vector<Case> const cases = {
        {"planar", planar, object, planarPoint, {0.75, 0.6}},
        {"planar through a scale of 2", planar, object, planarPoint, {0.625, 0.55},
         [](EvalCtx&, Texture3D& t) { t.xform.value = scaled(2, 2, 2); }},
        {"planar through a translation", planar, object, planarPoint, {0.85, 0.4},
         [](EvalCtx&, Texture3D& t) { t.xform.value = translated(0.1, 0.2, 0.0); }},
        {"spherical, +Y", spherical, object, {0.f, 1.f, 0.f}, {0.25, 0.5}},
        {"spherical, -X", spherical, object, {-1.f, 0.f, 0.f}, {0.5, 0.5}},
        {"spherical, +Z is v = 0", spherical, object, {0.f, 0.f, 5.f}, {0.0, 0.0}},
        {"cylindrical", cylindrical, object, {0.f, -2.f, 0.3f}, {0.75, 0.2}, nullptr, std::nullopt, 1e-7},
        {"cubic, +X side of a unit box", cubic, object, {0.5f, 0.2f, -0.1f}, {0.7, 0.6},
         [](EvalCtx& c, Texture3D&) {
             unitBox(c);
             setNormal(c, 1.f, 0.f, 0.f);
         },
         0u, 1e-7},
        {"cubic, -X side of a unit box", cubic, object, {-0.5f, 0.2f, -0.1f}, {0.3, 0.6},
         [](EvalCtx& c, Texture3D&) {
             unitBox(c);
             setNormal(c, -1.f, 0.f, 0.f);
         },
         0u, 1e-7},
        // The point sits on the box's middle plane: only the normal can
        // tell the side, and it says below.
        {"cubic on a box flat along Z", cubic, object, {0.2f, 0.3f, 0.f}, {0.3, 0.2},
         [](EvalCtx& c, Texture3D&) {
             c.bbox.min = tq::math::Pos3f{-1.f, -1.f, 0.f};
             c.bbox.max = tq::math::Pos3f{1.f, 1.f, 0.f};
             setNormal(c, 0.f, 0.f, -1.f);
         },
         2u, 1e-7},
        {"cubic in world space: X wins its tie with Y", cubic, world, {0.1f, 0.2f, 0.3f}, {0.7, 0.2},
         [](EvalCtx& c, Texture3D&) { setNormal(c, 0.6f, 0.6f, 0.5f); }, 1u, 1e-7},
        {"cubic in world space, facing -Z", cubic, world, {0.1f, 0.2f, 0.3f}, {0.6, 0.7},
         [](EvalCtx& c, Texture3D&) { setNormal(c, 0.f, 0.f, -1.f); }, 2u, 1e-7},
        {"world space moves the point", planar, world, planarPoint, {1.25, 0.6},
         [](EvalCtx& c, Texture3D&) { c.objectToWorld = translated(0.5, 0.0, 0.0); }, std::nullopt, 1e-7},
        {"uniform space scales by the object's size", planar, uniform, {0.1f, 0.f, 0.f}, {0.8, 0.5},
         [](EvalCtx& c, Texture3D&) { c.objectToWorld = scaled(3, 1, 1); }, std::nullopt, 1e-7},
        {"uniform space keeps the object's position", planar, uniform, {0.1f, 0.f, 0.f}, {0.6, 0.5},
         [](EvalCtx& c, Texture3D&) { c.objectToWorld = translated(5.0, 5.0, 5.0); }, std::nullopt, 1e-7},
        {"surface", surface, object, planarPoint, {double(0.3f), double(0.7f)},
         [](EvalCtx& c, Texture3D&) {
             c.uvs = g_uvs;
             c.uvCount = 16;
         }},
        {"surface without UV sets", surface, object, planarPoint, {0.0, 0.0}},
        {"spherical at the origin", spherical, object, {0.f, 0.f, 0.f}, {0.5, 0.5}},
        {"cylindrical at the origin", cylindrical, object, {0.f, 0.f, 0.f}, {0.5, 0.5}},
        // A flat transform keeps its sign and maps the point far out along
        // the flat axis instead of to infinity.
        {"cylindrical through a scale of 0 along Z", cylindrical, object, {0.f, -2.f, 3e-12f},
         {0.75, 0.5 - double(3e-12f) / 1e-12},
         [](EvalCtx&, Texture3D& t) { t.xform.value = scaled(1, 1, 0); }, std::nullopt, 1e-6},
        {"screen without a camera: the first UV set", screen, object, planarPoint, {double(0.3f), double(0.7f)},
         [](EvalCtx& c, Texture3D&) {
             c.uvs = g_uvs;
             c.uvCount = 16;
         },
         2u},
        {"screen without a camera or UV sets", screen, object, planarPoint, {0.0, 0.0}},
        {"screen, moved in the image plane", screen, object, planarPoint, {0.3 + 0.1, 0.7 + 0.2},
         [](EvalCtx& c, Texture3D& t) {
             c.uvs = g_uvs;
             c.uvCount = 16;
             t.xform.value = translated(0.1, 0.2, 0.0);
         },
         std::nullopt, 1e-7},
        {"screen, scaled in the image plane", screen, object, planarPoint, {0.5 + (0.3 - 0.5) / 2, 0.5 + 0.2 / 2},
         [](EvalCtx& c, Texture3D& t) {
             c.uvs = g_uvs;
             c.uvCount = 16;
             t.xform.value = scaled(2, 2, 1);
         },
         std::nullopt, 1e-7},
        {"screen with a camera", screen, object, planarPoint, {0.2, 0.4},
         [](EvalCtx& c, Texture3D&) {
             c.cam.camera = &g_someCamera;
             c.cam.screenUV = screenHit;
             c.camCtxPtr = &c.cam;
         }},
        {"screen with a camera that misses: the first UV set", screen, object, planarPoint,
         {double(0.3f), double(0.7f)},
         [](EvalCtx& c, Texture3D&) {
             c.uvs = g_uvs;
             c.uvCount = 16;
             c.cam.camera = &g_someCamera;
             c.cam.screenUV = screenMiss;
             c.camCtxPtr = &c.cam;
         }},
        {"screen with a callback but no camera object", screen, object, planarPoint, {0.0, 0.0},
         [](EvalCtx& c, Texture3D&) {
             c.cam.screenUV = screenHit;
             c.camCtxPtr = &c.cam;
         }},
        // A wide sensor over a square texture widens u about the middle.
        {"screenFit, sensor twice as wide", screenFit, object, planarPoint, {(0.2 - 0.5) * 2 + 0.5, 0.4},
         [](EvalCtx& c, Texture3D&) {
             c.cam.camera = &g_someCamera;
             c.cam.screenUV = screenHit;
             c.cam.sensorSize = tq::math::Vec2f{0.036f, 0.018f};
             c.camCtxPtr = &c.cam;
         },
         std::nullopt, 1e-7},
        {"screenFit, texture twice as tall as wide", screenFit, object, planarPoint,
         {(double(0.3f) - 0.5) * 2 + 0.5, double(0.7f)},
         [](EvalCtx& c, Texture3D& t) {
             c.uvs = g_uvs;
             c.uvCount = 16;
             t.aspect = 0.5;
         },
         std::nullopt, 1e-7},
        {"screenFit, sensor twice as tall", screenFit, object, planarPoint, {0.2, (0.4 - 0.5) / 0.5 + 0.5},
         [](EvalCtx& c, Texture3D&) {
             c.cam.camera = &g_someCamera;
             c.cam.screenUV = screenHit;
             c.cam.sensorSize = tq::math::Vec2f{0.018f, 0.036f};
             c.camCtxPtr = &c.cam;
         },
         std::nullopt, 1e-7},
        {"screenFit without a sensor height: square", screenFit, object, planarPoint, {0.2, 0.4},
         [](EvalCtx& c, Texture3D&) {
             c.cam.camera = &g_someCamera;
             c.cam.screenUV = screenHit;
             c.cam.sensorSize = tq::math::Vec2f{0.036f, 0.f};
             c.camCtxPtr = &c.cam;
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EvalCtx ctx;
        ctx.position = c.position;
        Texture3D texture;
        texture.projectionKind = c.kind;
        texture.spaceKind = c.space;
        texture.xform.value = Mat4d::identity;
        texture.xform.constant = true;
        if (c.setUp)
            c.setUp(ctx, texture);
        ProjectionResult const r = getProjection(&ctx, texture);
        EXPECT_NEAR(r.uv.x(), c.uv.x(), c.tolerance);
        EXPECT_NEAR(r.uv.y(), c.uv.y(), c.tolerance);
        if (c.axis) {
            EXPECT_EQ(r.axis, *c.axis);
        }
        // Every kind but cubic repeats its coordinate for the three planes.
        if (c.kind != cubic) {
            for (Vec2d const& plane : r.planeUV) {
                EXPECT_EQ(plane.x(), r.uv.x());
                EXPECT_EQ(plane.y(), r.uv.y());
            }
        }
        // A transform split beforehand gives the very same bits.
        tq::quelt_sdk::impl::ProjectionMapping const split = tq::quelt_sdk::impl::splitXform(texture.xform.value);
        ProjectionResult const once = getProjection(&ctx, texture, &split);
        EXPECT_EQ(once.uv.x(), r.uv.x());
        EXPECT_EQ(once.uv.y(), r.uv.y());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(once.planeUV[i].x(), r.planeUV[i].x()) << i;
    }
}

// The point solid patterns sample: the planar kind's coordinate is its x
// and y, and a flattened axis maps far out rather than to infinity.
TEST(Projection, ProjectedPointIsThePointThePlanarKindUnwraps)
{
    EvalCtx ctx;
    ctx.position = tq::math::Pos3f{0.25f, -0.1f, 3.f};
    ctx.objectToWorld = translated(10, 0, 0);
    Texture3D texture;
    texture.projectionKind = planar;
    texture.xform.value = scaled(2, 2, 0);
    texture.xform.constant = true;
    for (Space space : {object, world}) {
        texture.spaceKind = space;
        tq::math::Vec3d const q = tq::quelt_sdk::impl::projectedPoint(&ctx, texture, nullptr);
        ProjectionResult const r = getProjection(&ctx, texture);
        EXPECT_EQ(r.uv.x(), q[0] + 0.5);
        EXPECT_EQ(r.uv.y(), 0.5 - q[1]);
        EXPECT_TRUE(std::isfinite(q[2]));
        EXPECT_GT(std::fabs(q[2]), 1e9);
    }
    EXPECT_NEAR(tq::quelt_sdk::impl::projectedPoint(&ctx, texture, nullptr)[0], (10 + 0.25) / 2, 1e-7);
    EXPECT_EQ(tq::quelt_sdk::impl::projectedPoint(nullptr, texture, nullptr)[0], 0.0);
}

// The per-plane coordinates and the normal's part the triplanar texture
// reads: the object-space cubic faces, and what the screen kinds define.
TEST(Projection, PlanesNormalAndWeights)
{
    EvalCtx ctx;
    unitBox(ctx);
    ctx.position = tq::math::Pos3f{0.5f, 0.2f, -0.1f};
    setNormal(ctx, 0.f, 3.f, 4.f);
    // The object turned a quarter about Z: world Y is the object's -X.
    ctx.objectToWorld = Mat4d::identity;
    ctx.objectToWorld.m[0] = 0.0;
    ctx.objectToWorld.m[1] = 1.0;
    ctx.objectToWorld.m[4] = -1.0;
    ctx.objectToWorld.m[5] = 0.0;
    Texture3D texture;
    texture.projectionKind = cubic;
    texture.spaceKind = object;
    texture.xform.value = Mat4d::identity;

    ProjectionResult const r = getProjection(&ctx, texture);
    EXPECT_DOUBLE_EQ(r.normal.x(), 3.0);
    EXPECT_DOUBLE_EQ(r.normal.y(), 0.0);
    EXPECT_DOUBLE_EQ(r.normal.z(), 4.0);
    EXPECT_NEAR(r.weights.x(), 0.6, 1e-15);
    EXPECT_NEAR(r.weights.y(), 0.0, 1e-15);
    EXPECT_NEAR(r.weights.z(), 0.8, 1e-15);
    EXPECT_EQ(r.axis, 2u);
    // The point lies on the positive X and Y sides and the negative Z side.
    EXPECT_NEAR(r.planeUV[0].x(), 0.7, 1e-7);
    EXPECT_NEAR(r.planeUV[0].y(), 0.6, 1e-7);
    EXPECT_NEAR(r.planeUV[1].x(), 0.0, 1e-7);
    EXPECT_NEAR(r.planeUV[1].y(), 0.6, 1e-7);
    EXPECT_NEAR(r.planeUV[2].x(), 0.0, 1e-7);
    EXPECT_NEAR(r.planeUV[2].y(), 0.3, 1e-7);
    EXPECT_EQ(r.uv.x(), r.planeUV[2].x());

    texture.projectionKind = screen;
    ProjectionResult const s = getProjection(&ctx, texture);
    EXPECT_EQ(s.axis, 2u);
    EXPECT_EQ(s.weights.x(), 0.0);
    EXPECT_EQ(s.weights.y(), 0.0);
    EXPECT_EQ(s.weights.z(), 1.0);
    EXPECT_EQ(s.normal.y(), 3.0);
    EXPECT_EQ(s.normal.z(), 4.0);
}

// ---- Through the node model -------------------------------------------------------------------------

// What a texture's Eval saw as its first UV set, before and after it
// evaluated another projected texture through the same context.
float2 g_outerBefore{};
float2 g_outerAfter{};
float2 g_inner{};
ifc::IOutput* g_innerOutput = nullptr;

bool innerEval(EvalCtx* ctx, void* out)
{
    g_inner = ctx->uvs[0];
    *static_cast<double*>(out) = 1.0;
    return true;
}

bool outerEval(EvalCtx* ctx, void* out)
{
    g_outerBefore = ctx->uvs[0];
    if (g_innerOutput) {
        double inner = 0.0;
        g_innerOutput->evalReal(inner, ctx);
    }
    g_outerAfter = ctx->uvs[0];
    *static_cast<double*>(out) = 2.0;
    return true;
}

class ProjectedTexture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_outerBefore = g_outerAfter = g_inner = float2{-1.f, -1.f};
        g_innerOutput = nullptr;
    }
    void TearDown() override
    {
        for (impl::Node* n : m_nodes)
            n->decRef();
    }

    // A texture3d-based node in object space with one Real output.
    impl::Node* texture(char const* name, char const* projection, ifc::NodeEvalProc proc)
    {
        auto* n = newNode("probe3d", name);
        n->m_bases = StringVector({String("texture3d"), String("texture")});
        n->createInput(String("projection"), AttrType::String)->setString(String(projection));
        n->createInput(String("space"), AttrType::String)->setString(String("object"));
        n->createInput(String("xform"), AttrType::Mat4)->setMat4(Mat4d::identity);
        n->createOutput(String("outValue"), AttrType::Real);
        n->m_nodeEvalProc = proc;
        m_nodes.push_back(n);
        EXPECT_TRUE(n->nodeInit());
        EXPECT_TRUE(n->nodePrep());
        return n;
    }

    std::vector<impl::Node*> m_nodes;
};

TEST_F(ProjectedTexture, EvalReadsTheProjectedCoordinateAndTheNestedOneIsUndone)
{
    impl::Node* outer = texture("outer", "planar", outerEval);
    impl::Node* inner = texture("inner", "spherical", innerEval);
    ifc::IOutput* outerOutput = outer->outputNamed(String("outValue"));

    EvalCtx ctx;
    ctx.position = tq::math::Pos3f{0.25f, -0.1f, 3.f};
    ctx.uvs = g_uvs;
    ctx.uvCount = 16;
    double out = 0.0;
    ASSERT_TRUE(outerOutput->evalReal(out, &ctx));
    EXPECT_NEAR(g_outerBefore.x, 0.75f, 1e-6f);
    EXPECT_NEAR(g_outerBefore.y, 0.6f, 1e-6f);

    // Nested: the inner texture sees its own (spherical) coordinate, the
    // outer one finds its planar one again.
    g_innerOutput = inner->outputNamed(String("outValue"));
    ctx.position = tq::math::Pos3f{0.f, 1.f, 0.f};
    ASSERT_TRUE(outerOutput->evalReal(out, &ctx));
    EXPECT_NEAR(g_inner.x, 0.25f, 1e-6f);
    EXPECT_NEAR(g_inner.y, 0.5f, 1e-6f);
    EXPECT_NEAR(g_outerBefore.x, 0.5f, 1e-6f);
    EXPECT_NEAR(g_outerBefore.y, -0.5f, 1e-6f);
    EXPECT_EQ(g_outerAfter.x, g_outerBefore.x);
    EXPECT_EQ(g_outerAfter.y, g_outerBefore.y);
    EXPECT_EQ(ctx.uvs, g_uvs);
}

// A connected transform is evaluated at the point with the same context.
double g_offset = 0.0;
bool offsetEval(EvalCtx*, void* out)
{
    Mat4d m = translated(g_offset, 0.0, 0.0);
    *static_cast<Mat4d*>(out) = m;
    return true;
}

TEST_F(ProjectedTexture, AConnectedTransformIsReadLive)
{
    impl::Node* tex = texture("tex", "planar", outerEval);
    auto* source = newNode("source", "source");
    m_nodes.push_back(source);
    source->createOutput(String("out"), AttrType::Mat4);
    source->m_nodeEvalProc = offsetEval;
    ASSERT_TRUE(tex->findInput(String("xform"))->connect(source->outputNamed(String("out"))));
    ASSERT_TRUE(tex->nodePrep());

    EvalCtx ctx;
    ctx.position = tq::math::Pos3f{0.25f, -0.1f, 3.f};
    ctx.uvs = g_uvs;
    ctx.uvCount = 16;
    for (double offset : {0.0, 0.5}) {
        g_offset = offset;
        double out = 0.0;
        ASSERT_TRUE(tex->outputNamed(String("outValue"))->evalReal(out, &ctx));
        EXPECT_NEAR(g_outerBefore.x, 0.75f + offset, 1e-6f) << offset;
    }
}

} // namespace
