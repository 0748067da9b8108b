// Convolution by spectrum products against the direct sum, the impulse that
// reproduces the image, and the size mismatch that leaves the output alone.

#include "engine/images/convolution.h"
#include "engine/images/image_float.h"
#include "engine/images/rng.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tq::quelt;

// Checks convolution done by multiplying spectra against results that can be worked out without an
// FFT. Random images come from a fixed seed with a stream number per image, so every run sees the
// same pixels. A kernel is transformed first, then its spectrum is passed together with the
// untransformed image and the kernel's offset to the convolution, which writes into an output
// created beforehand. The helpers return void because the ASSERT macros they use return from the
// enclosing function.
void randomImage(ImageFloat& image, uint2 size, std::uint64_t stream)
{
    ASSERT_TRUE(image.create(size));
    Rng rng(11, stream);
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            image.at(x, y) = rng.nextFloat();
}

// The kernel in the top-left corner of a `spectrum`-sized array, forward
// transformed.
void spectrumOf(Vector2d<ComplexF, true>& spectrum, ImageFloat const& kernel, uint2 size)
{
    ASSERT_TRUE(kernel.computeFFT(spectrum, size, 2));
}

TEST(Convolution, PaddedEqualsTheDirectSum)
{
    // Each spectrum side holds at least image + kernel - 1 samples, so the cyclic product cannot
    // wrap into the pixels compared. Width 12 with kernel 5 needs exactly 16, and height 6 with
    // kernel 3 needs exactly 8.
    struct Case {
        uint2 image, kernel, spectrum;
        unsigned threads;
    } const cases[] = {
        {{5, 4}, {3, 3}, {8, 8}, 1},
        {{9, 6}, {5, 3}, {16, 8}, 4},
        {{12, 3}, {5, 5}, {16, 8}, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.image.x << " x " << c.image.y);
        ImageFloat image, kernel, out;
        randomImage(image, c.image, 1);
        randomImage(kernel, c.kernel, 2);
        Vector2d<ComplexF, true> spectrum;
        spectrumOf(spectrum, kernel, c.spectrum);
        ASSERT_TRUE(out.create(c.image));
        uint2 const offset{c.kernel.x / 2, c.kernel.y / 2};
        ASSERT_TRUE(Convolution::ComputeWithPadding(out, spectrum, image, offset, c.threads));
        // Each output pixel: the kernel centred on it, summed over the
        // image's pixels (zero outside).
        for (int y = 0; y < int(c.image.y); ++y) {
            for (int x = 0; x < int(c.image.x); ++x) {
                double sum = 0.0;
                for (int ky = 0; ky < int(c.kernel.y); ++ky)
                    for (int kx = 0; kx < int(c.kernel.x); ++kx) {
                        // The kernel index is subtracted, so this is a true convolution and not a
                        // correlation. With a 3-wide kernel the offset is 1: at x = 0, kx = 0
                        // reads pixel 1, kx = 1 reads pixel 0, and kx = 2 gives -1 and is skipped.
                        int const sx = x + int(offset.x) - kx, sy = y + int(offset.y) - ky;
                        if (sx >= 0 && sy >= 0 && sx < int(c.image.x) && sy < int(c.image.y))
                            sum += double(kernel.at(kx, ky)) * image.at(sx, sy);
                    }
                ASSERT_NEAR(out.at(x, y), sum, 1e-4 * (1.0 + sum)) << x << ", " << y;
            }
        }
    }
}

TEST(Convolution, ImpulseWithItsOffsetReproducesTheImage)
{
    uint2 const size{8, 4};
    ImageFloat image, out;
    randomImage(image, size, 3);
    // One negative pixel shows that the output is a magnitude: -0.75 must come back as 0.75, hence
    // the fabs in the comparison below.
    image.at(2, 1) = -0.75f;
    ASSERT_TRUE(out.create(size));
    struct Case {
        uint2 impulse;
    } const cases[] = {{{0, 0}}, {{3, 2}}, {{7, 3}}};
    // There is no padding here, so an impulse at (3, 2) shifts the image cyclically, and passing
    // the same position as the offset undoes the shift.
    for (Case const& c : cases) {
        ImageFloat impulse;
        ASSERT_TRUE(impulse.create(size));
        impulse.set(0.0f);
        impulse.at(c.impulse.x, c.impulse.y) = 1.0f;
        Vector2d<ComplexF, true> spectrum;
        spectrumOf(spectrum, impulse, size);
        ASSERT_TRUE(Convolution::Compute(out, spectrum, image, c.impulse, 2));
        for (std::uint32_t y = 0; y < size.y; ++y)
            for (std::uint32_t x = 0; x < size.x; ++x)
                ASSERT_NEAR(out.at(x, y), std::fabs(image.at(x, y)), 1e-5f) << x << ", " << y;
    }
}

TEST(Convolution, SizeMismatchLeavesTheOutputUntouched)
{
    ImageFloat image, kernel, out;
    randomImage(image, uint2{8, 8}, 4);
    randomImage(kernel, uint2{3, 3}, 5);
    Vector2d<ComplexF, true> spectrum;
    spectrumOf(spectrum, kernel, uint2{16, 8});
    ASSERT_TRUE(out.create(uint2{8, 8}));
    // The output is filled with 42 before both refused calls, so the loop at the end finds pixels
    // that either of them overwrote.
    out.set(42.0f);
    EXPECT_FALSE(Convolution::Compute(out, spectrum, image, uint2{0, 0}, 2));
    // A spectrum whose sides are not powers of two cannot be inverted.
    Vector2d<ComplexF, true> odd;
    ASSERT_TRUE(odd.create(uint2{6, 8}));
    ImageFloat oddImage;
    randomImage(oddImage, uint2{6, 8}, 6);
    EXPECT_FALSE(Convolution::Compute(out, odd, oddImage, uint2{0, 0}, 2));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(out.at(x, y), 42.0f);
}

} // namespace
