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

    render_test::SphereScene made = render_test::sphereBeforeCamera(math::Rgba{0.5, 0.5, 0.5, 1}, 0.064);
    Node dome = made.scene.createNode(String("imageDome"), String("dome"), String());
    ASSERT_TRUE(member(dome, "dir").set(String(dir.string().c_str())));
    ASSERT_TRUE(member(dome, "file").set(String("constant")));
    ASSERT_TRUE(member(dome, "ext").set(String(".exr")));
    member(made.settings, "environment").set(dome);
    member(made.settings, "outputName").set(String("dome"));

    Engine engine;
    ASSERT_TRUE(engine.loadScene(made.scene));
    render_test::renderToEnd(engine, dir);
    std::filesystem::path const exr = dir / "dome-out.exr";
    ASSERT_TRUE(engine.writeImage(made.pass.id(), String(exr.string().c_str()), 32, String("linear")));

    render_test::LinearImage const image = render_test::readLinear(exr);
    ASSERT_EQ(image.width, 64);
    render_test::SphereAndBackground const seen = render_test::sphereAgainstBackground(image);
    ASSERT_GT(seen.sphereCount, 1000);
    ASSERT_GT(seen.backgroundCount, 1000);
    ASSERT_GT(seen.background, 0.01) << "the dome is black";
    EXPECT_LT(seen.background, 0.99) << "the dome clips: the comparison would mean nothing";
    EXPECT_NEAR(seen.sphere / seen.background, 0.5, 0.005) << "sphere " << seen.sphere << ", dome " << seen.background;
}

} // namespace
