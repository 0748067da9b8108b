// The sample scenes the guides show, rendered as a host renders them at low
// size: each must load, render without errors and show what it is there to
// show (a texture read through a model's material library, a texture read
// through a USD shading network).

#include "host_run.h"
#include "render_support.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using render_test::LinearImage;
using render_test::member;

// Renders a sample scene at 64 x 64 pixels and a few samples, and reads
// back the one image it wrote; `threads` 0 keeps the scene's own setting.
LinearImage renderSample(char const* relativePath, tq_test::TempDir const& tmp, std::string& written,
                         long long threads = 0)
{
    Engine engine;
    std::string const path = std::string(QUELT_SCENES_DIR) + "/" + relativePath;
    EXPECT_TRUE(engine.loadScene(String(path.c_str()), nullptr)) << path;
    Scene scene = engine.scene();
    Node camera = scene.camera();
    Node pass = scene.beautyPass();
    EXPECT_FALSE(camera.isNull());
    EXPECT_FALSE(pass.isNull());
    if (camera.isNull() || pass.isNull())
        return {};
    EXPECT_TRUE(member(camera, "resolution").set(math::Vec2d{64, 64}));
    EXPECT_TRUE(member(pass, "samplesLimit").set(0.016));
    if (threads != 0) {
        EXPECT_TRUE(scene.settings(true).findInput(String("threads")).set(threads));
    }
    render_test::renderToEnd(engine, tmp.path());
    StringVector const files = engine.writtenImages();
    EXPECT_EQ(files.size(), 1u);
    if (files.size() == 0)
        return {};
    written = files[0].buf();
    return render_test::readLinear(written);
}

// The spread of hues over a box of pixels: how far the channels' ratios
// differ between pixels. A plain material gives about 0, a texture of many
// hues much more.
double hueSpread(LinearImage const& image, int x0, int y0, int x1, int y1)
{
    double sum[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float const* p = image.at(x, y);
            double const total = double(p[0]) + p[1] + p[2];
            if (total < 0.02)
                continue;
            for (int c = 0; c < 3; ++c) {
                double const share = p[c] / total;
                sum[c] += share;
                sumSq[c] += share * share;
            }
            ++count;
        }
    if (count < 2)
        return 0.0;
    double spread = 0.0;
    for (int c = 0; c < 3; ++c) {
        double const mean = sum[c] / count;
        spread += std::sqrt(std::max(0.0, sumSq[c] / count - mean * mean));
    }
    return spread / 3.0;
}

double channelMean(LinearImage const& image, int channel, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count)
            sum += image.at(x, y)[channel];
    return count > 0 ? sum / count : 0.0;
}

TEST(SampleScenes, TexturedModelShowsItsTextureUnderItsSky)
{
    tq_test::TempDir const tmp("sample-model");
    std::string written;
    LinearImage const image = renderSample("textured-model/globe-and-crate.obj", tmp, written);
    ASSERT_EQ(image.width, 64) << written;
    ASSERT_EQ(image.height, 64);
    for (float v : image.rgb)
        ASSERT_TRUE(std::isfinite(v));
    // The framed model fills the middle, lit by the sky the import adds; its
    // tiles run through every hue, where the plain grey floor has none.
    EXPECT_GT(image.meanAround(32, 32, 6), 0.05);
    EXPECT_GT(hueSpread(image, 16, 16, 48, 40), 0.04);
    EXPECT_LT(hueSpread(image, 0, 58, 64, 64), 0.02);
}

// The textured model, its images read through the model's material library,
// rendered twice on one path thread: the same float image, bit for bit. The
// image must not depend on when its textures or the image library became
// ready. (On several threads the path tracer's pseudo-random streams follow
// its slots, not its pixels, and so which thread took which pixel; see
// docs/performance.md.)
TEST(SampleScenes, TexturedModelRendersTheSameTwiceOnOneThread)
{
    tq_test::TempDir const first("sample-model-first");
    tq_test::TempDir const second("sample-model-second");
    std::string writtenFirst, writtenSecond;
    LinearImage const a = renderSample("textured-model/globe-and-crate.obj", first, writtenFirst, 1);
    LinearImage const b = renderSample("textured-model/globe-and-crate.obj", second, writtenSecond, 1);
    ASSERT_EQ(a.width, 64) << writtenFirst;
    ASSERT_EQ(b.width, 64) << writtenSecond;
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        differing += a.rgb[i] != b.rgb[i] ? 1u : 0u;
    EXPECT_EQ(differing, 0u) << "of " << a.rgb.size() << " channel values";
    EXPECT_GT(a.meanAround(32, 32, 6), 0.05);
}

TEST(SampleScenes, UsdStageShowsItsTexturedFloorAndCloth)
{
    tq_test::TempDir const tmp("sample-usd");
    std::string written;
    LinearImage const image = renderSample("usd/table.usda", tmp, written);
    ASSERT_EQ(image.width, 64) << written;
    ASSERT_EQ(image.height, 64);
    for (float v : image.rgb)
        ASSERT_TRUE(std::isfinite(v));
    // The wooden floor in front is brown (red well above blue); the striped
    // cloth on the table holds two hues.
    double const red = channelMean(image, 0, 0, 54, 64, 64);
    double const blue = channelMean(image, 2, 0, 54, 64, 64);
    EXPECT_GT(red, 0.01);
    EXPECT_GT(red, 1.5 * blue);
    EXPECT_GT(hueSpread(image, 20, 26, 44, 34), 0.03);
}

// A user's first hour: every shipped scene, model and stage rendered by the
// host as a new user first runs it (a home folder without the user tree)
// prints no warning and no error. Every scene file the folder holds is
// taken, so that a new sample is held to it too. The size and samples are
// the test's; the warnings do not depend on them.
TEST(SampleScenes, FirstRendersOfTheShippedFilesPrintNoWarning)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (fs::directory_entry const& entry : fs::directory_iterator(QUELT_SCENES_DIR))
        if (entry.path().extension() == ".qsa")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (char const* model : {"textured-model/globe-and-crate.obj", "usd/table.usda", "usd/chair.usda"})
        files.push_back(fs::path(QUELT_SCENES_DIR) / model);
    ASSERT_GE(files.size(), 8u);
    for (fs::path const& file : files) {
        SCOPED_TRACE(file.filename().string());
        tq_test::TempDir const tmp("first-render");
        fs::path const root = tmp.path();
        fs::path const home = root / "home";
        fs::create_directory(home);
        host_test::HostRun const run =
            host_test::runHost(root, "'" + file.string() + "' --size 64x64 --spp 4 --output-dir '" +
                                               (root / "out").string() + "'",
                               "env -u QUELT_USER_DIR -u QUELT_NODES_DIR HOME='" + home.string() + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("[WARN]"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("[ERROR]"), std::string::npos) << run.err;
        EXPECT_FALSE(run.out.empty()) << run.err;
    }
}

} // namespace
