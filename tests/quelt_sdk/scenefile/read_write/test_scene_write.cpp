// Saving a scene: the form chosen by the extension, the node-library record,
// the location that follows the written file, saves that fail leaving the
// previous file as it was, and the render state carried to the written place.

#include "tests/quelt_sdk/qsi_test_support.h"
#include "tests/quelt_sdk/scene_write_support.h"

#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/scenefile/qsi_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace write_test;

namespace {

// Saves scenes through the write fixture, then checks what reached the disk, where the scene says
// it is located, and which files lie beside the result. The first fixture gives every test a scene
// located in a folder of its own, holding one node. The second builds on it with a pass, a camera
// and a first save, then takes the scene hash that forged state headers must carry. Location is
// shared state: a successful save may move it, so the saves within a test depend on their order.
std::string head(std::string const& path, std::size_t n)
{
    return readFile(path).substr(0, n);
}

ifc::IInput* nodeLibs(ifc::INode* global)
{
    return global ? global->findInput(String("nodeLibs")) : nullptr;
}

std::string member(ifc::IInput* element, char const* name)
{
    String value;
    ifc::IInput* m = element->hasInputNamed(String(name), AttrType::Null) ? element->inputNamed(String(name)) : nullptr;
    return m && m->getString(value, false, nullptr) ? str(value) : "<none>";
}

class CountingProgress : public tq::quelt_sdk::SceneProgress {
public:
    void onProgress(String, double) override { ++calls; }
    int calls = 0;
};

class SceneWrite : public WriteScene {
protected:
    // The base must run first, since it prepares the scene used here. Nothing writes start.qsa, so
    // a location equal to a saved path can only come from the save.
    void SetUp() override
    {
        WriteScene::SetUp();
        scene->setLocation(String((dir + "/start.qsa").c_str()));
        make("xform", "box");
    }
    std::string dir = tmp.dir("proj");
};

} // namespace

TEST_F(SceneWrite, TheExtensionChoosesTheForm)
{
    struct Case {
        char const* name;
        char const* start; // the file's first bytes
        bool locates;      // the scene moves to the written file
    };
    // The rows share one scene, so each starts where the last left it: d.Qsz must leave the
    // location at "noext", the row before. Mixed-case extensions count as their lower-case forms,
    // and an unknown or absent one gives the QSX form.
    std::vector<Case> const table = {
        {"a.QSA", "#", true}, {"b.qsx", "QSX", true},  {"c.txt", "QSX", true},
        {"noext", "QSX", true}, {"d.Qsz", "PK", false},
    };
    for (Case const& c : table) {
        SCOPED_TRACE(c.name);
        std::string const before = location();
        std::string const path = dir + "/" + c.name;
        ASSERT_TRUE(write(path));
        EXPECT_EQ(head(path, std::string(c.start).size()), c.start);
        EXPECT_EQ(location(), c.locates ? path : before);
    }
}

TEST_F(SceneWrite, CameraMacrosNameTheTarget)
{
    ifc::INode* camera = make("camera", "cam");
    // The display name differs from the node name "cam", so the expected cam1.qsx shows which of
    // the two the macro takes.
    camera->setDisplayName(String("cam1"));
    input(scene->settings(true), "camera")->setNode(camera);
    // The folder has to exist beforehand: a save into a missing folder fails.
    tmp.dir("proj/renders");

    ASSERT_TRUE(write(dir + "/renders/$camera.qsx"));
    EXPECT_TRUE(tq::Path::isFile(String((dir + "/renders/cam1.qsx").c_str()), true));
    EXPECT_EQ(location(), dir + "/renders/cam1.qsx");
}

