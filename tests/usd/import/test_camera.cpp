// The camera reader: the nodes it makes and how they hang together, the
// film back brought to millimetres, the custom attributes and their
// complaints, the render settings' say on image and film fit, the focus
// distance, a camera from embedded scene text, reading twice, and the
// settings' camera.

#include "light_test_support.h"

#include "core/math/tq_math_mat.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/log_capture.h"
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using usd_import_test::LightsTest;

// A stage whose render settings prim holds the given lines.
std::string withSettings(std::string const& settings, std::string const& prims)
{
    // Layer metadata in parentheses is valid usda only ahead of the first prim, so this block
    // leads the text and the given prims go last. The metadata names the settings prim by path, so
    // the Scope and RenderSettings names below must go on spelling /Render/Settings.
    return "(\n    renderSettingsPrimPath = \"/Render/Settings\"\n)\n"
           "def Scope \"Render\" {\n    def RenderSettings \"Settings\" {\n" +
           settings + "\n    }\n}\n" + prims;
}

// A camera prim with the given attribute lines.
std::string cameraPrim(std::string const& lines, char const* name = "Cam")
{
    return std::string("def Camera \"") + name + "\" {\n" + lines + "\n}\n";
}

// A 36 by 24 mm film back.
char const fullFrame[] = "float horizontalAperture = 36\nfloat verticalAperture = 24\n";

// A fixture around one importer at a time. read() replaces the stage and the importer, while the
// scene they write into stays the same for the whole test. From a second read on, nodes of the
// same name are therefore found and written over, unless the test clears the scene first.
class Cameras : public LightsTest {
protected:
    // Handles to the nodes of one camera, not copies: writing through them changes the scene.
    // Those the reader didn't make or link stay empty, so tests assert a handle before they use
    // it.
    struct Read {
        Node turn;
        Node camera;
        Node lens;
        Node sensor;
        bool found = false;
    };

    // Opens the stage (a new file each time), reads its render settings and
    // the camera at path with a fresh importer.
    Read read(std::string const& body, std::string const& path = "/Cam", double metersPerUnit = 1.0,
              bool importIntoScene = false)
    {
        // USD shares an open layer by its identifier, so the counter gives each stage its own file
        // name; under a repeated name a case could see the text of an earlier one.
        s = stage(body, "camera" + std::to_string(++stages) + ".usda");
        EXPECT_TRUE(s);
        // From here on the former importer is gone, along with what a test set on it, such as
        // rootId, renderCameraPaths or xformCache. Tests set those after read() and then call
        // readAgain() or readCamera().
        imp = prepared(importIntoScene);
        imp->stage = s;
        imp->metersPerUnit = metersPerUnit;
        // Needs the stage set above, and has to run before the camera is read: the camera takes
        // image size, film fit, pixel aspect and pinhole from these settings.
        imp->readRenderSettings();
        return readAgain(path);
    }

    // Reads with the importer and stage already in place, so read() must have run before. It
    // serves both as the last step of read() and alone, for a second pass over the same nodes.
    Read readAgain(std::string const& path = "/Cam")
    {
        Read r;
        // Dropping the leading slash turns "/Cam" into "Cam", used both as node name and as prim
        // name. This suits root prims; a nested path would leave a slash in the name.
        String const name(path.substr(1).c_str());
        r.turn = imp->readCamera(&r.found, {}, Node(), prim(path), name, name, String(path.c_str()));
        // readCamera returns the outermost transform of the rig, so the camera itself is looked up
        // by name.
        r.camera = scene.findNode(name);
        if (r.camera) {
            r.lens = r.camera[String("lens")].asNode();
            r.sensor = r.camera[String("sensor")].asNode();
        }
        return r;
    }

    static tq::math::Vec2d vec2(Node const& node, char const* input) { return node[String(input)].asVec2(); }
    static std::string text(Node const& node, char const* input) { return node[String(input)].asString().buf(); }
    static double step(Node const& lens, char const* input)
    {
        // Lens values sit in the first step, so "fStop" becomes the input path "steps[0].fStop".
        return lens.findInput(String("steps[0].") + input).asReal();
    }

