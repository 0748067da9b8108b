// Float images: allocation, crops, padding, reductions, the symmetric
// shrinking search, the median filter and the FFTs.

#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/images/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using tq::quelt::ComplexF;
using tq::quelt::ImageFloat;
using tq::quelt::int2;
using tq::quelt::uint2;
using tq::quelt::Vector2d;

namespace {

// The vector may hold at most size.x * size.y values, because the copy writes all of them without
// looking at the image's size. Pixels go in row by row. EXPECT_TRUE is used since the ASSERT
// macros return without a value, which a function returning an image cannot do.
ImageFloat makeImage(uint2 size, std::vector<float> const& values)
{
    ImageFloat img;
    EXPECT_TRUE(img.create(size));
    std::copy(values.begin(), values.end(), img.image.data);
    return img;
}

// Each value spells out its own coordinates, so a wrong row or column shows at once: pixel (2, 1)
// holds 12. This is unambiguous up to a width of 10.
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

TEST(ImageFloat, CreateCopiesAndRefusesHugeSizes)
{
    ImageFloat a = ramp({3, 2});
    ImageFloat b;
    ASSERT_TRUE(b.create(a));
    EXPECT_EQ(b.width(), 3u);
    EXPECT_EQ(b.height(), 2u);
    EXPECT_FLOAT_EQ(b.at(2, 1), 12.0f);
    // Equal contents with different pointers prove a deep copy; a shared buffer would let a change
    // to one image show up in the other.
    EXPECT_NE(b.image.data, a.image.data);

    ImageFloat huge;
    // 2^16 * 2^16 is 2^32 pixels, which wraps to 0 in 32-bit arithmetic. The refusal must
    // therefore come from a wider product or a limit per side, and it has to leave the image
    // empty.
    EXPECT_FALSE(huge.create({1u << 16, 1u << 16}));
    EXPECT_TRUE(huge.empty());

    tq::quelt::ImageFloat3 rgb;
    ASSERT_TRUE(rgb.create({4, 2}));
    EXPECT_EQ(rgb.image.width, 4u);
    rgb.free();
    EXPECT_EQ(rgb.image.data, nullptr);
}

TEST(ImageFloat, ReductionsCropAndExtend)
{
    // normalize and maximumValue.
    struct NormCase {
        std::vector<float> values;
        std::vector<float> normalised;
        float maximum;
    };
    // normalize divides by the sum, as in {2, 0, 1, 1}, where the sum of 4 turns 2 into 0.5. The
    // rows with sums 0 and -10 must come back unchanged. The maximum has FLT_MIN, the smallest
    // positive normal float, as its floor, so images without a positive value report that instead
    // of 0 or -1.
    NormCase const norms[] = {
        {{1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0.25f}, 1.0f},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, FLT_MIN},
        {{-1, -2, -3, -4}, {-1, -2, -3, -4}, FLT_MIN},
        {{2, 0, 1, 1}, {0.5f, 0, 0.25f, 0.25f}, 2.0f},
    };
    for (NormCase const& c : norms) {
        ImageFloat img = makeImage({2, 2}, c.values);
        // The maximum has to be read before normalize rescales the pixels in place.
        EXPECT_EQ(img.maximumValue(), c.maximum);
        img.normalize();
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(img.image.data[i], c.normalised[i]) << i;
    }
    EXPECT_EQ(ImageFloat().maximumValue(), FLT_MIN);

