// The image dome's emitter: loading through the cache and its messages, the
// texel lookups, the radiance of a texel, and the screen projections of
// camera rays.

#include "tests/engine/env_fixture.h"
#include "tests/engine/environment/image_dome_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include "engine/camera/camera_thin_lens.h"
#include "engine/images/image_file_system.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace env_test;
using namespace dome_test;

// Texel values pass through float conversions and the dome's scaling: a
// few units in the last place of the largest test value (13).
constexpr float kTexelTolerance = 1e-5f;
using tq::LogType;

VectorizedData whiteSet()
{
    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.emissionRed[k] = 1.f;
        v.emissionGreen[k] = 0.f;
        v.emissionBlue[k] = 0.f;
    }
    return v;
}

// The red channel of a lookup as radiance, with a radiance factor of 1.
float redOf(IblEmitter const& emitter, float3 dir, float2 pixel, EnumTypeIllumination role,
            std::uint32_t* index = nullptr)
{
    SpecF out;
    std::uint32_t const cell = emitter.radianceByHit(out, whiteSet(), dir, pixel, role);
    if (index != nullptr)
        *index = cell;
    return out[0];
}

class ImageDomeTest : public EnvironmentNodesTest {
protected:
    // A dome node over a float image file written to the temporary folder.
    Node domeOver(std::string const& name, uint2 size, float value)
    {
        std::vector<Rgb> pixels(std::size_t(size.x) * size.y, grey(value));
        std::string const file = tmp.path() + "/" + name + ".exr";
        EXPECT_TRUE(Image::Save(String(file.c_str()), pixels.data(), size, String()));
        Node dome = make("imageDome");
        EXPECT_TRUE(dome.findInput("dir").set(String(tmp.path().c_str())));
        EXPECT_TRUE(dome.findInput("file").set(String(name.c_str())));
        EXPECT_TRUE(dome.findInput("ext").set(String(".exr")));
        return dome;
    }

    tq_test::TempDir const tmp{"image-dome"};
    ImageFileSystem files;
};

TEST_F(ImageDomeTest, LoadFailuresAreReportedByTheirCause)
{
    struct Case {
        ImageFileSystem::EnumResult result;
        char const* path;
        char const* message;
    };
    Case const cases[] = {
        {ImageFileSystem::NotFound, "", nullptr},
        {ImageFileSystem::NotFound, "/no/such/dome.exr", "IBL file not found: /no/such/dome.exr"},
        {ImageFileSystem::CannotOpen, "/no/such/dome.exr", "IBL file could not be opened: /no/such/dome.exr"},
        {ImageFileSystem::CannotRead, "/no/such/dome.exr", "IBL file could not be read: /no/such/dome.exr"},
        {ImageFileSystem::Unsupported, "/no/such/dome.exr", "IBL file contains unsupported format: /no/such/dome.exr"},
        {ImageFileSystem::Loaded, "/no/such/dome.exr", "IBL file unknown error: /no/such/dome.exr"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        tq_test::LogCapture log;
        IblEmitter::reportLoadFailure(c.result, String(c.path));
        if (c.message == nullptr)
            EXPECT_TRUE(log.empty()) << log.dump();
        else
            EXPECT_EQ(log.count(LogType::Error, c.message), 1u) << log.dump();
    }

    // A file that is no image: the emitter holds nothing and the map must
    // be rebuilt, whatever it held before.
    Node dome = make("imageDome");
    ASSERT_TRUE(dome.findInput("dir").set(String(QUELT_TEST_DATA_DIR)));
    ASSERT_TRUE(dome.findInput("file").set(String("embed_probe")));
    ASSERT_TRUE(dome.findInput("ext").set(String(".txt")));
    IblEmitter emitter;
    tq_test::LogCapture log;
    EXPECT_FALSE(emitter.initialize(files, dome, Node()));
    EXPECT_TRUE(emitter.changed);
    EXPECT_EQ(emitter.image.image, nullptr);
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "IBL file ")) << log.dump();

    // A layout the cache does not hold, which the dome has no other way to
    // use: the file and its channel count are both named.
    std::string const five = tmp.path() + "/five.exr";
    {
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(five);
        ASSERT_TRUE(out && out->open(five, OIIO::ImageSpec(2, 1, 5, OIIO::TypeDesc::FLOAT)));
        std::vector<float> const pixels(10, 0.5f);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(out->close());
    }
    std::string const canonical = std::filesystem::canonical(five).string();
    ASSERT_TRUE(dome.findInput("dir").set(String(tmp.path().c_str())));
    ASSERT_TRUE(dome.findInput("file").set(String("five")));
    ASSERT_TRUE(dome.findInput("ext").set(String(".exr")));
    tq_test::LogCapture fiveLog;
    EXPECT_FALSE(emitter.initialize(files, dome, Node()));
    EXPECT_EQ(emitter.image.image, nullptr);
    EXPECT_EQ(fiveLog.count(), 2u) << fiveLog.dump();
    EXPECT_TRUE(fiveLog.has(LogType::Error, "OIIO error: Unsupported 5-channel image. [" + canonical + "]"))
        << fiveLog.dump();
    EXPECT_TRUE(fiveLog.has(LogType::Error, "IBL file contains unsupported format: " + canonical)) << fiveLog.dump();
}

