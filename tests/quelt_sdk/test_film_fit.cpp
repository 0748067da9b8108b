// Clipping a render region to the image.

#include "quelt_sdk/film_fit.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(ConstrainRegion, WholePixels)
{
    using tq::math::Vec2i;
    using tq::math::Vec2u;
    struct Case {
        char const* what;
        Vec2u size;
        Vec2i offset;
        Vec2u resolution;
        RegionT<std::uint32_t> expected;
    };
    Case const cases[] = {
        {"cut on the left", {100, 100}, {-20, 10}, {50, 50}, {50, 40, 0, 10}},
        {"cut above", {10, 30}, {5, -10}, {50, 50}, {10, 20, 5, 0}},
        {"cut on the right and below", {40, 40}, {30, 20}, {50, 50}, {20, 30, 30, 20}},
        {"inside", {10, 10}, {5, 5}, {50, 50}, {10, 10, 5, 5}},
        {"right of the image", {100, 100}, {60, 0}, {50, 50}, {0, 0, 50, 0}},
        {"below the image", {10, 10}, {0, 70}, {50, 50}, {0, 0, 0, 50}},
        {"no width", {0, 10}, {5, 5}, {50, 50}, {0, 0, 5, 5}},
        {"wholly left of the image", {30, 30}, {-40, 0}, {50, 50}, {0, 0, 0, 0}},
        {"larger than the image", {4000000000u, 4000000000u}, {-5, -5}, {50, 50}, {50, 50, 0, 0}},
    };
    for (Case const& c : cases) {
        RegionT<std::uint32_t> const r = tq::quelt_sdk::constrainRegion(c.size, c.offset, c.resolution);
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
    }
}

TEST(FitFilmToResolution, ModesAndAspects)
{
    using tq::quelt_sdk::FilmFit;
    struct Case {
        char const* what;
        FilmFit fit;
        Vec2d resolution;
        double pixelAspect;
        Vec2d expected;
    };
    double const w = 0.036, h = 0.024;
    Case const cases[] = {
        {"square, horizontal", FilmFit::Horizontal, {100, 100}, 1, {w, w}},
        {"square, vertical", FilmFit::Vertical, {100, 100}, 1, {h, h}},
        {"square, fill", FilmFit::Fill, {100, 100}, 1, {h, h}},
        {"square, overscan", FilmFit::Overscan, {100, 100}, 1, {w, w}},
        {"wide, horizontal", FilmFit::Horizontal, {1920, 1080}, 1, {w, w * 1080 / 1920}},
        {"wide, vertical", FilmFit::Vertical, {1920, 1080}, 1, {h * 1920 / 1080, h}},
        {"wide, fill", FilmFit::Fill, {1920, 1080}, 1, {w, w * 1080 / 1920}},
        {"wide, overscan", FilmFit::Overscan, {1920, 1080}, 1, {h * 1920 / 1080, h}},
        {"a strip, fill", FilmFit::Fill, {100000, 1}, 1, {w, w / 100000}},
        {"a strip, overscan", FilmFit::Overscan, {100000, 1}, 1, {h * 100000, h}},
        {"a column: aspect floor", FilmFit::Horizontal, {1, 100000}, 1, {w, w / 0.001}},
        {"a column, fill", FilmFit::Fill, {1, 100000}, 1, {0.001 * h, h}},
        {"a column, overscan", FilmFit::Overscan, {1, 100000}, 1, {w, w / 0.001}},
        {"pixel aspect floor", FilmFit::Horizontal, {100, 100}, 0, {w, w / 0.001}},
        {"pixel aspect 2", FilmFit::Vertical, {100, 100}, 2, {2 * h, h}},
        {"outside the modes", static_cast<FilmFit>(7), {100, 100}, 1, {w, w}},
    };
    for (Case const& c : cases) {
        Vec2d const r = tq::quelt_sdk::fitFilmToResolution(c.fit, {w, h}, c.resolution, c.pixelAspect);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-12 * c.expected.x()) << c.what;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-12 * c.expected.y()) << c.what;
    }
}
