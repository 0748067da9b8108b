// Antialiasing recovery: where it leaves pixels alone, the edge it repairs,
// and the legacy banded run agreeing with the region run.

#include "engine/film/aa_recovery.h"
#include "engine/film/qsi_old.h"
#include "engine/threads/types.h"
#include "engine/threads/types_old.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tq::quelt {
namespace {

using Image = Vector2d<float3, true>;

// Equal channels keep every difference between two greys along the (1, 1, 1) diagonal, the axis
// the tests below hand to ExtremeColors.
float3 grey(float v)
{
    return float3{v, v, v};
}

// Calls f row by row with x running fastest, so a generator that draws random numbers gives the
// same image on each run. A failed ASSERT leaves this helper only, not the test that called it.
void fill(Image& img, uint2 size, auto&& f)
{
    ASSERT_TRUE(img.create(size));
    for (unsigned int y = 0; y < size.y; ++y)
        for (unsigned int x = 0; x < size.x; ++x)
            img(x, y) = f(x, y);
}

// One region spans the whole guide, so its result can serve as the reference for the banded runs.
// The target must have the guide's size.
void recover(Image& out, Image const& guide, Image const& target)
{
    ASSERT_TRUE(out.create(uint2{guide.width, guide.height}));
    ThreadRegion region;
    ASSERT_TRUE(region.setRegion(uint2{0, 0}, uint2{guide.width, guide.height}, 1, false));
    qsi::AA::RecoverySpatialDomain(region, out, guide, target);
}

TEST(AntialiasingRecovery, ColumnEdgeBecomesItsMix)
{
    // Guide: black | 0.5 grey | white columns; target: the middle clamped up.
    Image guide, target, out;
    fill(guide, uint2{3, 3}, [](unsigned x, unsigned) { return grey(0.5f * float(x)); });
    fill(target, uint2{3, 3}, [](unsigned x, unsigned) { return grey(x == 0 ? 0.0f : 1.0f); });
    recover(out, guide, target);
    // The guide's centre, 0.5, lies halfway between its neighbours 0 and 1. The same mix of the
    // target's 0 and 1 gives 0.5 in place of the clamped 1.
    EXPECT_NEAR(out(1, 1).x, 0.5f, 1e-5f);
    EXPECT_NEAR(out(1, 1).y, 0.5f, 1e-5f);
    // In a 3 x 3 image only the centre has all eight neighbours, so the border has to come through
    // as an exact copy of the target.
    for (unsigned int y = 0; y < 3; ++y)
        for (unsigned int x = 0; x < 3; ++x)
            if (x != 1 || y != 1) {
                EXPECT_EQ(out(x, y).x, target(x, y).x) << x << "," << y;
            }

    // Row-major order: index 4 is the centre, and 0, 3 and 6 form the black column.
    Array<float3, 9> g;
    for (unsigned int i = 0; i < 9; ++i)
        g[i] = guide(i % 3, i / 3);
    float3 axis{0.57735f, 0.57735f, 0.57735f};
    // 9 is no valid index into the neighbourhood, so a result left unwritten would show.
    unsigned int lo = 9, hi = 9;
    ASSERT_TRUE(qsi::AA::ExtremeColors(lo, hi, g, axis, 2.55f, 0.0001f));
    // Columns tie by rows: the first of each column wins.
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 2u);
    EXPECT_NEAR(QsiOld::Sobel(g), 3.0f, 1e-5f);
}

TEST(AntialiasingRecovery, PixelsLeftAlone)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 2.0f);
    auto noisy = [&](unsigned, unsigned) { return float3{u(rng), u(rng), u(rng)}; };
    // The first two sizes have no pixel with eight neighbours. In the other two, either the guide
    // shows no edge or the target has no differing colours to mix.
    struct Case {
        const char* what;
        uint2 size;
        bool flatGuide, flatTarget;
    } const cases[] = {
        {"2x2 image", {2, 2}, false, false},
        {"1 row", {5, 1}, false, false},
        {"flat guide", {5, 5}, true, false},
        {"flat target", {5, 5}, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Image guide, target, out;
        if (c.flatGuide)
            fill(guide, c.size, [](unsigned, unsigned) { return grey(0.7f); });
        else
            fill(guide, c.size, noisy);
        if (c.flatTarget)
            fill(target, c.size, [](unsigned, unsigned) { return float3{0.2f, 0.4f, 0.9f}; });
        else
            fill(target, c.size, noisy);
        recover(out, guide, target);
        for (unsigned int i = 0; i < out.count; ++i) {
            EXPECT_EQ(out.data[i].x, target.data[i].x);
            EXPECT_EQ(out.data[i].z, target.data[i].z);
        }
    }
}

