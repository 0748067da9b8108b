// Reading files into a scene: the reader chosen by content, replacing and
// merging, the version stamp, the camera and sensor corrections, and reads
// that fail leaving the scene exactly as they found it, silenced throughout.

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scene/file_version.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/quelt_sdk/qsx_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using qsx_test::Bytes;
using roles_test::RoleScene;
using roles_test::SceneRef;
using roles_test::Watch;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq_test::LogCapture;

std::string str(String const& s)
{
    return s.buf();
}

class SceneRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        prepare(scene);
    }

    static void prepare(RoleScene* s)
    {
        s->defineCoreTypes();
        s->findDefType(String("camera"))->createInput(String("resolution"), AttrType::Vec2);
        s->findDefType(String("sensor"))->createInput(String("size"), AttrType::Vec2);
        s->define("mat", {}, {{"r", AttrType::Real}, {"link", AttrType::Node}})
            ->createOutput(String("out"), AttrType::Real);
    }

    std::string put(char const* name, std::string const& text)
    {
        std::string const path = dir.file(name);
        tq::test::putFile(path, text);
        return path;
    }
    std::string put(char const* name, Bytes const& bytes)
    {
        std::string const path = dir.file(name);
        tq::test::putFile(path, bytes.data);
        return path;
    }
    static std::string canonical(std::string const& path) { return str(tq::Path(String(path.c_str()), true).canonical()); }

    ifc::INode* read(std::string const& path, bool merge)
    {
        return scene->read(String(path.c_str()), merge, nullptr);
    }

    ifc::INode* node(char const* name) const { return scene->findNode(String(name)); }
    double real(char const* name, char const* input) const
    {
        double v = -1;
        ifc::INode* n = node(name);
        return n && n->findInput(String(input)) && n->findInput(String(input))->getReal(v, false, nullptr) ? v
                                                                                                           : -1;
    }

    // Everything a failed read must leave as it was, in one comparable text.
    std::string state() const
    {
        // The text without its header, whose time line is the time of writing.
        std::string s = str(scene->serialize(true, nullptr));
        s = s.substr(s.find("\n\n") + 1);
        s += "|location=" + str(scene->location(false));
        s += "|version=" + std::to_string(scene->fileVersion());
        s += "|time=" + str(scene->fileTime());
        for (String const& line : scene->fileComments())
            s += "|comment=" + str(line);
        s += "|defs=" + std::to_string(scene->defCount());
        s += "|undo=" + std::to_string(scene->undoEnabled());
        s += "|events=" + std::to_string(scene->eventsEnabled());
        s += "|reading=" + std::to_string(scene->reading());
        return s;
    }

    // A scene a host has worked on: nodes tied to each other, a location,
    // header data of its own.
    void populate()
    {
        ifc::INode* a = scene->createNode(String("mat"), String("old"), String());
        ifc::INode* b = scene->createNode(String("mat"), String("other"), String());
        a->inputNamed(String("r"))->setReal(5);
        a->inputNamed(String("link"))->setNode(b);
        b->inputNamed(String("r"))->connect(a->outputNamed(String("out")));
        scene->setLocation(String("/somewhere/host.qsa"));
        scene->setFileVersion(20230101);
        scene->setFileTime(String("host time"));
        scene->pushFileComment(String("# host comment"));
    }

    tq_test::TempDir dir;
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    LogCapture log;
};

Bytes qsxScene(unsigned long long version = 20260424)
{
    Bytes b;
    b.id().fileBlock(version).create("mat", "a").assign(AttrType::Real, "a.r").f64(2.5);
    return b;
}

char const* const qsaScene = "# quelt scene\n# version: 20260424\n# time: file time\n# a comment\nmat a:\n  .r = 2.5;\n";

// ---- The reader is chosen by content -------------------------------------------------------

TEST_F(SceneRead, ContentNotExtensionChoosesTheReader)
{
    struct Case {
        char const* name;
        bool binary;
    };
    for (Case const c : {Case{"stream.qsa", true}, Case{"text.qsx", false}, Case{"STREAM.QSX", true}}) {
        SCOPED_TRACE(c.name);
        std::string const path = c.binary ? put(c.name, qsxScene()) : put(c.name, qsaScene);
        ifc::INode* world = read(path, false);
        ASSERT_NE(world, nullptr) << log.dump();
        EXPECT_EQ(world, scene->world(false));
        EXPECT_DOUBLE_EQ(real("a", "r"), 2.5);
        EXPECT_EQ(str(scene->location(false)), canonical(path));
    }
}

// Too short for the id bytes: the failed id read is logged, and the file is
// then qsa text like any other.
TEST_F(SceneRead, FileShorterThanTheIdIsText)
{
    std::string const path = put("tiny.qsx", "\n");
    EXPECT_NE(read(path, false), nullptr) << log.dump();
    EXPECT_TRUE(log.contains("Failed to read value")) << log.dump();
}

