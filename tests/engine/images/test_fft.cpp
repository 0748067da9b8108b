// Both transform families: round trips at every thread count, agreement
// between them, the scaling seen on a constant image, the quadrant swap,
// and refusal of sizes that are not powers of two.

#include "engine/images/fast_fft.h"
#include "engine/images/fft.h"
#include "engine/images/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tq::quelt;

using Spectrum = Vector2d<ComplexF, true>;

// Tests two FFT implementations, one radix-2 and one with threaded and real-input variants,
// against each other and against known results. The transforms work in place on a spectrum, so
// each test fills one input from a seeded generator and copies it once per variant before
// comparing. Results that must not depend on the thread count are compared byte for byte, while
// results from different algorithms get a small tolerance. The forward direction carries the whole
// 1/N scaling, which the constant and impulse tests pin down.
void fill(Spectrum& a, std::uint32_t w, std::uint32_t h, std::uint64_t stream)
{
    // An empty array may or may not hold a buffer.
    if (!a.create(uint2{w, h})) {
        ASSERT_EQ(w * h, 0u);
    }
    Rng rng(7, stream);
    for (std::uint32_t i = 0; i < w * h; ++i)
        a.data[i] = ComplexF{rng.nextFloat() - 0.5f, rng.nextFloat() - 0.5f};
}

// Copies size and contents. As in fill, create may fail only for an area of zero, and memcpy is
// skipped then because there may be no buffer to pass to it.
void copy(Spectrum& to, Spectrum const& from)
{
    if (!to.create(uint2{from.width, from.height})) {
        ASSERT_EQ(from.width * from.height, 0u);
    }
    if (from.width * from.height > 0)
        std::memcpy(static_cast<void*>(to.data), from.data, sizeof(ComplexF) * from.width * from.height);
}

// Returns the largest absolute difference over the real and imaginary parts. The loop runs over
// the size of a, so b must hold at least as many elements.
float largestDifference(Spectrum const& a, Spectrum const& b)
{
    float worst = 0.0f;
    for (std::uint32_t i = 0; i < a.width * a.height; ++i)
        worst = std::max({worst, std::fabs(a.data[i].re - b.data[i].re), std::fabs(a.data[i].im - b.data[i].im)});
    return worst;
}

// Compares bytes and not values, which is stricter than a float comparison: 0.0 and -0.0 count as
// different. The sizes are compared first so that memcmp stays inside both buffers, and two empty
// arrays of equal size match without their pointers being read.
bool identical(Spectrum const& a, Spectrum const& b)
{
    return a.width == b.width && a.height == b.height &&
           (a.width * a.height == 0 || std::memcmp(a.data, b.data, sizeof(ComplexF) * a.width * a.height) == 0);
}

