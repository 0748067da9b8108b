// Where a render's files go: output names and directories, the camera
// macros (also with a camera named to escape the output folder), pass paths
// with their duplicate numbers, the render-state paths, resuming, and thread
// counts.

#include "tests/quelt_sdk/qsi_test_support.h"
#include "tests/quelt_sdk/scene_paths_support.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_process.h"
#include "quelt_sdk/thread_count.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace paths_test;
using tq::LogType;

namespace {

// A scene with the settings, a beauty pass and a camera, whose outputs are
// named "room" in an existing directory.
class OutputPaths : public PathScene {
protected:
    // The pass and the camera are connected to the settings node because output paths are worked
    // out from there: the main pass, the camera for the macros, then name and directory.
    void SetUp() override
    {
        PathScene::SetUp();
        settings = scene->settings(true);
        ASSERT_NE(settings, nullptr);
        beauty = make("beautyPass", "beauty");
        input(settings, "beautyPass")->setNode(beauty);
        camera = make("camera", "cam");
        input(settings, "camera")->setNode(camera);
        setText(settings, "outputName", "room");
        setText(settings, "outputDir", out);
    }

    // Appends the pass to the list of extra passes. The order of these calls matters, since shared
    // paths are numbered in list order.
    ifc::INode* addPass(char const* type, char const* name)
    {
        ifc::INode* pass = make(type, name);
        ifc::IInput* element = input(settings, "extraPasses")->appendElement();
        EXPECT_TRUE(element && element->setNode(pass));
        return pass;
    }
    std::string path(ifc::INode* pass) { return str(scene->outputPath(pass)); }
    std::string at(char const* file) { return out + "/" + file; }

    // The directory is made while the fixture is constructed, so it exists before SetUp enters it
    // in the settings.
    std::string out = tmp.dir("out");
    ifc::INode* settings = nullptr;
    ifc::INode* beauty = nullptr;
    ifc::INode* camera = nullptr;
};

} // namespace

TEST_F(OutputPaths, OutputNameFallsBackAndExpandsOnRequest)
{
    setText(settings, "outputName", "");
    scene->setLocation(String("/scenes/room.qsa"));
    // With no name set, the scene file lends its own without folder and extension:
    // /scenes/room.qsa gives "room". With no location either, a fixed word is left.
    EXPECT_EQ(str(scene->outputName(false)), "room");
    scene->setLocation(String());
    EXPECT_EQ(str(scene->outputName(false)), "untitled");

    setText(settings, "outputName", "$camera_$cam");
    setText(camera, "name", "Cam1");
    // Both spellings of the macro stand for the camera's name, so one camera called Cam1 fills in
    // twice.
    EXPECT_EQ(str(scene->outputName(true)), "Cam1_Cam1");
    EXPECT_EQ(str(scene->outputName(false)), "$camera_$cam");
    input(settings, "camera")->setNode(nullptr);
    // With no camera connected there is nothing to put in, and the macros stay in the name as
    // written.
    EXPECT_EQ(str(scene->outputName(true)), "$camera_$cam");

    tq_test::LogCapture log;
    setText(settings, "outputName", "../../etc/room");
    // Only the last part of the text is kept, and the warning tells the user why the directories
    // are missing.
    EXPECT_EQ(str(scene->outputName(false)), "room");
    EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Output name '../../etc/room' may not hold directories"));
}

