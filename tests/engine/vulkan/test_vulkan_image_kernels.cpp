// The image kernels on the CPU device against host references: the error
// between two renders in OKLab and in CAM16-UCS, and the reconstruction of
// the pixels an interactive pass has not rendered yet.

#include "engine/colour/cam16.h"
#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "tests/engine/vulkan/kernel_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace vulkan_test;
using tq::quelt::Cam16;
using tq::quelt::DefaultSetupCam16;
using tq::quelt::float3;
using tq::quelt::vulkan::KernelImageErrorCam16Params;
using tq::quelt::vulkan::KernelImageErrorOklabParams;
using tq::quelt::vulkan::KernelImageReconstructionParams;
using tq::quelt::vulkan::kernelSetupCam16;

namespace {

// An image of 37 by 23 has 851 pixels and fills whole groups in neither layout. In 1D groups of
// 128 it takes 7 groups, or 896 invocations, so the last group runs past the final pixel. Unequal
// sides also make a swapped width and height show up.
constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;
constexpr std::uint32_t kPixels = kWidth * kHeight;
// Negative, so neither a random image, which starts at 0, nor an error, which is a scaled
// distance, can produce it. A value still at -7 was not written.
constexpr float kSentinel = -7.0f;

// ---- host references -----------------------------------------------------------

float3 oklab(float3 c)
{
    // The sums and cube roots are taken in double and narrowed to float only at the end, which
    // keeps the reference's own rounding well below the tolerances. White (1, 1, 1) gives l, m and
    // s of about 1 and so a result of about (1, 0, 0).
    double const l = std::cbrt(0.4122214708 * c.x + 0.5363325363 * c.y + 0.0514459929 * c.z);
    double const m = std::cbrt(0.2119034982 * c.x + 0.6806995451 * c.y + 0.1073969566 * c.z);
    double const s = std::cbrt(0.0883024619 * c.x + 0.2817188376 * c.y + 0.6299787005 * c.z);
    return float3{float(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
                  float(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
                  float(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

double distance(float3 a, float3 b)
{
    double const dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Linear in the distance: black against white lies about 1 apart in OKLab and so gives about 3.5.
float oklabError(float3 a, float3 b)
{
    return float(3.5 * distance(oklab(a), oklab(b)));
}

// Linear RGB with the sRGB primaries to XYZ. The middle row sums to 1, so white has a Y of about
// 1.
float3 rgbToXyz(float3 c)
{
    return float3{0.4124564f * c.x + 0.3575761f * c.y + 0.1804375f * c.z,
                  0.2126729f * c.x + 0.7151522f * c.y + 0.0721750f * c.z,
                  0.0193339f * c.x + 0.1191920f * c.y + 0.9503041f * c.z};
}

// The power acts on the squared distance, so the error grows as d to the 0.63: d = 1 gives 0.0705,
// and doubling d multiplies the error by about 1.55. The curve is steep near 0, where a small
// rounding difference in d is magnified.
float cam16Error(float3 a, float3 b)
{
    double const d = distance(Cam16::ComputeUCS(rgbToXyz(a), nullptr), Cam16::ComputeUCS(rgbToXyz(b), nullptr));
    return float(0.05 * 1.41 * std::pow(d * d, 0.315));
}

// The cubic B-spline of support (-2, 2).
double bspline(double u)
{
    double const a = std::abs(u);
    // The two pieces meet at |u| = 1, where both give 1/6. The peak at u = 0 is 2/3.
    if (a < 1)
        return 2.0 / 3.0 + u * u * (a / 2 - 1);
    if (a < 2)
        return (2 - a) * (2 - a) * (2 - a) / 6;
    return 0;
}

// The corners index the image directly with no further check, so x1 and y1 must not exceed kWidth
// and kHeight. {3, 2, 30, 20} covers 27 by 18 pixels.
struct Region {
    std::uint32_t x0, y0, x1, y1; // [x0, x1) by [y0, y1)
};

// Each unrendered pixel of the region becomes the weighted mean of the rendered ones around it.
// Sums read rgb and results go to out, so a filled pixel never feeds another and the visiting
// order doesn't matter.
std::vector<float> referenceReconstruction(std::vector<float> const& rgb, std::vector<std::uint32_t> const& passes,
                                           Region const& region, std::uint32_t iteration)
{
    std::vector<float> out = rgb;
    // The radius runs 6, 5, 4 for iterations 0, 1, 2 and then stays at 2; it is never 3.
    int const r = iteration < 3 ? 6 - int(iteration) : 2;
    // Scales offsets so that r + 1, the first one outside the window, lands on the spline's edge
    // at 2. The outermost offset still counts: for r = 6, dx = 6 maps to about 1.71 and weighs
    // about 0.004.
    double const factor = 2.0 / (r + 1);
    for (std::uint32_t py = region.y0; py < region.y1; ++py)
        for (std::uint32_t px = region.x0; px < region.x1; ++px) {
            std::uint32_t const o = py * kWidth + px;
            // A pass number up to and including the iteration means rendered, and such a pixel
            // keeps its value.
            if (passes[o] <= iteration)
                continue;
            double sum[3] = {0, 0, 0}, weights = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    // Signed arithmetic is needed here: at px = 0 a dx of -6 would wrap round in
                    // unsigned.
                    int const x = int(px) + dx, y = int(py) + dy;
                    // Neighbours outside the region are left out even when rendered. Dividing by
                    // the weights actually gathered keeps the mean right at the border.
                    if (x < int(region.x0) || y < int(region.y0) || x >= int(region.x1) || y >= int(region.y1))
                        continue;
                    std::uint32_t const on = std::uint32_t(y) * kWidth + std::uint32_t(x);
                    if (passes[on] > iteration)
                        continue;
                    double w = bspline(factor * dx) * bspline(factor * dy);
                    // Only exact black is halved. A black and a white neighbour of equal spline
                    // weight then average to 1 / 1.5, about 0.67, instead of 0.5.
                    if (rgb[3 * on] == 0 && rgb[3 * on + 1] == 0 && rgb[3 * on + 2] == 0)
                        w *= 0.5;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgb[3 * on + c] * w;
                    weights += w;
                }
            // With no rendered neighbour in reach there is nothing to divide by, and the pixel
            // keeps its input value.
            if (weights > 0)
                for (int c = 0; c < 3; ++c)
                    out[3 * o + c] = float(sum[c] / weights);
        }
    return out;
}

std::vector<float> randomImage(std::mt19937& rng, float scale)
{
    std::uniform_real_distribution<float> u(0.0f, scale);
    std::vector<float> image(3 * kPixels);
    for (float& v : image)
        v = u(rng);
    return image;
}

// Here o counts pixels, not floats; the three channels lie next to each other from 3 * o.
float3 pixel(std::vector<float> const& image, std::uint32_t o)
{
    return float3{image[3 * o], image[3 * o + 1], image[3 * o + 2]};
}

// Each helper builds a kernel, makes its buffers from host vectors, runs once and returns what was
// read back. The vectors passed in stay unchanged, so a test can compare against them afterwards.
class ImageKernels : public KernelTest {
protected:
    // The error kernel of code after one dispatch over a and b, from stored.
    template <class P>
    std::vector<float> errors(tq::ds::Vector<unsigned char> const& code, P const& params, std::vector<float> const& a,
                              std::vector<float> const& b, std::vector<float> const& stored)
    {
        // The 3 is the number of bindings and must agree with the buffers passed to run, in the
        // order error, first image, second image.
        auto k = kernel(code, grid1d(), sizeof(P), 3);
        auto error = make(stored);
        auto ia = make(a);
        auto ib = make(b);
        run(*k, over1d(kPixels), params, *error, *ia, *ib);
        return read(*error);
    }
    // With initialised false the stored errors are overwritten; with true the larger of stored and
    // new is kept.
    std::vector<float> oklabErrors(std::vector<float> const& a, std::vector<float> const& b,
                                   std::vector<float> const& stored, bool initialised)
    {
        return errors(vkk_update_image_error_oklab(),
                      KernelImageErrorOklabParams{{kWidth, kHeight}, initialised ? 1u : 0u}, a, b, stored);
    }
    std::vector<float> cam16Errors(std::vector<float> const& a, std::vector<float> const& b,
                                   std::vector<float> const& stored, bool initialised)
    {
        return errors(vkk_update_image_error_cam16(),
                      KernelImageErrorCam16Params{kernelSetupCam16(DefaultSetupCam16), {kWidth, kHeight},
                                                  initialised ? 1u : 0u},
                      a, b, stored);
    }
    std::vector<float> reconstruct(std::vector<float> const& rgb, std::vector<std::uint32_t> const& passes,
                                   Region const& region, std::uint32_t iteration)
    {
        // The image is filtered in place, with one buffer as input and output. That works because
        // the pixels read are rendered ones and the pixels written are unrendered ones.
        auto k = kernel(vkk_image_reconstruction_filtered(), grid2d(), sizeof(KernelImageReconstructionParams), 2);
        auto image = make(rgb);
        auto iterations = make(passes);
        KernelImageReconstructionParams const params{{kWidth, kHeight},
                                                     {region.x1 - region.x0, region.y1 - region.y0},
                                                     {region.x0, region.y0},
                                                     {region.x1, region.y1},
                                                     iteration};
        // The dispatch covers the region, not the image. For 27 by 18 pixels that is 2 by 2 groups
        // of 16 by 16, so invocations also run past the region's far corner and must write nothing
        // there.
        run(*k, over2d(region.x1 - region.x0, region.y1 - region.y0), params, *image, *iterations);
        return read(*image);
    }
};

TEST_F(ImageKernels, ErrorsAreZeroForEqualImagesAndFollowTheirReferences)
{
    struct Case {
        char const* space;
        bool cam16;
        float (*reference)(float3, float3);
        // The two tolerances add up: an OKLab error of 2 may be off by 1e-5 + 2e-4.
        float absolute, relative;
    } const cases[] = {
        {"OKLab", false, &oklabError, 1e-5f, 1e-4f},
        // Against the colour code's own uniform space.
        {"CAM16", true, &cam16Error, 1e-4f, 2e-3f},
    };
    std::mt19937 rng(21);
    std::vector<float> a = randomImage(rng, 2.0f);
    std::vector<float> b = randomImage(rng, 2.0f);
    // Black (and black against black must not be 0 / 0), the white, and
    // two near-equal greys among them.
    a[0] = a[1] = a[2] = 0.0f;
    b[3] = b[4] = b[5] = 1.0f;
    a[6] = a[7] = a[8] = 0.2f;
    b[6] = b[7] = b[8] = 0.21f;
    std::vector<float> const stored(kPixels, kSentinel);
    for (Case const& c : cases) {
        auto const errors = [&](std::vector<float> const& x, std::vector<float> const& y) {
            return c.cam16 ? cam16Errors(x, y, stored, false) : oklabErrors(x, y, stored, false);
        };
        // No tolerance is needed, since equal pixels go through the same arithmetic and differ by
        // exactly 0. The stored -7 also proves that each error was written.
        for (float e : errors(a, a))
            ASSERT_EQ(e, 0.0f) << c.space;
        std::vector<float> const got = errors(a, b);
        for (std::uint32_t o = 0; o < kPixels; ++o) {
            float const want = c.reference(pixel(a, o), pixel(b, o));
            ASSERT_NEAR(got[o], want, c.absolute + c.relative * want) << c.space << " at " << o;
        }
    }
}

TEST_F(ImageKernels, AnInitialisedErrorNeverDecreases)
{
    std::mt19937 rng(22);
    std::vector<float> const a = randomImage(rng, 1.0f), b = randomImage(rng, 1.0f);
    std::vector<float> const fresh = oklabErrors(a, b, std::vector<float>(kPixels, 0.0f), false);
    // Half the stored errors lie above the fresh ones, half below.
    std::vector<float> stored(kPixels);
    // For a fresh error of 0.4, an odd pixel stores 0.9, which must survive, and an even one
    // stores 0.2, which must rise to 0.4. The added 0.1 keeps the odd ones above even where the
    // fresh error is 0.
    for (std::uint32_t o = 0; o < kPixels; ++o)
        stored[o] = o % 2 ? fresh[o] * 2 + 0.1f : fresh[o] * 0.5f;
    std::vector<float> const oklab = oklabErrors(a, b, stored, true);
    std::vector<float> const overwritten = oklabErrors(a, b, stored, false);
    for (std::uint32_t o = 0; o < kPixels; ++o) {
        ASSERT_EQ(oklab[o], std::max(stored[o], fresh[o])) << o;
        ASSERT_EQ(overwritten[o], fresh[o]) << o;
    }
    // The stored value is far above any error these images can give, so it has to come back bit
    // for bit.
    std::vector<float> const cam16 = cam16Errors(a, b, std::vector<float>(kPixels, 1e6f), true);
    EXPECT_EQ(cam16, std::vector<float>(kPixels, 1e6f));
}

TEST_F(ImageKernels, ReconstructionReachShrinksFromSixToTwo)
{
    // One rendered pixel in an unrendered image: it reaches exactly r pixels.
    struct Case {
        std::uint32_t iteration;
        std::uint32_t radius;
    } const cases[] = {{0, 6}, {1, 5}, {2, 4}, {3, 2}, {9, 2}};
    Region const whole{0, 0, kWidth, kHeight};
    // The exact middle of the image, with 18 pixels to each side and 11 above and below, so that
    // the largest reach of 6 is not cut off by a border.
    std::uint32_t const cx = 18, cy = 11;
    for (Case const& c : cases) {
        std::vector<float> rgb(3 * kPixels, kSentinel);
        std::vector<std::uint32_t> passes(kPixels, 100);
        std::uint32_t const centre = cy * kWidth + cx;
        // Equal to the iteration, which is the last value that still counts as rendered; the 100
        // elsewhere is above every iteration tried.
        passes[centre] = c.iteration;
        rgb[3 * centre] = 1.0f;
        rgb[3 * centre + 1] = 2.0f;
        rgb[3 * centre + 2] = 3.0f;
        std::vector<float> const got = reconstruct(rgb, passes, whole, c.iteration);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                std::uint32_t const o = y * kWidth + x;
                // The reach is a square, so the larger of the two axis distances decides.
                // Subtracting the smaller coordinate from the larger avoids unsigned wrap-around.
                bool const reached = std::max(x > cx ? x - cx : cx - x, y > cy ? y - cy : cy - y) <= c.radius;
                // With a single contributor the mean is w * 2 / w. Doubling is exact in binary
                // floating point, so the quotient is exactly 2 and can be compared without a
                // tolerance.
                ASSERT_EQ(got[3 * o + 1], reached ? 2.0f : kSentinel)
                    << "iteration " << c.iteration << " at " << x << "," << y;
            }
    }
}

TEST_F(ImageKernels, ReconstructionWritesOnlyUnrenderedPixelsOfTheRegionFromRenderedOnes)
{
    std::mt19937 rng(24);
    std::vector<float> rgb = randomImage(rng, 1.0f);
    std::vector<std::uint32_t> passes(kPixels);
    for (std::uint32_t o = 0; o < kPixels; ++o) {
        // Passes run from 0 to 3. At iteration 0 about a quarter of the pixels are rendered; at
        // iteration 3 all are, so the whole image must come back unchanged.
        passes[o] = rng() % 4;
        // Some rendered pixels are black: they count half.
        if (o % 9 == 0)
            rgb[3 * o] = rgb[3 * o + 1] = rgb[3 * o + 2] = 0.0f;
    }
    Region const region{3, 2, 30, 20};
    for (std::uint32_t iteration : {0u, 1u, 3u}) {
        std::vector<float> const got = reconstruct(rgb, passes, region, iteration);
        std::vector<float> const want = referenceReconstruction(rgb, passes, region, iteration);
        for (std::uint32_t o = 0; o < kPixels; ++o)
            for (int c = 0; c < 3; ++c) {
                if (passes[o] <= iteration || o % kWidth < region.x0 || o % kWidth >= region.x1 ||
                    o / kWidth < region.y0 || o / kWidth >= region.y1) {
                    ASSERT_EQ(got[3 * o + c], rgb[3 * o + c]) << o;
                }
                ASSERT_NEAR(got[3 * o + c], want[3 * o + c], 1e-5f) << "iteration " << iteration << " at " << o;
            }
    }
}

} // namespace