    // crop clamps its corners; reversed corners give an empty result.
    struct CropCase {
        // Both corners belong to the crop: from (1, 1) to (2, 2) is 2 x 2 pixels, not one.
        int2 from, to;
        uint2 size;
        float first;
    };
    // On the 4 x 3 ramp, (-5, -5) clamps to (0, 0), which leaves columns 0..1 of row 0. The far
    // corner (99, 99) clamps to (3, 2), which leaves columns 2..3 and rows 1..2, starting at value
    // 12. In the last row x runs from 3 back to 1, so both sides become 0.
    CropCase const crops[] = {
        {{1, 1}, {2, 2}, {2, 2}, 11.0f},
        {{-5, -5}, {1, 0}, {2, 1}, 0.0f},
        {{2, 1}, {99, 99}, {2, 2}, 12.0f},
        {{3, 0}, {1, 2}, {0, 0}, 0.0f},
    };
    ImageFloat const src = ramp({4, 3});
    for (CropCase const& c : crops) {
        ImageFloat out;
        src.crop(out, c.from, c.to);
        EXPECT_EQ(out.width(), c.size.x);
        EXPECT_EQ(out.height(), c.size.y);
        // The reversed case has no pixel to read, so its `first` is never compared.
        if (!out.empty()) {
            EXPECT_EQ(out.at(0, 0), c.first);
        }
        // The overload that crops in place must agree with the one writing to a second image. It
        // works on a fresh copy in each round, as src is needed whole for the next case.
        ImageFloat inPlace;
        ASSERT_TRUE(inPlace.create(src));
        inPlace.crop(c.from, c.to);
        EXPECT_EQ(inPlace.width(), c.size.x);
        EXPECT_EQ(inPlace.height(), c.size.y);
    }

    // extend pads right and bottom only, or crops.
    ImageFloat padded;
    // Going from 4 x 3 to 6 x 4 adds columns 4 and 5 and row 3, filled with -1. Old pixels keep
    // their coordinates, so (3, 2) still reads 23.
    src.extend(padded, {6, 4}, -1.0f);
    ASSERT_EQ(padded.width(), 6u);
    EXPECT_EQ(padded.at(3, 2), 23.0f);
    EXPECT_EQ(padded.at(4, 0), -1.0f);
    EXPECT_EQ(padded.at(0, 3), -1.0f);
    ImageFloat smaller;
    src.extend(smaller, {2, 2}, -1.0f);
    EXPECT_EQ(smaller.at(1, 1), 11.0f);
}

TEST(ImageFloat, PointwiseOperations)
{
    ImageFloat a = makeImage({2, 1}, {1, 2});
    ImageFloat b = makeImage({2, 1}, {3, 4});
    // The three steps build on each other: (1 + 3) * 3 * 0.5 = 6 and (2 + 4) * 4 * 0.5 = 12.
    // Multiplying before adding would give other numbers.
    a.add(b);
    a.multiply(b);
    a.multiply(0.5f);
    EXPECT_FLOAT_EQ(a.at(0, 0), 6.0f);
    EXPECT_FLOAT_EQ(a.at(1, 0), 12.0f);
    a.set(7.0f);
    EXPECT_EQ(a.at(1, 0), 7.0f);

    Vector2d<ComplexF, true> spectrum;
    ASSERT_TRUE(spectrum.create({2, 1}));
    spectrum(0, 0) = {3, 4};
    spectrum(1, 0) = {0, 1};
    // The scale multiplies the squared magnitude, not the amplitude: (9 + 16) * 2 = 50, where
    // scaling first would give 100.
    EXPECT_TRUE(a.computeSquaredMagnitud(spectrum, 2.0f));
    EXPECT_FLOAT_EQ(a.at(0, 0), 50.0f);
    EXPECT_FLOAT_EQ(a.at(1, 0), 2.0f);
    // A 1 x 2 spectrum has as many values as the 2 x 1 image, so comparing only the counts would
    // let it through; width and height must each match.
    ASSERT_TRUE(spectrum.create({1, 2}));
    EXPECT_FALSE(a.computeSquaredMagnitud(spectrum, 1.0f));
}

