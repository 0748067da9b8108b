// Fitting the film to the image, clipping a render region to it and capping
// the resolution of interactive renders.

#include "quelt_sdk/film_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

using tq::math::RegionT;
using tq::math::Vec2d;
using tq::math::Vec2i;
using tq::math::Vec2u;
using tq::quelt_sdk::FilmFit;

// The ends of the 32-bit ranges, where a sum or difference of size and offset no longer fits its
// type.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kUintMax = std::numeric_limits<std::uint32_t>::max();

} // namespace

TEST(ConstrainRegion, Table)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        char const* what;
        Vec2d size, offset, resolution;
        RegionT<int> expected;
    };
    // Expected regions are listed as width, height, x, y. In the first case x runs from -20 to 80
    // and is cut to 0..50, and y runs from 10 to 110 and is cut to 10..50, which gives 50 x 40 at
    // (0, 10). A region that is empty in one direction reports 0 for both sizes, while its corner
    // is still moved into the image. A size or offset that is not a number counts as 0.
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
        // Values past 32 bits are held at the largest whole pixel count.
        {"2^32 - 1 from the far left", {4294967295.0, 10}, {-2147483648.0, 0}, {4294967295.0, 100}, {0, 0, 0, 0}},
        {"past the largest offset", {10, 10}, {2147483647.6, -2147483648.6}, {1e10, 1e10}, {0, 0, kIntMax, 0}},
        {"2^32 - 1 everywhere", {4294967295.0, 4294967295.0}, {0, 0}, {4294967295.0, 4294967295.0},
         {kIntMax, kIntMax, 0, 0}},
        {"infinities", {inf, inf}, {-inf, 0}, {100, 100}, {0, 0, 0, 0}},
        {"an infinite image", {10, 10}, {inf, 5}, {inf, inf}, {0, 0, kIntMax, 5}},
        {"a resolution that is not a number", {10, 10}, {5, 5}, {nan, 100}, {0, 0, 0, 5}},
    };
    for (Case const& c : cases) {
        // The Vec2d arguments select the overload that rounds to whole pixels first: offset 1.5
        // and height 2.4 both become 2. It also limits sizes to kIntMax, so a width of 4294967295
        // starting at -2147483648 ends at -1 and nothing is left.
        RegionT<int> const r = tq::quelt_sdk::constrainRegion(c.size, c.offset, c.resolution);
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
    }
}

TEST(ConstrainRegion, WholePixels)
{
    struct Case {
        char const* what;
        Vec2u size;
        Vec2i offset;
        Vec2u resolution;
        RegionT<std::uint32_t> expected;
    };
    // Here sizes are unsigned and are not limited to kIntMax. The same far-left region now ends at
    // 4294967295 - 2147483648 = 2147483647 and keeps that width. The right edge is exclusive: a
    // width of 2147483648 from kIntMin ends exactly at 0 and is empty.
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
        // Sums and differences that leave 32 bits stay exact.
        {"2^32 - 1 from the far left", {kUintMax, kUintMax}, {kIntMin, kIntMin}, {kUintMax, kUintMax},
         {2147483647u, 2147483647u, 0, 0}},
        {"the largest offset", {kUintMax, 10}, {kIntMax, 0}, {kUintMax, 50}, {2147483648u, 10, 2147483647u, 0}},
        {"the largest offset, small image", {10, 10}, {kIntMax, kIntMax}, {50, 50}, {0, 0, 50, 50}},
        {"2^32 - 1 from the far left, small image", {kUintMax, 10}, {kIntMin, 0}, {50, 50}, {50, 10, 0, 0}},
        {"wholly left from the far left", {2147483648u, 10}, {kIntMin, 0}, {50, 50}, {0, 0, 0, 0}},
        {"2^32 - 1 everywhere", {kUintMax, kUintMax}, {0, 0}, {kUintMax, kUintMax}, {kUintMax, kUintMax, 0, 0}},
    };
    for (Case const& c : cases) {
        // The whole-number vectors select the other overload, whose region is unsigned, so an
        // offset left of or above the image must be cut to 0 before it is stored.
        RegionT<std::uint32_t> const r = tq::quelt_sdk::constrainRegion(c.size, c.offset, c.resolution);
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
    }
}

