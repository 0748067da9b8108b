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
            EXPECT_NEAR(texture[c], colour[c], 0.02 * std::max({colour[0], colour[1], colour[2]}))
                << "texture " << text(texture) << ", colour " << text(colour);
    }
    // Red over green by about four, blue over green by three and a half.
    EXPECT_GT(scaled[0], 2.5 * scaled[1]) << text(scaled);
    EXPECT_GT(biased[2], 2.5 * biased[1]) << text(biased);
}

// Two panels coloured by one texture whose alpha is 0.3 on one half and 0.7
// on the other (alpha_panels.usda): the panel that leaves its opacity alone
// shows no sky through either half; the one cut by a threshold of 0.5 is
// gone where the alpha is below it and as solid as the first where it is
// above, with nothing of the sky mixed in; the colour is the texel's on
// both halves of both panels, whatever the alpha.
TEST_F(UsdRender, AnOpaquePanelStaysWholeAndACutOutCutsClean)
{
    constexpr std::size_t width = 96;
    constexpr std::size_t height = 64;
    Picture const picture = render(stages + "alpha_panels.usda", double(width), double(height), exposure, skyLuminance);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // The mean over a rectangle given in metres of the panels' plane, in a
    // view 7.2 m wide centred on the origin, a pixel in from each edge.
    auto area = [&](double x0, double x1, double y0, double y1) {
        double const perMetre = double(width) / 7.2;
        auto column = [&](double x) { return std::size_t(double(width) / 2.0 + x * perMetre); };
        auto row = [&](double y) { return std::size_t(double(height) / 2.0 - y * perMetre); };
        return meanOf(picture, column(x0) + 1, column(x1) - 1, row(y1) + 1, row(y0) - 1);
    };
    Rgb const sky = area(-3.0, 3.0, 1.8, 2.4);
    Rgb const opaqueLow = area(-3.0, -1.6, -1.5, 1.5);
    Rgb const opaqueHigh = area(-1.6, -0.2, -1.5, 1.5);
    Rgb const cutClear = area(0.2, 1.6, -1.5, 1.5);
    Rgb const cutSolid = area(1.6, 3.0, -1.5, 1.5);
    // The panels are red where the sky is white.
    ASSERT_GT(opaqueHigh[0], 2.0 * opaqueHigh[1]) << text(opaqueHigh);
    ASSERT_LT(sky[0], 1.5 * sky[1]) << text(sky);
    // Where the alpha is 0.3, a panel that let it through would show 70 % of
    // the sky's green, and one that laid the texel over its fallback by the
    // alpha 0.3 of its colour: the opaque panel is one colour across.
    for (auto const& [seen, expected, name] :
         {std::tuple{opaqueLow, opaqueHigh, "the opaque panel where the alpha is low"},
          std::tuple{cutSolid, opaqueHigh, "the cut-out above its threshold"},
          std::tuple{cutClear, sky, "the cut-out below its threshold"}}) {
        SCOPED_TRACE(name);
        // A 0.7 or 0.3 blend with the sky would move green by more than a
        // fifth of the gap between the two.
        double const gap = std::fabs(sky[1] - opaqueHigh[1]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(seen[c], expected[c], 0.1 * gap) << "seen " << text(seen) << ", expected " << text(expected);
    }
}

// Three normal maps that tilt the normal the same way towards a distant
// light, in the usual encoding and in two reversed ones decoded by their
// scale and bias (normal_panels.usda): the three shade alike, and brighter
// than the flat square beside them, as the tilt towards the light makes them.
//
// Tilted and flat, n.l is 0.94 and 0.5: 1.889 times. The distant light's
// direct lighting is softened towards the shadow terminator, which takes
// that ratio down by 0.861, so the panels come out 1.889 x 0.861 = 1.626
// times the flat one (not n.l's 1.89, the material's response); rendered
// at the test's 32 samples they show 1.600 (1.59997 to 1.60024 over six
// renders). The band of 0.04 around the prediction holds that and fails a
// panel 5 % darker or brighter; decoded mirrored in y (n.l 0.64) they came
// out 1.28 times, mirrored in x (n.l 0.10) 0.20 times, as n.l says. The
// three decodings agree within 0.1 %, held to 1 %.
TEST_F(UsdRender, EncodedAndReversedNormalMapsShadeAlike)
{
    constexpr std::size_t width = 96;
    constexpr std::size_t height = 64;
    Picture const picture = render(stages + "normal_panels.usda", double(width), double(height), 8.0, 0.0);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    auto square = [&](double cx, double cy) {
        double const perMetre = double(width) / 7.2;
        double const x = double(width) / 2.0 + cx * perMetre;
        double const y = double(height) / 2.0 - cy * perMetre;
        double const half = 0.5 * perMetre;
        return meanOf(picture, std::size_t(x - half), std::size_t(x + half), std::size_t(y - half),
                      std::size_t(y + half))[1];
    };
    double const encoded = square(-1.0, 1.0);
    double const reversedX = square(1.0, 1.0);
    double const reversedY = square(-1.0, -1.0);
    double const flat = square(1.0, -1.0);
    ASSERT_GT(flat, 0.0);
    EXPECT_NEAR(reversedX / encoded, 1.0, 0.01) << reversedX << " against " << encoded;
    EXPECT_NEAR(reversedY / encoded, 1.0, 0.01) << reversedY << " against " << encoded;
    constexpr double tiltTimesSoftening = 1.889 * 0.861;
    EXPECT_NEAR(encoded / flat, tiltTimesSoftening, 0.04) << encoded << " against flat " << flat;
}

// Stages without a camera, seen through the camera the import makes for
// them: a black shape against a white sky stays clear of every edge of the
// picture, all of it in view, and still fills a fair part of it.
TEST_F(UsdRender, TheMadeCameraSeesTheWholeWorld)
{
    constexpr std::size_t width = 80;
    constexpr std::size_t height = 60;
    std::string const black = R"(
    color3f[] primvars:displayColor = [(0, 0, 0)]
    float3[] extent = [(-1, -1, -1), (1, 1, 1)])";
    struct Case {
        char const* name;
        std::string body;
        std::size_t pieces = 1; // shapes apart from each other across the picture
    };
    Case const cases[] = {
        {"cube.usda", "def Cube \"Lone\" {\n    double size = 2" + black + "\n}\n"},
        // A long box turned half a quarter about the up axis, away from the
        // origin: its two stored corners alone would frame it short.
        {"beam.usda", R"(def Mesh "Beam" {
    point3f[] points = [(-4, -0.5, -0.5), (4, -0.5, -0.5), (4, 0.5, -0.5), (-4, 0.5, -0.5),
                        (-4, -0.5, 0.5), (4, -0.5, 0.5), (4, 0.5, 0.5), (-4, 0.5, 0.5)]
    int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]
    color3f[] primvars:displayColor = [(0, 0, 0)]
    double3 xformOp:translate = (3, 2, 1)
    float xformOp:rotateZ = 45
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateZ"]
}
)"},
        // Three instances of a cube, two far either side of the one at the
        // origin: each stands where its matrix puts it.
        {"instancer.usda", R"(def PointInstancer "Row" {
    point3f[] positions = [(-20, 0, 0), (0, 0, 0), (20, 0, 0)]
    int[] protoIndices = [0, 0, 0]
    rel prototypes = [</Row/Protos/Box>]
    def Scope "Protos" {
        def Cube "Box" {
            double size = 2)" + black + R"(
        }
    }
}
)", 3},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        std::string const path = write(k.name, "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n" + k.body);
        Picture const picture = render(path, double(width), double(height), exposure, skyLuminance);
        ASSERT_EQ(picture.width, width);
        // Dark: well below the sky's own brightness.
        Rgb const sky = picture.sky;
        auto dark = [&](std::size_t x, std::size_t y) { return picture.at(x, y)[1] < 0.5 * sky[1]; };
        std::size_t shape = 0;
        std::size_t left = width, right = 0, top = height, bottom = 0;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                if (dark(x, y)) {
                    ++shape;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(shape, 0u) << text(sky);
        EXPECT_GT(left, 0u);
        EXPECT_LT(right, width - 1);
        EXPECT_GT(top, 0u);
        EXPECT_LT(bottom, height - 1);
        // Every piece in view: runs of columns holding dark pixels, with
        // sky between them.
        std::size_t runs = 0;
        bool inRun = false;
        for (std::size_t x = 0; x < width; ++x) {
            bool any = false;
            for (std::size_t y = 0; y < height && !any; ++y)
                any = dark(x, y);
            runs += any && !inRun ? 1 : 0;
            inRun = any;
        }
        EXPECT_EQ(runs, k.pieces);
        // Framed, not lost in the distance: it spans a good part of the
        // shorter side.
        EXPECT_GT(std::max(right - left, bottom - top), height / 3) << left << "-" << right << " x " << top << "-"
                                                                     << bottom;
    }
}