TEST(ImageFloat, RegionToReduceSymmetrically)
{
    struct Case {
        int2 hot; // {-1, -1}: nothing above the threshold
        bool ok;
        int2 from, to;
    };
    // The region is a square around the centre (4, 4), reaching as far as the hot pixel's larger
    // distance along either axis. For (7, 4) that is 3, hence 1..7 on both axes. A hot pixel on
    // the centre itself gives distance 0 and counts as failure, just like finding none. A corner
    // pixel at distance 4 yields the full image, which still succeeds.
    Case const cases[] = {
        {{3, 4}, true, {3, 3}, {5, 5}},
        {{4, 4}, false, {}, {}},
        {{-1, -1}, false, {}, {}},
        {{0, 8}, true, {0, 0}, {8, 8}},
        {{7, 4}, true, {1, 1}, {7, 7}},
    };
    for (Case const& c : cases) {
        ImageFloat img;
        ASSERT_TRUE(img.create({9, 9}));
        img.set(0.1f);
        if (c.hot.x >= 0)
            img.at(std::uint32_t(c.hot.x), std::uint32_t(c.hot.y)) = 1.0f;
        // -7 can never be a valid corner, so outputs that were not written on success would fail
        // the comparisons below.
        int2 from{-7, -7}, to{-7, -7};
        EXPECT_EQ(img.obtainRegionToReduceSymmetrically(from, to, 0.5f), c.ok);
        if (c.ok) {
            EXPECT_EQ(from.x, c.from.x);
            EXPECT_EQ(from.y, c.from.y);
            EXPECT_EQ(to.x, c.to.x);
            EXPECT_EQ(to.y, c.to.y);
        } else {
            // Failure also empties the image itself, so a caller cannot go on using its pixels
            // after a false result.
            EXPECT_TRUE(img.empty());
        }
    }
    ImageFloat none;
    int2 from{}, to{};
    EXPECT_FALSE(none.obtainRegionToReduceSymmetrically(from, to, 0.0f));
}

namespace {

// Reference for the 3 x 3 median with the window clipped at the border: nine values inside, six
// along an edge, four in a corner of larger images. An even count takes the mean of the two middle
// values.
float bruteMedian(ImageFloat const& img, std::uint32_t x, std::uint32_t y)
{
    std::vector<float> v;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Signed 64-bit coordinates keep 0 - 1 at -1, so the test against 0 can reject it;
            // unsigned arithmetic would wrap to a huge number.
            std::int64_t const xx = std::int64_t(x) + dx, yy = std::int64_t(y) + dy;
            if (xx >= 0 && yy >= 0 && xx < img.width() && yy < img.height())
                v.push_back(img.at(std::uint32_t(xx), std::uint32_t(yy)));
        }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5f * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

} // namespace

TEST(ImageFloat, MedianMatchesBruteForceForAnyWorkerCount)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // The thin and tiny sizes have no complete 3 x 3 window, and several have fewer rows than the
    // eight workers requested. The last two mix full and clipped windows.
    uint2 const sizes[] = {{1, 1}, {2, 2}, {1, 7}, {7, 1}, {13, 9}, {64, 33}};
    for (uint2 size : sizes) {
        ImageFloat src;
        ASSERT_TRUE(src.create(size));
        for (std::uint64_t i = 0; i < src.pixelCount(); ++i)
            src.image.data[i] = dist(gen);
        ImageFloat one, eight;
        ASSERT_TRUE(one.create(src));
        ASSERT_TRUE(eight.create(src));
        one.median(1);
        eight.median(8);
        for (std::uint32_t y = 0; y < size.y; ++y)
            for (std::uint32_t x = 0; x < size.x; ++x) {
                // Exact comparison is right here: a median picks existing values or averages the
                // same two, so neither the method nor the number of workers may change a single
                // bit.
                EXPECT_EQ(one.at(x, y), bruteMedian(src, x, y)) << x << "," << y;
                EXPECT_EQ(eight.at(x, y), one.at(x, y));
            }
    }

    ImageFloat outlier;
    ASSERT_TRUE(outlier.create({5, 5}));
    outlier.set(1.0f);
    // Only full windows of nine reach the centre of a 5 x 5 image. The outlier sorts last in each
    // of them and the fifth value stays 1.
    outlier.at(2, 2) = 1000.0f;
    outlier.median();
    EXPECT_EQ(outlier.maximumValue(), 1.0f);

    // Every pixel's clipped window is the whole image, so all four become (2 + 3) / 2 = 2.5. The
    // plain mean would be 4.
    ImageFloat four = makeImage({2, 2}, {1, 2, 3, 10});
    four.median();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four.image.data[i], 2.5f);
}

TEST(ImageFloat, SortMatchesStandardSort)
{
    std::mt19937 gen(3);
    for (unsigned long n : {0ul, 1ul, 5ul, 32ul, 33ul, 1000ul}) {
        std::vector<float> v(n);
        // Drawing from 50 whole numbers forces duplicates in the longest run, so equal keys are
        // covered too, and the comparison below stays exact.
        for (float& f : v)
            f = float(gen() % 50);
        std::vector<float> expected = v;
        std::sort(expected.begin(), expected.end());
        tq::quelt::Sort<float>::SortUpwards(v.data(), n);
        EXPECT_EQ(v, expected) << n;
    }
}

