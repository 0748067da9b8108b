// The checker and grid textures at stored coordinates (the contexts carry
// no UV sets, so the texture reads its own "uvCoord"): the cells of a
// checker unit and their inversion, the even mix of a full blur, and the
// grid's lines mirrored about 0.

#include "tests/nodes/textures/procedural_texture_fixture.h"

namespace procedural_texture_test {
namespace {

using CheckerGrid = ProceduralTextures;

Rgbad const kColor1{0.2, 0.2, 0.2, 0};  // the defaults
Rgbad const kColor2{0.8, 0.8, 0.8, 1};

Rgbad at(impl::Node* node, double u, double v)
{
    node->findInput(String("uvCoord"))->setVec2(Vec2d{u, v});
    EvalCtx ctx;
    return ProceduralTextures::colour(node, &ctx);
}

void expectColour(Rgbad const& seen, Rgbad const& expected, double tolerance = 0.0)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(seen[i], expected[i], tolerance) << i;
}

TEST_F(CheckerGrid, CheckerCellsAndTheirInversion)
{
    struct Case {
        double u, v;
        bool second; // the cell shows color2 when not inverted
    };
    Case const cases[] = {
        {0.25, 0.25, false}, {0.75, 0.25, true}, {0.75, 0.75, false}, {0.25, 0.75, true},
        {-0.25, 0.25, true}, // 0.75 once floored
        {1.25, -0.75, false}, {0.0, 0.0, false}, {0.5, 0.0, true},
    };
    impl::Node* node = make("checker");
    for (bool invert : {false, true}) {
        in(node, "invert")->setBool(invert);
        ASSERT_TRUE(node->nodePrep());
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message() << "(" << c.u << ", " << c.v << ") invert " << invert);
            expectColour(at(node, c.u, c.v), c.second != invert ? kColor2 : kColor1);
        }
    }
}

TEST_F(CheckerGrid, AFullBlurMixesEvenlyAndAPartialOneRamps)
{
    impl::Node* node = make("checker");
    in(node, "blur")->setReal(1.0);
    ASSERT_TRUE(node->nodePrep());
    for (Vec2d const& uv : {Vec2d{0.25, 0.25}, Vec2d{0.75, 0.25}, Vec2d{0.1, 0.6}, Vec2d{-3.3, 7.9}})
        expectColour(at(node, uv.x(), uv.y()), Rgbad{0.5, 0.5, 0.5, 0.5}, 1e-15);

    // A small blur keeps the cell centres pure and softens only the edges.
    in(node, "blur")->setReal(0.5);
    ASSERT_TRUE(node->nodePrep());
    expectColour(at(node, 0.25, 0.25), kColor1, 1e-15); // q = 0, s clamps to 0
    expectColour(at(node, 0.75, 0.25), kColor2, 1e-15); // q = 1, s clamps to 1
    Rgbad const edge = at(node, 0.5, 0.25);             // on the edge: halfway
    EXPECT_NEAR(edge.r(), 0.5, 1e-12);
    EXPECT_NEAR(edge.a(), 0.5, 1e-12);

    in(node, "invert")->setBool(true);
    ASSERT_TRUE(node->nodePrep());
    expectColour(at(node, 0.25, 0.25), kColor2, 1e-15);
}

// Projected from the point by the node model, with or without UV sets at
// the hit: the cell is that of the projected coordinate.
TEST_F(CheckerGrid, AProjectedCheckerTakesTheCellOfThePoint)
{
    impl::Node* node = make("checker");
    in(node, "projection")->setString(String("planar"));
    in(node, "space")->setString(String("object"));
    ASSERT_TRUE(node->nodePrep());
    float2 uvs[16]{}; // (0, 0): a first cell
    EvalCtx withSets;
    withSets.uvs = uvs;
    withSets.uvCount = 16;
    EvalCtx withoutSets;
    for (EvalCtx* ctx : {&withSets, &withoutSets}) {
        // The planar coordinate (0.5 + x, 0.5 - y) = (0.75, 0.25): a second cell.
        ctx->position = tq::math::Pos3f{0.25f, 0.25f, 0.0f};
        expectColour(colour(node, ctx), kColor2);
    }
}

TEST_F(CheckerGrid, GridLinesAreCentredOnTheMultiplesAndMirroredAboutZero)
{
    Rgbad const line{0.8, 0.8, 0.8, 1};
    Rgbad const background{0.2, 0.2, 0.2, 0};
    struct Case {
        double u, v;
        bool onLine;
    };
    Case const cases[] = {
        {0.01, 0.1, true},   // fmod(0.0225, 0.25) < 0.025
        {-0.01, 0.1, true},  // the absolute coordinate
        {0.1, 0.1, false},
        {0.1, 0.26, true},   // a horizontal line
        {0.24, 0.1, true},   // just before the next vertical line
        {0.2, 0.2, false},
    };
    impl::Node* node = make("grid");
    for (bool invert : {false, true}) {
        in(node, "invert")->setBool(invert);
        ASSERT_TRUE(node->nodePrep());
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message() << "(" << c.u << ", " << c.v << ") invert " << invert);
            expectColour(at(node, c.u, c.v), c.onLine != invert ? line : background);
        }
    }

    in(node, "invert")->setBool(false);
    in(node, "thickness")->setVec2(Vec2d{1, 1});
    ASSERT_TRUE(node->nodePrep());
    for (Case const& c : cases)
        expectColour(at(node, c.u, c.v), line);
}

} // namespace
} // namespace procedural_texture_test