// The camera's name is text from the scene file: whatever it holds, the
// macro puts in one harmless file-name part.
TEST_F(OutputPaths, CameraMacrosPutInAPathSafeName)
{
    struct Case {
        char const* cameraName;
        char const* expanded;
    };
    // Outer blanks and leading dots and separators are dropped, and separators inside become
    // underscores: "../../x" gives "x" and "a/b\c" gives "a_b_c". When nothing usable remains, as
    // with ".." or an empty name, the node's own id "cam" is used, so the part is never empty.
    std::vector<Case> const table = {
        {"Cam1", "/out/Cam1/Cam1.png"},
        {"  Wide  ", "/out/Wide/Wide.png"},
        {"../../x", "/out/x/x.png"},
        {"a/b\\c", "/out/a_b_c/a_b_c.png"},
        {"/etc/", "/out/etc/etc.png"},
        {"..", "/out/cam/cam.png"},
        {"./..", "/out/cam/cam.png"},
        {"", "/out/cam/cam.png"},
    };
    for (Case const& c : table) {
        SCOPED_TRACE(c.cameraName);
        setText(camera, "name", c.cameraName);
        EXPECT_EQ(str(scene->applyMacros(String("/out/$camera/$cam.png"))), c.expanded);
    }

    // Through a whole pass path.
    setText(settings, "outputName", "$cam");
    setText(camera, "name", "../../x");
    // The macro comes from the output name here, and the result still lies directly in the output
    // directory.
    EXPECT_EQ(str(scene->outputPath(beauty)), at("x.png"));

    setText(camera, "name", "Top");
    scene->setLocation(String("/shots/$cam/room.qsa"));
    // The flag chooses between the expanded location and the text as it was set.
    EXPECT_EQ(str(scene->location(true)), "/shots/Top/room.qsa");
    EXPECT_EQ(str(scene->location(false)), "/shots/$cam/room.qsa");
}

TEST_F(OutputPaths, OutputDirFallsBackToTheSceneThenTheUserFolder)
{
    // This directory is never created. Asked with false, outputDir returns it unchanged; asked
    // with true, it has to find one that exists.
    std::string const missing = tmp / "missing";
    setText(settings, "outputDir", missing);
    EXPECT_EQ(str(scene->outputDir(false)), missing);

    std::string const sceneDir = tmp.dir("scenes");
    scene->setLocation(String((sceneDir + "/room.qsa").c_str()));
    {
        // Not silently: the host hears that its folder is not there.
        tq_test::LogCapture warned;
        // The second choice is the folder of the scene file, which does exist here.
        EXPECT_EQ(str(scene->outputDir(true)), sceneDir);
        EXPECT_TRUE(warned.hasPrefix(LogType::Warning,
                                     "Output directory '" + missing + "' does not exist; using '" + sceneDir + "'"));
    }

    // Points the user folder into the test's temporary directory, so the last fallback does not
    // create anything in the real one.
    nodelib_test::EnvOverride user("QUELT_USER_DIR", tmp.dir("user"));
    // Now the folder of the scene file is missing as well as the one in the settings, which leaves
    // only the user's output folder.
    scene->setLocation(String((tmp / "gone/room.qsa").c_str()));
    std::string const fallback = str(scene->outputDir(true)); // made when missing
    EXPECT_EQ(fallback, str(tq::fs::queltOutputDir(false)));

    // ".." parts are resolved, and the log shows where they lead.
    tmp.dir("out/sub");
    tq_test::LogCapture log;
    setText(settings, "outputDir", out + "/sub/../../out");
    // From out/sub the first ".." leads to out and the second to its parent, and the last part
    // enters out again. The text without resolving is still available by asking with false.
    EXPECT_EQ(str(scene->outputDir(true)), out);
    EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Output directory '" + out + "/sub/../../out' holds '..'"));
    EXPECT_EQ(str(scene->outputDir(false)), out + "/sub/../../out");
}

