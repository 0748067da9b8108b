// Film-fit names and finding the preview scene in the user directory.

#include "quelt_sdk/scene/preview.h"
#include "quelt_sdk/film_fit.h"

#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::FilmFit;
using tq::quelt_sdk::filmFitFromString;
using tq::quelt_sdk::filmFitToString;
using tq::quelt_sdk::previewPath;

namespace {

// Checks the reading and writing of film-fit names, and how previewPath finds or makes the preview
// scene below the user directory. An unpacked scene is returned as it stands; failing that, an
// archive already there is unpacked, or the built-in one is written first and then unpacked. A
// failure gives an empty path and an error that names the step. The Preview fixture points the
// user directory at a temporary one, and its tests prepare the files and start the log capture
// before they call previewPath.
TEST(FilmFit, FromString)
{
    struct Case {
        char const* text;
        FilmFit fit;
    };
    // Case and surrounding blanks do not matter, but the whole word has to match: "  Fill\n" is
    // read as Fill, while "vert" is no short form of "vertical" and falls back to Horizontal, as
    // the empty text does.
    Case const cases[] = {
        {"  Fill\n", FilmFit::Fill},          {"OVERSCAN", FilmFit::Overscan}, {"vertical", FilmFit::Vertical},
        {"\tVertical ", FilmFit::Vertical},   {"horizontal", FilmFit::Horizontal}, {"vert", FilmFit::Horizontal},
        {"fit", FilmFit::Horizontal},         {"", FilmFit::Horizontal},
    };
    // The quotes in the failure message make blanks and the empty text visible.
    for (Case const& c : cases)
        EXPECT_EQ(filmFitFromString(c.text), c.fit) << '"' << c.text << '"';
}

TEST(FilmFit, ToString)
{
    EXPECT_EQ(str(filmFitToString(FilmFit::Horizontal)), "horizontal");
    EXPECT_EQ(str(filmFitToString(FilmFit::Vertical)), "vertical");
    EXPECT_EQ(str(filmFitToString(FilmFit::Fill)), "fill");
    EXPECT_EQ(str(filmFitToString(FilmFit::Overscan)), "overscan");
    // Numbers outside the four named values come back as the same default that unknown texts get.
    EXPECT_EQ(str(filmFitToString(static_cast<FilmFit>(7))), "horizontal");
    EXPECT_EQ(str(filmFitToString(static_cast<FilmFit>(-1))), "horizontal");
}

struct Preview : ::testing::Test {
    // The order of the members matters: the directory exists before its path is taken and the
    // variable is set to it, and on the way out the override ends before the directory goes.
    TempDir dir;
    std::string user = dir.dir("user");
    EnvOverride userEnv{"QUELT_USER_DIR", user};
    // The version is part of both file names, so another SDK version looks for a pair of its own.
    // The text is copied into a std::string because the temporary it comes from ends with this
    // line.
    std::string const version = tq::queltSdkVersion().toString(true).buf();
    std::string archive() const { return user + "/preview/preview-" + version + ".qsz"; }
    std::string scene() const { return user + "/preview/preview-" + version + ".qsx"; }
};

TEST_F(Preview, AnUnpackedSceneIsFoundAsItIs)
{
    fs::create_directories(user + "/preview");
    // The content is no scene at all, which shows that previewPath goes by the file being there
    // and does not read it.
    writeFile(scene(), "unpacked before");
    LogCapture log;
    EXPECT_EQ(str(previewPath()), scene());
    EXPECT_FALSE(fs::exists(archive())); // nothing written
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST_F(Preview, ADamagedArchiveIsReported)
{
    fs::create_directories(user + "/preview");
    // With an archive in place and no unpacked scene, the call goes straight to unpacking and
    // fails there.
    writeFile(archive(), "not a zip archive");
    LogCapture log;
    EXPECT_TRUE(previewPath().isEmpty());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Unable to find preview QSZ: failed to read '" + archive() + "'."))
        << log.dump();
    EXPECT_EQ(readFile(archive()), "not a zip archive"); // never rewritten
}

// No archive is built in yet: nothing is written, and no partial or empty
// archive is left behind for later calls to stumble over.
TEST_F(Preview, NoArchiveIsLeftWhenItCannotBeWritten)
{
    // With bytes built in the write would succeed, and there would be no failure to look at.
    if (!impl_previewQsz().empty())
        GTEST_SKIP() << "the archive is built in";
    LogCapture log;
    EXPECT_TRUE(previewPath().isEmpty());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Unable to find preview QSZ: failed to write data to '" + archive() + "'."))
        << log.dump();
    // The directory is made before the archive is tried, so it remains after the failure.
    EXPECT_TRUE(fs::is_directory(user + "/preview"));
    // A file left under this name would be taken for the archive by the next call, which would
    // then fail on reading it as in ADamagedArchiveIsReported.
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(archive() + ".part"));
}

// The first call writes the built-in archive as it is and unpacks it beside
// itself; the scene it names holds the studio's nodes in their order, wired
// as the archive wires them.
TEST_F(Preview, TheBuiltInArchiveIsWrittenAndUnpacked)
{
    auto const& bytes = impl_previewQsz();
    ASSERT_FALSE(bytes.empty());
    // Repeated calls give the same object, so the reference can be kept for the whole test.
    EXPECT_EQ(&impl_previewQsz(), &bytes);
    LogCapture log;
    EXPECT_EQ(str(previewPath()), scene()) << log.dump();
    ASSERT_TRUE(fs::is_regular_file(scene()));
    std::string const written = readFile(archive());
    // The sizes must agree before the bytes are compared: std::equal takes its length from the
    // first range alone and would run past the end of a shorter second one.
    ASSERT_EQ(written.size(), bytes.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), reinterpret_cast<char const*>(bytes.data())));
    EXPECT_EQ(str(previewPath()), scene()); // found as it is from now on

    tq::quelt_sdk::Scene preview;
    // The definitions come first, so that the node types named in the scene are known when it is
    // read.
    ASSERT_TRUE(preview.loadDefs(String()));
    ASSERT_FALSE(preview.read(String(scene().c_str()), false, nullptr).isNull()) << log.dump();
    // Pairs of type and name, compared position by position: a missing, extra or swapped node
    // among the 31 fails the test.
    std::vector<std::pair<std::string, std::string>> const order = {
        {"sphere", "__sphereObj__"},      {"imageDome", "__background__"},   {"xform", "__plane__"},
        {"camera", "__cameraObj__"},      {"fileTexture", "__logoTex__"},    {"string", "notes"},
        {"layer", "__layer__"},           {"disk", "__disk__"},              {"colorRamp", "__colorRamp__"},
        {"xform", "__sphere__"},          {"state", "__state__"},            {"xform", "__world__"},
        {"mesh", "__bodyObj__"},          {"xform", "__camera__"},           {"settings", "__settings__"},
        {"quickMaterial", "quickMaterial"}, {"cameraResponse", "cameraResponse"}, {"orenNayar", "__planeMat__"},
        {"xform", "__body__"},            {"fileTexture", "__nullFile__"},   {"xform", "__cameraLocal__"},
        {"voronoi", "__voronoi__"},       {"xform", "__preview__"},          {"xform", "__model__"},
        {"global", "global"},             {"conductor", "__sphereMat__"},    {"thinLens", "__thinLens__"},
        {"mesh", "__baseObj__"},          {"xform", "__base__"},             {"beautyPass", "__beautyPass__"},
        {"sensor", "__sensor__"}};
    tq::quelt_sdk::NodeVector const all = preview.nodes(String(), false);
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto const& node : all)
        seen.emplace_back(str(node.type()), str(node.name()));
    EXPECT_EQ(seen, order);

    // One connection to check: the input of node is fed by the output of from.
    struct Link {
        char const* node;
        char const* input;
        char const* from;
        char const* output;
    };
    // The first two links form a chain: the voronoi value drives the colour ramp, whose colour
    // becomes the reflectance of the plane's material.
    for (Link const& l : {Link{"__colorRamp__", "value", "__voronoi__", "outValue"},
                          Link{"__planeMat__", "reflectance", "__colorRamp__", "outColor"},
                          Link{"__sphereMat__", "reflectance", "__logoTex__", "outColor"}}) {
        tq::quelt_sdk::Input const in = preview.findNode(String(l.node)).findInput(String(l.input));
        // Checked before the source is followed, since an unconnected input has no output to ask
        // for a name.
        ASSERT_TRUE(in.connected()) << l.node << "." << l.input;
        EXPECT_EQ(str(in.output().node().name()), l.from);
        EXPECT_EQ(str(in.output().name()), l.output);
    }
    // The images came out of the archive beside the scene.
    bool unpacked = false;
    // The search goes through subdirectories too, so it does not depend on where the archive keeps
    // its images. One known file stands for the rest.
    for (auto const& entry : fs::recursive_directory_iterator(fs::path(scene()).parent_path()))
        unpacked = unpacked || entry.path().filename() == "sphere.png";
    EXPECT_TRUE(unpacked) << "no resource was unpacked";
}

TEST_F(Preview, NoUserDirectory)
{
    // The user directory would be "quelt" in the home directory, where a
    // file of that name stands in the way.
    std::string const home = dir.dir("home");
    // A directory cannot be made where a file has the same name, so creating the preview directory
    // below it must fail.
    writeFile(home + "/quelt", "a file");
    // No value means the variable is unset. This hides the fixture's own override for the length
    // of the test and makes the look-up turn to HOME.
    EnvOverride noUser("QUELT_USER_DIR", std::nullopt);
    EnvOverride homeEnv("HOME", home);
    LogCapture log;
    EXPECT_TRUE(previewPath().isEmpty());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Unable to find preview QSZ: failed to find/create preview directory."))
        << log.dump();
}

} // namespace
