// The triplanar texture: which source each plane reads and with which
// coordinate (recording sources log the first UV set they are handed), the
// weights and the dominant axis of the normal, the outputs, and the
// context's UV sets given back to the caller.

#include "tests/nodes/textures/procedural_texture_fixture.h"

#include "quelt_sdk/model/projection.h"

#include <cmath>

namespace procedural_texture_test {
namespace {

using tq::nodes::TriplanarTexture;

Rgbad const kX{0.2122, 0.0452, 0.0452, 1}; // the three defaults
Rgbad const kY{0.0452, 0.2122, 0.0452, 1};
Rgbad const kZ{0.0452, 0.0452, 0.2122, 1};

// A context at a point of the unit box with the normal n and a first UV set.
struct PointContext {
    float2 uvs[16];
    EvalCtx ctx;

    PointContext(Vec3d const& n, tq::math::Pos3f const& position = {0.1f, 0.2f, 0.3f},
                 float2 uv = float2{0.35f, 0.45f})
    {
        for (float2& set : uvs)
            set = uv;
        ctx.uvs = uvs;
        ctx.uvCount = 16;
        ctx.position = position;
        ctx.bbox.min = tq::math::Pos3f{-1.0f, -1.0f, -1.0f};
        ctx.bbox.max = tq::math::Pos3f{1.0f, 1.0f, 1.0f};
        ctx.tangentFrame.m[6] = float(n.x());
        ctx.tangentFrame.m[7] = float(n.y());
        ctx.tangentFrame.m[8] = float(n.z());
    }
};

class Triplanar : public ProceduralTextures {
public:
    impl::Node* triplanar(char const* projection = "surface")
    {
        impl::Node* node = make("triplanar");
        in(node, "projection")->setString(String(projection));
        in(node, "space")->setString(String("object"));
        return node;
    }
    static TriplanarTexture const& record(impl::Node* node)
    {
        return *static_cast<TriplanarTexture const*>(node->data());
    }
    // The plane coordinates the projection gives the point, as the sources
    // receive them (in single precision).
    static void expectSeen(Seen const& seen, int source, Vec2d const& plane)
    {
        EXPECT_EQ(seen.source, source);
        EXPECT_EQ(seen.u, float(plane.x()));
        EXPECT_EQ(seen.v, float(plane.y()));
    }
};

TEST_F(Triplanar, AConnectedXSourceReadsEveryPlaneWithItsOwnCoordinate)
{
    impl::Node* node = triplanar("cubic");
    connect(node, "xAxis", recorder<1>("x"));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(record(node).xAxisConnected);
    EXPECT_FALSE(record(node).yAxisConnected);

    PointContext at(Vec3d{0, 0, 1});
    tq::quelt_sdk::impl::ProjectionResult const p = tq::quelt_sdk::impl::getProjection(&at.ctx, record(node));
    ASSERT_NE(p.planeUV[0].x(), p.planeUV[1].x());
    ASSERT_NE(p.planeUV[1].x(), p.planeUV[2].x());

    Rgbad const seen = colour(node, &at.ctx);
    ASSERT_EQ(seenLog().size(), 3u);
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        expectSeen(seenLog()[plane], 1, p.planeUV[plane]);
    }
    // The normal faces Z: with no blend the Z plane's colour alone.
    EXPECT_EQ(seen.r(), double(float(p.planeUV[2].x())));
    EXPECT_EQ(seen.g(), double(float(p.planeUV[2].y())));
    EXPECT_EQ(seen.a(), 1.0);
    // And the caller has its UV sets back.
    EXPECT_EQ(at.ctx.uvs, at.uvs);
    EXPECT_EQ(at.ctx.uvCount, 16);
}

TEST_F(Triplanar, AnUnconnectedZSourceTakesTheXSource)
{
    impl::Node* node = triplanar("cubic");
    connect(node, "xAxis", recorder<1>("x"));
    connect(node, "yAxis", recorder<2>("y"));
    ASSERT_TRUE(node->nodePrep());
    PointContext at(Vec3d{0, 1, 0});
    tq::quelt_sdk::impl::ProjectionResult const p = tq::quelt_sdk::impl::getProjection(&at.ctx, record(node));
    Rgbad const seen = colour(node, &at.ctx);
    ASSERT_EQ(seenLog().size(), 3u);
    expectSeen(seenLog()[0], 1, p.planeUV[0]);
    expectSeen(seenLog()[1], 2, p.planeUV[1]);
    expectSeen(seenLog()[2], 1, p.planeUV[2]);
    EXPECT_EQ(seen.r(), double(float(p.planeUV[1].x()))); // the Y plane dominates
}

TEST_F(Triplanar, TheDominantAxisAndItsTies)
{
    struct Case {
        char const* what;
        Vec3d normal;
        Rgbad const& expected;
    };
    Case const cases[] = {
        {"+Y", {0, 1, 0}, kY},
        {"-Y", {0, -1, 0}, kY},
        {"+X", {1, 0, 0}, kX},
        {"-Z", {0, 0, -1}, kZ},
        {"X and Y tie: Y", {1, -1, 0.5}, kY},
        {"Z ties the largest: Z", {1, 0.5, 1}, kZ},
        {"Z ties Y: Z", {0.2, 1, -1}, kZ},
        {"all equal: Z", {1, 1, 1}, kZ},
        {"no normal: Z", {0, 0, 0}, kZ},
    };
    impl::Node* node = triplanar();
    ASSERT_TRUE(node->nodePrep());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        PointContext at(c.normal);
        Rgbad const seen = colour(node, &at.ctx);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seen[i], c.expected[i]) << i;
    }
    EXPECT_TRUE(seenLog().empty());
}

