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
using render_test::EndWaiter;
using render_test::member;

// Renders the engine's scene to its end; the beauty image lands in `dir`.
void renderToEnd(Engine& engine, std::filesystem::path const& dir)
{
    Scene scene = engine.scene();
    Node settings = scene.settings(true);
    ASSERT_TRUE(member(settings, "outputDir").set(String(dir.string().c_str())));
    EndWaiter waiter;
    ASSERT_TRUE(engine.subscribe(&waiter));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waiter.wait(std::chrono::seconds(120))) << "the render did not end";
    engine.stop(true, false);
    engine.unsubscribe(&waiter);
    EXPECT_EQ(waiter.errors, "");
}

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
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String()));
    Node settings = scene.settings(true);
    Node world = scene.world(true);
    auto child = [](Node parent, Node node) { parent.input(String("children")).appendElement().set(node); };
    auto placed = [&](char const* name, math::Mat4d const& m) {
        Node xform = scene.createNode(String("xform"), String(name), String());
        Input steps = xform.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("xform")).set(m);
        child(world, xform);
        return xform;
    };

    // Looking along +z from z = -4 at a unit sphere that fills the middle of
    // the frame; the camera's y axis points down the image.
    math::Mat4d view = math::Mat4d::identity;
    view[0] = -1;
    view[5] = -1;
    view[14] = -4;
    Node camera = scene.createNode(String("camera"), String("camera"), String());
    child(placed("cameraXform", view), camera);
    Node lens = scene.createNode(String("thinLens"), String("lens"), String());
    lens.input(String("steps")).input(0ull).input(String("focalLen")).set(50.0);
    member(camera, "lens").set(lens);
    member(camera, "sensor").set(scene.createNode(String("sensor"), String("sensor"), String()));
    member(camera, "resolution").set(math::Vec2d{64, 64});
    member(camera, "pinhole").set(true);
    member(camera, "exposureMode").set(String("both"));
    member(camera, "ev").set(14.5);

    Node white = scene.createNode(String("lambert"), String("white"), String());
    ASSERT_TRUE(member(white, "reflectance").set(math::Rgba{1, 1, 1, 1}));
    Node sphereXform = placed("sphereXform", math::Mat4d::identity);
    member(sphereXform, "material").set(white);
    child(sphereXform, scene.createNode(String("sphere"), String("sphere"), String()));

    Node dome = scene.createNode(String("colorDome"), String("dome"), String());
    Node pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    member(pass, "samplesLimit").set(0.016);
    member(settings, "beautyPass").set(pass);
    member(settings, "camera").set(camera);
    member(settings, "environment").set(dome);
    member(settings, "outputName").set(String("furnace"));
    // The default dome at f/5.6 and ev 14.5 exposes to about 0.7: no clipping.

    Engine engine;
    ASSERT_TRUE(engine.loadScene(scene));
    tq_test::TempDir const tmp("furnace");
    std::filesystem::path const dir = tmp.path();
    renderToEnd(engine, dir);
    std::filesystem::path const exr = dir / "furnace.exr";
    ASSERT_TRUE(engine.writeImage(pass.id(), String(exr.string().c_str()), 32, String("linear")));

    // The sphere is there: it would pass unseen otherwise.
    EXPECT_FALSE(engine.pickInstance(32, 32).isNull());
    EXPECT_TRUE(engine.pickInstance(1, 1).isNull());

    render_test::LinearImage const image = render_test::readLinear(exr);
    ASSERT_EQ(image.width, 64);
    // The sphere's outline lies 27.5 pixels from the centre: the disk well
    // inside it against the corners well outside, a thousand pixels or more
    // each, so that the spectral noise of single pixels averages out.
    double sums[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double const r = std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0);
            int const side = r < 24.0 ? 0 : r > 31.0 ? 1 : -1;
            if (side < 0)
                continue;
            float const* p = image.at(x, y);
            sums[side] += (double(p[0]) + p[1] + p[2]) / 3.0;
            ++counts[side];
        }
    ASSERT_GT(counts[0], 1000);
    ASSERT_GT(counts[1], 1000);
    double const sphere = sums[0] / counts[0];
    double const sky = sums[1] / counts[1];
    ASSERT_GT(sky, 0.01);
    EXPECT_LT(sky, 0.99) << "the dome clips: the comparison would mean nothing";
    EXPECT_NEAR(sphere / sky, 1.0, 0.01) << "sphere " << sphere << ", dome " << sky;
}

} // namespace