TEST(ImageFloat, FftScalingParsevalAndShift)
{
    // A delta transforms to a flat 1 / (W H).
    ImageFloat delta;
    ASSERT_TRUE(delta.create({8, 4}));
    delta.set(0.0f);
    delta.at(0, 0) = 1.0f;
    Vector2d<ComplexF, true> out;
    ASSERT_TRUE(delta.computeFFT(out, 1));
    for (std::uint32_t i = 0; i < 32; ++i) {
        EXPECT_NEAR(out.data[i].re, 1.0f / 32.0f, 1e-7f);
        EXPECT_NEAR(out.data[i].im, 0.0f, 1e-7f);
    }

    // Parseval with the forward scaling: sum |X|^2 = sum |x|^2 / (W H).
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    ImageFloat noise;
    ASSERT_TRUE(noise.create({5, 6}));
    // Summing in double keeps rounding well below the 1e-6 tolerance. Only the 30 real pixels are
    // added, since the zero padding up to 16 x 8 carries no energy; the divisor is still the
    // padded area of 128.
    double energy = 0.0;
    for (std::uint64_t i = 0; i < noise.pixelCount(); ++i) {
        noise.image.data[i] = dist(gen);
        energy += double(noise.image.data[i]) * noise.image.data[i];
    }
    ASSERT_TRUE(noise.computeFFT(out, {16, 8}, 1));
    double spectral = 0.0;
    for (std::uint32_t i = 0; i < 128; ++i)
        spectral += double(out.data[i].re) * out.data[i].re + double(out.data[i].im) * out.data[i].im;
    EXPECT_NEAR(spectral, energy / 128.0, 1e-6);

    // Padding smaller than the image: false, `out` untouched.
    ComplexF* before = out.data;
    // Four columns cannot hold the image's five. This check must stay ahead of the one for 6 x 8,
    // as it relies on `out` still holding the 16 x 8 spectrum, which the later refusal clears.
    EXPECT_FALSE(noise.computeFFT(out, {4, 8}, 1));
    EXPECT_EQ(out.data, before);
    EXPECT_EQ(out.width, 16u);

    // A size that is no power of two: false, `out` empty.
    EXPECT_FALSE(noise.computeFFT(out, {6, 8}, 1));
    EXPECT_EQ(out.data, nullptr);

    // The shifted spectrum has its zero frequency at (W/2, H/2).
    ImageFloat flat;
    ASSERT_TRUE(flat.create({8, 4}));
    flat.set(1.0f);
    // The 32 ones sum to 32 and the forward scaling divides by 32, so the single peak is 1, moved
    // from (0, 0) to (4, 2).
    ASSERT_TRUE(flat.computeFFTshifted(out, {8, 4}, 1));
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_NEAR(out(x, y).re, (x == 4 && y == 2) ? 1.0f : 0.0f, 1e-6f) << x << "," << y;
}

TEST(ImageFloat, GreyDumpLimitsToEightBits)
{
    struct Case {
        float value, scale;
        std::uint8_t expected;
    };
    // Scaled values are cut off, not rounded: 0.5 * 255 = 127.5 becomes 127. Results outside
    // 0..255 stop at the ends, and NaN must come out as 0, because converting it to an integer
    // directly is undefined behaviour.
    Case const cases[] = {
        {-1.0f, 255.0f, 0}, {0.0f, 255.0f, 0},   {0.5f, 255.0f, 127},
        {1.0f, 255.0f, 255}, {7.0f, 255.0f, 255}, {NAN, 255.0f, 0},
    };
    ImageFloat img;
    ASSERT_TRUE(img.create({6, 1}));
    for (std::uint32_t i = 0; i < 6; ++i)
        img.at(i, 0) = cases[i].value;
    Vector2d<tq::quelt::Rgb8, true> out;
    ASSERT_TRUE(tq::quelt::impl::toGreyRgb8(img, 255.0f, out));
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(out(i, 0).r, cases[i].expected) << i;
        EXPECT_EQ(out(i, 0).g, out(i, 0).r);
        EXPECT_EQ(out(i, 0).b, out(i, 0).r);
    }
}