TEST_F(ImageDomeTest, TheSameImageAgainIsNoChange)
{
    Node const dome = domeOver("grey", {8, 4}, 0.5f);
    Ibl ibl;
    ASSERT_TRUE(ibl.initialize(files, dome, Node(), illumination));
    EXPECT_TRUE(ibl.emitter.changed);
    EXPECT_TRUE(ibl.mapLoaded());
    EXPECT_TRUE(ibl.sphericalMap.sampleable());
    EXPECT_EQ(ibl.emitter.lightFlags & otherEnvironment, 0u);
    EXPECT_FLOAT_EQ(ibl.emitter.domeLuminance, 13830.f);

    // A new luminance with the image the cache still holds: no rebuild (a
    // rebuild would reset the radius).
    ibl.sphericalMap.domeRadius = 5.f;
    setReal(dome, "luminance", 1000.0);
    ASSERT_TRUE(ibl.initialize(files, dome, Node(), illumination));
    EXPECT_FALSE(ibl.emitter.changed);
    EXPECT_FLOAT_EQ(ibl.emitter.domeLuminance, 1000.f);
    EXPECT_FLOAT_EQ(ibl.sphericalMap.domeRadius, 5.f);

    // A black image cannot be sampled: the light is kept out of direct
    // lighting, and comes back with an image that can.
    Node const black = domeOver("black", {8, 4}, 0.f);
    ASSERT_TRUE(ibl.initialize(files, black, Node(), illumination));
    EXPECT_TRUE(ibl.emitter.changed);
    EXPECT_FALSE(ibl.sphericalMap.sampleable());
    EXPECT_NE(ibl.emitter.lightFlags & otherEnvironment, 0u);
    ASSERT_TRUE(ibl.initialize(files, dome, Node(), illumination));
    EXPECT_EQ(ibl.emitter.lightFlags & otherEnvironment, 0u);
}

TEST_F(ImageDomeTest, BilinearWrapsColumnsAndClampsRows)
{
    Dome dome;
    // Texel (x, y) has the value x + 10 y.
    dome.setImage({4, 2}, [](std::uint32_t x, std::uint32_t y) { return grey(float(x + 10 * y)); });
    struct Case {
        double u, v;
        float expected;
    };
    Case const cases[] = {
        {0.05, 0.1, 0.7f * 0.f + 0.3f * 3.f},           // column 0 blends with column 3; row 0 with itself
        {0.95, 0.1, 0.7f * 3.f + 0.3f * 0.f},           // column 3 blends with column 0
        {0.375, 0.95, 11.f},                            // at a column's centre; the last row with itself
        {0.375, 0.5, 0.5f * 1.f + 0.5f * 11.f},         // between the rows: half of each
    };
    for (Case const& c : cases)
        EXPECT_NEAR(dome.emitter.getRgbBilinear({c.u, c.v}).r, c.expected, 1e-5f) << c.u << " " << c.v;

    // The nearest lookup stays inside the cell it is given.
    EXPECT_NEAR(dome.emitter.getRgbNearest({0.9f, 0.9f}, 0).r, 0.f, kTexelTolerance);
    EXPECT_NEAR(dome.emitter.getRgbNearest({0.9f, 0.9f}, iblCellOf({0.9f, 0.9f})).r, 13.f, kTexelTolerance);
    EXPECT_NEAR(dome.emitter.getRgbNearest({0.1f, 0.1f}, iblCells - 1).r, 13.f, kTexelTolerance);
}

