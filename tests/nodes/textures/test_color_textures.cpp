// The colour and random colour textures: a constant colour varied per
// instance (hue and brightness by the instance's draw, the variation's
// presence decided at Prep), and a colour per instance from the first four
// draws of the instance's generator, whatever the coordinate or point.

#include "tests/nodes/textures/procedural_texture_fixture.h"

#include "core/math/tq_random.h"

#include <cstdint>

namespace procedural_texture_test {
namespace {

using ColorTexture = ProceduralTextures;
using RandomColor = ProceduralTextures;

TEST_F(ColorTexture, TheVariationShiftsHueAndValueByTheInstancesDraw)
{
    struct Case {
        char const* what;
        Rgbad colour;
        double variation;
        std::uint64_t hash;
        Rgbad expected;
        double tolerance; // 0: exact
    };
    Case const cases[] = {
        {"no variation, instance 0", {0.3, 0.6, 0.9, 0.5}, 0.0, 0, {0.3, 0.6, 0.9, 0.5}, 0.0},
        {"no variation, another instance", {0.3, 0.6, 0.9, 0.5}, 0.0, 0x9E3779B97F4A7C15ull, {0.3, 0.6, 0.9, 0.5}, 0.0},
        // The first draw of instance 0 is 0.41321517327...: a grey moves
        // 0.1 + 0.8 x of the way to white, or to black.
        {"grey, towards white", {0.5, 0.5, 0.5, 1}, 1.0, 0,
         {0.71528606930, 0.71528606930, 0.71528606930, 1}, 1e-11},
        {"grey, towards black", {0.5, 0.5, 0.5, 1}, -1.0, 0,
         {0.28471393069, 0.28471393069, 0.28471393069, 1}, 1e-11},
        // A saturated colour keeps its value; its hue turns by -12.497°.
        {"red, half", {1, 0, 0, 1}, 0.5, 0, {1, 0, 0.20828358414, 1}, 1e-11},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* node = make("color");
        in(node, "color")->setRgba(c.colour);
        in(node, "variation")->setReal(c.variation);
        ASSERT_TRUE(node->nodePrep());
        EvalCtx ctx;
        ctx.hash = c.hash;
        Rgbad const seen = colour(node, &ctx);
        for (int i = 0; i < 4; ++i) {
            if (c.tolerance == 0.0)
                EXPECT_EQ(seen[i], c.expected[i]) << i;
            else
                EXPECT_NEAR(seen[i], c.expected[i], c.tolerance) << i;
        }
        scene->removeNode(node);
    }
}

TEST_F(ColorTexture, AConnectedVariationCountsAsItReadsAtPrep)
{
    impl::Node* amount = make("number", "amount");
    impl::Node* node = make("color");
    connect(node, "variation", amount, "outValue");
    in(amount, "value")->setReal(0.0);
    ASSERT_TRUE(amount->nodePrep());
    ASSERT_TRUE(node->nodePrep());
    EXPECT_FALSE(static_cast<tq::nodes::ColorTexture*>(node->data())->hasVariation);

    // Turned on without the colour's Prep: still no variation.
    in(amount, "value")->setReal(1.0);
    ASSERT_TRUE(amount->nodePrep());
    EvalCtx ctx;
    EXPECT_EQ(colour(node, &ctx).r(), 0.5);

    // The next Prep sees it, and Eval reads it live.
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(static_cast<tq::nodes::ColorTexture*>(node->data())->hasVariation);
    EXPECT_NEAR(colour(node, &ctx).r(), 0.71528606930, 1e-11);
}

// The first four draws of the instance's generator.
Rgbad drawn(std::uint64_t hash)
{
    tq::PcgRng rng(hash);
    double const r = rng.uniformDouble();
    double const g = rng.uniformDouble();
    double const b = rng.uniformDouble();
    return Rgbad{r, g, b, rng.uniformDouble()};
}

TEST_F(RandomColor, EachInstanceGetsTheFirstFourDrawsOfItsGenerator)
{
    impl::Node* first = make("randomColor", "first");
    impl::Node* second = make("randomColor", "second");
    ASSERT_TRUE(first->nodePrep());
    ASSERT_TRUE(second->nodePrep());
    // Instance 0 draws what the generator of stream 0 gives first.
    EXPECT_NEAR(drawn(0).r(), 0.4132151732717675, 1e-15);
    for (std::uint64_t hash : {std::uint64_t(0), std::uint64_t(42), std::uint64_t(0x9E3779B97F4A7C15ull)}) {
        SCOPED_TRACE(hash);
        EvalCtx ctx;
        ctx.hash = hash;
        Rgbad const expected = drawn(hash);
        Rgbad const seen = colour(first, &ctx);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i], expected[i]) << i;
            EXPECT_GE(seen[i], 0.0);
            EXPECT_LT(seen[i], 1.0);
        }
        // Asked again, and of another node: the same colour.
        EXPECT_EQ(colour(first, &ctx).g(), expected.g());
        EXPECT_EQ(colour(second, &ctx).b(), expected.b());
        EXPECT_EQ(real(first, "outAlpha", &ctx), expected.a());
        EXPECT_EQ(colour(first, &ctx, "outColorInv").r(), 1.0 - expected.r());
    }
    EvalCtx one, other;
    one.hash = 1;
    other.hash = 2;
    EXPECT_NE(colour(first, &one).r(), colour(first, &other).r());
}

TEST_F(RandomColor, NeitherTheCoordinateNorThePointPlaysAPart)
{
    impl::Node* node = make("randomColor");
    ASSERT_TRUE(node->nodePrep());
    EvalCtx plain;
    plain.hash = 7;
    Rgbad const expected = colour(node, &plain);

    float2 uvs[16];
    for (float2& uv : uvs)
        uv = float2{0.8f, 0.3f};
    EvalCtx moved;
    moved.hash = 7;
    moved.uvs = uvs;
    moved.uvCount = 16;
    moved.position = tq::math::Pos3f{5.0f, -2.0f, 1.0f};
    in(node, "uvCoord")->setVec2(Vec2d{0.4, 0.9});
    Rgbad const seen = colour(node, &moved);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i], expected[i]) << i;
}

} // namespace
} // namespace procedural_texture_test