TEST(FitFilmToResolution, ModesAndAspects)
{
    struct Case {
        char const* what;
        FilmFit fit;
        Vec2d resolution;
        double pixelAspect;
        Vec2d expected;
    };
    double const w = 0.036, h = 0.024;
    // Horizontal keeps the film's width and Vertical its height. Fill picks whichever gives the
    // smaller film area, Overscan the larger. The film's aspect is 1.5: a square image makes Fill
    // keep the height, and 1920 x 1080 makes it keep the width. Aspects below 0.001 are held
    // there, as are pixel aspects that are zero, negative or not a number, while wide strips have
    // no such limit. A value outside the modes acts as Horizontal.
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
        {"pixel aspect not a number", FilmFit::Horizontal, {100, 100}, std::nan(""), {w, w / 0.001}},
        {"pixel aspect negative, vertical", FilmFit::Vertical, {100, 100}, -3, {0.001 * h, h}},
        {"pixel aspect 2", FilmFit::Vertical, {100, 100}, 2, {2 * h, h}},
        {"outside the modes", static_cast<FilmFit>(7), {100, 100}, 1, {w, w}},
    };
    for (Case const& c : cases) {
        Vec2d const r = tq::quelt_sdk::fitFilmToResolution(c.fit, {w, h}, c.resolution, c.pixelAspect);
        // The tolerance is relative because the expected sides run from 3.6e-7 to 2400, a spread
        // that no fixed tolerance would suit.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-12 * c.expected.x()) << c.what;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-12 * c.expected.y()) << c.what;
    }
}

TEST(FitFilmToResolution, WideImageVerticalFit)
{
    Vec2d const r = tq::quelt_sdk::fitFilmToResolution(FilmFit::Vertical, {0.036, 0.024}, {1920, 1080}, 1.0);
    // 0.024 * 1920 / 1080 is 0.0426666..., and the expected value is that figure rounded to six
    // decimals, hence half a unit of the last one as tolerance. The kept height is held to a much
    // tighter check.
    EXPECT_NEAR(r.x(), 0.042667, 5e-7);
    EXPECT_DOUBLE_EQ(r.y(), 0.024);
}

