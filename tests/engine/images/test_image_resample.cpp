// Filter kernels and the resampling of float images: lookups, resizes,
// box downsampling, rotation and the Gaussian blur.

#include "engine/images/filter_float.h"
#include "engine/images/image_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

using tq::quelt::FilterFloat;
using tq::quelt::ImageFloat;
using tq::quelt::uint2;

namespace {

// The value is linear in x and in y, so the result of an interpolation can be worked out by hand:
// at column 1.5 of row 1 it is 11.5.
ImageFloat ramp(uint2 size)
{
    ImageFloat img;
    EXPECT_TRUE(img.create(size));
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            img.at(x, y) = float(10 * y + x);
    return img;
}

} // namespace

TEST(FilterFloat, GaussianKernels)
{
    FilterFloat f;
    // The weights are exp(-d^2 / 2) divided by their sum: 1 at the centre, 0.6065 at four edges
    // and 0.3679 at four corners add up to 4.8976, and 1 / 4.8976 = 0.20418.
    ASSERT_TRUE(f.createGaussian({3, 3}, 1.0f));
    EXPECT_NEAR(f.kernel.at(1, 1), 0.20418f, 1e-5f);
    EXPECT_NEAR(f.kernel.at(0, 1), 0.12384f, 1e-5f);
    EXPECT_NEAR(f.kernel.at(2, 2), 0.07511f, 1e-5f);

    // An even kernel is centred between its pixels. All four lie equally far from that point, so
    // sigma cancels out in the normalisation.
    for (float sigma : {0.3f, 1.0f, 7.0f}) {
        ASSERT_TRUE(f.createGaussian({2, 2}, sigma));
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(f.kernel.image.data[i], 0.25f);
    }

    float const* before = f.kernel.image.data;
    // A zero on either side is refused before the kernel is touched, so the 2 x 2 one from the
    // loop survives with the same buffer.
    EXPECT_FALSE(f.createGaussian({0, 5}, 1.0f));
    EXPECT_FALSE(f.createGaussian({5, 0}, 1.0f));
    EXPECT_EQ(f.kernel.image.data, before);
    EXPECT_EQ(f.kernel.width(), 2u);
}

TEST(FilterFloat, CreateAndSpectrum)
{
    ImageFloat zero;
    ASSERT_TRUE(zero.create({2, 2}));
    zero.set(0.0f);
    FilterFloat f;
    ASSERT_TRUE(f.create(zero, true));
    EXPECT_EQ(f.kernel.maximumValue(), FLT_MIN);

    ImageFloat values = ramp({2, 2});
    ASSERT_TRUE(f.create(values, false));
    EXPECT_EQ(f.kernel.at(1, 1), 11.0f);
    ASSERT_TRUE(f.create(values, true));
    // The flag divides by the sum of the kernel, 0 + 1 + 10 + 11 = 22.
    EXPECT_FLOAT_EQ(f.kernel.at(1, 1), 11.0f / 22.0f);

    EXPECT_TRUE(f.createFFT({4, 4}, 1));
    EXPECT_EQ(f.spectrum.width, 4u);
    // The zero frequency holds the kernel's sum over the padded area.
    EXPECT_NEAR(f.spectrum(0, 0).re, 1.0f / 16.0f, 1e-6f);
    // One column cannot hold the kernel's two; the earlier 4 x 4 spectrum stays in place.
    EXPECT_FALSE(f.createFFT({1, 4}, 1));
    EXPECT_EQ(f.spectrum.width, 4u);
    f.free();
}