    // Kept after read() so that readAgain() and direct calls to readCamera() work with the same
    // importer.
    std::unique_ptr<ImporterUsd> imp;
    int stages = 0;
};

TEST_F(Cameras, BareCameraGetsItsRigAndTheDefaults)
{
    Read const r = read(cameraPrim(""));
    ASSERT_TRUE(r.turn);
    EXPECT_FALSE(r.found);
    EXPECT_STREQ(r.turn.id().buf(), "Cam_orient");
    EXPECT_STREQ(r.lens.id().buf(), "Cam_lens");
    EXPECT_STREQ(r.lens.type().buf(), "thinLens");
    EXPECT_STREQ(r.sensor.id().buf(), "Cam_sensor");
    // The rig is a chain of single children: Cam_orient holds Cam_local, which holds Cam. Checking
    // the counts as well as the ids catches a child linked twice.
    Node const local = scene.findNode(String("Cam_local"));
    ASSERT_TRUE(local);
    ASSERT_EQ(r.turn[String("children")].inputCount(), 1u);
    EXPECT_EQ(r.turn[String("children")][0ull].asNode().id(), local.id());
    ASSERT_EQ(local[String("children")].inputCount(), 1u);
    EXPECT_EQ(local[String("children")][0ull].asNode().id(), r.camera.id());
    // Half a turn about x: entries 5 and 10 of the diagonal, for y and z, are -1 and the rest is
    // the identity. A USD camera looks down its negative z axis, and the turn reverses that axis.
    Mat4d const half = r.turn.findInput(String("steps[0].xform")).asMat4();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(half[i], i == 5 || i == 10 ? -1.0 : Mat4d::identity[i]) << i;

    // The image takes the shape of USD's fallback film, 20.955 by 15.2908.
    EXPECT_EQ(vec2(r.camera, "resolution")[0], 800.0);
    // 800 * 15.2908 / 20.955 = 583.76, rounded to 584.
    EXPECT_EQ(vec2(r.camera, "resolution")[1], 584.0);
    // The default passes through a float. 522.45 has no exact float, so the expected value is
    // narrowed and widened the same way; the plain double would be too far off for this
    // comparison.
    EXPECT_DOUBLE_EQ(r.camera[String("shutter")].asReal(), static_cast<double>(522.45f));
    EXPECT_EQ(r.camera[String("ev")].asReal(), 14.0);
    EXPECT_EQ(text(r.camera, "exposureMode"), "both");
    EXPECT_EQ(text(r.camera, "projection"), "perspective");
    // No f-stop is USD's camera without depth of field.
    EXPECT_TRUE(r.camera[String("pinhole")].asBool());
    EXPECT_EQ(r.sensor[String("iso")].asReal(), 100.0);
    EXPECT_EQ(text(r.sensor, "filmFit"), "fill");
    EXPECT_EQ(r.sensor[String("pixelAspect")].asReal(), 1.0);
    // The schema's film back needs no scale; no f-stop gives f/22, and a
    // camera at the origin focuses 10 units away.
    EXPECT_FLOAT_EQ(static_cast<float>(vec2(r.sensor, "size")[0]), 20.955f);
    EXPECT_FLOAT_EQ(static_cast<float>(vec2(r.sensor, "size")[1]), 15.2908f);
    EXPECT_EQ(step(r.lens, "focalLen"), 50.0);
    EXPECT_EQ(step(r.lens, "fStop"), 22.0);
    EXPECT_EQ(step(r.lens, "focusDist"), 10.0);
    EXPECT_EQ(vec2(r.lens, "shift")[0], 0.0);

    // An invalid prim gives an empty node and leaves the flag alone. It starts as true here
    // because a false one couldn't show that nothing was written.
    bool found = true;
    EXPECT_FALSE(imp->readCamera(&found, {}, Node(), tq::usd::UsdPrim(), String("x"), String("x"), String("/x")));
    EXPECT_TRUE(found);
}

