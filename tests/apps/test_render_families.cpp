// One scene per family of node types, rendered from its file as a host
// renders it: the extra passes each write their image, the post effects
// change the finished image as much as their settings say, the generators
// place their copies, and a developer pass drives the Atlas integrator.

#include "render_support.h"

#include "quelt_sdk/scene/preview.h"
#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using render_test::LinearImage;
using render_test::member;
using render_test::readLinear;
using render_test::renderToEnd;

namespace fs = std::filesystem;

constexpr int kSize = 64;

// A sample scene loaded at the tests' small size: the file renders larger,
// to be looked at.
void loadAtTestSize(Engine& engine, char const* file)
{
    ASSERT_TRUE(engine.loadScene(String((std::string(QUELT_SCENES_DIR "/") + file).c_str()), nullptr)) << file;
    Node const camera = engine.scene().camera();
    ASSERT_FALSE(camera.isNull()) << file;
    ASSERT_TRUE(member(camera, "resolution").set(math::Vec2d{double(kSize), double(kSize)})) << file;
}

// The average of the three channels at a pixel.
double grey(LinearImage const& image, int x, int y)
{
    float const* p = image.at(x, y);
    return (double(p[0]) + p[1] + p[2]) / 3.0;
}

TEST(RenderFamilies, EveryExtraPassWritesItsImage)
{
    Engine engine;
    loadAtTestSize(engine, "passes.qsa");
    // A false pass and a light pass record nothing: they must not keep the
    // others from being written.
    Scene scene = engine.scene();
    for (char const* type : {"falsePass", "lightPass"}) {
        Node const pass = scene.createNode(String(type), String(type), String());
        ASSERT_FALSE(pass.isNull()) << type;
        ASSERT_TRUE(member(scene.settings(false), "extraPasses").appendElement().set(pass));
    }
    tq_test::TempDir const tmp("passes");
    fs::path const dir = tmp.path();
    renderToEnd(engine, dir);

    ASSERT_TRUE(fs::exists(dir / "passes.png"));
    char const* const files[] = {"passes_z.exr",        "passes_normal.exr", "passes_albedo.exr",
                                 "passes_alpha.png",    "passes_uv.exr",     "passes_material.png",
                                 "passes_object.png",   "passes_shadow.png", "passes_tangent.exr"};
    for (char const* file : files) {
        SCOPED_TRACE(file);
        LinearImage const image = readLinear(dir / file);
        ASSERT_EQ(image.width, kSize);
        ASSERT_EQ(image.height, kSize);
        for (float v : image.rgb) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(v, -1e-6f);
            ASSERT_LE(v, 1.f + 1e-3f);
        }
    }
    // A false pass and a light pass record nothing, so they write nothing.
    EXPECT_FALSE(fs::exists(dir / "passes_false.png"));
    EXPECT_FALSE(fs::exists(dir / "passes_light.png"));

    // Depth: the wall leans away, its top edge farthest; the ball before it
    // is nearer than any of the wall.
    LinearImage const depth = readLinear(dir / "passes_z.exr");
    int const side = 2; // a column of wall beside the ball
    double previous = 2.0;
    for (int y = 2; y < kSize - 2; y += 6) {
        double const d = grey(depth, side, y);
        EXPECT_LT(d, previous) << "row " << y << ": the wall's depth must fall towards its near, lower edge";
        previous = d;
    }
    EXPECT_LT(grey(depth, 32, 32), grey(depth, side, 32));
    EXPECT_LT(grey(depth, 32, 32), 0.2) << "the ball's nose is the nearest point";

    // Normals: the ball's nose faces the camera, its flanks face away from
    // each other, and mapped to 0..1 they mirror about one half.
    LinearImage const normal = readLinear(dir / "passes_normal.exr");
    float const* nose = normal.at(32, 32);
    EXPECT_NEAR(nose[0], 0.5, 0.08);
    EXPECT_NEAR(nose[1], 0.5, 0.08);
    EXPECT_TRUE(nose[2] < 0.1 || nose[2] > 0.9) << nose[2] << ": the nose's normal lies along the view";
    float const* left = normal.at(32 - 14, 32);
    float const* right = normal.at(32 + 14, 32);
    EXPECT_NEAR(left[0] + right[0], 1.0, 0.1);
    EXPECT_GT(std::fabs(left[0] - right[0]), 0.3);
    float const* top = normal.at(32, 32 - 14);
    float const* bottom = normal.at(32, 32 + 14);
    EXPECT_NEAR(top[1] + bottom[1], 1.0, 0.1);
    EXPECT_GT(std::fabs(top[1] - bottom[1]), 0.3);

    // Albedo: the Lambert reflectances, whatever the light or the shading,
    // as they look under a white light (a grey once came out warm, 0.60 /
    // 0.47 / 0.45 for 0.5, seen under an equal-energy spectrum instead).
    // Few samples of few wavelengths each: the spectral estimate wavers, and
    // a colour's upsampled spectrum returns its RGB only approximately.
    LinearImage const albedo = readLinear(dir / "passes_albedo.exr");
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(albedo.at(side, 4)[c], 0.5, 0.02) << "the wall, channel " << c;
        EXPECT_NEAR(albedo.at(side, 60)[c], 0.5, 0.02) << "the wall's albedo varies with its shading";
    }
    double const reflectance[3] = {0.6, 0.3, 0.15};
    for (int y = 28; y <= 36; y += 4)
        for (int x = 28; x <= 36; x += 4)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(albedo.at(x, y)[c], reflectance[c], 0.05)
                    << "pixel " << x << ", " << y << ", channel " << c;

    // Every pixel sees the ball or the wall.
    LinearImage const alpha = readLinear(dir / "passes_alpha.png");
    for (float v : alpha.rgb)
        ASSERT_NEAR(v, 1.0, 1e-3);
}

