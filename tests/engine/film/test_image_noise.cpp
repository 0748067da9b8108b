// Sensor noise: what it leaves alone, its statistics, and independence from
// the worker count.

#include "engine/film/image_noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tq::quelt {
namespace {

using Image = Vector2d<float3, true>;

// Adds sensor noise to flat or simple images and checks the result by statistics or by exact
// comparison. The params helper picks the noise type for compute, which the first three tests use.
// The last test calls the gaussian and poisson steps directly to choose the worker count, and so
// depends on members that an earlier compute call has set. The distribution tests keep the mean
// several deviations from 0 and 1 where clamping would bend the figures.
void fill(Image& img, uint2 size, float3 v)
{
    ASSERT_TRUE(img.create(size));
    for (unsigned int i = 0; i < img.count; ++i)
        img.data[i] = v;
}

ImageNoise::GuiParameters params(std::uint32_t type, float strength, float chroma)
{
    ImageNoise::GuiParameters p;
    p.type = type;
    // The strength goes only to the chosen type and the other stays 0; type 0 leaves both at 0.
    p.gaussianStrength = type == 1 ? strength : 0.0f;
    p.poissonStrength = type == 2 ? strength : 0.0f;
    p.chromaticity = chroma;
    return p;
}

TEST(ImageNoise, NoneAndZeroStrength)
{
    Image in, out;
    ASSERT_TRUE(in.create(uint2{4, 3}));
    // Red runs from -0.5 to 1.7, past both ends of the range, so the clamp below is tested on each
    // side.
    for (unsigned int i = 0; i < in.count; ++i)
        in.data[i] = float3{float(i) * 0.2f - 0.5f, 0.3f, 1.4f};
    ImageNoise noise;
    fill(out, uint2{4, 3}, float3{9.0f, 9.0f, 9.0f});
    noise.compute(out, in, 0, params(0, 0.5f, 1.0f));
    // Type 0 writes nothing: the 9 from the fill is still there. Zero strength, by contrast,
    // writes the clamped input.
    EXPECT_EQ(out.data[5].x, 9.0f);

    noise.compute(out, in, 0, params(1, 0.0f, 1.0f));
    for (unsigned int i = 0; i < in.count; ++i) {
        EXPECT_EQ(out.data[i].x, std::clamp(in.data[i].x, 0.0f, 1.0f)) << i;
        EXPECT_EQ(out.data[i].z, 1.0f);
    }
}

TEST(ImageNoise, GaussianMatchesItsDistribution)
{
    float const sigma = 0.05f;
    Image in, out;
    fill(in, uint2{512, 512}, float3{0.5f, 0.5f, 0.5f});
    fill(out, uint2{512, 512}, float3{});
    ImageNoise noise;
    noise.compute(out, in, 0, params(1, sigma, 1.0f));
    // Chi-square of the red channel over 16 equiprobable-ish bins of width
    // sigma / 2 within +-4 sigma (the tails go to the outer bins).
    constexpr int kBins = 16;
    double counts[kBins] = {};
    double sum = 0.0, sum2 = 0.0;
    for (unsigned int i = 0; i < out.count; ++i) {
        double const v = out.data[i].x;
        sum += v;
        sum2 += v * v;
        // Bin 8 starts at the mean: v = 0.56 is 2.4 bin widths above it and lands in bin 10.
        int b = int(std::floor((v - 0.5) / (sigma * 0.5))) + kBins / 2;
        counts[std::clamp(b, 0, kBins - 1)] += 1.0;
    }
    double const n = out.count;
    auto cdf = [&](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    double chi2 = 0.0;
    for (int b = 0; b < kBins; ++b) {
        // The outer bins reach to infinity, as the clamp above puts the tails there. Bin 0 thus
        // expects everything below -3.5 sigma, about 61 of the 262144 pixels, enough for the
        // chi-square to hold.
        double const lo = b == 0 ? -1e9 : (b - kBins / 2) * 0.5;
        double const hi = b == kBins - 1 ? 1e9 : (b - kBins / 2 + 1) * 0.5;
        double const expected = n * (cdf(hi) - cdf(lo));
        chi2 += (counts[b] - expected) * (counts[b] - expected) / expected;
    }
    EXPECT_LT(chi2, 37.7); // 15 degrees of freedom, p = 0.001
    double const mean = sum / n;
    double const var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 0.5, 1e-3);
    // The relative standard error of the variance is sqrt(2 / n), about 0.003, so 0.02 leaves room
    // for chance.
    EXPECT_NEAR(var / (double(sigma) * sigma), 1.0, 0.02);
}

TEST(ImageNoise, PoissonScalesWithValue)
{
    ImageNoise noise;
    auto variance = [&](float v) {
        Image in, out;
        fill(in, uint2{256, 256}, float3{v, v, v});
        fill(out, uint2{256, 256}, float3{});
        noise.compute(out, in, 3, params(2, 0.1f, 1.0f));
        double sum = 0.0, sum2 = 0.0;
        float top = 0.0f;
        for (unsigned int i = 0; i < out.count; ++i) {
            sum += out.data[i].y;
            sum2 += double(out.data[i].y) * out.data[i].y;
            top = std::max({top, out.data[i].x, out.data[i].y, out.data[i].z});
        }
        // Checked on every call, which is why the last call below can ignore the variance it
        // returns.
        EXPECT_LE(top, 1.0f);
        double const mean = sum / out.count;
        return sum2 / out.count - mean * mean;
    };
    EXPECT_EQ(variance(0.0f), 0.0);
    // Variance = strength^2 * value: 0.01 * 0.1 and 0.01 * 0.4.
    double const low = variance(0.1f);
    double const high = variance(0.4f);
    EXPECT_NEAR(low, 0.001, 0.001 * 0.03);
    EXPECT_NEAR(high / low, 4.0, 0.15);
    variance(1.0f); // limited to 0.9999 and never above 1 after the draw
}

TEST(ImageNoise, MonochromeShiftsAndWorkerCount)
{
    Image in;
    ASSERT_TRUE(in.create(uint2{37, 23}));
    for (unsigned int i = 0; i < in.count; ++i)
        in.data[i] = float3{0.3f + 0.01f * float(i % 7), 0.5f, 0.6f};
    ImageNoise noise;
    // Input and output may be the same image here because type 0 writes no pixels.
    noise.compute(in, in, 0, params(0, 0.0f, 0.0f)); // sets the members only
    noise.chromaticity = 0.0f;
    noise.gaussianStrength = 0.02f;
    Image one, many;
    fill(one, uint2{37, 23}, float3{});
    fill(many, uint2{37, 23}, float3{});
    noise.gaussian(one, in, 5, 1);
    // 851 pixels do not divide evenly by 16 workers, so the remainder is covered too.
    noise.gaussian(many, in, 5, 16);
    for (unsigned int i = 0; i < in.count; ++i) {
        EXPECT_EQ(one.data[i].x, many.data[i].x) << i;
        EXPECT_EQ(one.data[i].z, many.data[i].z) << i;
        float const dx = one.data[i].x - in.data[i].x;
        // At sigma 0.02 the values lie at least 15 sigma inside the range, so clamping does not
        // spoil the equal shifts.
        EXPECT_NEAR(one.data[i].y - in.data[i].y, dx, 1e-6f) << i;
        EXPECT_NEAR(one.data[i].z - in.data[i].z, dx, 1e-6f) << i;
    }
    Image few;
    fill(few, uint2{3, 1}, float3{});
    Image small;
    fill(small, uint2{3, 1}, float3{0.5f, 0.5f, 0.5f});
    noise.poisson(few, small, 5, 16); // fewer pixels than workers
    // The output started at 0 and the input is 0.5, so a value other than 0 shows that the last
    // pixel was reached.
    EXPECT_NE(few.data[2].x, 0.0f);
}

} // namespace
} // namespace tq::quelt
