// The grating patterns: whole images compared with the line families they
// must hold, the bands thick lines make, the refusals of sizes and spacings
// no pattern can have, and the random pattern's range and repeatability.

#include "nodes/camera/grating_patterns.h"

#include "core/math/tq_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace grating = tq::quelt::gratingFilters;
using grating::Image;
using tq::quelt::Rgb8;
using tq::quelt::uint2;

using Builder = void (*)(Image&, uint2, unsigned, unsigned, unsigned char);
// Whether the pattern's lines cover pixel (x, y) of an image of side `side`.
using Covered = std::function<bool(std::int64_t x, std::int64_t y, std::int64_t side)>;

constexpr std::uint8_t kClear = 255;

std::vector<std::uint8_t> bytes(Image const& image)
{
    auto const* first = reinterpret_cast<std::uint8_t const*>(image.data);
    return std::vector<std::uint8_t>(first, first + std::size_t(image.count) * sizeof(Rgb8));
}

// The first pixel that differs from what `covered` predicts in grey
// `grey`, or "" when none does; three equal channels are part of it.
std::string firstMismatch(Image const& image, Covered const& covered, std::uint8_t grey)
{
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            Rgb8 const p = image(x, y);
            std::uint8_t const want = covered(x, y, image.width) ? grey : kClear;
            if (p.r != want || p.g != want || p.b != want)
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p.r) + "/" +
                       std::to_string(p.g) + "/" + std::to_string(p.b) + ", wanted " + std::to_string(want);
        }
    }
    return "";
}

bool onFamily(std::int64_t v, std::int64_t spacing)
{
    return v >= 0 && v % spacing == 0;
}

TEST(GratingPatterns, EveryBuilderDrawsExactlyItsLineFamilies)
{
    // Thickness 1 on a square side that is a whole number of periods: the
    // 45-degree families are exact diagonals, and the last column stays
    // clear in every pattern.
    constexpr std::int64_t s = 32;
    auto const rows = [](std::int64_t, std::int64_t y, std::int64_t) { return onFamily(y, s); };
    auto const columns = [](std::int64_t x, std::int64_t, std::int64_t) { return onFamily(x, s); };
    auto const falling = [](std::int64_t x, std::int64_t y, std::int64_t) {
        return onFamily(x - y, s) || onFamily(y - x, s);
    };
    // x + y = t from the upper half, x + y = side - 1 + t from the lower.
    auto const rising = [](std::int64_t x, std::int64_t y, std::int64_t side) {
        return (x + y < side && onFamily(x + y, s)) || onFamily(x + y - (side - 1), s);
    };
    auto const notLast = [](Covered c) {
        return [c](std::int64_t x, std::int64_t y, std::int64_t side) { return x < side - 1 && c(x, y, side); };
    };
    struct Case {
        char const* name;
        Builder build;
        Covered covered;
    };
    Case const cases[] = {
        {"parallel", grating::createParallel, notLast(rows)},
        {"4star", grating::create4star,
         notLast([&](auto x, auto y, auto side) { return rows(x, y, side) || columns(x, y, side); })},
        {"6star", grating::create6star, notLast([&](auto x, auto y, auto side) {
             return rows(x, y, side) || columns(x, y, side) || falling(x, y, side);
         })},
        {"8star", grating::create8star, notLast([&](auto x, auto y, auto side) {
             return rows(x, y, side) || columns(x, y, side) || falling(x, y, side) || rising(x, y, side);
         })},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        c.build(image, uint2{256, 256}, 1, s, 40);
        ASSERT_EQ(image.width, 256u);
        ASSERT_EQ(image.height, 256u);
        EXPECT_EQ(firstMismatch(image, c.covered, 40), "");
    }

    // The parallel pattern at its reference size: rows 0, 128, ..., 896 in
    // columns 0 to 1022.
    Image parallel;
    grating::createParallel(parallel, uint2{1024, 1024}, 1, 128, 0);
    EXPECT_EQ(firstMismatch(
                  parallel, [](auto x, auto y, auto) { return x <= 1022 && y % 128 == 0; }, 0),
              "");

    // The eight-point star marks the corner (the rising family's t = 0
    // point) and both diagonals, the anti-diagonal up to the last column.
    Image star;
    grating::create8star(star, uint2{512, 512}, 1, 128, 0);
    EXPECT_EQ(star(0, 0).r, 0);
    for (std::uint32_t i = 1; i < 511; ++i) {
        EXPECT_EQ(star(i, i).r, 0) << i;
        EXPECT_EQ(star(511 - i, i).r, 0) << i;
    }
    EXPECT_EQ(star(511, 0).r, kClear);
}