TEST_F(Cameras, FilmBackIsScaledByAPowerOfTenIntoMillimetres)
{
    struct Case {
        char const* lines;
        double width;
        double height;
        double focalLength;
    };
    Case const cases[] = {
        // A stage in metres.
        {"float horizontalAperture = 0.036\nfloat verticalAperture = 0.024\nfloat focalLength = 0.05", 36, 24, 50},
        // Both ends of the range keep the scale 1.
        {"float horizontalAperture = 600\nfloat verticalAperture = 500\nfloat focalLength = 30", 600, 500, 30},
        {"float horizontalAperture = 6\nfloat verticalAperture = 5\nfloat focalLength = 30", 6, 5, 30},
        {"float horizontalAperture = 6000\nfloat verticalAperture = 5000\nfloat focalLength = 300", 600, 500, 30},
        {"float horizontalAperture = 3.6\nfloat verticalAperture = 4.9\nfloat focalLength = 3", 36, 49, 30},
        // No film back is a 36 mm square; no lens a 42 mm one.
        {"float horizontalAperture = 0\nfloat verticalAperture = 0\nfloat focalLength = 0", 36, 36, 42},
        // A film back with no power of ten to find keeps the scale 1.
        {"float horizontalAperture = 36\nfloat verticalAperture = -24\nfloat focalLength = 20", 36, -24, 20},
        {"float horizontalAperture = 36\nfloat verticalAperture = inf\nfloat focalLength = 20", 36, INFINITY, 20},
    };
    for (Case const& c : cases) {
        Read const r = read(cameraPrim(c.lines));
        ASSERT_TRUE(r.sensor) << c.lines;
        tq::math::Vec2d const size = vec2(r.sensor, "size");
        // The attributes are floats, so 0.036 scaled by 1000 is not exactly 36 and the tolerance
        // is relative. The absolute value keeps it positive for the height of -24.
        EXPECT_NEAR(size[0], c.width, 1e-4 * std::fabs(c.width)) << c.lines;
        // An infinite height needs plain equality: infinity minus infinity is not a number, and a
        // check by distance would fail even on a match.
        if (std::isinf(c.height))
            EXPECT_EQ(size[1], c.height) << c.lines;
        else
            EXPECT_NEAR(size[1], c.height, 1e-4 * std::fabs(c.height)) << c.lines;
        EXPECT_NEAR(step(r.lens, "focalLen"), c.focalLength, 1e-4 * c.focalLength) << c.lines;
    }
}

TEST_F(Cameras, OffsetsShiftTheLensAndAZeroFocusLooksAtTheOrigin)
{
    // At 0.01 metres per unit, the translation (3, 4, 0) lies 5 units from the origin, which gives
    // a focus distance of 0.05 metres.
    Read r = read(cameraPrim(std::string(fullFrame) +
                             "float horizontalApertureOffset = 3.6\nfloat verticalApertureOffset = 2.4\n"
                             "double3 xformOp:translate = (3, 4, 0)\nuniform token[] xformOpOrder = "
                             "[\"xformOp:translate\"]\nfloat fStop = 2.8"),
                 "/Cam", 0.01);
    // The vertical share is widened by the film's aspect.
    EXPECT_NEAR(vec2(r.lens, "shift")[0], 10.0, 1e-5);
    // Shifts are in percent of the film: 3.6 of 36 is 10 across. Upwards, 2.4 of 24 is 10 as well,
    // times the aspect 36 / 24 gives 15.
    EXPECT_NEAR(vec2(r.lens, "shift")[1], 15.0, 1e-5);
    EXPECT_NEAR(step(r.lens, "focusDist"), 0.05, 1e-7);
    EXPECT_NEAR(step(r.lens, "fStop"), 2.8, 1e-6);

    // Through the import's own transform cache too, from the origin.
    tq::usd::UsdGeomXformCache cache;
    r = read(cameraPrim(fullFrame), "/Cam", 0.01);
    // The importer is given the address of a local. It must not read again after this test's body
    // ends; the next read() below already replaces it.
    imp->xformCache = &cache;
    r = readAgain();
    // At the origin there is no distance to measure, so the 10 units of the default apply: 10 *
    // 0.01 = 0.1.
    EXPECT_NEAR(step(r.lens, "focusDist"), 0.1, 1e-7);
    // An authored focus distance is kept, in metres.
    r = read(cameraPrim("float focusDistance = 250"), "/Cam", 0.01);
    EXPECT_NEAR(step(r.lens, "focusDist"), 2.5, 1e-6);
}

