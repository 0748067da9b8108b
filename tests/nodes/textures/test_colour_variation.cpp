// The per-instance colour variation: hue shift and value move by the
// amount and the instance's draw.

#include "nodes/textures/colour_variation.h"

#include <gtest/gtest.h>

namespace {

using tq::math::Vec3d;
using tq::nodes::instanceRandom;
using tq::nodes::varyColour;

TEST(ColourVariation, HueAndValueMoveByTheAmountAndTheDraw)
{
    struct Case {
        char const* what;
        Vec3d rgb;
        double amount, rnd;
        Vec3d expected;
    };
    Case const cases[] = {
        // Red at full value: the hue turns 144 degrees either way at the
        // ends of the draw, none in its middle.
        {"red, last draw", {1, 0, 0}, 1.0, 1.0, {0, 1, 0.4}},
        {"red, first draw", {1, 0, 0}, 1.0, 0.0, {0, 0.4, 1}},
        {"red, middle draw", {1, 0, 0}, 1.0, 0.5, {1, 0, 0}},
        {"no amount", {0.8, 0.3, 0.2}, 0.0, 0.7, {0.8, 0.3, 0.2}},
        // A grey only moves its value: towards white, or towards black.
        {"black, amount 1", {0, 0, 0}, 1.0, 0.25, {0.3, 0.3, 0.3}},
        {"grey, amount -1", {0.5, 0.5, 0.5}, -1.0, 0.5, {0.25, 0.25, 0.25}},
        {"white stays", {1, 1, 1}, 1.0, 0.9, {1, 1, 1}},
    };
    for (Case const& c : cases) {
        Vec3d const varied = varyColour(c.rgb, c.amount, c.rnd);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(varied[i], c.expected[i], 1e-12) << c.what << " " << i;
    }
}

TEST(ColourVariation, EachInstanceDrawsItsOwnNumberEveryTime)
{
    double const one = instanceRandom(1);
    EXPECT_EQ(instanceRandom(1), one);
    EXPECT_NE(instanceRandom(2), one);
    EXPECT_GE(one, 0.0);
    EXPECT_LT(one, 1.0);
}

} // namespace