// A lat-long sky whose upper half is blue and lower half orange, seen level
// by the stage's camera: the horizon runs across the picture, blue above and
// orange below, on a Y-up stage with the dome as it stands and on a Z-up one
// with the dome and the camera turned up by a quarter turn about X.
TEST_F(UsdRender, ADomesHorizonIsLevelWhateverTheStagesUpAxis)
{
    constexpr std::size_t size = 32;
    std::string const texture = stages + "sky_two_tone.png";
    struct Case {
        char const* name;
        char const* upAxis;
        char const* turn;
    };
    Case const cases[] = {
        {"y_up.usda", "Y", ""},
        {"z_up.usda", "Z", R"(
    float xformOp:rotateX = 90
    uniform token[] xformOpOrder = ["xformOp:rotateX"])"},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        std::string const path = write(k.name, std::string(R"(#usda 1.0
(
    upAxis = ")") + k.upAxis + R"("
)
def Camera "View"
{
    float focalLength = 18
    float horizontalAperture = 36
    float verticalAperture = 36)" + k.turn + R"(
}
def DomeLight "Sky"
{
    asset inputs:texture:file = @)" + texture + R"(@)" + k.turn + R"(
}
)");
        ASSERT_TRUE(scene.read(String(path.c_str()), false, nullptr));
        Node camera = scene.cameraPath().leaf();
        ASSERT_TRUE(camera);
        camera[String("resolution")] = tq::math::Vec2d{double(size), double(size)};
        camera[String("exposureMode")] = "manual";
        camera[String("ev")] = 0.0;
        Picture const picture = render_test::renderLoaded(scene, folder.path(), samples, k.name);
        ASSERT_EQ(picture.width, size);
        // A band of rows clear of the horizon on each side, across the
        // whole width: a horizon standing upright would split each band
        // into its two colours.
        Rgb const above = meanOf(picture, 0, size, 2, size / 2 - 4);
        Rgb const below = meanOf(picture, 0, size, size / 2 + 4, size - 2);
        EXPECT_GT(above[2], 2.0 * above[0]) << text(above);
        EXPECT_GT(below[0], 2.0 * below[2]) << text(below);
        // Each side of one colour from left to right.
        for (std::size_t x = 0; x < size; x += size / 4) {
            Rgb const column = meanOf(picture, x, x + size / 4, 2, size / 2 - 4);
            EXPECT_GT(column[2], 2.0 * column[0]) << "columns from " << x << ": " << text(column);
        }
    }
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
    // Seen by indirect rays, as a stage's own render flags may make it: what
    // these tests measure is the light's radiance. How the light of one
    // hidden from them, as imported lights are, reaches the ground is the
    // direct lighting's test.
    std::string rectLight(double side, bool normalize = false) const
    {
        return R"(
def RectLight "Panel"
{
    float inputs:intensity = 10
    float inputs:exposure = 1
    bool inputs:normalize = )" +
               std::string(normalize ? "1" : "0") + R"(
    string quelt_qsa = "renderFlags seen:\n  .visibleToCamera = false;\n"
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
    EXPECT_NEAR(lit / reference, 1.0, 0.01);
}