// Names match on their last part whatever the namespace or case, as "Iso" and "a:b:ev" show, but
// the type must be exact: a double iso is refused with an error and the default stays. A mode is
// trimmed and lowercased before it is compared. Zero counts as unset for shutter, ev and iso,
// while a shutter of -5 is kept.
TEST_F(Cameras, CustomAttributesSetExposureAndImageSize)
{
    struct Case {
        char const* lines;
        char const* mode;
        double shutter;
        double iso;
        double ev;
        double width;
        double height;
        // The error line the case must log; null means that the read must log no error at all.
        char const* error;
    };
    Case const cases[] = {
        {"token quelt:exposureMode = \" Shutter \"", "shutter", 522.45f, 100, 14, 800, 533, nullptr},
        {"token quelt:exposureMode = \"auto\"", "both", 522.45f, 100, 14, 800, 533,
         "USD: Found invalid exposureMode 'auto', will use default of 'both'."},
        {"string exposureMode = \"manual\"", "both", 522.45f, 100, 14, 800, 533,
         "USD: Failed to get exposureMode, expected token."},
        {"float quelt:resolution = 3", "both", 522.45f, 100, 14, 800, 533,
         "USD: Failed to get resolution, expected int2."},
        {"double iso = 400", "both", 522.45f, 100, 14, 800, 533, "USD: Failed to get iso, expected float."},
        {"float quelt:shutter = 0\nfloat Iso = 400\nfloat a:b:ev = 10", "both", 522.45f, 400, 10, 800, 533, nullptr},
        {"float shutter = -5\nfloat ev = 0\nfloat iso = 0", "both", -5, 100, 14, 800, 533, nullptr},
        // Sides of 32 or less give way to the film back's.
        {"int2 quelt:resolution = (16, 900)", "both", 522.45f, 100, 14, 800, 900, nullptr},
        {"int2 quelt:resolution = (10, 10)", "both", 522.45f, 100, 14, 800, 1200, nullptr},
    };
    // The cases share one scene, so each read writes over the nodes of the one before. The ev of
    // 10 and iso of 400 in one case must be back at 14 and 100 in the next, which shows that
    // defaults are written too. The usual height is 800 * 24 / 36 = 533.3, rounded to 533.
    for (Case const& c : cases) {
        // Made anew for each case and before the read, so that the error count covers this camera
        // alone.
        tq_test::LogCapture log;
        Read const r = read(cameraPrim(std::string(fullFrame) + c.lines));
        ASSERT_TRUE(r.camera) << c.lines;
        EXPECT_EQ(text(r.camera, "exposureMode"), c.mode) << c.lines;
        EXPECT_FLOAT_EQ(static_cast<float>(r.camera[String("shutter")].asReal()), static_cast<float>(c.shutter))
            << c.lines;
        EXPECT_EQ(r.sensor[String("iso")].asReal(), c.iso) << c.lines;
        EXPECT_EQ(r.camera[String("ev")].asReal(), c.ev) << c.lines;
        EXPECT_EQ(vec2(r.camera, "resolution")[0], c.width) << c.lines;
        EXPECT_EQ(vec2(r.camera, "resolution")[1], c.height) << c.lines;
        if (c.error)
            EXPECT_TRUE(log.has(tq::LogType::Error, c.error)) << c.lines << "\n" << log.all();
        else
            EXPECT_EQ(log.count(tq::LogType::Error), 0u) << c.lines << "\n" << log.all();
    }
    // A tall film back derives the wider side.
    Read const tall = read(cameraPrim("float horizontalAperture = 12\nfloat verticalAperture = 24\n"
                                      "int2 resolution = (10, 10)"));
    EXPECT_EQ(vec2(tall.camera, "resolution")[0], 1600.0);
    EXPECT_EQ(vec2(tall.camera, "resolution")[1], 800.0);
    // Without a resolution the image takes the film's shape at 800 pixels
    // wide: a 21:9 film is not cropped to 4:3, a tall one stands tall.
    for (auto const& [film, height] : {std::pair{"float horizontalAperture = 50.4\nfloat verticalAperture = 21.6\n", 343.0},
                                       std::pair{"float horizontalAperture = 12\nfloat verticalAperture = 24\n", 1600.0}}) {
        // 800 * 21.6 / 50.4 = 342.9 rounds to 343, and 800 * 24 / 12 = 1600.
        Read const shaped = read(cameraPrim(film));
        EXPECT_EQ(vec2(shaped.camera, "resolution")[0], 800.0) << film;
        EXPECT_EQ(vec2(shaped.camera, "resolution")[1], height) << film;
    }
}

