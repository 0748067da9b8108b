// The colour noise of the path tracer's wavelength sampling: a uniform white
// dome seen directly keeps its colour in every pixel within what the
// wavelengths the pixel was given can resolve.

#include "tests/engine/scene_kit.h"

#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectral_conversion.h"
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

// The linear RGB of each pixel of a white dome rendered with `samples`.
std::vector<Rgb> domeColours(int samples)
{
    scene_kit::Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    tq::quelt_sdk::Node dome = kit.scene().sdkScene.createNode(tq::String("colorDome"), tq::String("dome"), tq::String());
    EXPECT_TRUE(kit.settings.findInput("environment").set(dome));
    kit.camera({0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}, 40.f, {32, 32});
    scene_kit::RenderSettings s;
    s.samples = samples;
    s.threads = 4;
    s.targetNoise = 0;
    scene_kit::RenderOutcome const out = kit.render(s);
    EXPECT_TRUE(out.ended && !out.failed) << kit.error();
    std::vector<Rgb> rgb;
    for (float3 const v : out.image.xyz)
        rgb.push_back(ColorConversion::XyzToRgb(Xyz{v.x, v.y, v.z}));
    return rgb;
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
// white dome seen directly stays within it. Before each pixel's sets were
// scrambled, starting each pixel at a number of its own left some pixels
// 1.18 % off where the bound is 1.03 %.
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
    std::vector<Rgb> const converged = domeColours(1024);
    ASSERT_FALSE(converged.empty());
    double sums[3] = {0.0, 0.0, 0.0};
    for (Rgb const& c : converged) {
        sums[0] += c.r;
        sums[1] += c.g;
        sums[2] += c.b;
    }
    double const n = double(converged.size());
    Rgb const dome{float(sums[0] / n), float(sums[1] / n), float(sums[2] / n)};
    ASSERT_GT(dome.g, 0.f);

    double worst = 0.0;
    for (Rgb const& c : domeColours(kSamples))
        worst = std::max(worst, deviation(c, dome));
    std::printf("at %d samples: worst channel deviation %.3f %%, the wavelengths allow %.3f %%\n", kSamples,
                worst * 100.0, bound * 100.0);
    EXPECT_LE(worst, bound + 1e-4);
}

} // namespace