TEST_F(OutputPaths, PassPathsFromTheSettingsAndThePass)
{
    ifc::INode* albedo = addPass("albedoPass", "albedo");
    ifc::INode* z = addPass("zPass", "z");
    ifc::INode* uv = addPass("uvPass", "uv");
    ifc::INode* second = addPass("beautyPass", "beauty2");
    // The main beauty pass takes the output name as it is. Extra passes add a suffix that follows
    // their type and not their id: beauty2 gets "_beauty".
    EXPECT_EQ(path(beauty), at("room.png"));
    EXPECT_EQ(path(albedo), at("room_albedo.png"));
    EXPECT_EQ(path(z), at("room_z.png"));
    EXPECT_EQ(path(second), at("room_beauty.png"));

    setText(uv, "outputName", "depth");
    setText(uv, "outputExt", ".exr");
    // A name set on the pass replaces the whole name, suffix included, so this is "depth" and not
    // "room_depth".
    EXPECT_EQ(path(uv), at("depth.exr"));
    setText(uv, "outputExt", "");
    // An empty extension falls back to .png, and capital letters are brought to lower case below.
    EXPECT_EQ(path(uv), at("depth.png"));
    setText(uv, "outputExt", ".EXR");
    EXPECT_EQ(path(uv), at("depth.exr"));

    // Scene-file texts cannot steer the file elsewhere.
    tq_test::LogCapture log;
    setText(uv, "outputName", "../../../etc/cron.d/job");
    setText(uv, "outputExt", "/../../x.sh");
    // The name is cut down to its last part, "job", and the extension is refused as a whole
    // instead of being trimmed, so .png takes its place.
    EXPECT_EQ(path(uv), at("job.png"));
    EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Output name '../../../etc/cron.d/job' may not hold directories"));
    EXPECT_TRUE(log.has(LogType::Warning, "Extension '/../../x.sh' of uv is not an image format of the pass; using '.png'."));
}

TEST_F(OutputPaths, SharedPathsAreNumberedInPassOrder)
{
    ifc::INode* a1 = addPass("albedoPass", "albedoA");
    ifc::INode* a2 = addPass("albedoPass", "albedoB");
    ifc::INode* renamed = addPass("zPass", "z");
    ifc::INode* a3 = addPass("albedoPass", "albedoC");
    setText(renamed, "outputName", "room");

    // The first pass with a path keeps it plain; later ones get 1, 2 and so on. Each path has its
    // own count: the pass renamed to "room" stands between two albedo passes, yet they go on from
    // 1 to 2, and it becomes room1 because of the beauty pass.
    EXPECT_EQ(path(beauty), at("room.png"));
    EXPECT_EQ(path(a1), at("room_albedo.png"));
    EXPECT_EQ(path(a2), at("room_albedo1.png"));
    EXPECT_EQ(path(a3), at("room_albedo2.png"));
    EXPECT_EQ(path(renamed), at("room1.png"));
}

TEST_F(OutputPaths, OverridePathNodes)
{
    ifc::INode* albedo = addPass("albedoPass", "albedo");
    std::string const x = tmp.dir("x");
    ifc::INode* override = make("outputImagePath", "target");
    setText(override, "dir", x);
    setText(override, "file", "a");
    setText(override, "ext", ".exr");
    input(albedo, "overridePath")->setNode(override);
    // With all three parts filled in, the override decides the whole path and neither the name nor
    // the directory of the settings shows.
    EXPECT_EQ(path(albedo), x + "/a.exr");
    // An override names its file as written: another letter case or the
    // longer spelling of a format is kept, and the format still follows it.
    for (char const* ext : {".EXR", ".jpeg", ".TIFF", ".Png"}) {
        setText(override, "ext", ext);
        // This differs from the extension set on a pass, where .EXR was turned into .exr.
        EXPECT_EQ(path(albedo), x + "/a" + ext);
    }
    setText(override, "ext", ".exr");

    setText(override, "file", "");
    // Parts are replaced one by one: an empty file name takes the usual room_albedo, while
    // directory and extension still come from the override.
    EXPECT_EQ(path(albedo), x + "/room_albedo.exr");
    {
        tq_test::LogCapture log;
        // Leaves x and enters it again, so the path stays the same and only the warning is new.
        setText(override, "dir", x + "/../x");
        EXPECT_EQ(path(albedo), x + "/room_albedo.exr");
        EXPECT_TRUE(log.has(LogType::Warning, "Output directory '" + x + "/../x' holds '..'; using '" + x + "'."));
    }

    // Any path node will do; anything else is reported and passed over.
    ifc::INode* picture = fileNode("picture", x, "b", ".jpg", "inputImagePath");
    input(albedo, "overridePath")->setNode(picture);
    // An input path node is accepted as well, although the error text below names just the output
    // kind.
    EXPECT_EQ(path(albedo), x + "/b.jpg");

    input(albedo, "overridePath")->setNode(make("camera", "cam2"));
    tq_test::LogCapture log;
    // After the error the path is worked out as if no override were connected.
    EXPECT_EQ(path(albedo), at("room_albedo.png"));
    EXPECT_TRUE(log.has(LogType::Error, "Found node of type 'camera' at albedo:overridePath, expected outputImagePath."));
}