TEST(ImageFloatResample, Lookups)
{
    // Lookups take fractions of the image, and p falls on pixel position p * size - 0.5. With four
    // columns the first centre is at 0.125, and 0.5 lands on column 1.5; with three rows 0.5 is
    // exactly row 1.
    ImageFloat img = ramp({4, 3});
    // At and before the first pixel centre the lookup reads pixel (0, 0).
    for (float p : {0.0f, 0.05f, 0.125f, -3.0f})
        EXPECT_EQ(img.atBilinear(p, p * 0.5f), 0.0f) << p;
    // Outside [0, 1] the border is read.
    EXPECT_EQ(img.atBilinear(2.0f, 0.5f), 13.0f);
    EXPECT_EQ(img.atBilinear(0.5f, -1.0f), img.atBilinear(0.5f, 0.0f));
    EXPECT_EQ(img.atBilinear(0.5f, 5.0f), img.atBilinear(0.5f, 1.0f));
    // Halfway between the centres of (1, 1) and (2, 1).
    EXPECT_FLOAT_EQ(img.atBilinear(0.5f, 0.5f), 11.5f);
    // Continuity across the first centre.
    EXPECT_NEAR(img.atBilinear(0.125f + 1e-4f, 0.5f), img.atBilinear(0.125f - 1e-4f, 0.5f), 1e-2f);

    // Bicubic is exact at pixel centres.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_FLOAT_EQ(img.atBicubic((x + 0.5f) / 4.0f, (y + 0.5f) / 3.0f), img.at(x, y));
}

TEST(ImageFloatResample, ResizesAndDownsampling)
{
    ImageFloat box = ramp({4, 4});
    // Neighbouring blocks share a row and a column here. The clipped last block divides by the
    // four cells it really has, 110 / 4 = 27.5, and not by nine.
    box.downSamplingNearestBase({2, 2});
    ASSERT_EQ(box.width(), 2u);
    ASSERT_EQ(box.height(), 2u);
    EXPECT_FLOAT_EQ(box.at(0, 0), 11.0f);                            // rows and columns 0..2
    EXPECT_FLOAT_EQ(box.at(1, 1), (22 + 23 + 32 + 33) / 4.0f);        // clipped block 2..3

    ImageFloat big;
    ASSERT_TRUE(big.create({1000, 400}));
    big.set(3.0f);
    // Marking the very last pixel shows that the final block reaches the image's corner: one cell
    // of 80 is higher by 1, giving 3.0125.
    big.at(999, 399) = 4.0f;
    big.downSampling({100, 50});
    ASSERT_EQ(big.width(), 100u);
    ASSERT_EQ(big.height(), 50u);
    // The box step alone: the last block averages its own 10 x 8 cells.
    EXPECT_FLOAT_EQ(big.at(99, 49), 3.0f + 1.0f / 80.0f);

    ImageFloat small = ramp({32, 32});
    small.scale(64);
    ASSERT_EQ(small.width(), 64u);
    EXPECT_EQ(small.at(0, 0), 0.0f);
    // The outermost samples read the border pixels without running past them: 10 * 31 + 31 = 341.
    EXPECT_FLOAT_EQ(small.at(63, 63), 341.0f);

    ImageFloat line = ramp({4, 4});
    // A single output column is read at the middle, column 1.5, instead of at the left edge.
    line.resizeBilinear({1, 2});
    ASSERT_EQ(line.width(), 1u);
    EXPECT_FLOAT_EQ(line.at(0, 0), 1.5f); // the centre column, top edge

    // A spike rings negative around it; nonNegative cuts exactly that.
    ImageFloat spike;
    ASSERT_TRUE(spike.create({4, 4}));
    spike.set(0.0f);
    spike.at(1, 1) = 8.0f;
    ImageFloat signedCubic, cubic;
    ASSERT_TRUE(signedCubic.create(spike));
    ASSERT_TRUE(cubic.create(spike));
    signedCubic.resizeBicubic({9, 9}, false);
    cubic.resizeBicubic({9, 9}, true);
    bool rang = false;
    for (std::uint64_t i = 0; i < 81; ++i) {
        rang = rang || signedCubic.image.data[i] < 0.0f;
        // The flag limits the finished value and leaves the weights alone, so both results agree
        // wherever the signed one is not negative.
        EXPECT_EQ(cubic.image.data[i], std::max(signedCubic.image.data[i], 0.0f));
    }
    // Without a negative value the comparison above would hold even if the flag did nothing.
    EXPECT_TRUE(rang);

    ImageFloat unchanged = ramp({4, 4});
    // Each call must leave the image as it was: two have a zero side, and {8, 2} would widen one
    // axis, which downSampling refuses although the other shrinks.
    unchanged.resizeBilinear({0, 3});
    unchanged.downSampling({8, 2});
    unchanged.downSamplingNearestBase({0, 1});
    EXPECT_EQ(unchanged.width(), 4u);
}