TEST_F(SceneWrite, TheNodeLibraryRecordIsRebuiltOnEverySave)
{
    // No global node yet: the save makes one, silently, with the record.
    ASSERT_EQ(scene->global(false), nullptr);
    Watch watch(scene);
    ASSERT_TRUE(write(dir + "/core.qsx"));
    EXPECT_EQ(watch.observer.changes(), 0);
    ifc::IInput* record = nodeLibs(scene->global(false));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->inputCount(), 1u);
    EXPECT_EQ(member(record->inputAt(0), "name"), "Quelt Core Nodes");
    EXPECT_EQ(member(record->inputAt(0), "prefix"), "");

    // Reading the file into a second scene shows that the record was stored, not just set in
    // memory.
    SceneRef back = readBack(dir + "/core.qsx");
    ifc::IInput* read = nodeLibs(back.get()->global(false));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->inputCount(), 1u);
    EXPECT_EQ(member(read->inputAt(0), "name"), "Quelt Core Nodes");

    // Another library after the core one; five stale elements go.
    std::string const qnd = tmp / "extra.qnd";
    nodelib_test::writeFile(qnd, R"({
        "libInfo": { "name": "Extra", "author": "Someone", "prefix": "ex", "version": "1.2", "sdkVersion": "26.4.0.0" },
        "exThing": { "inputs": { "a": { "type": "real" } } }
    })");
    ASSERT_TRUE(scene->loadDefs(String(qnd.c_str())));
    make("exThing", "thing");
    make("xform", "box2");
    while (record->inputCount() < 5)
        record->appendElement();
    ASSERT_TRUE(write(dir + "/two.qsa"));
    // This pointer was taken after the first save, so the check relies on the second save
    // refilling the same input in place.
    ASSERT_EQ(record->inputCount(), 2u);
    EXPECT_EQ(member(record->inputAt(0), "name"), "Quelt Core Nodes");
    EXPECT_EQ(member(record->inputAt(1), "name"), "Extra");
    EXPECT_EQ(member(record->inputAt(1), "author"), "Someone");
    EXPECT_EQ(member(record->inputAt(1), "prefix"), "ex");
    EXPECT_EQ(member(record->inputAt(1), "version"), "1.2");
    // The library's file is recorded without folder or extension: extra.qnd gives "extra".
    EXPECT_EQ(member(record->inputAt(1), "file"), "extra");
}

TEST_F(SceneWrite, ProgressIsNeverReported)
{
    CountingProgress progress;
    EXPECT_TRUE(scene->write(String((dir + "/p.qsx").c_str()), &progress));
    EXPECT_TRUE(scene->write(String((dir + "/p.qsz").c_str()), &progress));
    EXPECT_EQ(progress.calls, 0);
}

TEST_F(SceneWrite, ASaveThatCannotBeginChangesNothing)
{
    std::string const file = dir + "/plain.txt";
    nodelib_test::writeFile(file, "x");
    // The first path lacks its parent folder; the other two use the regular file plain.txt as if
    // it were a folder.
    for (std::string const& path : {dir + "/missing/s.qsx", file + "/s.qsa", file + "/s.qsz"}) {
        SCOPED_TRACE(path);
        std::string const before = location();
        // A new capture each turn keeps the count of one error per path.
        LogCapture log;
        EXPECT_FALSE(write(path));
        EXPECT_EQ(log.count(LogType::Error), 1u) << log.all();
        EXPECT_EQ(location(), before);
    }
    EXPECT_EQ(readFile(file), "x");
}

TEST_F(SceneWrite, AFailedSaveLeavesThePreviousFileByteIdentical)
{
    for (char const* name : {"full.qsx", "full.qsa", "full.qsz"}) {
        SCOPED_TRACE(name);
        std::string const folder = tmp.dir(std::string("fail-") + name);
        std::string const path = folder + "/" + name;
        // Each turn leaves the long name behind, so the short one is set again; otherwise the
        // earlier file and the failing save would hold the same content.
        setText(scene->settings(true), "outputName", "short");
        ASSERT_TRUE(write(path));
        std::string const before = readFile(path);
        std::string const located = location();

        // Now too large for the limit.
        setText(scene->settings(true), "outputName", std::string(300000, 'n'));
        {
            LogCapture log;
            // The name alone is 300000 bytes against a limit of 65536. The limit ends with this
            // block, before the folder and file are checked.
            FileSizeLimit limit(64 * 1024);
            EXPECT_FALSE(write(path));
            // The failure names the file and gives the system's reason.
            EXPECT_TRUE(log.contains("Failed to write " + path)) << log.all();
            EXPECT_TRUE(log.contains(": File too large")) << log.all();
        }
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(listing(folder), std::vector<std::string>{name}) << "no partial file is left";
        EXPECT_EQ(location(), located);
    }

    // A device that is full takes no scene either.
    LogCapture log;
    std::string const before = location();
    // On Linux this device can be opened, but writes to it fail for want of space.
    EXPECT_FALSE(write("/dev/full"));
    EXPECT_EQ(location(), before);
}

// ---- Render state ------------------------------------------------------------------------

namespace {

// A beauty pass whose outputs follow the scene's folder, with a camera the
// state files match.
class RenderState : public SceneWrite {
protected:
    void SetUp() override
    {
        SceneWrite::SetUp();
        ifc::INode* settings = scene->settings(true);
        beauty = make("beautyPass", "beauty");
        input(settings, "beautyPass")->setNode(beauty);
        ifc::INode* camera = make("camera", "cam");
        input(settings, "camera")->setNode(camera);
        input(camera, "resolution")->setVec2(tq::math::Vec2d{1920, 1080});
        setText(settings, "outputName", "room");
        // A first save settles the node-library record, which the hash sees.
        ASSERT_TRUE(write(dir + "/room.qsx"));
        // Taken only after the save above, because a hash from before it would not match the scene
        // that later saves compare.
        state.sceneHash = scene->hash(StringVector());
    }