// The report that came with the depth pass of the Cornell box: named by its
// own output name, it is written beside the beauty image.
TEST(RenderFamilies, ANamedDepthPassOfTheCornellBoxIsWritten)
{
    std::ifstream in(QUELT_SCENES_DIR "/cornell-box.qsa");
    std::stringstream text;
    text << in.rdbuf();
    std::string scene = text.str();
    std::string const settings = "settings settings:\n";
    ASSERT_NE(scene.find(settings), std::string::npos);
    scene.insert(scene.find(settings) + settings.size(), "  .extraPasses[0] = zp;\n");
    scene += "\nzPass zp:\n  .outputName = \"cbz_depth\";\n";
    tq_test::TempDir const tmp("cbz");
    fs::path const dir = tmp.path();
    {
        std::ofstream out(dir / "cornell-box.qsa");
        out << scene;
    }

    Engine engine;
    ASSERT_TRUE(engine.loadScene(String((dir / "cornell-box.qsa").string().c_str()), nullptr));
    ASSERT_TRUE(member(engine.scene().camera(), "resolution").set(math::Vec2d{32, 32}));
    renderToEnd(engine, dir);
    EXPECT_TRUE(fs::exists(dir / "cornell-box.png"));
    LinearImage const depth = readLinear(dir / "cbz_depth.png");
    EXPECT_EQ(depth.width, 32);
    EXPECT_EQ(depth.height, 32);
}

// The green channel of the finished image as written, decoded to linear
// light: the noise and grain act on the image before it is encoded.
struct Display {
    int width = 0;
    int height = 0;
    std::vector<float> green;
    float at(int x, int y) const { return green[std::size_t(y) * width + x]; }
};

Display readDisplay(fs::path const& path)
{
    Display out;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return out;
    OIIO::ImageSpec const& spec = in->spec();
    std::vector<unsigned char> pixels(std::size_t(spec.width) * spec.height * spec.nchannels);
    if (spec.nchannels < 3 || !in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()))
        return out;
    out.width = spec.width;
    out.height = spec.height;
    for (std::size_t i = 0; i < std::size_t(spec.width) * spec.height; ++i) {
        float const v = pixels[i * spec.nchannels + 1] / 255.f;
        out.green.push_back(v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f));
    }
    return out;
}

// Over the even sky around the ball: the mean display value and the variance
// of what is left of a pixel after the mean of its four neighbours is taken
// away. For independent noise of variance s2 that residual has 1.25 s2.
struct SkyStatistics {
    double mean = 0.0;
    double highFrequency = 0.0;
};