// A settings prim that gives no resolution still has the schema's fallback of 2048 by 1080, which
// then beats the film's shape. Sides are held between 32 and 16384. A conform policy the reader
// doesn't know ends as "fill", and a pixel aspect of 0 as 1.
TEST_F(Cameras, RenderSettingsDecideImageFilmFitAndPinhole)
{
    struct Case {
        char const* settings;
        char const* custom;
        double width;
        double height;
        char const* filmFit;
        double pixelAspect;
        bool pinhole;
    };
    // In the first case the pixel aspect is the film's aspect over the image's: 1.5 / (1920 /
    // 1080) = 0.84375. An image of 1920 by 1280 already has the film's 3:2 shape, so the authored
    // ratio of 2 stays. With a side of 0, film fit and pixel aspect fall back to "fill" and 1, but
    // disableDepthOfField still makes a pinhole.
    Case const cases[] = {
        {"uniform int2 resolution = (1920, 1080)\nuniform token aspectRatioConformPolicy = \"adjustPixelAspectRatio\"",
         "", 1920, 1080, "fill", 0.84375, false},
        {"uniform int2 resolution = (1920, 1280)\nuniform token aspectRatioConformPolicy = \"adjustPixelAspectRatio\"\n"
         "uniform float pixelAspectRatio = 2",
         "", 1920, 1280, "fill", 2, false},
        {"uniform token aspectRatioConformPolicy = \"cropAperture\"\nuniform float pixelAspectRatio = 2", "", 2048, 1080,
         "overscan", 2, false},
        {"uniform token aspectRatioConformPolicy = \"adjustApertureWidth\"", "", 2048, 1080, "horizontal", 1, false},
        {"uniform token aspectRatioConformPolicy = \"adjustApertureHeight\"", "", 2048, 1080, "vertical", 1, false},
        {"uniform token aspectRatioConformPolicy = \"expandAperture\"", "", 2048, 1080, "fill", 1, false},
        {"uniform token aspectRatioConformPolicy = \"stretch\"", "", 2048, 1080, "fill", 1, false},
        {"uniform int2 resolution = (16, 16)", "", 32, 32, "fill", 1, false},
        // A side of 0 leaves the image to the camera and ignores the rest.
        {"uniform int2 resolution = (0, 1080)\nuniform token aspectRatioConformPolicy = \"cropAperture\"\n"
         "uniform float pixelAspectRatio = 2\nuniform bool disableDepthOfField = 1",
         "int2 resolution = (1000, 500)", 1000, 500, "fill", 1, true},
        {"uniform int2 resolution = (0, 1080)", "", 800, 533, "fill", 1, false},
        {"uniform float pixelAspectRatio = 0", "", 2048, 1080, "fill", 1, false},
        {"uniform bool disableDepthOfField = 1", "", 2048, 1080, "fill", 1, true},
        // No film holds an image this large: it is clamped, with a warning.
        {"uniform int2 resolution = (100000, 1080)", "", 16384, 1080, "fill", 1, false},
    };
    for (Case const& c : cases) {
        // An f-stop of its own: only the settings decide the pinhole.
        std::string const prim = std::string(fullFrame) + "float fStop = 8\n" + c.custom;
        Read const r = read(withSettings(c.settings, cameraPrim(prim)));
        ASSERT_TRUE(r.camera) << c.settings;
        EXPECT_EQ(vec2(r.camera, "resolution")[0], c.width) << c.settings;
        EXPECT_EQ(vec2(r.camera, "resolution")[1], c.height) << c.settings;
        EXPECT_EQ(text(r.sensor, "filmFit"), c.filmFit) << c.settings;
        // The expected aspect comes out of divisions that may round in the last bit, hence a
        // comparison that allows a few units there.
        EXPECT_DOUBLE_EQ(r.sensor[String("pixelAspect")].asReal(), c.pixelAspect) << c.settings;
        EXPECT_EQ(r.camera[String("pinhole")].asBool(), c.pinhole) << c.settings;
    }
}