TEST(IsFilmFitHorizontal, ModesAndAgreementWithTheFit)
{
    using tq::quelt_sdk::fitFilmToResolution;
    using tq::quelt_sdk::isFilmFitHorizontal;
    Vec2d const film{0.036, 0.024};
    struct Case {
        FilmFit fit;
        Vec2d resolution;
        bool horizontal;
    };
    // Values outside the modes, on either side of the range, answer as Horizontal does, in line
    // with the fit itself.
    Case const cases[] = {
        {FilmFit::Horizontal, {100, 100}, true},  {FilmFit::Vertical, {100, 100}, false},
        {FilmFit::Fill, {100, 100}, false},       {FilmFit::Overscan, {100, 100}, true},
        {FilmFit::Horizontal, {1920, 1080}, true}, {FilmFit::Vertical, {1920, 1080}, false},
        {FilmFit::Fill, {1920, 1080}, true},      {FilmFit::Overscan, {1920, 1080}, false},
        {static_cast<FilmFit>(7), {1920, 1080}, true}, {static_cast<FilmFit>(-1), {100, 100}, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(isFilmFitHorizontal(c.fit, film, c.resolution, 1.0), c.horizontal)
            << static_cast<int>(c.fit) << " on " << c.resolution.x() << " x " << c.resolution.y();

    // Away from a tie of the two film areas the test names the side the fit
    // keeps: the fitted width is the film's.
    std::mt19937_64 rng(147);
    std::uniform_real_distribution<double> side(0.001, 0.1);
    std::uniform_real_distribution<double> pixels(1.0, 8000.0);
    std::uniform_real_distribution<double> aspect(0.25, 4.0);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        Vec2d const f{side(rng), side(rng)};
        Vec2d const res{pixels(rng), pixels(rng)};
        double const pa = aspect(rng);
        double const r = res.x() / res.y();
        // Film area when the width is kept: the height becomes f.x / (r * pa). The next line is
        // its counterpart for a kept height. For a film of 0.036 x 0.024 at 1920 x 1080 they are
        // 0.000729 and 0.001024, so Fill keeps the width and Overscan the height.
        double const widthArea = f.x() * f.x() / (r * pa);
        double const heightArea = f.y() * f.y() * r * pa;
        if (std::fabs(widthArea - heightArea) <= 1e-9 * (widthArea + heightArea))
            continue; // a near tie: rounding may tell either way
        ++compared;
        for (FilmFit fit : {FilmFit::Horizontal, FilmFit::Vertical, FilmFit::Fill, FilmFit::Overscan}) {
            Vec2d const fitted = fitFilmToResolution(fit, f, res, pa);
            // The fitted width may differ from the film's by a rounding error in the last digits,
            // whereas the height must come back unchanged.
            bool const keepsWidth = std::fabs(fitted.x() - f.x()) <= 4e-16 * f.x();
            bool const keepsHeight = fitted.y() == f.y();
            // Exactly one side is kept. Both would be kept only if the film already had the
            // image's aspect, and those ties were skipped above.
            ASSERT_NE(keepsWidth, keepsHeight) << i;
            EXPECT_EQ(isFilmFitHorizontal(fit, f, res, pa), keepsWidth) << i << " mode " << static_cast<int>(fit);
            // Both fits have the image aspect times the pixel aspect.
            EXPECT_NEAR(fitted.x() / fitted.y(), r * pa, 1e-12 * r * pa) << i;
        }
    }
    // Guards against a loop that skips its way to success: at most 99 of the 4000 samples may be
    // near ties.
    EXPECT_GT(compared, 3900);
}

TEST(RenderedResolution, CapsWhatIsNotFullSize)
{
    using tq::quelt_sdk::renderedResolution;
    struct Case {
        Vec2u requested;
        Vec2u rendered;
    };
    // The cap is 2073600 pixels, as many as 1920 x 1080 has. Larger requests are scaled by the
    // square root of cap over count, and both sides are rounded down: 4096 x 2160 has the scale
    // 0.48412, so 1982.97 x 1045.71 becomes 1982 x 1045. A count equal to the cap, or a side of 0,
    // leaves the request alone.
    Case const cases[] = {
        {{1920, 1080}, {1920, 1080}},   {{1921, 1080}, {1920, 1079}},   {{3840, 2160}, {1920, 1080}},
        {{4096, 2160}, {1982, 1045}},   {{65536, 65536}, {1440, 1440}}, {{100000, 100000}, {1440, 1440}},
        {{2073600, 1}, {2073600, 1}},   {{0, kUintMax}, {0, kUintMax}}, {{kUintMax, kUintMax}, {1440, 1440}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(renderedResolution(c.requested, false), c.rendered)
            << c.requested.x() << " x " << c.requested.y();
        // With the flag set the cap does not apply, even to the largest request.
        EXPECT_EQ(renderedResolution(c.requested, true), c.requested) << c.requested.x() << " x " << c.requested.y();
    }

    // The count ends at or just below the cap, and one scale of the request
    // comes within a pixel of both sides.
    std::mt19937_64 rng(2073600);
    // Sides up to 70000 give products past 32 bits, which is why the counts below are widened
    // before they are multiplied.
    std::uniform_int_distribution<std::uint32_t> side(1, 70000);
    for (int i = 0; i < 20000; ++i) {
        Vec2u const req{side(rng), side(rng)};
        Vec2u const got = renderedResolution(req, false);
        std::uint64_t const n = std::uint64_t{got.x()} * got.y();
        ASSERT_LE(n, 2073600u) << req.x() << " x " << req.y();
        if (std::uint64_t{req.x()} * req.y() <= 2073600u) {
            ASSERT_EQ(got, req);
            continue;
        }
        // Stops a result that is needlessly small: one more pixel on both sides must pass the cap.
        // For 1920 x 1079 that is 1921 * 1080 = 2074680.
        ASSERT_GT((got.x() + 1.0) * (got.y() + 1.0), 2073600.0) << req.x() << " x " << req.y();
        // These are the ends of the range of scales that bring both sides within one pixel of the
        // result; if the range is not empty, one scale fits both and the aspect was kept. For 4096
        // x 2160 and 1982 x 1045 it runs from about 0.48364 to 0.48413.
        double const lowest = std::max((got.x() - 1.0) / req.x(), (got.y() - 1.0) / req.y());
        double const highest = std::min((got.x() + 1.0) / req.x(), (got.y() + 1.0) / req.y());
        ASSERT_LE(lowest, highest) << req.x() << " x " << req.y();
    }
}