TEST(FFT, ForwardThenInverseGivesTheInputBack)
{
    // The cases include more threads than rows (8 on 4) and a single row, where the work cannot be
    // shared out evenly by rows.
    struct Case {
        char const* what;
        std::uint32_t w, h;
        unsigned threads;
    } const cases[] = {
        {"one thread", 16, 8, 1}, {"four threads", 32, 16, 4}, {"eight threads", 16, 16, 8},
        {"eight threads on four rows", 8, 4, 8}, {"a single row", 32, 1, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Spectrum input, fast, radix2;
        fill(input, c.w, c.h, 3);
        copy(fast, input);
        copy(radix2, input);
        ASSERT_TRUE(FastFFT::Compute2DMT(fast, FastFFT::Forward, c.threads));
        // Without this check, a pair of transforms that both did nothing would pass the round
        // trip.
        EXPECT_GT(largestDifference(fast, input), 0.01f);
        ASSERT_TRUE(FastFFT::Compute2DMT(fast, FastFFT::Inverse, c.threads));
        EXPECT_LT(largestDifference(fast, input), 1e-5f);

        ASSERT_TRUE(FFT::Compute2D(radix2, FFT::Forward));
        ASSERT_TRUE(FFT::Compute2D(radix2, FFT::Inverse));
        EXPECT_LT(largestDifference(radix2, input), 1e-5f);
    }
    // No thread: nothing is transformed, and that is no failure.
    Spectrum input, none;
    fill(input, 8, 8, 4);
    copy(none, input);
    EXPECT_TRUE(FastFFT::Compute2DMT(none, FastFFT::Forward, 0));
    EXPECT_TRUE(FastFFT::Compute2DreMT(none, 0));
    EXPECT_TRUE(identical(none, input));
}

TEST(FFT, FamiliesAndThreadCountsAgree)
{
    Spectrum input, single, one, many, radix2;
    fill(input, 32, 16, 5);
    copy(single, input);
    copy(one, input);
    copy(many, input);
    copy(radix2, input);
    ASSERT_TRUE(FastFFT::Compute2D(single, FastFFT::Forward));
    ASSERT_TRUE(FastFFT::Compute2DMT(one, FastFFT::Forward, 1));
    // Three threads divide neither 16 rows nor 32 columns evenly, so the shares are unequal, yet
    // the result must match the single-threaded one to the last bit.
    ASSERT_TRUE(FastFFT::Compute2DMT(many, FastFFT::Forward, 3));
    ASSERT_TRUE(FFT::Compute2D(radix2, FFT::Forward));
    EXPECT_TRUE(identical(single, one));
    EXPECT_TRUE(identical(single, many));
    // The two families round differently on the way, so they are only required to agree within a
    // tolerance.
    EXPECT_LT(largestDifference(single, radix2), 1e-6f);

    // The real-input transform reads only the real parts, at any thread
    // count, and agrees with the complex one on real data.
    Spectrum real, withImaginary, threaded, complexOfReal;
    copy(real, input);
    for (std::uint32_t i = 0; i < real.width * real.height; ++i)
        real.data[i].im = 0.0f;
    // These two copies keep the random imaginary parts that were zeroed in real. Bitwise equality
    // with its result therefore shows that the imaginary parts do not influence the output.
    copy(withImaginary, input);
    copy(threaded, input);
    copy(complexOfReal, real);
    ASSERT_TRUE(FastFFT::Compute2Dre(real));
    ASSERT_TRUE(FastFFT::Compute2Dre(withImaginary));
    ASSERT_TRUE(FastFFT::Compute2DreMT(threaded, 5));
    ASSERT_TRUE(FastFFT::Compute2D(complexOfReal, FastFFT::Forward));
    EXPECT_TRUE(identical(real, withImaginary));
    EXPECT_TRUE(identical(real, threaded));
    EXPECT_LT(largestDifference(real, complexOfReal), 1e-6f);
}

TEST(FFT, ConstantImageGivesItsValueAtZeroFrequency)
{
    constexpr float c = 2.5f;
    constexpr std::uint32_t w = 16, h = 8;
    // Expects the constant at (px, py) and zero everywhere else. The 128 samples of 2.5 sum to
    // 320, and the forward scaling by 1/128 brings that back to 2.5.
    auto check = [&](Spectrum const& s, std::uint32_t px, std::uint32_t py) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                float const expected = x == px && y == py ? c : 0.0f;
                ASSERT_NEAR(s(x, y).re, expected, 1e-6f) << x << ", " << y;
                ASSERT_NEAR(s(x, y).im, 0.0f, 1e-6f) << x << ", " << y;
            }
    };
    // The unary plus turns each lambda into a plain function pointer. The closures have distinct
    // types, and the initializer list needs a single one.
    auto transforms = {+[](Spectrum& s) { return FFT::Compute2D(s, FFT::Forward); },
                       +[](Spectrum& s) { return FastFFT::Compute2DMT(s, FastFFT::Forward, 4); },
                       +[](Spectrum& s) { return FastFFT::Compute2DreMT(s, 4); }};
    for (auto transform : transforms) {
        Spectrum s, shifted, fastShifted;
        ASSERT_TRUE(s.create(uint2{w, h}));
        for (std::uint32_t i = 0; i < w * h; ++i)
            s.data[i] = ComplexF{c, 0.0f};
        ASSERT_TRUE(transform(s));
        check(s, 0, 0);
        ASSERT_TRUE(shifted.create(uint2{w, h}));
        ASSERT_TRUE(fastShifted.create(uint2{w, h}));
        ASSERT_TRUE(FFT::Shift(shifted, s));
        ASSERT_TRUE(FastFFT::Shift(fastShifted, s));
        // The shift moves zero frequency from the corner to the centre, here (8, 4).
        check(shifted, w / 2, h / 2);
        EXPECT_TRUE(identical(shifted, fastShifted));
    }
}