TEST_F(Cameras, OrthographicCameraIsParallel)
{
    Read const r = read(cameraPrim("token projection = \"orthographic\""));
    EXPECT_EQ(text(r.camera, "projection"), "parallel");
}

// The prim's quelt_qsa text brings its own camera, textCam, which takes the place of the one the
// reader would build. The film attributes beside it must have no effect: no lens is made or
// linked, and no node named Cam appears. The transforms above it are still named after the prim.
TEST_F(Cameras, EmbeddedCameraIsUsedAsItIs)
{
    s = stage("def Camera \"Cam\" { string quelt_qsa = \"camera textCam:\\n  .ev = 3;\\n\"\n" +
              std::string(fullFrame) + "}\n");
    ASSERT_TRUE(s);
    imp = prepared();
    // Set before the camera is read, since linking the settings' camera is part of that read. The
    // path is the prim's, yet the node linked in the end is the one from the text.
    imp->renderCameraPaths = {String("/Cam")};
    bool found = true;
    // Called directly and not through read(), because the flag has to start as true and the camera
    // node doesn't bear the prim's name, by which read() would look for it.
    Node const turn = imp->readCamera(&found, {}, Node(), prim("/Cam"), String("Cam"), String("Cam"), String("/Cam"));
    ASSERT_TRUE(turn);
    EXPECT_TRUE(found) << "left as the caller set it";
    Node const camera = scene.findNode(String("textCam"));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera[String("ev")].asReal(), 3.0);
    EXPECT_FALSE(camera[String("lens")].asNode());
    EXPECT_FALSE(scene.findNode(String("Cam_lens")));
    EXPECT_FALSE(scene.findNode(String("Cam")));
    Node const local = scene.findNode(String("Cam_local"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local[String("children")][0ull].asNode().id(), camera.id());
    EXPECT_EQ(scene.settings(false)[String("camera")].asNode().id(), camera.id());
}

TEST_F(Cameras, ReadingAgainFindsEveryNodeAndWritesAgain)
{
    Read const first = read(cameraPrim(fullFrame));
    // Counted after the first read, so that a second one making a spare lens, sensor or transform
    // shows up as a difference.
    std::size_t const nodes = scene.nodes(String(), false).size();
    // Both values are moved away from what the stage gives. Left alone, they would match after the
    // second read even if it wrote nothing.
    first.camera[String("ev")] = 2.0;
    first.lens.findInput(String("steps[0].focalLen")) = 99.0;

    Read const again = readAgain();
    EXPECT_TRUE(again.found);
    EXPECT_EQ(again.turn.id(), first.turn.id());
    EXPECT_EQ(scene.nodes(String(), false).size(), nodes);
    EXPECT_EQ(again.camera[String("ev")].asReal(), 14.0);
    EXPECT_EQ(step(again.lens, "focalLen"), 50.0);
    // One child each: the second read must not append the link again, or the camera would be
    // reached through two paths.
    EXPECT_EQ(again.turn[String("children")].inputCount(), 1u);
    EXPECT_EQ(scene.findNode(String("Cam_local"))[String("children")].inputCount(), 1u);

    // A camera holding another lens keeps it and gives it the values.
    Node const own = scene.createNode(String("thinLens"), String("ownLens"), String());
    // Replaces the link to Cam_lens. The next read must write into whichever lens the camera holds
    // and not put its own back.
    again.camera[String("lens")] = own;
    readAgain();
    EXPECT_EQ(again.camera[String("lens")].asNode().id(), own.id());
    EXPECT_EQ(step(own, "focalLen"), 50.0);
}

