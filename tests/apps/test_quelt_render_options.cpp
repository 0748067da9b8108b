// quelt-render's options run as a user runs them, on the Cornell box, on a
// model exported by Blender and on a USD stage: each invocation is judged
// by the file it writes (where, how large, which format and channels) or by
// what it prints and the status it exits with.

#include "host_run.h"
#include "render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace host_test;

// What one invocation should give. An empty image means that none is
// written; an empty text is not looked for.
struct Invocation {
    char const* what;
    std::string arguments; // after the scene and the output folder
    int status = 0;
    char const* image = ""; // in the output folder
    int width = 0;
    int height = 0;
    char const* format = "png";
    char const* pixelType = "uint8";
    char const* stdoutHas = "";
    char const* stderrHas = "";
};

fs::path const kModel = QUELT_TEST_DATA_DIR "/apps/small-model.fbx";

void runInvocations(fs::path const& scene, std::vector<Invocation> const& cases, char const* scratchName)
{
    for (Invocation const& c : cases) {
        SCOPED_TRACE(c.what);
        tq_test::TempDir const tmp((std::string(scratchName) + "-" + c.what).c_str());
        fs::path const dir = tmp.path();
        fs::path const images = dir / "images";
        HostRun const run =
            runHost(dir, "'" + scene.string() + "' --output-dir '" + images.string() + "' " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        if (*c.image == '\0') {
            // Nothing rendered, so no image.
            EXPECT_TRUE(!fs::exists(images) || fs::is_empty(images)) << run.out;
            continue;
        }
        fs::path const image = images / c.image;
        // What the host printed is the file it wrote, first of the list.
        EXPECT_EQ(linesOf(run.out).empty() ? std::string() : linesOf(run.out)[0], image.string()) << run.err;
        render_test::ImageFacts const facts = render_test::imageFacts(image);
        EXPECT_EQ(facts.width, c.width) << run.err;
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(facts.format, c.format);
        EXPECT_EQ(facts.pixelType, c.pixelType);
        EXPECT_GE(facts.channels, 3);
    }
}

TEST(QueltRenderOptions, CornellBoxRendersAsTheOptionsSay)
{
    tq_test::TempDir const tmp("options-box");
    fs::path const scene = smallCornellBox(tmp.path());
    std::vector<Invocation> const cases = {
        {"size and spp", "--size 80x48 --spp 2", 0, "cornell-box.png", 80, 48},
        {"scale", "--scale 0.5 --spp 1", 0, "cornell-box.png", 32, 32},
        {"exr by extension", "--spp 1 -o box.exr", 0, "box.exr", 64, 64, "openexr", "float"},
        // The file is named as given, in any letter case and spelling.
        {"tif by extension", "--spp 1 --output=box.TIF", 0, "box.TIF", 64, 64, "tiff", "uint16"},
        {"jpg by extension", "--spp 1 -o box.jpeg", 0, "box.jpeg", 64, 64, "jpeg"},
        {"tiff by extension", "--spp 1 -o box.tiff", 0, "box.tiff", 64, 64, "tiff", "uint16"},
        {"png in capitals", "--spp 1 -o box.PNG", 0, "box.PNG", 64, 64, "png"},
        {"hdr by extension", "--spp 1 -o sub/box.hdr", 0, "sub/box.hdr", 64, 64, "hdr", "float"},
        // The engine writes the whole frame with the region rendered in it.
        {"region", "--spp 1 --region 16,8,32,24", 0, "cornell-box.png", 64, 64},
        {"camera by name", "--camera camera --spp 1", 0, "cornell-box.png", 64, 64},
        {"set through a node input", "--spp 1 --set camera.lens.fStop=2.8 --verbose", 0, "cornell-box.png", 64, 64,
         "png", "uint8", "", "lens.steps[0].fStop = 2.8"},
        {"set a vector", "--spp 1 '--set=camera.resolution=vec2(48 40)'", 0, "cornell-box.png", 48, 40},
        {"set wins over an option", "--size 96x96 --set camera.resolution=40,40 --spp 1", 0, "cornell-box.png", 40,
         40},
        {"atlas by level", "--solver atlas --spp 1 --fresh", 0, "cornell-box.png", 64, 64, "png", "uint8", "", "limit 1"},
        {"time limit with a sample limit", "--time 600 --spp 2 --fresh --threads 2 --noise 0", 0, "cornell-box.png",
         64, 64},
        {"quiet", "--spp 1 --quiet", 0, "cornell-box.png", 64, 64},
    };
    runInvocations(scene, cases, "options-box");
}

TEST(QueltRenderOptions, WrongOptionsSayWhatIsWrongAndRenderNothing)
{
    tq_test::TempDir const tmp("options-wrong");
    fs::path const scene = smallCornellBox(tmp.path());
    std::vector<Invocation> const cases = {
        {"wrong value for an input", "--set camera.ev=bright", 1, "", 0, 0, "", "", "",
         "quelt-render: --set camera.ev=bright: input 'ev' of node 'camera' expects a real number, not 'bright'"},
        {"wrong enum value", "--set beauty.denoiseImage=sometimes", 1, "", 0, 0, "", "", "",
         "expects one of never, atEachUpdate, atEnd"},
        // A whole number the input does not list is refused with the list.
        {"a number off an enumerated list", "--set beauty.outputDepth=7", 1, "", 0, 0, "", "", "",
         "input 'outputDepth' of node 'beauty' expects one of 8, 16, 32, not '7'"},
        {"an element past every count", "--set lens.steps[18446744073709551616].focalLen=35", 1, "", 0, 0, "", "",
         "", "input 'steps' of node 'lens' has 1 elements, no [18446744073709551616]"},
        {"no such input", "--set camera.fstopp=2", 1, "", 0, 0, "", "", "",
         "node 'camera' (camera) has no input 'fstopp'"},
        // A slip of the hand names what was meant, as a scene file's does.
        {"a misspelt input", "--set camera.evv=1", 1, "", 0, 0, "", "", "",
         "node 'camera' (camera) has no input 'evv' (did you mean 'ev'?)"},
        {"a misspelt member", "--set lens.focalLn=35", 1, "", 0, 0, "", "", "", "(did you mean 'focalLen'?)"},
        {"a misspelt node", "--set camra.ev=1", 1, "", 0, 0, "", "", "",
         "the scene has no node 'camra' (did you mean 'camera'?)"},
        {"no such node", "--set nobody.ev=2", 1, "", 0, 0, "", "", "",
         "the scene has no node 'nobody' (see --list nodes)"},
        {"a node input given no node", "--set settings.camera=lens", 1, "", 0, 0, "", "", "",
         "expects the name of a node of type camera"},
        {"no such camera", "--camera nope", 1, "", 0, 0, "", "", "",
         "the scene has no camera 'nope' (cameras: camera)"},
        {"no such pass type", "--pass nonsense", 1, "", 0, 0, "", "", "", "no pass type 'nonsense' (pass types: "},
        {"a pass type in the wrong case", "--pass zpass", 1, "", 0, 0, "", "", "",
         "no pass type 'zpass' (did you mean 'zPass'?)"},
        {"a pass that records nothing", "--pass falsePass", 1, "", 0, 0, "", "", "",
         "the renderer records no image for a falsePass pass"},
        {"unknown output format", "-o box.gif", 1, "", 0, 0, "", "", "", "the extension names no image format"},
        {"region outside the image", "--region 40,40,32,32", 1, "", 0, 0, "", "", "",
         "does not fit in the 64x64 image"},
        {"atlas beyond its last level", "--solver atlas --spp 99999000", 1, "", 0, 0, "", "", "",
         "more than the Atlas integrator's last level holds"},
        {"unknown option", "--samples 4", 1, "", 0, 0, "", "", "", "unknown option '--samples' (see --help)"},
    };
    runInvocations(scene, cases, "options-wrong");
}

TEST(QueltRenderOptions, ListAndInfoPrintTheSceneAndRenderNothing)
{
    tq_test::TempDir const tmp("options-list");
    fs::path const scene = smallCornellBox(tmp.path());
    std::vector<Invocation> const cases = {
        {"cameras", "--list cameras", 0, "", 0, 0, "", "", "camera  camera  64x64, current\n"},
        {"nodes", "--list nodes", 0, "", 0, 0, "", "", "lens"},
        {"lights", "--list lights", 0, "", 0, 0, "", "", "light  pointLight"},
        {"passes", "--list passes", 0, "", 0, 0, "", "", ", beauty\n"},
        {"pass types", "--list passes", 0, "", 0, 0, "", "", "--pass zPass"},
        {"info after the options", "--info --size 96x80 --solver atlas --spp 3", 0, "", 0, 0, "", "",
         "resolution  96x80"},
        {"info limits", "--info --spp 16 --noise 4 --time 90", 0, "", 0, 0, "", "",
         "16 spp, noise target 4, time limit 1m 30s"},
    };
    runInvocations(scene, cases, "options-list");

    // The file on disk is the scene as it was: the options change it in
    // memory only.
    std::string const before = slurp(scene);
    tq_test::TempDir const other("options-untouched");
    HostRun const run = runHost(other.path(), "'" + scene.string() + "' --output-dir '" + other.path() +
                                                  "' --spp 1 --size 40x40 --set camera.ev=3 --pass nonsense");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(slurp(scene), before);
}

// The mean step between neighbouring pixels: what the denoiser takes away.
double meanNeighbourStep(render_test::LinearImage const& image)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x + 1 < image.width; ++x) {
            sum += std::abs(double(image.at(x, y)[1]) - double(image.at(x + 1, y)[1]));
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

TEST(QueltRenderOptions, DenoiseOnSmoothsTheImageAndOffLeavesIt)
{
    tq_test::TempDir const tmp("options-denoise");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    double steps[2] = {};
    char const* const switches[2] = {"off", "on"};
    for (int i = 0; i < 2; ++i) {
        fs::path const image = dir / (std::string("box-") + switches[i] + ".png");
        HostRun const run = runHost(dir, "'" + scene.string() + "' --spp 4 --denoise " + switches[i] + " -o '" +
                                             image.string() + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        render_test::LinearImage const pixels = render_test::readLinear(image);
        ASSERT_EQ(pixels.width, 64);
        steps[i] = meanNeighbourStep(pixels);
    }
    // Four samples leave the box grainy; the denoised image is far smoother.
    EXPECT_LT(steps[1], 0.5 * steps[0]) << "off " << steps[0] << ", on " << steps[1];
}

// Another pass is written beside the beauty image, in the format the output
// asks for. The depth pass is being declared in the core document; until
// it is, the case says so and is skipped.
TEST(QueltRenderOptions, AnExtraPassIsWrittenBesideTheBeautyImage)
{
    tq_test::TempDir const tmp("options-pass");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    HostRun const listed = runHost(dir, "'" + scene.string() + "' --list passes");
    ASSERT_EQ(listed.status, 0) << listed.err;
    if (listed.out.find("--pass zPass") == std::string::npos)
        GTEST_SKIP() << "the core node document declares no zPass yet; pass types today:\n" << listed.out;
    fs::path const images = dir / "images";
    HostRun const run = runHost(dir, "'" + scene.string() + "' --spp 1 --pass zPass -o '" +
                                         (images / "box.exr").string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> const written = linesOf(run.out);
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()),
              (std::set<std::string>{(images / "box.exr").string(), (images / "box_z.exr").string()}))
        << run.err;
    render_test::ImageFacts const depth = render_test::imageFacts(images / "box_z.exr");
    EXPECT_EQ(depth.width, 64);
    EXPECT_EQ(depth.format, "openexr");

    // A false pass and a light pass record no image: a scene that holds them
    // renders and writes its other passes, and --pass does not offer them.
    EXPECT_EQ(listed.out.find("--pass falsePass"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("--pass lightPass"), std::string::npos) << listed.out;
    fs::path const holding = dir / "holding";
    fs::create_directories(holding);
    fs::path const withThem = smallCornellBox(holding, "0.004",
                                              "\nsettings settings:\n  .extraPasses[*] = nothing;\n"
                                              "  .extraPasses[*] = lit;\n\nfalsePass nothing:\n\nlightPass lit:\n");
    HostRun const held = runHost(holding, "'" + withThem.string() + "' --spp 1 --pass zPass -o '" +
                                              (holding / "box.exr").string() + "'");
    ASSERT_EQ(held.status, 0) << held.err;
    std::vector<std::string> const heldWritten = linesOf(held.out);
    EXPECT_EQ(std::set<std::string>(heldWritten.begin(), heldWritten.end()),
              (std::set<std::string>{(holding / "box.exr").string(), (holding / "box_z.exr").string()}))
        << held.err;
    HostRun const listedHeld = runHost(holding, "'" + withThem.string() + "' --list passes");
    EXPECT_TRUE(std::regex_search(listedHeld.out, std::regex("nothing +falsePass +records no image\n")))
        << listedHeld.out;
}

// A region is a window onto the full frame: its pixels are the full render's
// own, as bright and in the same place, and the rest of the frame is black.
// A camera weight spread over the whole sensor left a 32 x 24 region of the
// 64 x 64 box at 3/16 of its brightness.
TEST(QueltRenderOptions, ARegionHoldsTheFullRendersPixels)
{
    tq_test::TempDir const tmp("options-region");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    std::string const common = "'" + scene.string() + "' --spp 32 --denoise off -o '";
    HostRun const full = runHost(dir, common + (dir / "full.exr").string() + "'");
    ASSERT_EQ(full.status, 0) << full.err;
    HostRun const part = runHost(dir, common + (dir / "part.exr").string() + "' --region 16,8,32,24");
    ASSERT_EQ(part.status, 0) << part.err;
    render_test::LinearImage const whole = render_test::readLinear(dir / "full.exr");
    render_test::LinearImage const window = render_test::readLinear(dir / "part.exr");
    ASSERT_EQ(window.width, whole.width);
    ASSERT_EQ(window.height, whole.height);

    // Squares of 4 x 4 pixels inside the region, each mean within the noise
    // of 32 samples; outside it nothing is rendered.
    for (int cy = 10; cy < 30; cy += 4)
        for (int cx = 18; cx < 46; cx += 4) {
            double const expected = whole.meanAround(cx, cy, 2);
            double const got = window.meanAround(cx, cy, 2);
            EXPECT_NEAR(got, expected, 0.15 * expected + 1e-3) << "square at " << cx << ", " << cy;
        }
    for (auto [x, y] : {std::pair{2, 2}, std::pair{60, 40}, std::pair{30, 50}, std::pair{15, 20}})
        EXPECT_EQ(window.at(x, y)[0] + window.at(x, y)[1] + window.at(x, y)[2], 0.f) << x << ", " << y;
}

// A stage with a huge sample limit and a noise target ends on noise within
// a few seconds; its uniform sampling, which is the limit's pace, must not
// be taken for the render's ("left 6h 56m 38s" early in a render of 7 s).
// The size keeps the uniform phase past its first whole second, where an
// estimate from the limit would first show.
TEST(QueltRenderOptions, NoEstimateOfTheTimeLeftBeforeItMeansSomething)
{
    tq_test::TempDir const tmp("options-estimate");
    fs::path const dir = tmp.path();
    HostRun const run = runHost(dir, "'" QUELT_SCENES_DIR "/usd/chair.usda' --size 320x240 --spp 500000 --noise 6 "
                                     "--output-dir '" + dir.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // Far longer than this render takes, even on a loaded machine.
    constexpr double kFarTooLong = 600.0;
    int lines = 0;
    for (std::string const& line : linesOf(run.err)) {
        std::size_t const left = line.find("| left ");
        if (left == std::string::npos)
            continue;
        ++lines;
        std::string const estimate = line.substr(left + 7);
        if (estimate == "?")
            continue;
        // "1h 02m 03s", "2m 03s" or "3s".
        double seconds = 0.0;
        std::istringstream parts(estimate);
        for (std::string part; parts >> part;)
            seconds += std::stod(part) * (part.back() == 'h' ? 3600.0 : part.back() == 'm' ? 60.0 : 1.0);
        EXPECT_LT(seconds, kFarTooLong) << line;
    }
    EXPECT_GE(lines, 2) << run.err;
}

// An imported model and a USD stage take the same flags as a native scene.
TEST(QueltRenderOptions, ModelAndStageRenderWithTheSameFlags)
{
    std::vector<Invocation> const model = {
        {"size and spp", "--size 64x48 --spp 2", 0, "small-model.png", 64, 48},
        {"another camera to exr", "--camera frontCamera --spp 1 --size 48x48 -o front.exr", 0, "front.exr", 48, 48,
         "openexr", "float"},
        {"cameras", "--list cameras", 0, "", 0, 0, "", "", "frontCamera"},
        // The camera and the transform above it both show the name the
        // model gave: the path goes through the settings instead.
        {"set by display name", "--set viewCamera.ev=ten", 1, "", 0, 0, "", "", "",
         "more than one node shows the name 'viewCamera'"},
        {"set through the settings", "--set settings.camera.ev=ten", 1, "", 0, 0, "", "", "",
         "expects a real number, not 'ten'"},
        {"set a real input", "--set settings.camera.ev=11 --set settings.camera.lens.fStop=4 --spp 1 --size 32x32", 0,
         "small-model.png", 32, 32},
    };
    runInvocations(kModel, model, "options-model");

    tq_test::TempDir const tmp("options-stage");
    std::vector<Invocation> const stage = {
        {"size, spp and format", "--size 48x32 --spp 1 -o chair.tif", 0, "chair.tif", 48, 32, "tiff", "uint16"},
    };
    runInvocations(fs::path(QUELT_SCENES_DIR "/usd/chair.usda"), stage, "options-stage");
}

} // namespace
