// Blender's exports of a half-transparent square and of a square whose UVs
// give no tangents, imported as scenes and rendered small: the square lets
// through the share of the sky its alpha says, seen from either side, and
// the tangents' fallback is said where a normal map reads them and only
// there. The files and the script that makes them are in tests/data/models
// and tools/model-oracle.

#include "quelt_sdk/import/import_test_support.h"
#include "tests/support/render_support.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The core node procedures, linked in from the static library.
extern "C" bool queltCoreNodesLinked();

namespace {

using import_test::ImportTest;
using render_test::Picture;
using render_test::Rgb;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Node;

std::string const models = std::string(QUELT_TEST_DATA_DIR) + "/models/";

constexpr double imageWidth = 48.0;
constexpr double samples = 32.0;
constexpr double skyLuminance = 1000.0;
constexpr double exposure = 12.0;
// Blender's Cycles lets through 1 - alpha of what lies behind a surface of
// the file's `d 0.5` (measured on its own import of veil.obj: alpha 0.50).
constexpr double blenderTransmission = 0.5;
constexpr double transmissionTolerance = 0.1;

class SeeThroughRender : public ImportTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        ImportTest::SetUp();
        std::string const user = folder / "user";
        std::filesystem::create_directories(user);
        ::setenv("QUELT_USER_DIR", user.c_str(), 1);
    }

    void freshScene()
    {
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }

    // Reads the file as the scene under a uniform white sky, seen through
    // a linear sensor (no tone curve), so that pixel values add as light
    // does.
    bool load(std::string const& path)
    {
        Node const top = scene.read(String(path.c_str()), false, nullptr);
        EXPECT_TRUE(top) << path;
        if (!top)
            return false;
        Node camera = scene.cameraPath().leaf();
        EXPECT_TRUE(camera) << path;
        if (!camera)
            return false;
        tq::math::Vec2d const shape = camera[String("resolution")].asVec2();
        camera[String("resolution")] = tq::math::Vec2d{imageWidth, std::round(imageWidth * shape[1] / shape[0])};
        camera[String("exposureMode")] = "manual";
        camera[String("ev")] = exposure;
        Node(camera[String("sensor")].asNode())[String("tonemapping")].set(Node());
        Node sky = scene.createNode(String("colorDome"), String("testSky"), String());
        sky[String("luminance")] = skyLuminance;
        scene.settings(true)[String("environment")] = sky;
        return true;
    }

    Picture render(std::string const& name) { return render_test::renderLoaded(scene, folder.path(), samples, name); }

    // The mean of the middle ninth of the picture, where the square is.
    static Rgb middle(Picture const& picture)
    {
        Rgb sum{};
        std::size_t n = 0;
        for (std::size_t y = picture.height / 3; y < 2 * picture.height / 3; ++y)
            for (std::size_t x = picture.width / 3; x < 2 * picture.width / 3; ++x, ++n)
                for (int c = 0; c < 3; ++c)
                    sum[c] += picture.at(x, y)[c];
        for (double& c : sum)
            c /= n ? double(n) : 1.0;
        return sum;
    }
};

// A single surface of opacity o shows (1 - o) of the sky behind it and o of
// its own light, so with the same square rendered fully there (P1) and not
// at all (P0) the share of the sky the imported square passes is
// (P - P1) / (P0 - P1), whatever the square's own colour and shine. The
// camera is then moved behind the square: its back lets as much through.
TEST_F(SeeThroughRender, AHalfTransparentSquarePassesHalfTheSky)
{
    for (bool const behind : {false, true}) {
        SCOPED_TRACE(behind ? "seen from behind" : "seen from the front");
        std::array<Rgb, 3> seen{};
        // The file's opacity first, then the two calibrations.
        for (int pass = 0; pass < 3; ++pass) {
            freshScene();
            ASSERT_TRUE(load(models + "veil.obj"));
            auto const materials = scene.nodes(String("quickMaterial"), false);
            ASSERT_EQ(materials.size(), 1u);
            Node material = materials.front();
            if (pass == 0)
                EXPECT_NEAR(material[String("opacity")].asReal(), 50.0, 1e-4);
            else
                material[String("opacity")] = pass == 1 ? 0.0 : 100.0;
            if (behind) {
                // The framing camera looks at the square, which stands at
                // the origin, from its front: a half turn of the camera's
                // outermost transform about the upright axis puts it behind,
                // looking back.
                tq::quelt_sdk::NodeVector const chain = scene.cameraPath().nodes();
                ASSERT_GE(chain.size(), 3u);
                Node xform = chain[1];
                ASSERT_EQ(xform.type(), String("xform"));
                tq::quelt_sdk::Input matrix = xform[String("steps")][0ull][String("xform")];
                tq::math::Mat4d m = matrix.asMat4();
                for (int i : {0, 1, 4, 5, 8, 9, 12, 13})
                    m[i] = -m[i];
                matrix.set(m);
            }
            Picture const picture = render(std::string("veil.obj-") + char('0' + pass));
            ASSERT_FALSE(picture.pixels.empty());
            seen[static_cast<std::size_t>(pass)] = middle(picture);
        }
        for (int c = 0; c < 3; ++c) {
            double const clear = seen[1][c];
            double const opaque = seen[2][c];
            ASSERT_GT(std::abs(clear - opaque), 0.05 * clear) << "channel " << c;
            double const passed = (seen[0][c] - opaque) / (clear - opaque);
            std::printf("channel %d passes %.3f of the sky\n", c, passed);
            EXPECT_NEAR(passed, blenderTransmission, transmissionTolerance)
                << "channel " << c << ": " << seen[0][c] << " between opaque " << opaque << " and clear " << clear;
        }
    }
}