// A rect light's intensity times two to its exposure is its radiance, on the
// scale a dome's intensity takes: whatever its size, the panel lights the
// part of the ground's sky it fills as a dome of that intensity would.
// Before, the intensity was a power in watts: the 40 m panel shone a
// hundredth as bright as the 4 m one, and that one about 1/7,000 of the dome.
TEST_F(UsdLightRender, ARectLightsRadianceIsItsIntensityWhateverItsSize)
{
    double const radiance = 10.0 * std::exp2(1.0);
    double const sky = groundUnder("open.usda", "", 13830.0 * radiance);
    double const narrow = groundUnder("narrow.usda", rectLight(4.0), 0.0);
    double const wide = groundUnder("wide.usda", rectLight(40.0), 0.0);
    ASSERT_GT(sky, 0.0);
    // The share of the ground's sky each panel fills.
    double const narrowShare = rectangleShare(2.0, 2.0, 0.5);
    double const wideShare = rectangleShare(20.0, 20.0, 0.5);
    // Within a tenth: the shares are taken at the middle of the view only.
    EXPECT_NEAR(narrow / narrowShare / sky, 1.0, 0.1);
    EXPECT_NEAR(wide / wideShare / sky, 1.0, 0.1);
}

// Normalized, the same radiance is spread over the light's area: its power
// is fixed whatever its size, so a panel a tenth as wide shines a hundred
// times brighter, and a 1 m one as bright as the unnormalized panel.
TEST_F(UsdLightRender, ARectLightsPowerIsFixedWhateverItsSize)
{
    double const radiance = 10.0 * std::exp2(1.0);
    double const sky = groundUnder("open.usda", "", 13830.0 * radiance);
    double const narrow = groundUnder("narrow.usda", rectLight(4.0, true), 0.0);
    double const wide = groundUnder("wide.usda", rectLight(40.0, true), 0.0);
    ASSERT_GT(sky, 0.0);
    ASSERT_GT(wide, 0.0);
    // The share of the ground's sky each panel fills.
    double const narrowShare = rectangleShare(2.0, 2.0, 0.5);
    double const wideShare = rectangleShare(20.0, 20.0, 0.5);
    // Within a fifth: the shares are taken at the middle of the view only.
    EXPECT_NEAR((narrow / narrowShare) / (wide / wideShare), 100.0, 20.0);
    // The 4 m panel's 16 square metres.
    EXPECT_NEAR(narrow / narrowShare / sky * 16.0, 1.0, 0.1);
}

} // namespace
