// The flakes texture node: where flakes lie, the tilts of both
// distributions, and the values where no flake covers the point.

#include "tests/nodes/textures/cellular_fixture.h"

#include "nodes/textures/cellular_textures.h"

#include <vector>

namespace cellular_test {
namespace {

using tq::nodes::flakeConcentration;

// Points a little apart across a few hundred cells of the default grid
// (10000 cells per unit), in the plane and in depth.
std::vector<Hit> grid()
{
    // At 10000 cells per unit the position steps are 0.371 and 0.529 of a cell, so the 1600 points
    // span about 14 by 21 cells, on three depths 30 cells apart. The last two coordinates step by
    // 1.37 and 1.13 cells.
    std::vector<Hit> hits;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            hits.emplace_back(0.01f + 0.0000371f * float(i), -0.02f + 0.0000529f * float(j), 0.003f * float(i % 3),
                              0.1f + 0.000137f * float(i), 0.2f + 0.000113f * float(j));
    return hits;
}

class FlakesNode : public CellularTextures {
public:
    // Builds a node, applies the settings and preps it. A null distribution or dimension leaves
    // that input at its default.
    impl::Node* flakes(std::vector<std::pair<char const*, double>> const& settings = {}, char const* distribution = nullptr,
                       char const* dimension = nullptr)
    {
        impl::Node* node = make("flakes");
        for (auto const& [input, value] : settings)
            set(node, input, value);
        if (distribution)
            set(node, "distribution", distribution);
        if (dimension)
            set(node, "dimension", dimension);
        // Prep comes last so that it sees the inputs set above. A test that changes an input
        // afterwards has to prep again.
        prep(node);
        return node;
    }
};

TEST_F(FlakesNode, NoDensityNoFlakes)
{
    impl::Node* node = flakes({{"density", 0.0}});
    // flakes() has already prepped the node, so the new frame needs the second prep below.
    EXPECT_TRUE(in(node, "tangentFrame")->setMat3(kTurnedFrame));
    prep(node);
    for (Hit hit : grid()) {
        EXPECT_EQ(real(node, "outAlpha", hit), 0.0);
        EXPECT_EQ(real(node, "outAlphaInv", hit), 1.0);
        EXPECT_EQ(colour(node, "outColor", hit), (Rgbad{{0.5, 0.5, 1.0, 1.0}}));
        // The inverse takes each colour component from 1, here 1 - 0.5, 1 - 0.5 and 1 - 1, and
        // leaves alpha at 1.
        EXPECT_EQ(colour(node, "outColorInv", hit), (Rgbad{{0.5, 0.5, 0.0, 1.0}}));
        EXPECT_TRUE(same(vector(node, "outNormal", hit), Vec3d{0.0, -1.0, 0.0}));
        // The standard outputs read black, not the colour above.
        EXPECT_EQ(real(node, "outAverage", hit), 0.0);
        EXPECT_EQ(real(node, "outA", hit), 1.0);
    }
}

TEST_F(FlakesNode, SizesBelowTheSmallestAreTheSmallest)
{
    impl::Node* smallest = flakes({{"size", 0.0001}});
    impl::Node* zero = flakes({{"size", 0.0}});
    impl::Node* negative = flakes({{"size", -5.0}});
    // The control: were the size ignored altogether, the three nodes above would agree as well,
    // but this one would then agree with them too.
    impl::Node* larger = flakes({{"size", 0.0002}});
    int covered = 0, differs = 0;
    for (Hit hit : grid()) {
        // At the smallest size one step between points crosses hundreds of cells.
        double const alpha = real(smallest, "outAlpha", hit);
        Rgbad const c = colour(smallest, "outColor", hit);
        EXPECT_EQ(real(zero, "outAlpha", hit), alpha);
        EXPECT_EQ(real(negative, "outAlpha", hit), alpha);
        EXPECT_EQ(colour(zero, "outColor", hit), c);
        EXPECT_EQ(colour(negative, "outColor", hit), c);
        // The comparison adds 1 or 0. The count shows that the equalities were tried on covered
        // points and not just on the fixed colour between flakes.
        covered += alpha == 1.0;
        differs += real(larger, "outAlpha", hit) != alpha;
    }
    EXPECT_GT(covered, 100);
    EXPECT_GT(differs, 100);
}

TEST_F(FlakesNode, CellNoiseTilts)
{
    impl::Node* upright = flakes({{"deviation", 0.0}});
    EXPECT_TRUE(in(upright, "tangentFrame")->setMat3(kTurnedFrame));
    prep(upright);
    impl::Node* tilted = flakes({{"deviation", 1.0}});
    int inside = 0, outside = 0;
    for (Hit hit : grid()) {
        // Deviation 0: flakes face the normal; the frame normal everywhere.
        Rgbad const c = colour(upright, "outColor", hit);
        EXPECT_TRUE(same(vector(upright, "outNormal", hit), Vec3d{0.0, -1.0, 0.0}));
        if (real(upright, "outAlpha", hit) == 1.0) {
            ++inside;
            // Inside a flake the colour is the tilt vector itself, (0, 0, 1) when upright.
            // Outside, red and green are 0.5, so those two channels tell the cases apart.
            EXPECT_EQ(c, (Rgbad{{0.0, 0.0, 1.0, 1.0}}));
        } else {
            ++outside;
            EXPECT_EQ(c, (Rgbad{{0.5, 0.5, 1.0, 1.0}}));
        }
        // Deviation 1: a unit vector of the upper half space; with the
        // identity frame the normal is that vector.
        if (real(tilted, "outAlpha", hit) == 1.0) {
            Rgbad const n = colour(tilted, "outColor", hit);
            EXPECT_NEAR(n.r() * n.r() + n.g() * n.g() + n.b() * n.b(), 1.0, 1e-12);
            // This distribution stays in the upper half. The other one may go below it, which its
            // own test uses to tell them apart.
            EXPECT_GE(n.b(), 0.0);
            EXPECT_TRUE(same(vector(tilted, "outNormal", hit), Vec3d{n.r(), n.g(), n.b()}));
            // Nothing is clamped: a red of -0.3 has the inverse 1.3.
            EXPECT_EQ(colour(tilted, "outColorInv", hit), (Rgbad{{1 - n.r(), 1 - n.g(), 1 - n.b(), 1.0}}));
            EXPECT_NEAR(real(tilted, "outAverage", hit), (n.r() + n.g() + n.b()) / 3.0, 1e-15);
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

TEST_F(FlakesNode, VonMisesFisherTilts)
{
    // The concentration: 500000 at deviation 0, nearly none at 1.
    EXPECT_EQ(flakeConcentration(0.0), 500000.25f);
    float const bracket = float(1.0 - double(0.6f));
    float b16 = bracket;
    // Four squarings raise the bracket to the 16th power: about 0.4, 0.16, 0.0256, 0.00065536,
    // 4.295e-7. Times 500000 plus 0.25 that is about 0.4647. Another order of multiplication could
    // round differently and break the exact comparison.
    for (int i = 0; i < 4; ++i)
        b16 *= b16;
    EXPECT_EQ(flakeConcentration(1.0), 500000.0f * b16 + 0.25f);
    EXPECT_NEAR(flakeConcentration(1.0), 0.4647, 1e-4);

    impl::Node* concentrated = flakes({{"deviation", 0.0}}, "VONMISESFISHER");
    impl::Node* spread = flakes({{"deviation", 1.0}}, "vonMisesFisher");
    // No unit vector has a larger blue than 1, so the first covered point can already lower it.
    double lowest = 1.0;
    int inside = 0;
    for (Hit hit : grid()) {
        if (real(concentrated, "outAlpha", hit) == 1.0) {
            Rgbad const n = colour(concentrated, "outColor", hit);
            // With a concentration of 500000 the mean of 1 - blue is about 1/500000, or 2e-6, so a
            // bound of 1e-4 leaves ample room.
            EXPECT_GT(n.b(), 0.9999);
            ++inside;
        }
        if (real(spread, "outAlpha", hit) == 1.0) {
            Rgbad const n = colour(spread, "outColor", hit);
            EXPECT_NEAR(n.r() * n.r() + n.g() * n.g() + n.b() * n.b(), 1.0, 1e-6);
            lowest = std::min(lowest, n.b());
        }
    }
    EXPECT_GT(inside, 100);
    // Hardly concentrated, the tilts reach well down the hemisphere.
    EXPECT_LT(lowest, 0.0);
}

TEST_F(FlakesNode, DimensionIsParsedAtPrep)
{
    impl::Node* solid = flakes({}, nullptr, "3d");
    impl::Node* defaults = flakes();
    impl::Node* planar = flakes({}, nullptr, "2D");
    // A name that is not recognised gives the planar pattern, not the default one.
    impl::Node* other = flakes({}, nullptr, "anything");
    int differs = 0, planarCovered = 0;
    for (Hit hit : grid()) {
        double const alpha = real(defaults, "outAlpha", hit);
        EXPECT_EQ(real(solid, "outAlpha", hit), alpha);
        double const flat = real(planar, "outAlpha", hit);
        EXPECT_EQ(real(other, "outAlpha", hit), flat);
        // Counts the points where the patterns disagree. Without them the equalities above would
        // also hold if the dimension had no effect.
        differs += flat != alpha;
        planarCovered += flat == 1.0;
        // A planar pattern ignores the position's depth.
        Hit moved = hit;
        // The position moves along x too, by 0.5 or 5000 default cells, while the rest of the hit
        // is kept. The planar value stays the same, so it does not follow the position here at
        // all.
        moved.ctx.position = tq::math::Pos3f{hit.ctx.position[0] + 0.5f, hit.ctx.position[1], 3.0f};
        EXPECT_EQ(real(planar, "outAlpha", moved), flat);
    }
    EXPECT_GT(differs, 100);
    EXPECT_GT(planarCovered, 100);
}

TEST_F(FlakesNode, RefusesANullOutput)
{
    // The node is prepped and the hit is valid, which leaves the null output as the reason for
    // each refusal.
    impl::Node* node = flakes();
    Hit hit(0.1f, 0.2f, 0.3f);
    for (char const* output : {"outNormal", "outColor", "outColorInv", "outAlpha", "outAlphaInv", "outAverage"})
        EXPECT_FALSE(evalDirect(node, output, nullptr, hit)) << output;
}

} // namespace
} // namespace cellular_test