// Each sample either passes the half-transparent square or stops at it, so
// a pixel of the square shows the share of its samples that passed: at n
// samples that share spreads over the pixels by about 0.5 / sqrt(n), and
// never stays at all or nothing. The image the render ends with was once a
// first preview of one sample a pixel: all sky, all square or black.
TEST_F(SeeThroughRender, TheSquaresPixelsSpreadAsTheirSamplesAllow)
{
    constexpr int kGreen = 1; // the red square's darkest channel: the widest contrast with the sky
    std::array<Picture, 3> pictures;
    for (int pass = 0; pass < 3; ++pass) {
        freshScene();
        ASSERT_TRUE(load(models + "veil.obj"));
        auto const materials = scene.nodes(String("quickMaterial"), false);
        ASSERT_EQ(materials.size(), 1u);
        Node material = materials.front();
        if (pass != 0)
            material[String("opacity")] = pass == 1 ? 0.0 : 100.0;
        pictures[static_cast<std::size_t>(pass)] = render(std::string("veil.obj-spread-") + char('0' + pass));
        ASSERT_FALSE(pictures[static_cast<std::size_t>(pass)].pixels.empty());
    }
    Picture const& veiled = pictures[0];
    double const clear = middle(pictures[1])[kGreen];
    double const opaque = middle(pictures[2])[kGreen];
    ASSERT_GT(clear - opaque, 0.5 * clear);

    double sum = 0.0;
    double squares = 0.0;
    std::size_t n = 0;
    for (std::size_t y = veiled.height / 3; y < 2 * veiled.height / 3; ++y)
        for (std::size_t x = veiled.width / 3; x < 2 * veiled.width / 3; ++x, ++n) {
            double const passed = (veiled.at(x, y)[kGreen] - opaque) / (clear - opaque);
            // Five samples of 32 passing, or five stopping, is already
            // beyond four deviations of a fair share.
            EXPECT_GT(passed, 0.15) << "pixel " << x << ", " << y << " is all square";
            EXPECT_LT(passed, 0.85) << "pixel " << x << ", " << y << " is all sky";
            sum += passed;
            squares += passed * passed;
        }
    ASSERT_GT(n, 0u);
    double const mean = sum / double(n);
    double const spread = std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
    double const expected = 0.5 / std::sqrt(samples);
    std::printf("passed share %.3f, spread over the pixels %.3f where %.0f independent samples give %.3f\n", mean,
                spread, samples, expected);
    EXPECT_LT(spread, 1.5 * expected);
}

// Both squares have every UV at one point, so MikkTSpace finds no tangent on
// either. Only shading that reads tangents shows that, and only it is said,
// with what the render uses instead: the normal map of one file, and an
// anisotropic metal put on the other by hand; an isotropic metal reads none.
TEST_F(SeeThroughRender, FailedTangentsAreSaidWhereTheShadingReadsThem)
{
    std::string const said = "MikkTSpace failed for UV channel 0 on mesh '%s', whose material '%s' reads tangents "
                             "there: they follow the direction in which u grows across its faces instead, or the "
                             "mesh's x axis where the UVs give none.";
    struct Case {
        char const* file;
        char const* mesh;
        char const* type; // the quick type put on the file's material, or none
        double anisotropy;
        bool told;
    } const cases[] = {
        {"pinned_flat.obj", "pinned_flat", nullptr, 0.0, false},
        {"pinned_flat.obj", "pinned_flat", "metal", 0.0, false},
        {"pinned_flat.obj", "pinned_flat", "metal", 60.0, true},
        {"pinned.obj", "pinned", nullptr, 0.0, true},
    };
    for (Case const& c : cases) {
        std::string const name = std::string(c.file) + (c.type ? std::string(" as ") + c.type : std::string()) +
                                 " of anisotropy " + std::to_string(c.anisotropy);
        SCOPED_TRACE(name);
        freshScene();
        tq_test::LogCapture log;
        ASSERT_TRUE(load(models + c.file));
        auto const materials = scene.nodes(String("quickMaterial"), false);
        ASSERT_EQ(materials.size(), 1u);
        Node material = materials.front();
        if (c.type) {
            material[String("type")] = c.type;
            material[String("metalAnisotropy")] = c.anisotropy;
        }
        ASSERT_FALSE(render(name).pixels.empty());
        std::string const line = String::format(said.c_str(), c.mesh, c.mesh).buf();
        EXPECT_EQ(log.count(LogType::Warning, line), c.told ? 1u : 0u) << log.all();
        if (!c.told) {
            EXPECT_FALSE(log.hasPrefix(LogType::Warning, "MikkTSpace failed")) << log.all();
        }
    }
}

} // namespace
