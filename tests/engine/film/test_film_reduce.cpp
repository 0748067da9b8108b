// The reduction from the sub-pixel image to output pixels: kernel shape, row
// preparation and the legacy energy adjustment.

#include "engine/film/filter_reducing.h"
#include "engine/film/old_filter_reducing.h"
#include "engine/film/qsi_old.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tq::quelt {
namespace {

// Checks the 4x4 kernel and the row buffers that shrink a sub-pixel image to half its size, in the
// current form (qsi) and the legacy one (QsiGenerate). The reduce helper loads four row slots and
// then filters one output row, and two tests judge whole images made that way. The others call the
// kernel, the row loading, the energy factor or the filter directly on small inputs. Symmetry
// leaves three distinct weights in a kernel, which the tables and the lone sub-pixel test share.
struct KernelCase {
    float sharpness;
    float corner, edge, centre;
};

TEST(FilterReducingKernel, WeightsFollowSharpness)
{
    // In each row 4 * corner + 8 * edge + 4 * centre is about 1: at sharpness 50 that is 0.0303 +
    // 0.2876 + 0.6820. NaN must give the weights of 50.
    KernelCase const cases[] = {
        {0.0f, 0.024971f, 0.054040f, 0.11695f},
        {50.0f, 0.0075820f, 0.035955f, 0.17051f},
        {100.0f, 0.0022400f, 0.021424f, 0.20491f},
        {-5.0f, 0.024971f, 0.054040f, 0.11695f},   // clamped to 0
        {250.0f, 0.0022400f, 0.021424f, 0.20491f}, // clamped to 100
        {std::numeric_limits<float>::quiet_NaN(), 0.0075820f, 0.035955f, 0.17051f},
    };
    for (KernelCase const& k : cases) {
        SCOPED_TRACE(k.sharpness);
        qsi::FilterReducing f;
        f.compute(k.sharpness);
        QsiGenerate::FilterReducing legacy;
        legacy.compute(k.sharpness);
        double sum = 0.0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float const w = f.weights[4 * r + c];
                ASSERT_TRUE(std::isfinite(w));
                // Exact, not near: the two kernels may not differ even by rounding, nor may the
                // mirrored taps below.
                EXPECT_EQ(w, legacy.weights[4 * r + c]);
                EXPECT_EQ(w, f.weights[4 * c + r]);           // transpose
                EXPECT_EQ(w, f.weights[4 * (3 - r) + c]);     // vertical mirror
                EXPECT_EQ(w, f.weights[4 * r + (3 - c)]);     // horizontal mirror
                bool const outerR = r == 0 || r == 3;
                bool const outerC = c == 0 || c == 3;
                float const expected = outerR && outerC ? k.corner : (outerR || outerC ? k.edge : k.centre);
                EXPECT_NEAR(w, expected, 1e-5f) << r << "," << c;
                sum += w;
            }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
}

// A 2w x 2h source reduced to w x h the way the films drive the buffers.
std::vector<float3> reduce(Vector2d<float3, true> const& src, float sharpness, bool legacy)
{
    unsigned int const w = src.width / 2;
    unsigned int const h = src.height / 2;
    qsi::FilterReducing kernel;
    kernel.compute(sharpness);
    QsiGenerate::FilterReducing legacyKernel;
    legacyKernel.compute(sharpness);
    qsi::ReduceDataRgb data;
    QsiGenerate::ReduceDataRgb oldData;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(data.create(w));
    EXPECT_TRUE(oldData.create(w));
    std::vector<float3> out(std::size_t(w) * h);
    for (unsigned int y = 0; y < h; ++y) {
        // Filter is given no source, only a kernel and an output row, so all four slots must be
        // loaded before it runs.
        for (unsigned int slot = 0; slot < 4; ++slot) {
            // Output row y reads source rows 2y - 1 to 2y + 2. With 4 source rows, y = 0 asks for
            // -1, 0, 1, 2 and gets 0, 0, 1, 2; y = 1 gets 1, 2, 3, 3.
            int const sy = std::clamp(int(2 * y + slot) - 1, 0, int(src.height) - 1);
            if (legacy)
                oldData.prepareRowLDR(src, slot, 0, 0, 0, unsigned(sy), true);
            else
                data.prepareRowLDR(src, slot, 0, 0, 0, unsigned(sy), true, true);
        }
        if (legacy)
            oldData.filter(out.data() + std::size_t(y) * w, legacyKernel, false);
        else
            data.filter(out.data() + std::size_t(y) * w, kernel);
    }
    return out;
}

TEST(ReduceDataRgb, UniformClampedAndNegativeValues)
{
    // Only the upper end is limited: 5 becomes 1, but -0.5 passes through. The weights sum to 1,
    // so a flat image must stay flat, also at the borders, which every window of this 3x2 output
    // crosses.
    struct Case {
        float value, expected;
    } const cases[] = {{0.25f, 0.25f}, {1.0f, 1.0f}, {5.0f, 1.0f}, {-0.5f, -0.5f}};
    for (Case const& c : cases)
        for (bool legacy : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.value << (legacy ? " legacy" : ""));
            Vector2d<float3, true> src;
            ASSERT_TRUE(src.create(uint2{6, 4}));
            for (unsigned int i = 0; i < src.count; ++i)
                src.data[i] = float3{c.value, c.value, c.value};
            for (float3 const& p : reduce(src, 50.0f, legacy)) {
                EXPECT_NEAR(p.x, c.expected, 1e-6f);
                EXPECT_NEAR(p.z, c.expected, 1e-6f);
            }
        }
}