// A render path matches with or without its leading slash, and with or without the root id in
// front: "/Cam", "Cam" and "root/Cam" all meet the prim read as "root/Cam". The last case matches
// by path but imports into the scene, and there the settings' camera is left unlinked.
TEST_F(Cameras, RenderCameraBecomesTheSettingsCameraOnlyInReadMode)
{
    std::string const body = withSettings("", cameraPrim(fullFrame) + cameraPrim(fullFrame, "Other"));
    struct Case {
        char const* rootId;
        char const* renderPath;
        char const* usdPath;
        bool importIntoScene;
        bool linked;
    };
    Case const cases[] = {
        {"", "/Cam", "/Cam", false, true},
        {"root", "/Cam", "root/Cam", false, true},
        {"root", "Cam", "root/Cam", false, true},
        {"root", "root/Cam", "root/Cam", false, true},
        {"", "/Other", "/Cam", false, false},
        {"", "/Cam", "/Cam", true, false},
    };
    for (Case const& c : cases) {
        // Without this the link made by an earlier case could still stand in the last two, which
        // expect none.
        scene.clearNodes(false, tq::StringVector());
        // Reads the other camera, just to get a stage and an importer with its settings read,
        // without making the node Cam. The root id and render paths have to follow, as read()
        // makes a new importer.
        read(body, "/Other", 1.0, c.importIntoScene);
        imp->rootId = String(c.rootId);
        imp->renderCameraPaths = {String(c.renderPath)};
        imp->readCamera(nullptr, {}, Node(), prim("/Cam"), String("Cam"), String("Cam"), String(c.usdPath));
        Node const settings = scene.settings(false);
        // The scene may have no settings node, as none is asked to be made, so the camera is
        // looked up only on a valid handle.
        Node const linked = settings ? settings[String("camera")].asNode() : Node();
        EXPECT_EQ(linked && linked.id() == String("Cam"), c.linked) << c.renderPath << " " << c.usdPath;
    }
}

} // namespace

namespace {

// The debug switch is read once per process, so the lines are looked for in
// a child of its own.
TEST(CameraDebugDeathTest, ReadersLogTheirPrimAndTheCustomAttributes)
{
    // In this style the child starts the test program afresh instead of going on from a fork, so
    // it can't inherit a switch that an earlier test caused to be read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set before the child makes its importer, so that the first look at the
    // switch finds it on. Exit code 2 means the stage or the definitions failed to load, 1 that a
    // log line is missing, and 0 that all three were found.
    EXPECT_EXIT(
        {
            ::setenv("TQ_USD_DEBUG", "1", 1);
            tq::usd::test::StageFiles files;
            tq::usd::UsdStageRefPtr const s =
                files.open("debug.usda", "def Camera \"Cam\" { float quelt:iso = 200 }\ndef Sphere \"Ball\" {}\n");
            tq::quelt_sdk::Scene scene;
            if (!s || !scene.loadDefs(String("load-core-nodes-only")))
                std::exit(2);
            Node root;
            ImporterUsd imp(String("/nowhere/debug.usda"), scene, root, nullptr, false);
            tq_test::LogCapture log;
            auto at = [&](char const* path) { return s->GetPrimAtPath(tq::usd::SdfPath(path)); };
            imp.readCamera(nullptr, {}, Node(), at("/Cam"), String("cam"), String("Shot"), String("/Cam"));
            imp.readSphere(nullptr, {}, Node(), at("/Ball"), String("ball"), String("Ball"), String("/Ball"));
            bool const lines = log.contains("read camera Shot (name: cam, usdpath: /Cam)") &&
                               log.contains("found attr quelt:iso") &&
                               log.contains("read sphere Ball (name: ball, usdpath: /Ball)");
            std::exit(lines ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