// ---- Replacing and merging -------------------------------------------------------------------

TEST_F(SceneRead, ReplacingTakesTheFilesNodesLocationAndHeader)
{
    populate();
    tq::quelt_sdk::Node const held(node("old"));
    std::string const path = put("file.qsa", qsaScene);

    ASSERT_NE(read(path, false), nullptr) << log.dump();
    EXPECT_EQ(node("old"), nullptr);
    EXPECT_EQ(node("other"), nullptr);
    EXPECT_DOUBLE_EQ(real("a", "r"), 2.5);
    EXPECT_EQ(str(scene->location(false)), canonical(path));
    EXPECT_EQ(str(scene->fileTime()), "file time");
    EXPECT_TRUE(scene->fileComments().contains(String("# a comment")));
    EXPECT_EQ(scene->fileVersion(), impl::QSX_FILE_VERSION_CURRENT);

    // A node a host still holds is out of the scene with its ties cut: no
    // value of it names a node that is gone.
    EXPECT_EQ(held.get()->scene(false), nullptr);
    ifc::INode* linked = reinterpret_cast<ifc::INode*>(1);
    EXPECT_TRUE(held.get()->findInput(String("link"))->getNode(linked, false, nullptr));
    EXPECT_EQ(linked, nullptr);
}

TEST_F(SceneRead, MergingAddsNodesAndKeepsLocationAndHeader)
{
    populate();
    ifc::INode* const old = node("old");
    // Newer than the step that gives old scenes a world node.
    std::string const path = put("file.qsx", qsxScene(20210101));

    ifc::INode* world = read(path, true);
    EXPECT_EQ(world, nullptr) << "a merge creates no world node";
    EXPECT_EQ(node("old"), old);
    EXPECT_DOUBLE_EQ(real("old", "r"), 5);
    EXPECT_EQ(roles_test::linked(old, "link"), node("other"));
    EXPECT_DOUBLE_EQ(real("a", "r"), 2.5);
    EXPECT_EQ(str(scene->location(false)), "/somewhere/host.qsa");
    EXPECT_EQ(str(scene->fileTime()), "host time");
    ASSERT_EQ(scene->fileComments().size(), 1u);
    EXPECT_EQ(str(scene->fileComments()[0]), "# host comment");
    // The upgrade still stamps the scene.
    EXPECT_EQ(scene->fileVersion(), impl::QSX_FILE_VERSION_CURRENT);

    // With a world in the scene, a merge returns it.
    ifc::INode* made = scene->world(true);
    EXPECT_EQ(read(path, true), made);
}

// Whatever the file's version, older or newer, the scene ends at the current one.
TEST_F(SceneRead, EveryReadSceneIsStampedCurrent)
{
    for (unsigned long long version : {20181004ull, 20191122ull, 20241015ull, 20270101ull}) {
        SCOPED_TRACE(version);
        ASSERT_NE(read(put("v.qsx", qsxScene(version)), false), nullptr) << log.dump();
        EXPECT_EQ(scene->fileVersion(), 20260424ull);
        std::string const text = "# quelt scene\n# version: " + std::to_string(version) + "\nmat a;\n";
        ASSERT_NE(read(put("v.qsa", text), false), nullptr) << log.dump();
        EXPECT_EQ(scene->fileVersion(), 20260424ull);
    }
}

// The read is silent and gives the caller's switches back: undo recording
// stays on, a caller's own events scope stays counted. Silent means no
// change is told; group brackets go out whether events are disabled or not,
// and node creation opens groups.
TEST_F(SceneRead, SucceedsSilentlyAndRestoresTheSwitches)
{
    populate();
    scene->enableUndo();
    scene->disableEvents();
    std::string const path = put("file.qsx", qsxScene());
    Watch watch(scene);
    ASSERT_NE(read(path, false), nullptr);
    EXPECT_EQ(watch.observer.changes(), 0);
    EXPECT_TRUE(scene->undoList().empty());
    EXPECT_TRUE(scene->undoEnabled());
    EXPECT_FALSE(scene->eventsEnabled());
    EXPECT_FALSE(scene->reading());
    scene->enableEvents();
    EXPECT_TRUE(scene->eventsEnabled());
}