SkyStatistics sky(Display const& image)
{
    double sum = 0.0, residual = 0.0;
    int count = 0;
    for (int y = 1; y + 1 < image.height; ++y)
        for (int x = 1; x + 1 < image.width; ++x) {
            if (std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0) < 28.0)
                continue; // the ball and its rim
            double const r = image.at(x, y) - 0.25 * (image.at(x - 1, y) + image.at(x + 1, y) + image.at(x, y - 1) +
                                                      image.at(x, y + 1));
            sum += image.at(x, y);
            residual += r * r;
            ++count;
        }
    return {sum / count, residual / count};
}

class PostEffects : public ::testing::Test {
protected:
    // Renders the post-effect scene with `setup` applied to its settings.
    template <class Setup>
    SkyStatistics render(char const* name, Setup setup)
    {
        Engine engine;
        loadAtTestSize(engine, "post-effects.qsa");
        Scene scene = engine.scene();
        Node settings = scene.settings(false);
        member(settings, "outputName").set(String(name));
        setup(scene, settings);
        renderToEnd(engine, dir);
        Display const image = readDisplay(dir / (std::string(name) + ".png"));
        EXPECT_EQ(image.width, kSize) << name;
        return image.width == kSize ? sky(image) : SkyStatistics{};
    }

    tq_test::TempDir const tmp{"post"};
    fs::path const dir = tmp.path();
};

TEST_F(PostEffects, SensorNoiseAddsTheVarianceItsWeightSets)
{
    SkyStatistics const clean = render("clean", [](Scene&, Node settings) { member(settings, "noiseAndGrain").set(Node()); });
    ASSERT_GT(clean.mean, 0.15);
    ASSERT_LT(clean.mean, 0.7) << "the sky must not clip, or the noise would be cut off";
    // The sky seen directly is nearly flat: far below what the weakest noise
    // below adds (1.25 x (0.5 / 16)^2, about 1.2e-3).
    EXPECT_LT(clean.highFrequency, 3e-4);

    // Gaussian noise of weight w has a spread of w / 16 of full white in
    // every channel.
    for (double const weight : {0.5, 1.0}) {
        SkyStatistics const noisy = render(weight < 1 ? "noise05" : "noise10", [&](Scene& scene, Node settings) {
            Node noise = scene.findNode(String("noise"));
            member(noise, "weight").set(weight);
            // Noise of its own per channel: with less, each channel carries
            // only its share of the pixel's luminance noise.
            member(noise, "chromaticity").set(1.0);
            member(settings, "noiseAndGrain").set(noise);
        });
        double const spread = weight / 16.0;
        double const added = (noisy.highFrequency - clean.highFrequency) / 1.25;
        EXPECT_NEAR(added / (spread * spread), 1.0, 0.2) << "weight " << weight << ", added " << added;
        EXPECT_NEAR(noisy.mean, clean.mean, 0.01);
    }
}

TEST_F(PostEffects, FilmGrainGrowsWithItsGrainAndKeepsTheBrightness)
{
    SkyStatistics const clean = render("clean", [](Scene&, Node settings) { member(settings, "noiseAndGrain").set(Node()); });
    // Grains four times as large are sixteen times fewer: the grain they add
    // is much stronger.
    double added[2] = {0.0, 0.0};
    int k = 0;
    for (double const radius : {0.1, 0.4}) {
        SkyStatistics const grained = render(radius < 0.2 ? "grain01" : "grain04", [&](Scene& scene, Node) {
            member(scene.findNode(String("grain")), "averageRadius").set(radius);
        });
        added[k++] = grained.highFrequency - clean.highFrequency;
        EXPECT_NEAR(grained.mean, clean.mean, 0.02) << "radius " << radius;
    }
    EXPECT_GT(added[0], 0.1 * clean.highFrequency + 1e-7) << "a small grain adds nothing";
    EXPECT_GT(added[1], 3.0 * added[0]) << "grain of radius 0.1 adds " << added[0] << ", of 0.4 " << added[1];
}

