// quelt-render with the path stages' baseline build forced against the build
// the processor chose (AVX2 or AVX-512 with fused multiply-adds where the
// machine has them): on one thread the same paths are traced, so the images
// differ only by rounding.

#include "host_run.h"
#include "render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace host_test;

render_test::LinearImage renderWith(fs::path const& dir, fs::path const& scene, char const* isa)
{
    fs::path const images = dir / (std::string("images-") + isa);
    HostRun const run = runHost(dir, std::string("--threads 1 '") + scene.string() + "' --output-dir '" +
                                         images.string() + "'",
                                std::string("QUELT_PATH_ISA=") + isa);
    EXPECT_EQ(run.status, 0) << run.err;
    return render_test::readLinear(images / "cornell-box.png");
}

TEST(RenderIsaBuilds, BaselineAndChosenBuildRenderTheSameBox)
{
    tq_test::TempDir const tmp("isa-builds");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir, "0.016");
    render_test::LinearImage const baseline = renderWith(dir, scene, "baseline");
    render_test::LinearImage const chosen = renderWith(dir, scene, "x86-64-v4");
    ASSERT_EQ(baseline.rgb.size(), chosen.rgb.size());
    ASSERT_FALSE(baseline.rgb.empty());
    double sumBase = 0.0, sumChosen = 0.0, squaredDifference = 0.0, squaredBase = 0.0;
    for (std::size_t i = 0; i < baseline.rgb.size(); ++i) {
        sumBase += baseline.rgb[i];
        sumChosen += chosen.rgb[i];
        squaredDifference += (chosen.rgb[i] - baseline.rgb[i]) * (chosen.rgb[i] - baseline.rgb[i]);
        squaredBase += baseline.rgb[i] * baseline.rgb[i];
    }
    // Rounding moves a few pixels by a step of the 8-bit file; a wrong build
    // (another path, a lost lane) moves the noise of every pixel.
    EXPECT_GT(sumBase, 0.05 * double(baseline.rgb.size())) << "the baseline image is black";
    EXPECT_NEAR(sumChosen / sumBase, 1.0, 1e-3);
    EXPECT_LT(std::sqrt(squaredDifference / squaredBase), 0.01);
}

TEST(RenderIsaBuilds, UnknownRequestIsReportedAndIgnored)
{
    tq_test::TempDir const tmp("isa-unknown");
    fs::path const dir = tmp.path();
    HostRun const run = runHost(dir, "--threads 1 '" + smallCornellBox(dir).string() + "' --output-dir '" +
                                         dir.string() + "'",
                                "QUELT_PATH_ISA=sse9");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("QUELT_PATH_ISA=sse9 names no build of the path stages"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir / "cornell-box.png"));
}

} // namespace