// A file read before any definitions is read as it always was, its nodes of
// empty types, but the read says why it will not render, once, naming the
// call that mends it. With definitions loaded it says nothing of the kind.
TEST_F(SceneRead, AReadWithoutDefinitionsSaysSoOnce)
{
    std::string const path =
        put("two.qsa", "# quelt scene\n# version: 20260424\nmat a:\n  .r = 2.5;\ngizmo g:\nsprocket s:\n");
    std::string const fix = "Load the definitions first with loadDefs(\"\").";

    SceneRef bare{new RoleScene()};
    log.clear();
    ASSERT_NE(bare.get()->read(String(path.c_str()), false, nullptr), nullptr);
    EXPECT_NE(bare.get()->findNode(String("g")), nullptr);
    // Said once, and first: what fails after it follows from it.
    std::string const cause = "Reading '" + canonical(path) + "' into a scene with no node definitions";
    std::vector<LogCapture::Entry> const entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].first, LogType::Error);
    EXPECT_EQ(entries[0].second.rfind(cause, 0), 0u) << log.dump();
    EXPECT_NE(entries[0].second.find(fix), std::string::npos) << log.dump();
    std::size_t causes = 0;
    for (LogCapture::Entry const& e : entries)
        causes += e.second.find(fix) != std::string::npos;
    EXPECT_EQ(causes, 1u) << log.dump();

    log.clear();
    ASSERT_NE(read(path, false), nullptr);
    EXPECT_FALSE(log.contains(fix)) << log.dump();
}

