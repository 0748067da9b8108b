// The lens effects' kernels: bloom's glare and smear line, the far field of
// a circular aperture and the spectral diffraction kernels.

#include "engine/camera/psf.h"
#include "engine/camera/qsi_camera.h"
#include "engine/images/image_float.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tq::quelt;

double sum(ImageFloat const& image)
{
    double s = 0.0;
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::uint32_t x = 0; x < image.width(); ++x)
            s += image.at(x, y);
    return s;
}

// The glare before normalisation at distance r (kernel units) for σ degrees.
double glare(double r, double sigma)
{
    float const theta = float(2.0 * r * sigma);
    float const u = theta + 0.02f;
    float const rs = float(r * sigma);
    return 9.987061f / (u * u) + 1002240.0f * std::exp(-10000.0f * rs * rs) + 0.478f * float(20.91 / (double(u) * u * u));
}

TEST(PSF, BloomSpreadFollowsTheDiffusion)
{
    constexpr unsigned n = 64;
    struct Case {
        float d;
        double sigma; // degrees
    } const cases[] = {{1.0f, 4.0}, {10.0f, 0.5}, {0.5f, 752.0}, {5.5f, 2.25}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.d);
        PSF psf;
        ASSERT_TRUE(psf.createBloom(n, c.d, 0.0f, 2));
        ImageFloat const& k = psf.kernels[1].kernel;
        EXPECT_NEAR(sum(k), 1.0, 1e-5);
        EXPECT_EQ(k.width(), psf.kernelSizes[1].x);
        EXPECT_EQ(psf.bloomDiffusion, c.d);
        // The centre sits at (n/2, n/2) of the uncropped kernel, where
        // r = 0; its neighbour lies 1/n away.
        std::uint32_t const cx = k.width() / 2, cy = k.height() / 2;
        double const ratio = double(k.at(cx + 1, cy)) / k.at(cx, cy);
        EXPECT_NEAR(ratio, glare(1.0 / n, c.sigma) / glare(0.0, c.sigma), 2e-3 * ratio);
        // Every spectrum side is the power of two above n + k - 1.
        EXPECT_GE(psf.kernels[1].spectrum.width, n + k.width() - 1);
        EXPECT_LT(psf.kernels[1].spectrum.width / 2, n + k.width() - 1);
    }
    // The centre value the glare gives before it is normalised.
    EXPECT_NEAR(glare(0.0, 4.0), 9.987061 / 0.0004 + 1002240 + 0.478 * 20.91 / 0.000008, 1.0);
    // The diffusion is recorded as the sensor reports it, up to 10.
    PSF wide;
    ASSERT_TRUE(wide.createBloom(16, 12.0f, 0.25f, 1));
    EXPECT_EQ(wide.bloomDiffusion, 10.0f);
    EXPECT_EQ(wide.verticalSmear, 0.25f);
}

TEST(PSF, SmearOnlyBloomIsAVerticalLine)
{
    constexpr unsigned n = 32;
    PSF psf;
    ASSERT_TRUE(psf.createBloom(n, 0.0f, 0.5f, 1));
    ImageFloat const& k = psf.kernels[1].kernel;
    ASSERT_EQ(k.width(), n);
    ASSERT_EQ(k.height(), n);
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x)
            EXPECT_FLOAT_EQ(k.at(x, y), x == n / 2 ? 1.0f / n : 0.0f) << x << ", " << y;
    PSF nothing;
    EXPECT_FALSE(nothing.createBloom(n, 0.0f, 0.0f, 1));
}

class Diffraction : public ::testing::Test {
protected:
    // A circular opening of radius 1 mm over 16 mm on M pixels.
    void SetUp() override { ASSERT_TRUE(camera.computeApertureMap(map, ImageFloat(), 1.0f, 1.0f, 16.0f, kMap, 4)); }

    static constexpr unsigned kMap = 256;
    QsiCamera camera;
    ImageFloat map;
};

TEST_F(Diffraction, FirstDarkRingOfACircle)
{
    // The far field spans the sensor at the reference wavelength: the
    // Airy pattern's first zero, 1.22 λ N on the sensor, lies
    // 1.22 · E · R / (2 D M) pixels from the centre.
    ImageFloat pattern;
    PSF::ComputeFarField(pattern, map, kMap, kMap, 4);
    ASSERT_EQ(pattern.width(), kMap);
    std::uint32_t const c = kMap / 2;
    EXPECT_FLOAT_EQ(pattern.at(c, c), 1.0f);
    std::uint32_t darkest = 0;
    for (std::uint32_t r = 5; r < 14; ++r)
        if (darkest == 0 || pattern.at(c + r, c) < pattern.at(c + darkest, c))
            darkest = r;
    double const expected = 1.22 * 16.0 * kMap / (2.0 * 1.0 * kMap);
    EXPECT_NEAR(double(darkest), expected, 1.0);
    EXPECT_LT(pattern.at(c + darkest, c), 0.02f);
    // The same ring upward: the pattern is round.
    EXPECT_NEAR(pattern.at(c, c + darkest), pattern.at(c + darkest, c), 1e-3f);
}

TEST_F(Diffraction, KernelsSumToOneAndAreSymmetric)
{
    constexpr unsigned r = 64;
    PSF one, many;
    ASSERT_TRUE(one.createDiffraction(map, r, kMap, 8, 0.000725f, 30.0f, 1));
    ASSERT_TRUE(many.createDiffraction(map, r, kMap, 8, 0.000725f, 30.0f, 5));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ImageFloat const& k = one.kernels[i].kernel;
        ASSERT_FALSE(k.empty());
        EXPECT_NEAR(sum(k), 1.0, 1e-5);
        std::uint32_t const w = k.width(), h = k.height();
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                ASSERT_NEAR(k.at(x, y), k.at(w - 1 - x, y), 1e-6f);
                ASSERT_NEAR(k.at(x, y), k.at(x, h - 1 - y), 1e-6f);
                ASSERT_EQ(k.at(x, y), many.kernels[i].kernel.at(x, y));
            }
        EXPECT_GE(one.kernels[i].spectrum.width, r + w - 1);
    }
    // A map that lets no light through has no far field.
    ImageFloat dark;
    ASSERT_TRUE(dark.create(uint2{kMap, kMap}));
    dark.set(0.0f);
    PSF none;
    EXPECT_FALSE(none.createDiffraction(dark, r, kMap, 8, 0.000725f, 30.0f, 2));
}

} // namespace
