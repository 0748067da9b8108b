// The procedural terrain: reproducible per stream, mapped onto its height
// range, and empty for sizes the transforms refuse.

#include "engine/geometry/height_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using tq::quelt::HeightMap;

// The sizes are compared first, so memcmp never runs past the smaller map.
bool sameHeights(HeightMap const& a, HeightMap const& b)
{
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.heights.data, b.heights.data, sizeof(float) * a.width() * a.height()) == 0;
}

TEST(HeightMapGaussian, SameStreamSameHeightsAnotherStreamOthers)
{
    HeightMap a, b, c;
    a.createGaussian(64, 32, 120087, 0.0f, 0.01f, 1.0f, 1.5f);
    b.createGaussian(64, 32, 120087, 0.0f, 0.01f, 1.0f, 1.5f);
    c.createGaussian(64, 32, 7, 0.0f, 0.01f, 1.0f, 1.5f);
    ASSERT_EQ(a.width(), 64u);
    ASSERT_EQ(a.height(), 32u);
    EXPECT_TRUE(sameHeights(a, b));
    EXPECT_FALSE(sameHeights(a, c));

    // Low-passed uniform noise of mean ½: heights gather around the middle
    // of the range and vary smoothly from texel to texel.
    double sum = 0.0, step = 0.0;
    // Both start outside the height range of 0 to 0.01, so the first texel replaces them.
    float lo = 1.0f, hi = -1.0f;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            float const h = a.getValue(x, y);
            ASSERT_TRUE(std::isfinite(h));
            sum += h;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
            // The first texel of a row has no left neighbour, which leaves 63 steps in each of the
            // 32 rows, the divisor used below.
            if (x > 0)
                step += std::fabs(h - a.getValue(x - 1, y));
        }
    double const mean = sum / (64 * 32);
    EXPECT_NEAR(mean, 0.005, 0.001);
    EXPECT_GT(hi, lo);
    // Neighbours drawn independently and uniformly would differ by a third of the range on
    // average; staying below a quarter needs smoothing.
    EXPECT_LT(step / (63 * 32), 0.25 * (hi - lo));
}

TEST(HeightMapGaussian, EqualBoundsGiveTheLowOne)
{
    HeightMap map;
    // The range has no width, so each height must be exactly 0.25, which float holds without
    // rounding.
    map.createGaussian(16, 16, 3, 0.25f, 0.25f, 2.0f, 1.0f);
    ASSERT_EQ(map.width(), 16u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(map.getValue(x, y), 0.25f);
}

TEST(HeightMapGaussian, SizesThatAreNotPowersOfTwoLeaveTheMapEmpty)
{
    struct Case {
        // In each pair one side is a valid 16, so a single bad side, zero or no power of two, is
        // enough for refusal.
        unsigned w, h;
    } const cases[] = {{0, 16}, {16, 0}, {24, 16}, {16, 3}};
    for (Case const& c : cases) {
        HeightMap map;
        // Filled first, so the zero sizes below show that a refused call also discards the earlier
        // heights.
        map.createGaussian(8, 8, 1, 0.0f, 1.0f, 2.0f, 1.0f);
        map.createGaussian(c.w, c.h, 1, 0.0f, 1.0f, 2.0f, 1.0f);
        EXPECT_EQ(map.width(), 0u) << c.w << " x " << c.h;
        EXPECT_EQ(map.height(), 0u) << c.w << " x " << c.h;
    }
}

} // namespace