// A file that can hold no scene is refused, saying what it is, instead of
// reading as a scene without a node; the scene stays as it was.
TEST_F(SceneRead, FilesThatHoldNoSceneAreRefusedSayingWhatTheyAre)
{
    std::string const utf16 = "it is UTF-16 text, and scene text is read as UTF-8: save it as UTF-8.";
    struct Case {
        char const* name;
        std::string bytes;
        std::string reason;
    } const cases[] = {
        {"empty.qsa", "", "the file is empty, so it holds no scene."},
        {"le.qsa", std::string("\xFF\xFE#\0 \0q\0", 8), utf16},
        {"be.qsa", std::string("\xFE\xFF\0#\0 \0q", 8), utf16},
        {"plain-le.qsa", std::string("#\0 \0q\0", 6), utf16},
        {"plain-be.qsx", std::string("\0#\0 \0q", 6), utf16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        populate();
        std::string const before = state();
        std::string const path = put(c.name, c.bytes);
        log.clear();
        EXPECT_EQ(read(path, false), nullptr);
        EXPECT_TRUE(log.has(LogType::Error, "Cannot read " + canonical(path) + ": " + c.reason)) << log.dump();
        EXPECT_EQ(state(), before);
    }
    // A UTF-8 byte order mark is no such file.
    ASSERT_NE(read(put("marked.qsa", std::string("\xEF\xBB\xBF") + qsaScene), false), nullptr) << log.dump();
    EXPECT_DOUBLE_EQ(real("a", "r"), 2.5);
}

// What the reader says of a file names the file, and the line in a text.
TEST_F(SceneRead, NoticesNameTheFile)
{
    std::string const text = put("typo.qsa", "# quelt scene\n# version: 20260424\nmat a:\n  .rr = 2.5;\n");
    ASSERT_NE(read(text, false), nullptr);
    EXPECT_TRUE(log.has(LogType::Warning, canonical(text) +
                                              ":4: mat 'a' has no input 'rr' (did you mean 'r'?); the value is kept, "
                                              "but nothing reads it."))
        << log.dump();

    log.clear();
    std::string const stream = put("newer.qsx", qsxScene(20990101));
    ASSERT_NE(read(stream, false), nullptr);
    EXPECT_TRUE(log.has(LogType::Warning, canonical(stream) +
                                              ": the file is of format version 20990101, newer than 20260424, the "
                                              "newest this reader knows: what it does not know may be read wrongly "
                                              "or left out."))
        << log.dump();
    EXPECT_DOUBLE_EQ(real("a", "r"), 2.5);
}

// ---- Corrections -------------------------------------------------------------------------------

TEST_F(SceneRead, CamerasAndSensorsAreBroughtToTheirMinimums)
{
    struct Case {
        char const* type;
        char const* input;
        char const* value;
        double x;
        double y;
        char const* warning; // empty: none
    };
    Case const cases[] = {
        {"camera", "resolution", "vec2(31.5 100)", 31.5, 100, ""},
        {"camera", "resolution", "vec2(31.4 100)", 32, 100,
         "Correcting camera 'n' resolution from 31 x 100 to minimum of 32 x 32."},
        {"camera", "resolution", "vec2(10 500.4)", 32, 500,
         "Correcting camera 'n' resolution from 10 x 500 to minimum of 32 x 32."},
        {"camera", "resolution", "vec2(-40.5 20)", 32, 32,
         "Correcting camera 'n' resolution from -41 x 20 to minimum of 32 x 32."},
        {"sensor", "size", "vec2(0.0005 36)", 0.001, 36,
         "Correcting sensor 'n' size from 0.000500 x 36.000000 to minimum of 0.001 x 0.001."},
        {"sensor", "size", "vec2(0.001 0.001)", 0.001, 0.001, ""},
        // A side that is not a number is read as written (the reader says
        // so), and the correction brings that side to the minimum.
        {"sensor", "size", "vec2(nan 24)", 0.001, 24, "Correcting sensor 'n' size from nan x 24.000000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        std::string const text = std::string(c.type) + " n:\n  ." + c.input + " = " + c.value + ";\n";
        log.clear();
        ASSERT_NE(read(put("c.qsa", text), false), nullptr) << log.dump();
        tq::math::Vec2d v{};
        ASSERT_TRUE(node("n")->findInput(String(c.input))->getVec2(v, false, nullptr));
        EXPECT_DOUBLE_EQ(v.x(), c.x);
        EXPECT_DOUBLE_EQ(v.y(), c.y);
        if (*c.warning)
            EXPECT_TRUE(log.hasPrefix(LogType::Warning, c.warning)) << log.dump();
        else
            EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
    }
}

// Earlier nodes are corrected too when a file is merged in.
TEST_F(SceneRead, CorrectionsReachEarlierNodes)
{
    ifc::INode* cam = scene->createNode(String("camera"), String("cam"), String());
    cam->inputNamed(String("resolution"))->setVec2(tq::math::Vec2d{8, 64});
    read(put("m.qsa", qsaScene), true);
    tq::math::Vec2d v{};
    ASSERT_TRUE(cam->findInput(String("resolution"))->getVec2(v, false, nullptr));
    EXPECT_DOUBLE_EQ(v.x(), 32);
    EXPECT_DOUBLE_EQ(v.y(), 64);
}

// ---- Failure leaves the scene as it was ---------------------------------------------------------

TEST_F(SceneRead, FailedReadLeavesTheSceneExactlyAsItWas)
{
    // Creates a node of a type the scene does not know (defined ad hoc on
    // the way), then ends in the middle of a command.
    Bytes truncated;
    truncated.id().fileBlock().create("novel", "n1").create("mat", "n2").u32(1).str("mat");
    // A node and a type, then a statement the reader cannot take.
    std::string const fatal = "define brandNew;\nbrandNew b;\nmat c:\n  .r = 1;\n  .r = = 2;\n";

    struct Case {
        char const* what;
        std::string path;
        char const* message;
    };
    std::vector<Case> const cases = {
        {"truncated qsx", put("cut.qsx", truncated), "Failed to parse QSX create node command."},
        {"fatal qsa error", put("bad.qsa", fatal), "BAD TOKEN"},
        {"missing file", dir.file("none.qsa"), "File not found: "},
        {"unsupported type", put("notes.txt", qsaScene), "Cannot read unsupported file format: "},
        {"model file", put("model.OBJ", "o cube\n"), "Assimp failed to read '"},
        {"usd stage", put("stage.usda", "#usda 1.0\ndef Xform \"a\" {\n"), "USD: Failed to create stage for "},
        {"archive", put("pack.qsz", "PK"), "Unable to expand the specified QSZ archive"},
    };
    populate();
    scene->enableUndo();
    scene->disableEvents();
    ifc::INode* const old = node("old");
    for (bool const merge : {false, true}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (merge ? " (merge)" : " (replace)"));
            std::string const before = state();
            log.clear();
            Watch watch(scene);
            EXPECT_EQ(read(c.path, merge), nullptr);
            EXPECT_TRUE(log.contains(c.message)) << log.dump();
            EXPECT_EQ(state(), before);
            EXPECT_EQ(watch.observer.changes(), 0);
            EXPECT_EQ(node("old"), old);
            EXPECT_EQ(old->scene(false), scene);
            EXPECT_EQ(node("n1"), nullptr);
            EXPECT_EQ(scene->findDefType(String("novel")), nullptr);
            EXPECT_EQ(scene->findDefType(String("brandNew")), nullptr);
        }
    }
    EXPECT_TRUE(scene->undoList().empty());

    // The names of the nodes that went are free again.
    scene->enableEvents();
    EXPECT_EQ(str(scene->createNode(String("mat"), String("n2"), String())->id()), "n2");
    EXPECT_EQ(str(scene->createNode(String("mat"), String("old"), String())->id()), "old0");
}

// ---- The public handle -------------------------------------------------------------------------

TEST_F(SceneRead, HandleForwardsAndAnEmptyHandleReadsNothing)
{
    tq::quelt_sdk::Scene handle(scene);
    std::string const path = put("h.qsa", qsaScene);
    tq::quelt_sdk::Node world = handle.read(String(path.c_str()), false, nullptr);
    EXPECT_EQ(world.get(), scene->world(false));
    EXPECT_FALSE(tq::quelt_sdk::Scene(nullptr).read(String(path.c_str()), false, nullptr));
}

} // namespace