TEST(ImageFloatResample, RotateAndBlur)
{
    ImageFloat same = ramp({5, 5});
    same.rotate(0.0f);
    ImageFloat quarter = ramp({5, 5});
    // A quarter turn about the centre (2, 2) maps pixels onto pixels: (1, 0) takes its value from
    // (4, 1), which is 14. The comparison is exact, so no neighbour may be mixed in although pi /
    // 2 is rounded.
    quarter.rotate(std::numbers::pi_v<float> / 2.0f);
    ImageFloat const src = ramp({5, 5});
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(same.at(x, y), src.at(x, y));
            EXPECT_EQ(quarter.at(x, y), src.at(4 - y, x)) << x << "," << y;
        }

    ImageFloat constant;
    ASSERT_TRUE(constant.create({7, 6}));
    constant.set(2.5f);
    // A constant survives up to the border only if the weights sum to 1 and outside pixels repeat
    // the edge; zeros there would darken the rim.
    constant.gaussianFiltering({5, 5}, 1.5f);
    for (std::uint64_t i = 0; i < constant.pixelCount(); ++i)
        EXPECT_NEAR(constant.image.data[i], 2.5f, 1e-5f);

    // A blur with an empty kernel keeps the size but sets the pixels to 0, unlike createGaussian,
    // which leaves its old kernel alone.
    constant.gaussianFiltering({0, 3}, 1.0f);
    EXPECT_EQ(constant.width(), 7u);
    for (std::uint64_t i = 0; i < constant.pixelCount(); ++i)
        EXPECT_EQ(constant.image.data[i], 0.0f);
}

TEST(ImageFloatResample, BlurMatchesDirectSumWithClampedBorders)
{
    ImageFloat src = ramp({9, 6});
    // On a pure ramp, normalised weights with the same centre of mass give the same interior
    // result. The spike makes the individual weights matter.
    src.at(4, 3) = 50.0f;
    FilterFloat f;
    ASSERT_TRUE(f.createGaussian({4, 3}, 1.2f));
    ImageFloat blurred;
    ASSERT_TRUE(blurred.create(src));
    blurred.gaussianFiltering({4, 3}, 1.2f);
    for (std::int64_t y = 0; y < 6; ++y)
        for (std::int64_t x = 0; x < 9; ++x) {
            double expected = 0.0;
            for (std::int64_t j = 0; j < 3; ++j)
                for (std::int64_t i = 0; i < 4; ++i) {
                    // The kernel is anchored at size / 2 = (2, 1), so four columns cover x - 2 to
                    // x + 1. At x = 0 the first two indices clamp to 0, at x = 8 the last clamps
                    // from 9 to 8.
                    std::int64_t const sx = std::clamp<std::int64_t>(x - 2 + i, 0, 8);
                    std::int64_t const sy = std::clamp<std::int64_t>(y - 1 + j, 0, 5);
                    expected += double(f.kernel.at(std::uint32_t(i), std::uint32_t(j))) *
                                src.at(std::uint32_t(sx), std::uint32_t(sy));
                }
            EXPECT_NEAR(blurred.at(std::uint32_t(x), std::uint32_t(y)), expected, 1e-4) << x << "," << y;
        }
}