    // Works on a copy, so the shared header keeps its own count. A failed assertion here leaves
    // only this helper; the calling test runs on.
    void put(std::string const& path, unsigned long long iterations)
    {
        qsi_test::HeaderBytes header = state;
        header.iterations = iterations;
        ASSERT_TRUE(header.write(path));
    }
    // A missing or unreadable file also gives 0, so the tests expect only positive counts.
    static unsigned long long iterations(std::string const& path)
    {
        tq::quelt_sdk::QsiHeader header;
        return header.read(String(path.c_str()), nullptr) ? header.iterations : 0;
    }
    static bool exists(std::string const& path) { return std::filesystem::exists(path); }

    ifc::INode* beauty = nullptr;
    qsi_test::HeaderBytes state;
};

} // namespace

TEST_F(RenderState, SavingInPlaceKeepsTheFurthestState)
{
    std::string const qsi = dir + "/room.qsi";
    std::string const tmpQsi = dir + "/room.qsi.tmp";
    struct Case {
        int qsiIterations; // 0: no file
        int tmpIterations;
        int expected;
    };
    // The rows cover a temporary file that is ahead, level, alone and behind. With 300 and 500 the
    // temporary one replaces room.qsi; with 700 and 200 room.qsi stays.
    std::vector<Case> const table = {{300, 500, 500}, {300, 300, 300}, {0, 400, 400}, {700, 200, 700}};
    for (Case const& c : table) {
        SCOPED_TRACE(std::to_string(c.qsiIterations) + " / " + std::to_string(c.tmpIterations));
        // Each save leaves a room.qsi, so without this the third row would find the 300 of the
        // second instead of no file.
        std::filesystem::remove(qsi);
        if (c.qsiIterations)
            put(qsi, c.qsiIterations);
        put(tmpQsi, c.tmpIterations);
        ASSERT_TRUE(write(dir + "/room.qsx"));
        EXPECT_EQ(iterations(qsi), static_cast<unsigned long long>(c.expected));
        EXPECT_FALSE(exists(tmpQsi));
    }

    // A pass that may not resume: only the temporary file goes.
    setText(beauty, "resume", "disabled");
    // 900 is ahead of the 700 left by the last row, so reading 700 afterwards proves the temporary
    // state was dropped, not adopted.
    put(tmpQsi, 900);
    ASSERT_TRUE(write(dir + "/room.qsx"));
    EXPECT_EQ(iterations(qsi), 700u);
    EXPECT_FALSE(exists(tmpQsi));
}

TEST_F(RenderState, SavingElsewhereCarriesTheBestStateAlong)
{
    std::string const other = tmp.dir("other");
    // Here the finished file is ahead, 1000 to 10, so it is copied to the new place, while the old
    // place loses only its temporary file.
    put(dir + "/room.qsi", 1000);
    put(dir + "/room.qsi.tmp", 10);
    ASSERT_TRUE(write(other + "/room.qsx"));
    EXPECT_EQ(iterations(other + "/room.qsi"), 1000u);
    EXPECT_EQ(iterations(dir + "/room.qsi"), 1000u) << "the old place keeps its state";
    EXPECT_FALSE(exists(dir + "/room.qsi.tmp"));

    // Nothing resumable anywhere: what lies at the new place goes.
    std::string const third = tmp.dir("third");
    qsi_test::HeaderBytes stale = state;
    // A hash one off marks the state as belonging to a different scene, so it cannot be resumed.
    stale.sceneHash += 1;
    ASSERT_TRUE(stale.write(third + "/room.qsi"));
    ASSERT_TRUE(stale.write(third + "/room.qsi.tmp"));
    // The previous save moved the scene to this folder, so its state is what the next save would
    // carry along. The 1000 iterations still in the first folder are not looked for.
    std::filesystem::remove(other + "/room.qsi");
    ASSERT_TRUE(write(third + "/room.qsx"));
    EXPECT_FALSE(exists(third + "/room.qsi"));
    EXPECT_FALSE(exists(third + "/room.qsi.tmp"));
    EXPECT_EQ(iterations(dir + "/room.qsi"), 1000u);
}

TEST_F(RenderState, ArchivesAndFailedSavesTouchNoState)
{
    // Only the temporary file is put down, so a room.qsi at the end would mean that one of the two
    // saves had promoted it.
    put(dir + "/room.qsi.tmp", 500);
    ASSERT_TRUE(write(dir + "/room.qsz"));
    EXPECT_TRUE(exists(dir + "/room.qsi.tmp"));
    LogCapture log;
    EXPECT_FALSE(write(dir + "/missing/room.qsx"));
    EXPECT_TRUE(exists(dir + "/room.qsi.tmp"));
    EXPECT_FALSE(exists(dir + "/room.qsi"));
}