// The scatter copies and the grass blades are there: the view of the bare
// wall changes where they stand, and the render is whole.
TEST(RenderFamilies, ScatterAndGrassRender)
{
    Engine engine;
    loadAtTestSize(engine, "scatter-grass.qsa");
    tq_test::TempDir const tmp("scatter");
    fs::path const dir = tmp.path();
    renderToEnd(engine, dir);
    LinearImage const dressed = readLinear(dir / "scatter-grass.png");
    ASSERT_EQ(dressed.width, kSize);

    Engine bare;
    loadAtTestSize(bare, "scatter-grass.qsa");
    Scene scene = bare.scene();
    ASSERT_TRUE(member(scene.findNode(String("ground")), "grass").set(Node()));
    ASSERT_TRUE(member(scene.findNode(String("scatter")), "density").set(0ull));
    ASSERT_TRUE(member(scene.settings(false), "outputName").set(String("bare")));
    renderToEnd(bare, dir);
    LinearImage const plain = readLinear(dir / "bare.png");
    ASSERT_EQ(plain.width, kSize);

    int changed = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            changed += std::fabs(grey(dressed, x, y) - grey(plain, x, y)) > 0.05 ? 1 : 0;
    EXPECT_GT(changed, kSize * kSize / 10) << "neither grass nor copies were drawn";
}

// The developer pass hands its mode to the Atlas integrator: in a white
// furnace every mode that renders at all must make the ball vanish.
TEST(RenderFamilies, ADeveloperPassRendersThroughTheAtlasModes)
{
    for (char const* mode : {"ptmis", "bpt"}) {
        SCOPED_TRACE(mode);
        Engine engine;
        loadAtTestSize(engine, "developer-pass.qsa");
        Scene scene = engine.scene();
        Node pass = scene.beautyPass();
        ASSERT_EQ(std::string(pass.type().buf()), "beautyPassDev2");
        ASSERT_TRUE(member(pass, "engineMode").set(String(mode)));
        ASSERT_TRUE(member(scene.settings(false), "outputName").set(String(mode)));
        tq_test::TempDir const tmp("devpass");
        fs::path const dir = tmp.path();
        renderToEnd(engine, dir);
        fs::path const exr = dir / (std::string(mode) + ".exr");
        ASSERT_TRUE(engine.writeImage(pass.id(), String(exr.string().c_str()), 32, String("linear")));
        LinearImage const image = readLinear(exr);
        ASSERT_EQ(image.width, kSize);
        render_test::SphereAndBackground const seen = render_test::sphereAgainstBackground(image);
        ASSERT_GT(seen.background, 0.01);
        EXPECT_LT(seen.background, 0.99);
        EXPECT_NEAR(seen.sphere / seen.background, 1.0, 0.05) << "sphere " << seen.sphere << ", sky " << seen.background;
    }
}

// The material-preview studio: unpacked from the library into a user folder
// of its own, it loads and renders with its images found beside it.
TEST(RenderFamilies, ThePreviewSceneRenders)
{
    tq_test::TempDir const tmp("preview");
    fs::path const dir = tmp.path();
    char const* const before = std::getenv("QUELT_USER_DIR");
    std::string const kept = before != nullptr ? before : "";
    ::setenv("QUELT_USER_DIR", (dir / "user").c_str(), 1);
    String const path = previewPath();
    if (before != nullptr)
        ::setenv("QUELT_USER_DIR", kept.c_str(), 1);
    else
        ::unsetenv("QUELT_USER_DIR");
    ASSERT_FALSE(path.isEmpty());

    Engine engine;
    ASSERT_TRUE(engine.loadScene(path, nullptr));
    Scene scene = engine.scene();
    ASSERT_TRUE(member(scene.camera(), "resolution").set(math::Vec2d{48, 48}));
    ASSERT_TRUE(member(scene.beautyPass(), "samplesLimit").set(0.016));
    renderToEnd(engine, dir);
    LinearImage const image = readLinear(dir / "preview.png");
    ASSERT_EQ(image.width, 48);
    double sum = 0.0;
    for (float v : image.rgb) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
    }
    EXPECT_GT(sum / double(image.rgb.size()), 0.02) << "the studio is black";
}

} // namespace
