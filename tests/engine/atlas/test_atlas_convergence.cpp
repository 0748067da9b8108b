// The Atlas converges as an unbiased Monte Carlo estimate should: on the gap
// scene (two rooms joined by a narrow opening, the light in the far one,
// bidirectional mode with every guide on) the variance of a render falls at
// least twelvefold from N to 16 N samples a pixel.
//
// The estimate of each variance must itself be steady, or the ratio of two
// of them swings widely from run to run. Each pixel's variance across
// independent renders is a chi-square-like variable with (renders − 1)
// degrees of freedom; averaged over the P pixels it has about P (renders −
// 1), and the log of the ratio of two such averages has a spread of about
// sqrt(2 / k1 + 2 / k2). Two choices keep that spread small:
// - every pixel weighs alike, so that P stays near the pixel count: its
//   variance is taken relative to its squared brightness, from a third,
//   independent render (the renders' own mean would damp their outliers
//   and bend the ratio). Unweighted, the few brightest pixels carry the
//   sum;
// - the render at N samples is repeated eight times (k1 = 7 P), the two at
//   16 N give k2 = P.
// With P = 2,304 (48 × 48 pixels) the log ratio spreads by about 0.04
// (measured 17.5 to 19.5 over eight runs, a little above 16 as the guides
// keep learning); the bound of 12 lies seven spreads below log 16. At
// 32 × 32 pixels the spread was 0.07, and unweighted it was five times that.

#include "tests/engine/atlas/atlas_render_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

constexpr std::uint32_t kSize = 48;
constexpr std::uint32_t kSamples = 8;   // N
constexpr std::uint32_t kFactor = 16;   // 16 N
constexpr int kRendersAtN = 8;
// Pixels darker than this share of the image mean are weighed as if this
// bright, so that a nearly black pixel cannot take over the average.
constexpr double kDarkestWeighed = 0.05;

// Each pixel's variance across the renders over its squared brightness,
// averaged over the pixels.
double relativeVariance(std::vector<scene_kit::Image> const& images, std::vector<double> const& brightness)
{
    double total = 0.0;
    double const m = double(images.size());
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        double sum = 0.0;
        double squares = 0.0;
        for (scene_kit::Image const& image : images) {
            double const v = image.xyz[i].y;
            sum += v;
            squares += v * v;
        }
        double const variance = std::max(0.0, (squares - sum * sum / m) / (m - 1.0));
        total += variance / (brightness[i] * brightness[i]);
    }
    return total / double(brightness.size());
}

TEST(AtlasConvergence, TheGapScenesVarianceFallsWithTheSamples)
{
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::gapScene(kit, uint2{kSize, kSize}, 0.4f, 0.5f, 50.f);
    ASSERT_TRUE(kit.finish()) << kit.error();

    std::uint64_t host = 5000;
    auto const renders = [&](std::uint32_t samples, int count, std::vector<scene_kit::Image>& out) {
        for (int k = 0; k < count; ++k) {
            AtlasSettings s;
            s.mode = kTikiBpt;
            s.samples = samples;
            s.hostId = host++;
            RenderOutcome const o = renderAtlas(kit, s);
            ASSERT_TRUE(sound(o, s.samples));
            out.push_back(o.image);
        }
    };
    std::vector<scene_kit::Image> low, high, reference;
    ASSERT_NO_FATAL_FAILURE(renders(kSamples, kRendersAtN, low));
    ASSERT_NO_FATAL_FAILURE(renders(kFactor * kSamples, 2, high));
    ASSERT_NO_FATAL_FAILURE(renders(kFactor * kSamples, 1, reference));

    scene_kit::Image const& r = reference.front();
    double const mean = r.meanY(0, 0, r.width, r.height);
    ASSERT_GT(mean, 0.0);
    std::vector<double> brightness(r.xyz.size());
    for (std::size_t i = 0; i < brightness.size(); ++i)
        brightness[i] = std::max(double(r.xyz[i].y), kDarkestWeighed * mean);

    double const atN = relativeVariance(low, brightness);
    double const at16N = relativeVariance(high, brightness);
    ASSERT_GT(at16N, 0.0);
    std::printf("relative variance %.5g at %u samples, %.5g at %u: ratio %.2f\n", atN, kSamples, at16N,
                kFactor * kSamples, atN / at16N);
    EXPECT_GE(atN / at16N, 12.0);
}

} // namespace
