// USD stages imported as the scene and rendered small through the engine,
// checked for what the stage's definitions make of them: a texture's scale
// and bias as the colour they compute; and for what the lights give against
// a sky of known luminance, where the import departs from those definitions
// (docs/user-guide.md, USD lights).

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <tuple>

// The core node procedures, linked in from the static library.
extern "C" bool queltCoreNodesLinked();

namespace {

using render_test::Picture;
using render_test::Rgb;
using tq::String;
using tq::quelt_sdk::Node;

std::string const stages = std::string(QUELT_TEST_DATA_DIR) + "/usd/shading/";

// Small renders: the checks read mean colours over many pixels.
constexpr double samples = 32.0;
// The sky of the texture renders: white, bright enough to light them and
// exposed short of white.
constexpr double skyLuminance = 1000.0;
constexpr double exposure = 12.0;

class UsdRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }

    std::string write(std::string const& name, std::string const& text) const
    {
        std::string const path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The stage as the scene, seen by its camera at the given size and
    // exposure, under the given sky (none: a black one).
    Picture render(std::string const& path, double width, double height, double ev, double luminance)
    {
        tq_test::LogCapture log;
        Node const top = scene.read(String(path.c_str()), false, nullptr);
        EXPECT_TRUE(top) << path << "\n" << log.all();
        if (!top)
            return Picture();
        Node camera = scene.cameraPath().leaf();
        EXPECT_TRUE(camera) << path;
        camera[String("resolution")] = tq::math::Vec2d{width, height};
        camera[String("exposureMode")] = "manual";
        camera[String("ev")] = ev;
        Node sky = scene.createNode(String("colorDome"), String("testSky"), String());
        sky[String("luminance")] = luminance;
        scene.settings(true)[String("environment")] = sky;
        return render_test::renderLoaded(scene, folder.path(), samples, path);
    }

    tq_test::TempDir folder{"usd_renders"};
    tq::quelt_sdk::Scene scene;
};

// The mean colour of a picture's pixels in [x0, x1) x [y0, y1).
Rgb meanOf(Picture const& picture, std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1)
{
    Rgb sum{};
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += picture.at(x, y)[c];
    double const n = double((x1 - x0) * (y1 - y0));
    for (double& c : sum)
        c /= n;
    return sum;
}

std::string text(Rgb const& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// A grey texture through a scale, and through a scale and a bias, renders
// as the constant colour texel * scale + bias beside it: the colours differ
// from the grey the texture alone would give.
TEST_F(UsdRender, ATexturesScaleAndBiasGiveTheColourTheyCompute)
{
    constexpr std::size_t width = 96;
    constexpr std::size_t height = 64;
    Picture const picture = render(stages + "scale_bias.usda", double(width), double(height), exposure, skyLuminance);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // Each square's middle: the squares are 1.6 m wide, their centres 1 m
    // either side of the middle, in a view 7.2 m wide and 4.8 m high.
    auto square = [&](double cx, double cy) {
        double const perMetre = double(width) / 7.2;
        double const x = double(width) / 2.0 + cx * perMetre;
        double const y = double(height) / 2.0 - cy * perMetre;
        double const half = 0.5 * perMetre;
        return meanOf(picture, std::size_t(x - half), std::size_t(x + half), std::size_t(y - half),
                      std::size_t(y + half));
    };
    Rgb const scaled = square(-1.0, 1.0);
    Rgb const scaledColour = square(1.0, 1.0);
    Rgb const biased = square(-1.0, -1.0);
    Rgb const biasedColour = square(1.0, -1.0);
    for (auto const& [texture, colour, name] : {std::tuple{scaled, scaledColour, "scaled"},
                                                std::tuple{biased, biasedColour, "scaled and biased"}}) {
        SCOPED_TRACE(name);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(texture[c], colour[c], 0.08 * std::max({colour[0], colour[1], colour[2]}))
                << "texture " << text(texture) << ", colour " << text(colour);
    }
    // Red over green by about four, blue over green by three and a half.
    EXPECT_GT(scaled[0], 2.5 * scaled[1]) << text(scaled);
    EXPECT_GT(biased[2], 2.5 * biased[1]) << text(biased);
}

// A square metre of ground seen from above, grey and matte, under a rect
// light far wider than its height above the ground, or under a sky.
std::string groundStage(std::string const& light)
{
    return R"(#usda 1.0
(
    metersPerUnit = 1
    upAxis = "Z"
)
def Camera "View"
{
    float focalLength = 50
    float horizontalAperture = 36
    float verticalAperture = 36
    double3 xformOp:translate = (0, 0, 5)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
def Mesh "Ground"
{
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
    point3f[] points = [(-10, -10, 0), (10, -10, 0), (10, 10, 0), (-10, 10, 0)]
    normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = "vertex")
    uniform token subdivisionScheme = "none"
    rel material:binding = </Grey>
}
def Material "Grey"
{
    token outputs:surface.connect = </Grey/Surface.outputs:surface>
    def Shader "Surface"
    {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (0.5, 0.5, 0.5)
        float inputs:roughness = 1
        token outputs:surface
    }
}
)" + light;
}

