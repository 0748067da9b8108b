// What a user sees of a scene file's slips and damage when quelt-render reads
// it: a misspelt type, input or node reference is named with the file, the
// line and the nearest name, and the render goes on as before (exit 0); a
// number that is not finite is named once by the reader and once by the
// render, which takes the input's default, and the image stays finite; a file
// that holds no scene is refused saying what it is.

#include "tests/apps/host_run.h"
#include "tests/apps/render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host_test::HostRun;
using host_test::runHost;
using host_test::slurp;

// The small Cornell box with one text replaced; the line the replacement
// stands on, counted from 1, is given back.
struct Variant {
    fs::path path;
    int line = 0;
};

Variant boxWith(fs::path const& dir, std::string const& name, std::string const& from, std::string const& to)
{
    fs::path const box = host_test::smallCornellBox(dir);
    std::string text = slurp(box);
    std::size_t const at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    Variant v;
    if (at == std::string::npos)
        return v;
    text.replace(at, from.size(), to);
    v.line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    v.path = dir / name;
    std::ofstream(v.path) << text;
    return v;
}

HostRun render(fs::path const& dir, fs::path const& scene, fs::path const& image)
{
    return runHost(dir, "'" + scene.string() + "' -o '" + image.string() + "'");
}

std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(SceneFileNotices, TyposAreNamedWithTheLineAndTheNearestName)
{
    tq_test::TempDir const tmp("host-typos");
    fs::path const dir = tmp.path();
    struct Case {
        char const* name;
        char const* from;
        char const* to;
        std::string says; // after "file:line: "
    } const cases[] = {
        {"input.qsa", ".reflectance = rgba(1 0 0 1);", ".reflectanse = rgba(1 0 0 1);",
         "lambert 'redMaterial' has no input 'reflectanse' (did you mean 'reflectance'?); the value is kept, but "
         "nothing reads it."},
        {"type.qsa", "pointLight light:", "pointLigth light:",
         "node type 'pointLigth' of 'light' is not defined (did you mean 'pointLight'?); the node is made of an "
         "empty type and renders as nothing."},
        {"reference.qsa", ".material = redMaterial;", ".material = redMaterail;",
         "Cannot assign nonexistent node redMaterail to redXform.material (did you mean 'redMaterial'?)."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Variant const v = boxWith(dir, c.name, c.from, c.to);
        ASSERT_FALSE(v.path.empty());
        fs::path const image = dir / (std::string(c.name) + ".png");
        HostRun const run = render(dir, v.path, image);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string const expected =
            fs::canonical(v.path).string() + ":" + std::to_string(v.line) + ": " + c.says;
        EXPECT_EQ(occurrences(run.err, expected), 1u) << run.err;
        EXPECT_TRUE(fs::exists(image)) << run.err;
    }
}

// A light, an exposure, a wall's points and the camera's transform that are
// not finite: each named once where the file holds it and once where the
// render leaves it out (the wall goes, the others take their defaults), the
// render ends as it should, and the image written is finite throughout.
TEST(SceneFileNotices, NonFiniteNumbersAreNamedAndTheImageStaysFinite)
{
    tq_test::TempDir const tmp("host-non-finite");
    fs::path const dir = tmp.path();
    std::string text = slurp(host_test::smallCornellBox(dir));
    struct Change {
        char const* from;
        char const* to;
        char const* says;
        char const* renderSays;
    } const changes[] = {
        {".intensity = 100000;", ".intensity = 1.0e999;", "light.intensity = 1.0e999 is not finite",
         "Input 'light.intensity' is not finite (inf): the render takes 1f instead."},
        {".ev = 0.65;", ".ev = -nan;", "camera.ev = -nan is not finite", "Input 'camera.ev' is not finite"},
        {"pos3f[4]{0 0 559.2 0 0 0", "pos3f[4]{0 0 559.2 0 -nan 0",
         "green.steps[0].points = pos3f[] holds a number that is not finite (component 4): it is kept as written",
         "Input 'green.steps[0].points' holds a number that is not finite (component 4): the render leaves mesh "
         "'green' out."},
        {"mat4(-1 0 0 0 0 -1 0 0 0 0 1 0 278 273 -800 1)", "mat4(-1 0 0 0 0 -1 0 0 0 0 1 0 278 -nan -800 1)",
         "cameraXform.steps[0].xform = mat4(-1 0 0 0 0 -1 0 0 0 0 1 0 278 -nan -800 1) is not finite",
         "Input 'cameraXform.steps[0].xform' is not finite"},
    };
    for (Change const& c : changes) {
        std::size_t const at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
    }
    fs::path const scene = dir / "non-finite.qsa";
    std::ofstream(scene) << text;
    fs::path const image = dir / "non-finite.exr";

    HostRun const run = render(dir, scene, image);
    EXPECT_EQ(run.status, 0) << run.err;
    for (Change const& c : changes) {
        EXPECT_EQ(occurrences(run.err, c.says), 1u) << c.says << "\n" << run.err;
        EXPECT_EQ(occurrences(run.err, c.renderSays), 1u) << c.renderSays << "\n" << run.err;
    }

    render_test::LinearImage const pixels = render_test::readLinear(image);
    ASSERT_GT(pixels.width, 0) << run.err;
    EXPECT_TRUE(std::all_of(pixels.rgb.begin(), pixels.rgb.end(), [](float v) { return std::isfinite(v); }));
}

TEST(SceneFileNotices, FilesThatHoldNoSceneAreRefusedSayingWhatTheyAre)
{
    tq_test::TempDir const tmp("host-no-scene");
    fs::path const dir = tmp.path();
    struct Case {
        char const* name;
        std::string bytes;
        char const* says;
    } const cases[] = {
        {"empty.qsa", "", "the file is empty, so it holds no scene"},
        {"utf16.qsa", std::string("\xFF\xFE#\0 \0q\0", 8), "it is UTF-16 text"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path const scene = dir / c.name;
        std::ofstream(scene, std::ios::binary) << c.bytes;
        HostRun const run = render(dir, scene, dir / (std::string(c.name) + ".png"));
        EXPECT_NE(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("Cannot read " + fs::canonical(scene).string() + ": " + c.says), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("no camera to size"), std::string::npos) << run.err;
    }
}

} // namespace