TEST(AntialiasingRecovery, ExtremeColorsEdgeCases)
{
    float3 axis{0.57735f, 0.57735f, 0.57735f};
    unsigned int lo = 0, hi = 0;
    // Everything brighter than the centre: nothing on the negative side.
    Array<float3, 9> above;
    for (unsigned int i = 0; i < 9; ++i)
        above[i] = grey(i == 4 ? 0.1f : 0.5f);
    EXPECT_FALSE(qsi::AA::ExtremeColors(lo, hi, above, axis, 2.55f, 0.0001f));

    // Ties keep the lower index.
    Array<float3, 9> tie;
    for (unsigned int i = 0; i < 9; ++i)
        tie[i] = grey(0.5f);
    // With the centre at 0.5, indices 2 and 6 tie on the dark side and 3 and 7 on the bright side.
    tie[2] = tie[6] = grey(0.1f);
    tie[3] = tie[7] = grey(0.9f);
    EXPECT_TRUE(qsi::AA::ExtremeColors(lo, hi, tie, axis, 2.55f, 0.0001f));
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 3u);

    // The power iteration finds the dominant direction.
    Array<float3, 9> line;
    for (unsigned int i = 0; i < 9; ++i)
        line[i] = float3{float(i) - 4.0f, 0.0f, 0.0f};
    // Unit length (0.25 + 0.25 + 0.5) and off the x axis, but with an x part: a power iteration
    // can't turn towards a direction its start has no share in.
    float3 a{0.5f, 0.5f, 0.7071f};
    qsi::AA::EM(a, line, 3);
    EXPECT_NEAR(a.x, 1.0f, 1e-3f);
    // Starts from the converged axis, so the legacy version must leave x exactly where it is.
    float3 b = a;
    QsiOld::EM(b, line, 3);
    EXPECT_EQ(a.x, b.x);
}

TEST(AntialiasingRecovery, LegacyBandsMatchRegionRun)
{
    // Eleven rows don't divide evenly by 2, 3 or 5, which makes the bands unequal.
    uint2 const size{9, 11};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.6f);
    // Soft steps so that many pixels are actually recovered.
    Image guide, target, expected;
    fill(guide, size, [&](unsigned x, unsigned y) {
        float const v = float(x + y) * 0.12f + u(rng) * 0.1f;
        // The channels reach the clamp at different places: the third at v = 0.83, the first at 1,
        // the second at 1.25.
        return float3{v, v * 0.8f, v * 1.2f};
    });
    fill(target, size, [&](unsigned x, unsigned y) {
        float3 const g = guide(x, y);
        return float3{std::fmin(g.x, 1.0f), std::fmin(g.y, 1.0f), std::fmin(g.z, 1.0f)};
    });
    recover(expected, guide, target);

    for (unsigned int bandCount : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(bandCount);
        Image out;
        ASSERT_TRUE(out.create(size));
        ThreadImageRegionSystemT<ThreadImageRegionOld> system;
        Vector<ThreadImageRegionOld, false>& bands = system.bands;
        ASSERT_TRUE(bands.create(bandCount));
        for (unsigned int b = 0; b < bandCount; ++b) {
            bands.data[b].system = &system;
            bands.data[b].index = b;
            // Multiplying before dividing makes each band end where the next starts. Five bands
            // over 11 rows start at 0, 2, 4, 6 and 8, and the last ends at 11.
            bands.data[b].start = uint2{0, size.y * b / bandCount};
            bands.data[b].end = uint2{size.x, size.y * (b + 1) / bandCount};
            bands.data[b].current = bands.data[b].start;
        }
        // The bands after the first finish, then the last asks the first for
        // work: the share moves a band boundary without changing the result.
        for (unsigned int b = 1; b < bandCount; ++b)
            QsiOld::AntialiasingRecoverySpatialDomain(bands.data[b], out, guide, target);
        if (bandCount > 1)
            bands.data[0].shareSlot = bandCount - 1;
        QsiOld::AntialiasingRecoverySpatialDomain(bands.data[0], out, guide, target);
        if (bandCount > 1) {
            // Before the share, band 0 ended at size.y / bandCount, 5 for two bands. A smaller end
            // proves that it gave rows away.
            EXPECT_LT(bands.data[0].end.y, size.y / bandCount);
            // The last band has to run again to process the rows it was given, or they would be
            // missing from out.
            QsiOld::AntialiasingRecoverySpatialDomain(bands.data[bandCount - 1], out, guide, target);
        }
        for (unsigned int i = 0; i < out.count; ++i) {
            EXPECT_EQ(out.data[i].x, expected.data[i].x) << i;
            EXPECT_EQ(out.data[i].z, expected.data[i].z) << i;
        }
    }
}

} // namespace
} // namespace tq::quelt