TEST_F(OutputPaths, PassesOutsideThePassList)
{
    tq_test::LogCapture log;
    ifc::INode* loose = make("albedoPass", "loose");
    // A pass that is in no list has no path, and that is not an error. A node that is not a pass
    // at all gives an empty path too but is reported, so the count of errors is exactly one.
    EXPECT_EQ(path(loose), "");
    EXPECT_EQ(path(camera), "");
    EXPECT_TRUE(log.has(LogType::Error, "Cannot compute output path for camera node 'cam'."));
    EXPECT_EQ(log.count(LogType::Error), 1u);

    // A pass of another scene is named by that scene's settings, unnumbered.
    SceneRef otherRef{new RoleScene()};
    RoleScene* other = otherRef.get();
    ASSERT_TRUE(other->loadDefs(String("load-core-nodes-only")));
    ifc::INode* otherSettings = other->settings(true);
    ifc::INode* foreign = other->createNode(String("beautyPass"), String("b"), String());
    input(otherSettings, "beautyPass")->setNode(foreign);
    setText(otherSettings, "outputName", "hall");
    setText(otherSettings, "outputDir", out);
    EXPECT_EQ(path(foreign), at("hall.png"));
    setText(otherSettings, "outputName", "room");
    // This scene's beauty pass has the very same path, but numbers are only given within one
    // scene's list.
    EXPECT_EQ(path(foreign), at("room.png"));
}

TEST_F(OutputPaths, RenderStatePaths)
{
    nodelib_test::EnvOverride user("QUELT_USER_DIR", tmp.dir("user"));
    std::string const userOut = str(tq::fs::queltOutputDir(true));
    // Without a pass there is no image to sit next to, so the state goes under a fixed name in the
    // user's output folder.
    EXPECT_EQ(str(scene->qsiPath(nullptr)), userOut + "/temp.qsi");
    EXPECT_EQ(str(scene->qsiTempPath(nullptr)), userOut + "/temp.qsi.tmp");
    // The state file is the image path with its extension exchanged, and the temporary one adds
    // .tmp to that: room.png, room.qsi, room.qsi.tmp.
    EXPECT_EQ(str(scene->qsiPath(beauty)), at("room.qsi"));
    EXPECT_EQ(str(scene->qsiTempPath(beauty)), at("room.qsi.tmp"));

    tq_test::LogCapture log;
    ifc::INode* albedo = addPass("albedoPass", "albedo");
    // Other passes are reported as an error but still get a path, so a caller cannot tell from the
    // result alone.
    EXPECT_EQ(str(scene->qsiPath(albedo)), at("room_albedo.qsi"));
    EXPECT_TRUE(log.has(LogType::Error, "Computing QSI path for non-beauty pass albedo."));

    // A pass without an image path has no state file either.
    ifc::INode* loose = make("beautyPass", "loose");
    EXPECT_EQ(str(scene->qsiPath(loose)), "");
    EXPECT_EQ(str(scene->qsiTempPath(loose)), "");
    EXPECT_FALSE(scene->canResumeQsi(loose));
}

