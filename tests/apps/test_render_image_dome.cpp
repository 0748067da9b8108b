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

// A float image given texel by texel.
template <typename Texel>
void writeImage(std::filesystem::path const& path, int width, int height, Texel const& texel)
{
    std::vector<float> pixels(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float const v = texel(x, y);
            for (int c = 0; c < 3; ++c)
                pixels[(std::size_t(y) * width + x) * 3 + c] = v;
        }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec const spec(width, height, 3, OIIO::TypeDesc::FLOAT);
    ASSERT_TRUE(out->open(path.string(), spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->close());
}

// A constant float image of one colour.
void writeConstantImage(std::filesystem::path const& path, float value)
{
    writeImage(path, 64, 32, [value](int, int) { return value; });
}

// The diffuse sphere under a dome of the image `file`, its uv transform
// "scale" and "offset" in percent; the linear beauty image.
render_test::LinearImage renderUnderDome(std::filesystem::path const& dir, char const* file, math::Vec2d scale,
                                         math::Vec2d offset)
{
    render_test::SphereScene made = render_test::sphereBeforeCamera(math::Rgba{0.5, 0.5, 0.5, 1}, 0.032);
    Node dome = made.scene.createNode(String("imageDome"), String("dome"), String());
    member(dome, "dir").set(String(dir.string().c_str()));
    member(dome, "file").set(String(file));
    member(dome, "ext").set(String(".exr"));
    member(dome, "scale").set(scale);
    member(dome, "offset").set(offset);
    member(made.settings, "environment").set(dome);
    member(made.settings, "outputName").set(String(file));

    Engine engine;
    EXPECT_TRUE(engine.loadScene(made.scene));
    render_test::renderToEnd(engine, dir);
    std::filesystem::path const exr = dir / (std::string(file) + "-out.exr");
    EXPECT_TRUE(engine.writeImage(made.pass.id(), String(exr.string().c_str()), 32, String("linear")));
    return render_test::readLinear(exr);
}

// A small bright patch on a dim image, tiled twice across and shifted a
// quarter turn up by the dome's uv transform, lights the sphere as the same
// picture stored already tiled and shifted does: the same mean, and no more
// noise, for both are sampled as lights. A dome whose transform kept it out
// of light sampling reached the patch only through escaping rays and left
// the sphere speckled.
TEST(RenderImageDome, ATiledAndShiftedDomeLightsAsTheSamePictureStoredSo)
{
    tq_test::TempDir const tmp("image-dome-transform");
    std::filesystem::path const dir = tmp.path();
    // The camera looks up at the sphere from below: the patch lies in the
    // lower half of the image, which lights the side in view.
    auto const patch = [](int x, int y) { return x >= 10 && x < 12 && y >= 21 && y < 23 ? 400.f : 0.05f; };
    writeImage(dir / "patch.exr", 64, 32, patch);
    // Texel (x, y) of the stored twin shows what the transform maps its
    // directions to: column x mod 64 and the row a quarter of the image
    // further down.
    writeImage(dir / "twin.exr", 128, 32, [&](int x, int y) { return patch(x % 64, (y + 8) % 32); });

    render_test::LinearImage const transformed =
        renderUnderDome(dir, "patch", math::Vec2d{{200.0, 100.0}}, math::Vec2d{{0.0, 25.0}});
    render_test::LinearImage const stored = renderUnderDome(dir, "twin", math::Vec2d{{100.0, 100.0}},
                                                            math::Vec2d{{0.0, 0.0}});
    ASSERT_EQ(transformed.width, 64);
    ASSERT_EQ(stored.width, 64);

    // Over the disk inside the sphere's outline.
    double sumA = 0.0, sumB = 0.0, squares = 0.0;
    int count = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double const dx = x + 0.5 - 32.0, dy = y + 0.5 - 32.0;
            if (dx * dx + dy * dy > 20.0 * 20.0)
                continue;
            float const* pa = transformed.at(x, y);
            float const* pb = stored.at(x, y);
            double const a = (double(pa[0]) + pa[1] + pa[2]) / 3.0;
            double const b = (double(pb[0]) + pb[1] + pb[2]) / 3.0;
            sumA += a;
            sumB += b;
            squares += (a - b) * (a - b);
            ++count;
        }
    ASSERT_GT(count, 1000);
    double const meanA = sumA / count;
    double const meanB = sumB / count;
    ASSERT_GT(meanB, 0.01) << "the patch lights nothing";
    double const spread = std::sqrt(squares / count) / meanB;
    // Two renders of 32 samples, each with its own noise: their difference
    // is a quarter of the mean; left to escaping rays, the transformed dome
    // lit the sphere a fifth as bright and differed by more than the mean.
    EXPECT_NEAR(meanA / meanB, 1.0, 0.03) << "transformed " << meanA << ", stored " << meanB;
    EXPECT_LT(spread, 0.5) << "the transformed dome's noise";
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