TEST(ReduceDataRgb, LoneSubPixelSpreadsItsWeights)
{
    // Sub-pixel (2, 2) is output pixel (1, 1)'s top-left own sub-pixel.
    Vector2d<float3, true> src;
    ASSERT_TRUE(src.create(uint2{8, 8}));
    for (unsigned int i = 0; i < src.count; ++i)
        src.data[i] = float3{0.0f, 0.0f, 0.0f};
    src(2, 2) = float3{1.0f, 1.0f, 1.0f};
    std::vector<float3> const out = reduce(src, 50.0f, false);
    auto at = [&](unsigned x, unsigned y) { return out[std::size_t(y) * 4 + x].x; };
    // Pixel (1, 1) reads sub-pixels 1 to 4 each way and meets (2, 2) at a centre tap. Pixel (0, 1)
    // reads columns -1 to 2 and meets it at an edge, (0, 0) at a corner. Pixel (2, 1) starts at
    // column 3, so it stays exactly 0.
    EXPECT_NEAR(at(1, 1), 0.17051f, 1e-5f);
    EXPECT_NEAR(at(0, 1), 0.035955f, 1e-5f);
    EXPECT_NEAR(at(1, 0), 0.035955f, 1e-5f);
    EXPECT_NEAR(at(0, 0), 0.0075820f, 1e-5f);
    EXPECT_EQ(at(2, 1), 0.0f);
}

TEST(ReduceDataRgb, EdgesRepeatFirstAndLastPixel)
{
    Vector2d<float3, true> src;
    ASSERT_TRUE(src.create(uint2{6, 1}));
    for (unsigned int i = 0; i < 6; ++i)
        src.data[i] = float3{float(i) * 0.1f, 2.0f, -1.0f};
    qsi::ReduceDataRgb data;
    // Two output pixels need four sub-pixels and one neighbour on each side, entries 0 to 5; three
    // pixels need entries 0 to 7.
    ASSERT_TRUE(data.create(2));
    // A middle segment reads its neighbours; a whole row repeats its ends.
    data.prepareRowLDR(src, 0, 0, 1, 0, 0, false, false);
    EXPECT_FLOAT_EQ(data.rows[0][0].x, 0.0f);
    EXPECT_FLOAT_EQ(data.rows[0][5].x, 0.5f);
    // The limit is applied while loading: green 2 is stored as 1, blue -1 is kept.
    EXPECT_FLOAT_EQ(data.rows[0][1].y, 1.0f);
    EXPECT_FLOAT_EQ(data.rows[0][1].z, -1.0f);
    ASSERT_TRUE(data.create(3));
    data.prepareRowLDR(src, 1, 0, 0, 0, 0, true, true);
    EXPECT_FLOAT_EQ(data.rows[1][0].x, data.rows[1][1].x);
    EXPECT_FLOAT_EQ(data.rows[1][7].x, 0.5f);

    // The legacy rows know the left edge by the segment's start.
    QsiGenerate::ReduceDataRgb old;
    ASSERT_TRUE(old.create(2));
    old.prepareRowLDR(src, 2, 1, 1, 0, 0, false);
    EXPECT_FLOAT_EQ(old.rows[2][0].x, old.rows[2][1].x);
    // Entry 5 holds sub-pixel 4, a real neighbour: only the left end was repeated.
    EXPECT_FLOAT_EQ(old.rows[2][5].x, 0.4f);
}

TEST(QsiOldAdjustEnergy, Table)
{
    // One neighbour brighter than the centre gives a factor of 0.4; a second lifts it to 1.
    struct Case {
        const char* what;
        Array<float, 8> around;
        float centre, expected;
    } const cases[] = {
        {"all equal", {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}, 0.5f, 1.0f},
        {"all dark", {{0, 0, 0, 0, 0, 0, 0, 0}}, 0.7f, 0.0f},
        {"black centre", {{1, 1, 1, 1, 1, 1, 1, 1}}, 0.0f, 1.0f},
        {"one brighter", {{0, 0, 0, 2.0f, 0, 0, 0, 0}}, 1.0f, 0.4f},
        {"two brighter", {{0, 2.0f, 0, 2.0f, 0, 0, 0, 0}}, 1.0f, 1.0f},
        // rms of 0.2 with w = 1 (all neighbours below a quarter).
        {"all at a fifth", {{0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}}, 1.0f, 0.2f},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(QsiOld::AdjustEnergy(c.around, c.centre), c.expected, 1e-6f) << c.what;
}

TEST(ReduceDataRgbLegacy, EnergyAdjustmentScalesOneTap)
{
    // A lone bright centre (window row 1, column 1) loses all its weight when
    // every neighbour is black; without the adjustment it keeps it.
    QsiGenerate::FilterReducing kernel;
    kernel.compute(50.0f);
    QsiGenerate::ReduceDataRgb data;
    ASSERT_TRUE(data.create(1));
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int i = 0; i < 4; ++i)
            data.rows[r][i] = float3{0.0f, 0.0f, 0.0f};
    data.rows[1][1] = float3{0.8f, 0.8f, 0.8f};
    float3 out{};
    data.filter(&out, kernel, false);
    // Only one tap is lit, so the result is a single product, 0.8 * 0.17051 or about 0.136.
    EXPECT_NEAR(out.x, 0.8f * kernel.weights[5], 1e-7f);
    data.filter(&out, kernel, true);
    EXPECT_EQ(out.x, 0.0f);
}

} // namespace
} // namespace tq::quelt