TEST_F(OutputPaths, ResumesFromEitherStateFile)
{
    input(camera, "resolution")->setVec2(tq::math::Vec2d{1920, 1080});
    qsi_test::HeaderBytes state;
    // The hash is taken after the camera is set up. A state file counts only while its hash agrees
    // with that of the scene, so a hash one higher makes it stale.
    state.sceneHash = scene->hash(StringVector());
    EXPECT_FALSE(scene->canResumeQsi(beauty));

    // Only the temporary file is there, as after a render stopped mid-write.
    ASSERT_TRUE(state.write(at("room.qsi.tmp")));
    EXPECT_TRUE(scene->canResumeQsi(beauty));
    qsi_test::HeaderBytes stale = state;
    stale.sceneHash = state.sceneHash + 1;
    ASSERT_TRUE(stale.write(at("room.qsi")));
    // The stale final file does not hide the good temporary one; resuming fails only when both are
    // stale.
    EXPECT_TRUE(scene->canResumeQsi(beauty));
    ASSERT_TRUE(stale.write(at("room.qsi.tmp")));
    EXPECT_FALSE(scene->canResumeQsi(beauty));

    ifc::INode* albedo = addPass("albedoPass", "albedo");
    ASSERT_TRUE(state.write(at("room_albedo.qsi")));
    // A state file lying at the pass's own path is not enough: the answer is no for a pass that is
    // not beauty, and for none at all.
    EXPECT_FALSE(scene->canResumeQsi(albedo));
    EXPECT_FALSE(scene->canResumeQsi(nullptr));
}

TEST(ThreadCounts, RequestsOnAGivenMachine)
{
    struct Case {
        long long requested;
        long long processors;
        long long threads;
    };
    // Zero takes every processor, and a positive request is kept even above their number. A
    // negative one leaves that many free: -2 on 8 gives 6. The result stays between 1 and 1024, so
    // -8 on 8, which would be 0, gives 1.
    std::vector<Case> const table = {
        {0, 8, 8},       {3, 8, 3},      {16, 8, 16},  {-2, 8, 6},   {-8, 8, 1}, {-10, 8, 1},
        {0, 64, 64},     {-63, 64, 1},   {0, 0, 1},    {-1, 0, 1},   // processor count unknown
        {1024, 8, 1024}, {5000, 8, 1024}, {-5000, 8, 1},             // beyond the declared limits
    };
    for (Case const& c : table) {
        SCOPED_TRACE(std::to_string(c.requested) + " on " + std::to_string(c.processors));
        EXPECT_EQ(impl::computeNumThreads(c.requested, c.processors), c.threads);
    }
}

TEST_F(OutputPaths, ThreadCountsReadTheRequestOfTheRenderKind)
{
    // Read from the machine the test runs on, so the expected counts are worked out by the same
    // function and hold anywhere.
    long long const processors = tq::os::numLogicalProcessors(0);
    // With neither input set yet, the request counts as 0.
    EXPECT_EQ(scene->numThreads(false), impl::computeNumThreads(0, processors));
    ASSERT_TRUE(input(settings, "threads")->setInt(-2));
    ASSERT_TRUE(input(settings, "iprThreads")->setInt(3));
    EXPECT_EQ(scene->numThreads(false), impl::computeNumThreads(-2, processors));
    // The flag picks iprThreads instead of threads. A positive request does not depend on the
    // processors, so 3 can be written out.
    EXPECT_EQ(scene->numThreads(true), 3);

    SceneRef emptyRef{new RoleScene()};
    // A scene that was given no settings behaves like a request of 0 and still gets at least one
    // thread.
    EXPECT_EQ(emptyRef.get()->numThreads(true), impl::computeNumThreads(0, processors));
    EXPECT_GE(emptyRef.get()->numThreads(true), 1);
}