// The share of a point's view of its upper hemisphere, weighted by the
// cosine, that a rectangle of half sides a and b centred h above it fills:
// four times that of one corner rectangle.
double rectangleShare(double a, double b, double h)
{
    double const x = a / h;
    double const y = b / h;
    double const sx = std::sqrt(1.0 + x * x);
    double const sy = std::sqrt(1.0 + y * y);
    return 4.0 / (2.0 * std::numbers::pi) * (x / sx * std::atan(y / sx) + y / sy * std::atan(x / sy));
}

// What a light of the stage gives, against what the same ground shows under
// a sky of known luminance, through the same camera: the ratio of the
// ground's green over the middle of the view.
class UsdLightRender : public UsdRender {
protected:
    static constexpr std::size_t size = 48;
    static constexpr double ev = 4.0;

    double groundUnder(std::string const& name, std::string const& light, double skyLuminance)
    {
        scene = tq::quelt_sdk::Scene();
        EXPECT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        Picture const picture = render(write(name, groundStage(light)), double(size), double(size), ev, skyLuminance);
        EXPECT_EQ(picture.width, size);
        if (picture.width != size)
            return 0.0;
        return meanOf(picture, size / 4, 3 * size / 4, size / 4, 3 * size / 4)[1];
    }
    std::string rectLight(double side) const
    {
        return R"(
def RectLight "Panel"
{
    float inputs:intensity = 10
    float inputs:exposure = 1
    float inputs:width = )" +
               std::to_string(side) + R"(
    float inputs:height = )" +
               std::to_string(side) + R"(
    double3 xformOp:translate = (0, 0, 0.5)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)";
    }
};

// A dome light's intensity multiplies the native sky's default luminance,
// 13,830 nits, where the stage's definitions would have it be the
// luminance itself: a dome of intensity 1 lights the ground as that sky does.
TEST_F(UsdLightRender, ADomeOfIntensityOneIsTheNativeSkysLuminance)
{
    double const reference = groundUnder("open.usda", "", 13830.0);
    // Lit by its own sky, which takes the place of the test's.
    scene = tq::quelt_sdk::Scene();
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(scene.read(String(write("dome.usda", groundStage(R"(
def DomeLight "Dome"
{
    float inputs:intensity = 1
}
)")).c_str()),
                           false, nullptr));
    Node camera = scene.cameraPath().leaf();
    camera[String("resolution")] = tq::math::Vec2d{double(size), double(size)};
    camera[String("exposureMode")] = "manual";
    camera[String("ev")] = ev;
    Picture const domed = render_test::renderLoaded(scene, folder.path(), samples, "dome.usda");
    ASSERT_EQ(domed.width, size);
    double const lit = meanOf(domed, size / 4, 3 * size / 4, size / 4, 3 * size / 4)[1];
    ASSERT_GT(reference, 0.0);
    EXPECT_NEAR(lit / reference, 1.0, 0.1);
}

// A rect light's intensity times two to its exposure becomes an emitter's
// power in watts, whatever the light's size, where the stage's definitions
// make it the radiance in nits: a panel a tenth as wide shines a hundred
// times brighter, and a 4 m one about as bright as a sky of that radiance.
TEST_F(UsdLightRender, ARectLightsPowerIsFixedWhateverItsSize)
{
    double const radiance = 10.0 * std::exp2(1.0);
    double const sky = groundUnder("open.usda", "", radiance);
    double const narrow = groundUnder("narrow.usda", rectLight(4.0), 0.0);
    double const wide = groundUnder("wide.usda", rectLight(40.0), 0.0);
    ASSERT_GT(sky, 0.0);
    ASSERT_GT(wide, 0.0);
    // The share of the ground's sky each panel fills.
    double const narrowShare = rectangleShare(2.0, 2.0, 0.5);
    double const wideShare = rectangleShare(20.0, 20.0, 0.5);
    // Within a fifth: the shares are taken at the middle of the view only.
    EXPECT_NEAR((narrow / narrowShare) / (wide / wideShare), 100.0, 20.0);
    EXPECT_NEAR(narrow / narrowShare / sky, 1.15, 0.15);
}

} // namespace