TEST(GratingPatterns, StarsRoundTheirSizeUpToTheSpacing)
{
    struct Case {
        char const* name;
        Builder build;
        uint2 size;
        unsigned spacing;
        uint2 expected;
    };
    Case const cases[] = {
        {"parallel keeps 1000", grating::createParallel, {1000, 1000}, 128, {1000, 1000}},
        {"4star", grating::create4star, {1000, 1000}, 128, {1024, 1024}},
        {"6star", grating::create6star, {1000, 1000}, 128, {1024, 1024}},
        {"8star", grating::create8star, {1000, 1000}, 128, {1024, 1024}},
        {"each side by itself", grating::create8star, {1000, 300}, 128, {1024, 384}},
        {"a multiple stays", grating::create6star, {1024, 256}, 128, {1024, 256}},
        {"larger than the side", grating::create4star, {100, 100}, 1024, {1024, 1024}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        c.build(image, c.size, 1, c.spacing, 0);
        EXPECT_EQ(image.width, c.expected.x);
        EXPECT_EQ(image.height, c.expected.y);
        EXPECT_EQ(image.count, c.expected.x * c.expected.y);
    }
}

TEST(GratingPatterns, ImpossibleImagesAndSpacingsLeaveTheImageEmpty)
{
    struct Case {
        char const* name;
        Builder build;
        uint2 size;
        unsigned spacing;
    };
    std::uint32_t const huge = 0xFFFFFFFFu;
    Case const cases[] = {
        {"parallel, spacing 0", grating::createParallel, {64, 64}, 0},
        {"4star, spacing 0", grating::create4star, {64, 64}, 0},
        {"6star, spacing 0", grating::create6star, {64, 64}, 0},
        {"8star, spacing 0", grating::create8star, {64, 64}, 0},
        {"no width", grating::createParallel, {0, 64}, 8},
        {"no height", grating::create6star, {64, 0}, 8},
        {"2^32 pixels", grating::createParallel, {65536, 65536}, 8},
        {"rounded side past 2^32 - 1", grating::create4star, {huge, 1}, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        grating::createParallel(image, uint2{16, 16}, 1, 8, 0); // something to release
        c.build(image, c.size, 1, c.spacing, 0);
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_EQ(image.count, 0u);
    }
}

TEST(GratingPatterns, ThickLinesMakeBandsOfTwoNMinusOnePixels)
{
    // Thickness 4 gives n = 1, the centre line alone; thickness 8 gives
    // n = 3, offsets -2 to 2, clipped at the image's edges.
    for (Builder build : {grating::createParallel, grating::create4star}) {
        Image thin;
        Image four;
        build(thin, uint2{512, 512}, 1, 128, 0);
        build(four, uint2{512, 512}, 4, 128, 0);
        EXPECT_EQ(bytes(four), bytes(thin));
    }
    auto const nearLine = [](std::int64_t v) {
        for (std::int64_t t = 0; t < 512; t += 128)
            if (v - t >= -2 && v - t <= 2)
                return true;
        return false;
    };
    Image parallel;
    grating::createParallel(parallel, uint2{512, 512}, 8, 128, 0);
    EXPECT_EQ(firstMismatch(
                  parallel, [&](auto x, auto y, auto) { return x < 511 && nearLine(y); }, 0),
              "");
    Image star;
    grating::create4star(star, uint2{512, 512}, 8, 128, 0);
    EXPECT_EQ(firstMismatch(
                  star, [&](auto x, auto y, auto) { return x < 511 && (nearLine(x) || nearLine(y)); }, 0),
              "");
}

TEST(GratingPatterns, LineWidthsFollowTheDirectionAndTheBandLimits)
{
    // Columns of row 20 (the band of a vertical line lies across it) or
    // rows of column 20 (that of a horizontal one) that are painted.
    struct Case {
        char const* name;
        float x0, y0, x1, y1, thickness;
        bool acrossColumns;
        int expectedWidth;
    };
    Case const cases[] = {
        {"vertical, downwards", 20, 5, 20, 50, 8, true, 5},
        // dy / dx is minus infinity: the band's quotient is infinite.
        {"vertical, upwards", 20, 50, 20, 5, 8, true, 1},
        {"vertical, upwards, thickness 64", 20, 50, 20, 5, 64, true, 1},
        {"horizontal, leftwards", 50, 20, 5, 20, 8, false, 5},
        {"horizontal, thickness 16", 5, 20, 50, 20, 16, false, 13},
        // A band wider than the image covers it all, and costs no more
        // than the image: copies shifted wholly off it are not walked.
        {"horizontal, thickness 1e9", 5, 20, 50, 20, 1e9f, false, 64},
        // A quotient of 2^31 or more is no band at all.
        {"horizontal, thickness 5e9", 5, 20, 50, 20, 5e9f, false, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        grating::createRandom(image, uint2{64, 64}, 0);
        grating::line(image, c.x0, c.y0, c.x1, c.y1, c.thickness, Rgb8{0, 0, 0});
        int width = 0;
        for (std::uint32_t i = 0; i < 64; ++i)
            width += (c.acrossColumns ? image(i, 20) : image(20, i)).r == 0 ? 1 : 0;
        EXPECT_EQ(width, c.expectedWidth);
    }

    // Endpoints that are no pixel coordinate of any image draw nothing.
    Image image;
    grating::createRandom(image, uint2{8, 8}, 0);
    std::vector<std::uint8_t> const clear = bytes(image);
    grating::line(image, 0, 0, 7e9f, 3, 1, Rgb8{0, 0, 0});
    grating::line(image, 0, 0, std::nanf(""), 3, 4, Rgb8{0, 0, 0});
    EXPECT_EQ(bytes(image), clear);
}

TEST(GratingPatterns, RandomLinesAreRepeatableAndKeepOffTheEdges)
{
    Image none;
    grating::createRandom(none, uint2{512, 512}, 0);
    EXPECT_EQ(bytes(none), std::vector<std::uint8_t>(512 * 512 * 3, kClear));

    // The generator's start is pinned: stream 1, state 1.
    tq::PcgRng rng(1, 1);
    EXPECT_EQ(rng.state, 0x6147d0b53255fcb7ull);
    EXPECT_EQ(rng.increment, 3u);

    // One line: both endpoints from 25 to 4069, each painted in the line's
    // grey, and nothing painted in any other.
    Image one;
    grating::createRandom(one, uint2{4096, 4096}, 1);
    float u[6];
    for (float& v : u)
        v = rng.uniformFloat();
    int const x0 = int(25.0f + u[0] * 4045.0f);
    int const y0 = int(25.0f + u[1] * 4045.0f);
    int const x1 = int(25.0f + u[2] * 4045.0f);
    int const y1 = int(25.0f + u[3] * 4045.0f);
    auto const grey = static_cast<std::uint8_t>(255.0f * u[4]);
    for (int v : {x0, y0, x1, y1}) {
        EXPECT_GE(v, 25);
        EXPECT_LE(v, 4069);
    }
    EXPECT_EQ(one(x0, y0).r, grey);
    EXPECT_EQ(one(x1, y1).r, grey);
    EXPECT_EQ(firstMismatch(
                  one, [&](auto x, auto y, auto) { return one(x, y).r != kClear; }, grey),
              "");

    Image first;
    Image second;
    grating::createRandom(first, uint2{1024, 768}, 1000);
    grating::createRandom(second, uint2{1024, 768}, 1000);
    EXPECT_EQ(bytes(first), bytes(second));
    EXPECT_NE(bytes(first), std::vector<std::uint8_t>(1024 * 768 * 3, kClear));

    // Narrower than the 51-pixel inset: the spans are negative, the lines
    // stay near the corner, and the walk is as short as the image.
    for (uint2 size : {uint2{40, 40}, uint2{1, 1}, uint2{50, 2}}) {
        Image small;
        grating::createRandom(small, size, 1000);
        EXPECT_EQ(small.width, size.x);
        EXPECT_EQ(small.height, size.y);
    }
}

} // namespace
