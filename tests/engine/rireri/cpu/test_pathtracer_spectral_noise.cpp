// The colour noise of the path tracer's wavelength sampling: a uniform white
// dome seen directly keeps its colour in every pixel within what the
// wavelengths the pixel was given can resolve, in the colour the pixel's
// samples accumulated and in the final image made from it.

#include "tests/engine/scene_kit.h"

#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_primaries.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace tq::quelt;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// Wider than high, so that a column and a row of the border differ.
constexpr uint2 kResolution{48, 32};

// A white dome's pixels, row by row: the mean colour of each pixel's
// samples, and the final image a 32-bit file gets, whose pixels are the
// reduction of the sub-pixels' luminance with that colour.
struct DomeImages {
    std::vector<Rgb> accumulated;
    std::vector<Rgb> final;
};

DomeImages domeImages(int samples)
{
    scene_kit::Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    tq::quelt_sdk::Node dome = kit.scene().sdkScene.createNode(tq::String("colorDome"), tq::String("dome"), tq::String());
    EXPECT_TRUE(kit.settings.findInput("environment").set(dome));
    kit.camera({0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}, 40.f, kResolution);
    DomeImages images;
    scene_kit::RenderSettings s;
    s.samples = samples;
    s.threads = 4;
    s.targetNoise = 0;
    s.afterRender = [&images](rireri::cpu::Solver& solver) {
        solver.generateImage(solver.film.threads, rireri::cpu::Solver::GENERATE_FINAL_32BIT, false);
        Vector2d<float3, true> const& out = solver.film.image1x1;
        for (std::uint32_t i = 0; i < out.width * out.height; ++i)
            images.final.push_back(Rgb{out.data[i].x, out.data[i].y, out.data[i].z});
    };
    scene_kit::RenderOutcome const out = kit.render(s);
    EXPECT_TRUE(out.ended && !out.failed) << kit.error();
    for (float3 const v : out.image.xyz)
        images.accumulated.push_back(ColorConversion::XyzToRgb(Xyz{v.x, v.y, v.z}));
    EXPECT_EQ(images.final.size(), images.accumulated.size());
    return images;
}

Rgb meanOf(std::vector<Rgb> const& pixels)
{
    double sums[3] = {0.0, 0.0, 0.0};
    for (Rgb const& c : pixels) {
        sums[0] += c.r;
        sums[1] += c.g;
        sums[2] += c.b;
    }
    double const n = double(pixels.size());
    return Rgb{float(sums[0] / n), float(sums[1] / n), float(sums[2] / n)};
}

// The white dome's colour over the given wavelength sets, from the sets
// alone: the dome's emission of white in each lane weighed by the lane's
// colour-matching values.
Rgb whiteOver(tq::quelt::Vector<SpectralConversion::VectorizedData, true> const& sets,
              std::vector<std::uint32_t> const& chosen)
{
    double x = 0.0, y = 0.0, z = 0.0;
    for (std::uint32_t i : chosen) {
        SpectralConversion::VectorizedData const& w = sets[i];
        for (unsigned k = 0; k < 8; ++k) {
            double const e = std::max(0.0, double(w.emissionRed[k]) + w.emissionGreen[k] + w.emissionBlue[k]);
            x += e * w.cieX[k];
            y += e * w.cieY[k];
            z += e * w.cieZ[k];
        }
    }
    double const n = double(chosen.size());
    return ColorConversion::XyzToRgb(Xyz{float(x / n), float(y / n), float(z / n)});
}

double deviation(Rgb const& c, Rgb const& truth)
{
    return std::max({std::fabs(c.r / truth.r - 1.0), std::fabs(c.g / truth.g - 1.0), std::fabs(c.b / truth.b - 1.0)});
}

// A pixel of 40 samples sees five wavelength sets, 40 wavelengths. The
// colour error they allow is that of the worst five sets a pixel can be
// given (over every scramble mask), worked out from the sets alone; the
// render adds its own error to it only through rounding, so every pixel of a
// white dome seen directly stays within it, the border's included. Before
// each pixel's sets were scrambled, starting each pixel at a number of its
// own left some pixels 1.18 % off where the bound is 1.03 %. In the final
// image, while each sub-pixel's luminance was taken as a quarter of its
// pixel's samples, the pixels were 2 to 3 % off, the border's as well.
TEST(PathTracerSpectralNoise, AWhiteDomeSeenDirectlyKeepsItsColourInEveryPixel)
{
    constexpr int kSamples = 40;
    ColorConversion const conversion(ColorConversion::CIE_1964_10deg);
    tq::quelt::Vector<SpectralConversion::VectorizedData, true> sets;
    ASSERT_TRUE(SpectralConversion::ComputeVectorizedData_1964(sets, conversion.spectrumToXyz, 0));
    std::vector<std::uint32_t> all(sets.size);
    for (std::uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    Rgb const truth = whiteOver(sets, all);
    double bound = 0.0;
    for (std::uint32_t mask = 0; mask < 8192; ++mask) {
        std::vector<std::uint32_t> chosen;
        for (std::uint32_t step = 0; step < kSamples / 8; ++step)
            chosen.push_back(tq::quelt::rireri::cpu::wavelengthSetIndex(step, mask));
        bound = std::max(bound, deviation(whiteOver(sets, chosen), truth));
    }

    // The dome's own colour, from many wavelengths.
    DomeImages const converged = domeImages(1024);
    ASSERT_FALSE(converged.accumulated.empty());
    DomeImages const rendered = domeImages(kSamples);
    ASSERT_EQ(rendered.final.size(), std::size_t(kResolution.x) * kResolution.y);

    struct Image {
        char const* what;
        std::vector<Rgb> const& pixels;
        std::vector<Rgb> const& reference;
    } const images[] = {{"accumulated", rendered.accumulated, converged.accumulated},
                        {"final", rendered.final, converged.final}};
    for (Image const& image : images) {
        SCOPED_TRACE(image.what);
        Rgb const dome = meanOf(image.reference);
        ASSERT_GT(dome.g, 0.f);
        double worst = 0.0;
        double worstBorder = 0.0;
        for (std::uint32_t y = 0; y < kResolution.y; ++y)
            for (std::uint32_t x = 0; x < kResolution.x; ++x) {
                double const d = deviation(image.pixels[std::size_t(y) * kResolution.x + x], dome);
                EXPECT_LE(d, bound + 1e-4) << "pixel " << x << ", " << y;
                worst = std::max(worst, d);
                if (x == 0 || y == 0 || x + 1 == kResolution.x || y + 1 == kResolution.y)
                    worstBorder = std::max(worstBorder, d);
            }
        std::printf("%s image at %d samples: worst channel deviation %.3f %% (border %.3f %%), the wavelengths "
                    "allow %.3f %%\n",
                    image.what, kSamples, worst * 100.0, worstBorder * 100.0, bound * 100.0);
    }
}

} // namespace