TEST_F(Triplanar, AFullBlendIsTheSumWeightedByTheNormal)
{
    impl::Node* node = triplanar();
    in(node, "blend")->setReal(1.0);
    ASSERT_TRUE(node->nodePrep());
    double const w = 1.0 / std::sqrt(2.0);
    PointContext between(Vec3d{1, 1, 0});
    Rgbad const seen = colour(node, &between.ctx);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(seen[i], w * (kX[i] + kY[i]), 1e-7) << i;
    EXPECT_GT(seen.a(), 1.0); // weights add up to more than 1 off the axes

    // Halfway blended along an axis: the weighted sum is the dominant colour.
    in(node, "blend")->setReal(0.5);
    ASSERT_TRUE(node->nodePrep());
    PointContext along(Vec3d{0, 0, 1});
    Rgbad const axis = colour(node, &along.ctx);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(axis[i], kZ[i]) << i;
}

TEST_F(Triplanar, TheVectorOutputsAreUnclamped)
{
    impl::Node* node = triplanar();
    in(node, "xAxis")->setRgba(Rgbad{0.2, 0.5, 1.2, 1});
    ASSERT_TRUE(node->nodePrep());
    PointContext at(Vec3d{1, 0, 0});
    Vec3d const v = vector(node, &at.ctx, "outVector");
    Vec3d const inv = vector(node, &at.ctx, "outVectorInv");
    Vec3d const expected{0.2, 0.5, 1.2};
    Vec3d const expectedInv{0.8, 0.5, -0.2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i], expected[i]) << i;
        EXPECT_NEAR(inv[i], expectedInv[i], 1e-15) << i;
    }
    EXPECT_DOUBLE_EQ(real(node, "outB", &at.ctx), 1.2);
}

// Without a camera the screen kinds take the caller's first UV set through
// the transform: once, not again after the node model's own projection
// stood in for the sets.
TEST_F(Triplanar, AScreenProjectionWithoutCameraMovesTheCallersSetOnce)
{
    impl::Node* node = triplanar("screen");
    Mat4d shift = Mat4d::identity;
    shift.m[12] = 0.125;
    shift.m[13] = 0.25;
    in(node, "xform")->setMat4(shift);
    connect(node, "xAxis", recorder<1>("x"));
    ASSERT_TRUE(node->nodePrep());
    PointContext at(Vec3d{0, 0, 1}, {0.1f, 0.2f, 0.3f}, float2{0.25f, 0.5f});
    colour(node, &at.ctx);
    ASSERT_EQ(seenLog().size(), 3u);
    for (Seen const& seen : seenLog()) {
        EXPECT_EQ(seen.u, 0.375f);
        EXPECT_EQ(seen.v, 0.75f);
    }
    EXPECT_EQ(at.ctx.uvs, at.uvs);
    EXPECT_EQ(at.ctx.savedUvs, nullptr);
}

} // namespace
} // namespace procedural_texture_test