TEST(FFT, ShiftSwapsQuadrantsAndOnlyCopiesALine)
{
    Spectrum in, out;
    fill(in, 4, 2, 6);
    ASSERT_TRUE(out.create(uint2{4, 2}));
    ASSERT_TRUE(FFT::Shift(out, in));
    // Each element moves by half the size in both directions, wrapping around: (0, 0) goes to (2,
    // 1) and (3, 1) goes to (1, 0).
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(out((x + 2) % 4, (y + 1) % 2).re, in(x, y).re);

    // With a height of 1 there are no quadrants to swap, so the row must come out in its original
    // order and not rotated by half its width.
    Spectrum row, rowOut;
    fill(row, 8, 1, 7);
    ASSERT_TRUE(rowOut.create(uint2{8, 1}));
    ASSERT_TRUE(FastFFT::Shift(rowOut, row));
    EXPECT_TRUE(identical(rowOut, row));

    // A destination smaller than the source is refused, not overrun.
    Spectrum small;
    ASSERT_TRUE(small.create(uint2{2, 2}));
    EXPECT_FALSE(FFT::Shift(small, in));
}

TEST(FFT, SidesThatAreNotPowersOfTwoLeaveTheDataAlone)
{
    // The bad side appears once as width and once as height, so both must be checked. Zero needs
    // its own case because the usual bit test n & (n - 1) also gives 0 for it, and 96 = 32 * 3 is
    // even but still no power of two.
    struct Case {
        std::uint32_t w, h;
    } const cases[] = {{0, 8}, {8, 0}, {3, 8}, {8, 3}, {96, 4}, {4, 96}};
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        Spectrum input, data;
        fill(input, c.w, c.h, 8);
        copy(data, input);
        EXPECT_FALSE(FFT::Compute2D(data, FFT::Forward));
        EXPECT_FALSE(FastFFT::Compute2D(data, FastFFT::Forward));
        EXPECT_FALSE(FastFFT::Compute2DMT(data, FastFFT::Inverse, 4));
        // Zero threads succeed on a valid size but must fail here, so the size has to be checked
        // before the thread count can end the call early.
        EXPECT_FALSE(FastFFT::Compute2DMT(data, FastFFT::Inverse, 0));
        EXPECT_FALSE(FastFFT::Compute2Dre(data));
        EXPECT_FALSE(FastFFT::Compute2DreMT(data, 4));
        // The destination has the full size of the source, so a refusal cannot be blamed on a
        // destination that is too small.
        Spectrum out;
        copy(out, input);
        EXPECT_FALSE(FFT::Shift(out, data));
        EXPECT_FALSE(FastFFT::Shift(out, data));
        // One comparison at the end covers all the calls above, since none of them may write to
        // data.
        EXPECT_TRUE(identical(data, input));
    }
}

TEST(FFT, OneDimensionalTransforms)
{
    // An impulse at 1 transforms to e^(-2πik/N)/N.
    constexpr std::uint32_t n = 8;
    Vector<float, true> re, im;
    ASSERT_TRUE(re.create(n));
    ASSERT_TRUE(im.create(n));
    std::vector<std::complex<float>> in(n), out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        re[i] = i == 1 ? 1.0f : 0.0f;
        im[i] = 0.0f;
        in[i] = re[i];
    }
    ASSERT_TRUE(FFT::Compute1D(re, im, FFT::Forward));
    FastFFT fast;
    ASSERT_TRUE(fast.compute1D(out, in, FastFFT::Forward));
    for (std::uint32_t k = 0; k < n; ++k) {
        // For k = 2 the angle is -π/2, so the expected value is 0 - 0.125i. The sign of the
        // imaginary part fixes the direction of the forward transform.
        double const angle = -2.0 * M_PI * k / n;
        EXPECT_NEAR(re[k], std::cos(angle) / n, 1e-6) << k;
        EXPECT_NEAR(im[k], std::sin(angle) / n, 1e-6) << k;
        EXPECT_NEAR(out[k].real(), std::cos(angle) / n, 1e-6) << k;
        EXPECT_NEAR(out[k].imag(), std::sin(angle) / n, 1e-6) << k;
    }

    Vector<float, true> shorter;
    ASSERT_TRUE(shorter.create(4));
    EXPECT_FALSE(FFT::Compute1D(re, shorter, FFT::Forward));
    // Six elements on both sides leave the length itself as the reason for refusal, while the
    // second call pairs an output of 4 with an input of 8.
    std::vector<std::complex<float>> six(6), sixOut(6), four(4);
    EXPECT_FALSE(fast.compute1D(sixOut, six, FastFFT::Forward));
    EXPECT_FALSE(fast.compute1D(four, in, FastFFT::Inverse));
}

} // namespace
