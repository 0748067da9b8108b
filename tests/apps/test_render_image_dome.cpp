// An image dome lighting a scene end to end through the public SDK: the
// dome's image is read from a file, sampled as a light and seen by escaping
// rays, and the two are weighted against each other.

#include "render_support.h"

#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using render_test::EndWaiter;
using render_test::member;

// A constant float image of one colour.
void writeConstantImage(std::filesystem::path const& path, float value)
{
    constexpr int width = 64;
    constexpr int height = 32;
    std::vector<float> pixels(std::size_t(width) * height * 3, value);
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec const spec(width, height, 3, OIIO::TypeDesc::FLOAT);
    ASSERT_TRUE(out->open(path.string(), spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->close());
}

// A diffuse sphere of albedo 0.5 under a dome of one colour: every point of
// the sphere sees the dome over its whole upper hemisphere and so reflects
// half the dome's radiance.
TEST(RenderImageDome, DiffuseSphereUnderAConstantDomeShowsHalfItsRadiance)
{
    tq_test::TempDir const tmp("image-dome");
    std::filesystem::path const dir = tmp.path();
    writeConstantImage(dir / "constant.exr", 1.f);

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

    Node grey = scene.createNode(String("lambert"), String("grey"), String());
    ASSERT_TRUE(member(grey, "reflectance").set(math::Rgba{0.5, 0.5, 0.5, 1}));
    Node sphereXform = placed("sphereXform", math::Mat4d::identity);
    member(sphereXform, "material").set(grey);
    child(sphereXform, scene.createNode(String("sphere"), String("sphere"), String()));

    Node dome = scene.createNode(String("imageDome"), String("dome"), String());
    ASSERT_TRUE(member(dome, "dir").set(String(dir.string().c_str())));
    ASSERT_TRUE(member(dome, "file").set(String("constant")));
    ASSERT_TRUE(member(dome, "ext").set(String(".exr")));
    Node pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    member(pass, "samplesLimit").set(0.064);
    member(settings, "beautyPass").set(pass);
    member(settings, "camera").set(camera);
    member(settings, "environment").set(dome);
    member(settings, "outputName").set(String("dome"));
    ASSERT_TRUE(member(settings, "outputDir").set(String(dir.string().c_str())));

    Engine engine;
    ASSERT_TRUE(engine.loadScene(scene));
    EndWaiter waiter;
    ASSERT_TRUE(engine.subscribe(&waiter));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waiter.wait(std::chrono::seconds(120))) << "the render did not end";
    engine.stop(true, false);
    engine.unsubscribe(&waiter);
    EXPECT_EQ(waiter.errors, "");
    std::filesystem::path const exr = dir / "dome-out.exr";
    ASSERT_TRUE(engine.writeImage(pass.id(), String(exr.string().c_str()), 32, String("linear")));

    render_test::LinearImage const image = render_test::readLinear(exr);
    ASSERT_EQ(image.width, 64);
    // The disk well inside the sphere's outline (27.5 pixels from the
    // centre) against the corners well outside it.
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
    ASSERT_GT(sky, 0.01) << "the dome is black";
    EXPECT_LT(sky, 0.99) << "the dome clips: the comparison would mean nothing";
    EXPECT_NEAR(sphere / sky, 0.5, 0.005) << "sphere " << sphere << ", dome " << sky;
}

} // namespace