TEST_F(ImageDomeTest, EightBitTexelsAreDecodedFromSrgb)
{
    IblEmitter emitter;
    auto* image = new Image;
    image->create({2, 1}, Image::Rgb8);
    unsigned char const texels[6] = {10, 10, 10, 200, 0, 255};
    std::copy(texels, texels + 6, image->data.data);
    emitter.image.attach(*image);
    Rgb const dark = emitter.getRgb({0, 0});
    EXPECT_FLOAT_EQ(dark.r, 10.f * 0.0003035269910469651f);
    Rgb const bright = emitter.getRgbNearest({0.75f, 0.5f}, iblCellOf({0.75f, 0.5f}));
    EXPECT_NEAR(bright.r, std::pow((200.0 / 255.0 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_NEAR(bright.g, 0.f, kTexelTolerance);
    EXPECT_NEAR(bright.b, 1.f, 1e-6f);
}

TEST_F(ImageDomeTest, RadianceOfAWhiteTexelIsTheDomesLuminance)
{
    Dome dome;
    dome.setImage({4, 2}, [](std::uint32_t, std::uint32_t) { return grey(1.f); });
    dome.emitter.domeLuminance = 2000.f;
    dome.emitter.whiteLuminous = 500.0;
    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.emissionRed[k] = 0.1f * k;
        v.emissionGreen[k] = 0.2f;
        v.emissionBlue[k] = -0.5f;
    }
    SpecF out;
    dome.emitter.computeRadiance(out, v, Rgb{1.f, 1.f, 1.f});
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(out[k], 4.f * std::max(0.f, 0.1f * k + 0.2f - 0.5f), 1e-5f) << k;
}

TEST_F(ImageDomeTest, ScreenProjectionsOfCameraRays)
{
    Dome dome;
    // A 2:1 image, bright on the right half.
    dome.setImage({4, 2}, [](std::uint32_t x, std::uint32_t) { return grey(x >= 2 ? 2.f : 1.f); });
    dome.emitter.domeLuminance = 1.f;
    dome.emitter.whiteLuminous = 1.0;
    dome.emitter.bilinear = false;
    CameraThinLens camera;
    camera.sensor.resolution = uint2{100, 100};
    float3 const down{0.f, 0.f, -1.f};

    // In a square frame the fitted image fills the width; the top and bottom
    // quarters are black.
    dome.emitter.node = make("imageDome");
    ASSERT_TRUE(dome.emitter.node.findInput("projection").set(String("ScreenFit")));
    dome.emitter.setCamera(camera);
    EXPECT_EQ(dome.emitter.screenProjection, IblEmitter::screenFit);
    EXPECT_NEAR(redOf(dome.emitter, down, {50.f, 10.f}, background), 0.f, kTexelTolerance);
    EXPECT_NEAR(redOf(dome.emitter, down, {10.f, 30.f}, background), 1.f, kTexelTolerance);
    EXPECT_NEAR(redOf(dome.emitter, down, {90.f, 70.f}, background), 2.f, kTexelTolerance);
    EXPECT_NEAR(redOf(dome.emitter, down, {50.f, 80.f}, background), 0.f, kTexelTolerance);

    // Stretched over the frame; hemispherical applies to the spherical
    // projection only.
    ASSERT_TRUE(dome.emitter.node.findInput("projection").set(String("screen")));
    dome.emitter.setCamera(camera);
    dome.emitter.hemispherical = true;
    EXPECT_NEAR(redOf(dome.emitter, down, {10.f, 1.f}, background), 1.f, kTexelTolerance);
    std::uint32_t index = 0;
    EXPECT_NEAR(redOf(dome.emitter, down, {10.f, 1.f}, reflection, &index), 0.f, kTexelTolerance);
    EXPECT_EQ(index, Environment::noTexel);
    ASSERT_TRUE(dome.emitter.node.findInput("projection").set(String("spherical")));
    dome.emitter.setCamera(camera);
    EXPECT_NEAR(redOf(dome.emitter, down, {10.f, 1.f}, background), 0.f, kTexelTolerance);
    dome.emitter.hemispherical = false;
    float3 const side{1.f, 0.f, 0.f};
    EXPECT_GT(redOf(dome.emitter, side, {10.f, 1.f}, background, &index), 0.f);
    EXPECT_EQ(index, iblCellOf(dome.map.computeUV(double3{1.0, 0.0, 0.0})));
}

// Lighting reads the nearest texel of the cell even with bilinear filtering;
// what reflections see is filtered.
TEST_F(ImageDomeTest, IlluminationLooksUpTheNearestTexel)
{
    Dome dome;
    dome.setImage({4, 2}, [](std::uint32_t x, std::uint32_t) { return grey(float(x)); });
    dome.emitter.domeLuminance = 1.f;
    dome.emitter.whiteLuminous = 1.0;
    ASSERT_TRUE(dome.emitter.bilinear);
    // Looking along +y is u = 0.5: the edge between columns 1 and 2.
    float3 const dir{0.f, 1.f, 0.f};
    float2 const uv = dome.map.computeUV(double3{0.0, 1.0, 0.0});
    float const lit = redOf(dome.emitter, dir, {0.f, 0.f}, illumination);
    float const reflected = redOf(dome.emitter, dir, {0.f, 0.f}, reflection);
    EXPECT_EQ(lit, dome.emitter.getRgbNearest(uv, iblCellOf(uv)).r);
    EXPECT_FLOAT_EQ(reflected, dome.emitter.getRgbBilinear({uv.x, uv.y}).r);
    EXPECT_NE(lit, reflected);
}

} // namespace
