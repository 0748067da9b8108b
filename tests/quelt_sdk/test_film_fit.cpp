// Clipping a render region to the image.

#include "quelt_sdk/film_fit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using tq::math::RegionT;
using tq::math::Vec2d;

} // namespace

TEST(ConstrainRegion, Table)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* what;
        Vec2d size, offset, resolution;
        RegionT<int> expected;
    };
    Case const cases[] = {
        {"cut on the left and right", {100, 100}, {-20, 10}, {50, 50}, {50, 40, 0, 10}},
        {"right of the image", {100, 100}, {60, 0}, {50, 50}, {0, 0, 50, 0}},
        {"no width", {0, 10}, {5, 5}, {50, 50}, {0, 0, 5, 5}},
        {"wholly left of the image", {30, 30}, {-40, 0}, {50, 50}, {0, 0, 0, 0}},
        {"rounded first", {10.5, 2.4}, {-0.5, 1.5}, {100, 100}, {10, 2, 0, 2}},
        {"inside", {20, 10}, {5, 5}, {100, 100}, {20, 10, 5, 5}},
        {"negative size", {-20, 10}, {5, 5}, {100, 100}, {0, 0, 5, 5}},
        {"huge size", {1e12, 1e300}, {0, 0}, {100, 100}, {100, 100, 0, 0}},
        {"huge offset", {10, 10}, {-1e12, 1e12}, {100, 100}, {0, 0, 0, 100}},
        {"not a number", {nan, 10}, {nan, 5}, {100, 100}, {0, 0, 0, 5}},
    };
    for (Case const& c : cases) {
        RegionT<int> const r = tq::quelt_sdk::constrainRegion(c.size, c.offset, c.resolution);
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
    }
}
