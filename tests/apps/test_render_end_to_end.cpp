// The main road end to end through the public SDK: a scene file is loaded,
// rendered until its own sample limit and written by the engine.

#include "render_support.h"

#include "core/containers/tq_bufref.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using render_test::member;
using render_test::renderToEnd;

TEST(RenderEndToEnd, CornellBoxAt64PixelsIsWrittenLitAndShadowed)
{
    Engine engine;
    ASSERT_TRUE(engine.loadScene(String(QUELT_SCENES_DIR "/cornell-box.qsa"), nullptr));
    Scene scene = engine.scene();
    Node camera = scene.camera();
    ASSERT_FALSE(camera.isNull());
    ASSERT_TRUE(member(camera, "resolution").set(math::Vec2d{64, 64}));
    ASSERT_TRUE(member(scene.beautyPass(), "samplesLimit").set(0.016));

    tq_test::TempDir const tmp("cornell");
    std::filesystem::path const dir = tmp.path();
    renderToEnd(engine, dir);

    render_test::LinearImage const image = render_test::readLinear(dir / "cornell-box.png");
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    double sum = 0.0;
    for (float v : image.rgb) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
    }
    EXPECT_GT(sum / double(image.rgb.size()), 0.05) << "the image is black";

    // The ceiling straight above the light against the floor in the tall
    // block's shadow, between the block and the red wall.
    double const ceiling = image.meanAround(38, 6, 2);
    double const shadow = image.meanAround(13, 54, 1);
    EXPECT_GT(ceiling, 0.2);
    EXPECT_GT(ceiling, 4.0 * shadow);
}

// The Cornell box lit only by an area light under its ceiling, facing down:
// the light reaches the scene through the emitter the engine gives it.
TEST(RenderEndToEnd, AnAreaLightAloneLightsTheBox)
{
    std::ifstream in(QUELT_SCENES_DIR "/cornell-box.qsa");
    std::stringstream text;
    text << in.rdbuf();
    std::string scene = text.str();
    auto replace = [&scene](std::string const& from, std::string const& to) {
        std::size_t const at = scene.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        scene.replace(at, from.size(), to);
    };
    replace(".resolution = vec2(512 512);", ".resolution = vec2(64 64);");
    replace(".samplesLimit = 0.064;", ".samplesLimit = 0.016;");
    replace("mat4(1 0 0 0 0 1 0 0 0 0 1 0 213 300 227 1)", "mat4(1 0 0 0 0 0 1 0 0 -1 0 0 278 548 280 1)");
    replace("pointLight light:\n  .intensity = 100000;",
            "areaLight light:\n  .sizeX = 130;\n  .sizeY = 105;\n  .intensity = 20000;");
    tq_test::TempDir const tmp("area-light");
    std::filesystem::path const dir = tmp.path();
    std::filesystem::path const file = dir / "area-light.qsa";
    std::ofstream(file) << scene;

    Engine engine;
    ASSERT_TRUE(engine.loadScene(String(file.string().c_str()), nullptr));
    renderToEnd(engine, dir);
    render_test::LinearImage const image = render_test::readLinear(dir / "cornell-box.png");
    ASSERT_EQ(image.width, 64);
    double sum = 0.0;
    for (float v : image.rgb) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
    }
    EXPECT_GT(sum / double(image.rgb.size()), 0.01) << "the image is black";
    // The panel itself under the ceiling, and the back wall it lights.
    EXPECT_GT(image.meanAround(32, 7, 0), 0.9);
    EXPECT_GT(image.meanAround(32, 20, 2), 0.01);
}

// A diffuse sphere of albedo 1 under a uniform white dome reflects exactly
// what it receives: it vanishes against the dome.
TEST(RenderEndToEnd, WhiteFurnaceSphereMatchesTheDome)
{
    render_test::SphereScene made = render_test::sphereBeforeCamera(math::Rgba{1, 1, 1, 1}, 0.016);
    Node dome = made.scene.createNode(String("colorDome"), String("dome"), String());
    member(made.settings, "environment").set(dome);
    member(made.settings, "outputName").set(String("furnace"));
    // The default dome at f/5.6 and ev 14.5 exposes to about 0.7: no clipping.

    Engine engine;
    ASSERT_TRUE(engine.loadScene(made.scene));
    tq_test::TempDir const tmp("furnace");
    std::filesystem::path const dir = tmp.path();
    renderToEnd(engine, dir);
    std::filesystem::path const exr = dir / "furnace.exr";
    ASSERT_TRUE(engine.writeImage(made.pass.id(), String(exr.string().c_str()), 32, String("linear")));

    // The sphere is there: it would pass unseen otherwise.
    EXPECT_FALSE(engine.pickInstance(32, 32).isNull());
    EXPECT_TRUE(engine.pickInstance(1, 1).isNull());

    render_test::LinearImage const image = render_test::readLinear(exr);
    ASSERT_EQ(image.width, 64);
    render_test::SphereAndBackground const seen = render_test::sphereAgainstBackground(image);
    ASSERT_GT(seen.sphereCount, 1000);
    ASSERT_GT(seen.backgroundCount, 1000);
    ASSERT_GT(seen.background, 0.01);
    EXPECT_LT(seen.background, 0.99) << "the dome clips: the comparison would mean nothing";
    EXPECT_NEAR(seen.sphere / seen.background, 1.0, 0.01) << "sphere " << seen.sphere << ", dome " << seen.background;
}

} // namespace
