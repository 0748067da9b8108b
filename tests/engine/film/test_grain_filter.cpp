// Film grain: when it copies, which mode it picks, what it preserves, and
// that it is reproducible.

#include "engine/film/grain_filter.h"

#include "engine/colour/colour_conversion.h"
#include "engine/images/image_float.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tq::quelt {
namespace {

using Image = Vector2d<float3, true>;

// Runs the grain filter on small flat images, where any change in a pixel is grain. Most tests go
// through compute, which takes the output, the input and the parameters and leaves its choice of
// mode in fineGrain; they then compare pixels or mean luminance. One test instead sets the
// filter's members by hand and calls the fine-grain step alone, so that it controls which pixel
// index each value gets.
void fill(Image& img, uint2 size, float3 v)
{
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(img.create(size));
    for (unsigned int i = 0; i < img.count; ++i)
        img.data[i] = v;
}

double meanLuminance(Image const& img)
{
    double sum = 0.0;
    for (unsigned int i = 0; i < img.count; ++i) {
        float3 const v = img.data[i];
        sum += ColorConversion::RgbToXyz(Rgb{v.x, v.y, v.z}).y;
    }
    // The image must not be empty, or this divides 0 by 0. The sum is a double so that many small
    // terms keep their precision.
    return sum / img.count;
}

GrainFilter::GuiParameters params(float radius, float deviation, float chroma)
{
    GrainFilter::GuiParameters p;
    p.averageRadius = radius;
    p.deviation = deviation;
    p.chromaticity = chroma;
    return p;
}

TEST(GrainFilter, CopyModeAndBlack)
{
    // The switch from copying to grain lies above radius 0.004 and at or below 0.005. The last
    // column is not checked for a row that copies.
    struct Case {
        const char* what;
        float radius, deviation, value;
        bool copies, fine;
    } const cases[] = {
        {"radius 0.004 copies", 0.004f, 0.0f, 0.4f, true, true},
        {"node defaults: generic", 0.25f, 0.5f, 0.4f, false, false},
        {"small grains: fine", 0.01f, 0.0f, 0.4f, false, true},
        {"radius 0.005 grains", 0.005f, 0.0f, 0.4f, false, true},
        {"black stays black, generic", 0.25f, 0.5f, 0.0f, false, false},
        {"black stays black, fine", 0.01f, 0.0f, 0.0f, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Image in, out;
        fill(in, uint2{24, 16}, float3{c.value, c.value, c.value});
        // 7 occurs in no input, so a copy that was never written cannot pass as one.
        fill(out, uint2{24, 16}, float3{7.0f, 7.0f, 7.0f});
        GrainFilter grain;
        grain.compute(out, in, 0, 2, params(c.radius, c.deviation, 0.5f));
        bool same = true;
        for (unsigned int i = 0; i < in.count; ++i)
            same = same && out.data[i].x == in.data[i].x && out.data[i].z == in.data[i].z;
        // Black comes out equal to its input although the grain code ran, so it counts as the same
        // without being a copy.
        EXPECT_EQ(same, c.copies || c.value == 0.0f);
        if (!c.copies) {
            EXPECT_EQ(grain.fineGrain, c.fine);
        }
    }
}

TEST(GrainFilter, KeepsMeanLuminanceAndIsReproducible)
{
    for (float radius : {0.25f, 0.01f}) {
        SCOPED_TRACE(radius);
        Image in, out, again;
        fill(in, uint2{48, 40}, float3{0.5f, 0.5f, 0.5f});
        fill(out, uint2{48, 40}, float3{});
        fill(again, uint2{48, 40}, float3{});
        GrainFilter grain;
        // Radius 0.25 with deviation 0.5 takes the generic mode and 0.01 with 0 the fine one, as
        // in the table above, so both must hold the mean.
        grain.compute(out, in, 4, 3, params(radius, radius > 0.1f ? 0.5f : 0.0f, 0.0f));
        EXPECT_NEAR(meanLuminance(out) / meanLuminance(in), 1.0, 1e-4);
        // Chromaticity 0: the channels move together and stay displayable
        // (up to the luminance rescale, which scales them alike).
        double spread = 0.0;
        for (unsigned int i = 0; i < out.count; ++i) {
            float3 const v = out.data[i];
            EXPECT_NEAR(v.x, v.y, 1e-4f) << i;
            EXPECT_NEAR(v.x, v.z, 1e-4f) << i;
            EXPECT_GE(v.x, -1e-6f);
            // The rescale that restores the mean may lift a white pixel slightly past 1, hence the
            // wider margin on this side.
            EXPECT_LE(v.x, 1.0f + 1e-3f);
            spread += std::fabs(v.x - 0.5f);
        }
        EXPECT_GT(spread, 0.0); // grain actually happened
        // The same filter object runs again, so nothing left from the first run may change the
        // second.
        grain.compute(again, in, 4, 3, params(radius, radius > 0.1f ? 0.5f : 0.0f, 0.0f));
        for (unsigned int i = 0; i < out.count; ++i)
            ASSERT_EQ(out.data[i].x, again.data[i].x) << i;
    }
}

TEST(GrainFilter, BrightInputsActAsNearlyWhite)
{
    // 0.9999, 1 and 3 give the same grain count, hence the same pixels.
    Image in, out;
    ASSERT_TRUE(in.create(uint2{3, 1}));
    in.data[0] = float3{0.9999f, 0.9999f, 0.9999f};
    in.data[1] = float3{1.0f, 1.0f, 1.0f};
    in.data[2] = float3{3.0f, 3.0f, 3.0f};
    GrainFilter grain;
    // compute is not called here, so the radius, the grain limit and the areas table must all be
    // set before fineGrainRegion runs.
    grain.averageRadius = 0.01f;
    grain.radiusDeviation = 0.0f;
    ImageFloat channel, result;
    ASSERT_TRUE(channel.create(uint2{3, 1}));
    ASSERT_TRUE(result.create(uint2{3, 1}));
    grain.maxGrains = 10;
    ASSERT_TRUE(grain.areas.create(10));
    for (unsigned int i = 0; i < 10; ++i)
        grain.areas.data[i] = float(i) * 0.1f;
    // The same pixel index with each value: the generator is identical.
    float seen[3];
    for (unsigned int v = 0; v < 3; ++v) {
        // Each value goes through pixel (0, 0) in turn; placed side by side they would differ by
        // their random numbers.
        channel.at(0, 0) = in.data[v].x;
        grain.fineGrainRegion(result, channel, uint2{0, 0}, 1, 0, 0, 9);
        seen[v] = result.at(0, 0);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
}

TEST(GrainFilter, TileWithFewerRowsThanThreads)
{
    // Two rows on four threads: the last band takes the whole tile, so every
    // pixel is grained and the run repeats exactly.
    Image in, first, second;
    fill(in, uint2{20, 2}, float3{0.3f, 0.6f, 0.2f});
    fill(first, uint2{20, 2}, float3{});
    fill(second, uint2{20, 2}, float3{});
    GrainFilter grain;
    grain.compute(first, in, 1, 4, params(0.25f, 0.5f, 1.0f));
    grain.compute(second, in, 1, 4, params(0.25f, 0.5f, 1.0f));
    for (unsigned int i = 0; i < in.count; ++i) {
        EXPECT_NE(first.data[i].y, 0.6f) << i;
        // Exact equality with four threads: a pixel's grain may not depend on how the threads are
        // scheduled.
        EXPECT_EQ(first.data[i].y, second.data[i].y) << i;
    }
}

} // namespace
} // namespace tq::quelt
