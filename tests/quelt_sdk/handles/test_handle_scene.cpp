// The Scene handle: construction and its one warning, instance counts, what
// an empty handle answers, forwarding and ownership of what the scene hands
// out, and the composites a render is set up with (threads, resolution,
// region, node-list removal).

#include "core/system/tq_process.h"
#include "quelt_sdk/handles/internal/core_nodes_link.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scene/scene.h"

#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace nodelib_test;
using tq::String;
using tq::StringVector;
using tq::math::RegionT;
using tq::math::Vec2d;
using tq::math::Vec2u;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;
namespace impl = tq::quelt_sdk::impl;

// Exercises the Scene handle against live scenes, a null handle and a subclass of the
// implementation that records what it is asked. Tests that need a camera build on CameraScene,
// which loads the core definitions, makes the camera and offers setters that add a scale or a
// region to the same scene. Instance counts are compared with a value read inside the test, so
// scenes alive elsewhere in the process do not disturb them. Where all warnings or messages are
// counted, the log capture starts at a chosen point, so that a scene's construction warning is
// either the subject or left out.
char const* const kNotLinked = "Core node implementations are not linked.";

// The count passes through unsigned before it is widened, so it arrives as a non-negative number
// in a signed type. The thread tests negate it and subtract from it, which would wrap round if it
// stayed unsigned.
long long processors()
{
    return static_cast<long long>(static_cast<unsigned>(tq::os::numLogicalProcessors(0)));
}

// Size comes before position in the arguments: 90, 50, 0, 20 means 90 wide and 50 high with its
// corner at (0, 20).
bool sameRegion(RegionT<int> const& r, int w, int h, int x, int y)
{
    return r.width == w && r.height == h && r.x == x && r.y == y;
}

// Gives a failed comparison its actual numbers, as in "90x50@0,20", since sameRegion by itself
// reports no more than true or false.
std::string show(RegionT<int> const& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "@" + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

// A scene with the core node types, a camera and its settings.
struct CameraScene {
    // Declared before the camera, so it is destroyed after the node handle that refers into it.
    Scene scene;
    Node camera;
    CameraScene()
    {
        // The definitions have to be there before the camera is made: without one the type would
        // be empty and the node would lack the default resolution of 500 by 500. ASSERT macros
        // return from the function and cannot be used in a constructor, so a failed load is
        // recorded and the test goes on.
        EXPECT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        camera = scene.createNode(String("camera"), String("cam"), String());
    }
    // Sets the interactive scale in percent, so 50 halves the image. It acts on calls that ask for
    // the interactive result; the others ignore it.
    void setScale(double percent)
    {
        // Passing true makes the settings node if the scene has none yet. The input is looked up
        // first, so a later call changes the existing one instead of creating it again.
        Input scale = scene.settings(true).findInput(String("iprScale"));
        if (scale.isNull())
            scale = scene.settings(true).createInput(String("iprScale"), AttrType::Real);
        EXPECT_TRUE(scale.setReal(percent));
    }
    // A render region of its own type, linked to the camera.
    void setRegion(Vec2d size, Vec2d offset)
    {
        // The node gets a fixed name and is meant to be made once per scene; the region test
        // changes size and offset later by fetching this node back through the camera's input.
        Node region = scene.createNode(String("region"), String("region1"), String());
        EXPECT_TRUE(region.createInput(String("size"), AttrType::Vec2).setVec2(size));
        EXPECT_TRUE(region.createInput(String("offset"), AttrType::Vec2).setVec2(offset));
        // Scene::region starts from the camera, so without this link the region node would have no
        // effect on its result.
        EXPECT_TRUE(camera[String("region")].setNode(region));
    }
};

} // namespace

// ---- Construction and counts --------------------------------------------------------------

TEST(SceneHandle, NewSceneIsCompleteAndWarnsOnceWithoutTheCoreNodes)
{
    // The warning depends on how the test binary is linked, so the expected count is chosen at run
    // time: none with the core nodes linked in, one without.
    bool const linked = impl_queltCoreNodesLinked();
    long long const before = Scene::instanceCount();
    {
        // Must exist before the scene, because the warning is logged while the scene is being
        // constructed.
        LogCapture log;
        Scene const scene;
        ASSERT_FALSE(scene.isNull());
        EXPECT_EQ(log.count(tq::LogType::Warning, kNotLinked), linked ? 0u : 1u);
        // Counts messages of all types, which shows that construction logs nothing besides the one
        // warning.
        EXPECT_EQ(log.count(), linked ? 0u : 1u) << log.dump();
        EXPECT_EQ(scene.nodeCount(), 0u);
        EXPECT_EQ(scene.defCount(), 0u);
        EXPECT_EQ(Scene::instanceCount(), before + 1);

        // Copies share the scene: no new one, and a change through one is seen
        // through the other.
        Scene copy = scene;
        EXPECT_EQ(Scene::instanceCount(), before + 1);
        // The node is made through the copy and looked up through the first handle, which finds it
        // only if both refer to one scene.
        Node const made = copy.createNode(String("thing"), String("t1"), String());
        EXPECT_EQ(scene.findNode(String("t1")), made);
        // Counts this one text and not the whole log, so a message about the undefined type
        // "thing" would not upset the check that copying a handle repeats no construction warning.
        EXPECT_EQ(log.count(tq::LogType::Warning, kNotLinked), linked ? 0u : 1u);
    }
    // Both handles are gone here. A count still one higher would mean that one of them kept its
    // reference.
    EXPECT_EQ(Scene::instanceCount(), before);
}

TEST(SceneHandle, CloneBelongsToItsHandle)
{
    Scene scene;
    scene.createNode(String("thing"), String("t1"), String());
    // Read after the source scene exists, so the difference below is due to the clone alone.
    long long const before = Scene::instanceCount();
    {
        Scene const copy = scene.clone();
        ASSERT_FALSE(copy.isNull());
        // Handles compare by the scene they refer to, so a clone with the same contents is still
        // unequal to its source.
        EXPECT_NE(copy, scene);
        EXPECT_EQ(Scene::instanceCount(), before + 1);
        EXPECT_FALSE(copy.findNode(String("t1")).isNull());
    }
    EXPECT_EQ(Scene::instanceCount(), before); // no reference left over
}

// A misspelt type still makes its node, as it always did, but the host is
// told: a node of an empty type renders as nothing.
TEST(SceneHandle, CreatingAnUndefinedTypeWarnsOnce)
{
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    // Starts after the scene is built and the definitions are loaded, so their messages stay out
    // of the count of one.
    LogCapture log;
    Node const made = scene.createNode(String("lamber"), String(), String());
    ASSERT_FALSE(made.isNull());
    // The node keeps the type name as it was given; it is not matched to the similar "lambert".
    EXPECT_EQ(std::string(made.type().buf()), "lamber");
    // The first call left an empty definition under this name, so the type now counts as defined
    // and no second warning comes.
    EXPECT_FALSE(scene.createNode(String("lamber"), String(), String()).isNull()); // defined by the first
    EXPECT_FALSE(scene.createNode(String("lambert"), String(), String()).isNull());
    EXPECT_EQ(log.count(tq::LogType::Warning), 1u) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "node type 'lamber' is not defined: made as an empty type"))
        << log.dump();
}

// ---- Empty handle -------------------------------------------------------------------------

TEST(SceneHandle, EmptyHandleAnswersEveryOperationAndCallsNothing)
{
    // A handle built from a null pointer refers to no scene, unlike a default-constructed one,
    // which makes a new scene.
    Scene empty(nullptr);
    // Const access to the same handle, so the cases run the reading methods as a caller with a
    // const Scene would.
    Scene const& view = empty;
    Scene full;
    // A live node from another scene is passed where a node is wanted, so an empty answer comes
    // from the empty handle and not from an empty argument. It also gives a wrongly forwarded call
    // something visible to change.
    Node const someNode = full.createNode(String("thing"), String("t1"), String());
    long long const before = Scene::instanceCount();
    // Passed as the output argument of the help calls; the text must survive, since an empty
    // handle may not write to it.
    String error("untouched");

    struct Case {
        char const* method;
        // Joins the checks of one group with &&, so evaluation stops at the first wrong answer and
        // the failure names the group, not the single call.
        std::function<bool()> answersEmpty;
    };
    StringVector const names{"t1"};
    // The lambdas capture by reference and run in the loop below, so whatever they use has to be
    // declared before this table and outlive it.
    std::vector<Case> const cases = {
        {"id", [&] { return view.id() == ~0ull; }},
        {"hash", [&] { return view.hash(StringVector()) == 0; }},
        {"libs", [&] { return view.libIDs().empty() && view.libPaths().empty() && view.libInfo(String()).isNull(); }},
        {"defs", [&] {
             // Both overloads are covered, the one taking a name and the one taking a LibInfo,
             // because each needs its own handling of a missing scene.
             return view.defs(String()).empty() && view.defs(tq::quelt_sdk::LibInfo()).empty() &&
                    view.defCount() == 0 && view.defCategories().empty();
         }},
        {"defEdits", [&] {
             // The editing calls signal failure in their own return types: a count of 0, false, or
             // an empty handle.
             return empty.clearDefs() == 0 && !empty.parseDefs(String("{}")) && !empty.loadDefs(String()) &&
                    empty.defineNode(String("x")).isNull();
         }},
        {"findDef", [&] { return view.findDef(String("camera")).isNull() && view.findDef(0ull).isNull(); }},
        {"nodes", [&] {
             return view.nodeCount() == 0 && empty.createNode(String("x"), String(), String()).isNull() &&
                    empty.convertNode(someNode, String("y")).isNull() &&
                    empty.cloneNode(someNode, true, false).isNull() &&
                    empty.cloneNode(String("t1"), true, false).isNull() &&
                    empty.cloneNodes(names, true, false).empty();
         }},
        {"removal", [&] {
             // List removal is tried with a vector that does hold a node, so an empty result
             // cannot be explained by an empty list.
             NodeVector list;
             list.push_back(someNode);
             return !view.canRemoveNode(someNode) && !empty.removeNode(someNode) && !empty.removeNode(String("t1")) &&
                    empty.removeNodes(String("thing")).empty() && empty.removeNodes(names).empty() &&
                    empty.removeNodes(list).empty() && empty.clearNodes(false, StringVector()) == 0 &&
                    empty.restoreNode(String("t1")).isNull();
         }},
        {"queries", [&] {
             return view.findNode(String("t1")).isNull() && view.findNodes(names, false, false).empty() &&
                    view.nodeTypes().empty() && view.nodeNames(String("thing")).empty() &&
                    view.nodeNames(names).empty() && view.nodes(String(), false).empty() &&
                    view.nodes(names, false).empty() && view.nodes(tq::quelt_sdk::LibInfo()).empty() &&
                    view.stateDependencies(StringVector(), false).empty() &&
                    view.unreferencedNodes(StringVector()).empty() && empty.parseInputPath(String("t1.a")).isNull();
         }},
        {"paths", [&] {
             return view.paths(String("thing"), false).empty() && view.paths(names, false).empty() &&
                    view.pathsTo(someNode, false).empty() && view.pathsTo(String("t1"), false).empty() &&
                    view.firstPathTo(someNode, false).isNull() && view.firstPathTo(String("t1"), false).isNull() &&
                    view.cameraPath().isNull() && view.sunPath().isNull();
         }},
        {"wellKnown", [&] {
             // True asks for the node to be made when it is missing. With no scene there is
             // nowhere to make it, so these must still answer with empty handles.
             return view.global(true).isNull() && view.state(true).isNull() && view.world(true).isNull() &&
                    view.settings(true).isNull() && view.camera().isNull() && view.environment().isNull() &&
                    view.sun().isNull() && view.solarContext().isNull() && view.groundPlane().isNull() &&
                    view.beautyPass().isNull() && view.defaultMaterial().isNull() &&
                    view.overrideMaterial().isNull() && view.beautyPasses().empty() && view.extraPasses().empty() &&
                    view.allPasses().empty();
         }},
        {"axisSystem", [&] { return view.axisSystem() == tq::math::Mat4d::identity; }},
        {"scale", [&] { return view.scale() == tq::math::Vec3d{1, 1, 1}; }},
        {"colour", [&] {
             // These answers are fixed texts, not empty strings, so callers that print or compare
             // them get a usable value.
             return view.ocioConfig() == "OCIO" && view.applyOcioConfig() == "Cannot apply OCIO config." &&
                    view.colorSpace() == "sRGB";
         }},
        {"fileInfo", [&] {
             // Subscribing a null receiver has to report false without touching it; nothing is
             // registered on an empty handle.
             return view.fileVersion() == 0 && view.fileTime().isEmpty() && view.fileComments().empty() &&
                    !empty.subscribe(nullptr) && !empty.unsubscribe(nullptr) && !empty.unsubscribeAll();
         }},
        {"files", [&] {
             // The read and write calls use paths that need not exist: an empty handle must answer
             // before it reaches the file system.
             return !empty.parse(String("")) && view.serialize(false, nullptr).isEmpty() &&
                    view.supportedFileTypes().empty() && !view.canRead(String("/x.qsa")) &&
                    empty.read(String("/x.qsa"), false, nullptr).isNull() &&
                    empty.import(String("/x.obj"), nullptr, false).isNull() &&
                    !empty.write(String("/nowhere/x.qsa"), nullptr) && view.clone().isNull();
         }},
        {"outputs", [&] {
             return view.applyMacros(String("$camera")).isEmpty() && view.location(true).isEmpty() &&
                    empty.setLocation(String("/x.qsa")).isEmpty() && view.outputName(true).isEmpty() &&
                    view.outputDir(true).isEmpty() && view.outputPath(someNode).isEmpty() &&
                    empty.resolveInputPath(someNode, false).isEmpty() && !empty.resolveInputPaths(false);
         }},
        {"threads", [&] { return view.numThreads(false) == processors() && view.numThreads(true) == processors(); }},
        {"qsi", [&] {
             return view.qsiPath(someNode).isEmpty() && view.qsiTempPath(someNode).isEmpty() &&
                    !view.canResumeQsi(someNode);
         }},
        {"help", [&] {
             // Checked after the two calls that take the error argument; && runs left to right, so
             // the comparison sees what they left there.
             return view.htmlHelp(String()).isEmpty() && empty.writeHtmlHelp(error, String()).isEmpty() &&
                    !empty.showHtmlHelp(error, String()) && error == "untouched";
         }},
        {"undo", [&] {
             // These return nothing, so the test is that they neither crash nor log, and that the
             // state read afterwards has not changed.
             empty.enableUndo();
             empty.disableUndo();
             empty.clearUndo();
             empty.pushUndoGroup();
             empty.popUndoGroup(String("r"), String("u"));
             empty.setUndoLimit(3);
             // The limit reads as -1 although 3 was just set, which shows that the setter stored
             // nothing.
             return !view.undoEnabled() && !view.canUndo() && !view.canRedo() && !view.inUndoGroup() &&
                    view.undoLimit() == -1 && !empty.undo(1) && !empty.redo(1) && view.undoList().empty() &&
                    view.redoList().empty();
         }},
        {"events", [&] {
             // Enabling and opening a group must leave no trace: both queries below still answer
             // false.
             empty.enableEvents();
             empty.disableEvents();
             empty.pushEventGroup();
             empty.popEventGroup();
             return !view.eventsEnabled() && !view.inEventGroup() && !view.isDirty();
         }},
        {"resources", [&] {
             return empty.allResources(true).empty() && empty.referencedResources(true).empty() &&
                    empty.missingResources(false).empty() && !empty.gatherResources(false);
         }},
    };
    // Created after the full scene, whose construction and undefined node type may log messages of
    // their own.
    LogCapture log;
    for (Case const& c : cases) {
        EXPECT_TRUE(c.answersEmpty()) << c.method;
        EXPECT_TRUE(log.empty()) << c.method << " logged:\n" << log.dump();
        // Emptied after each case, so a message is charged to the group that caused it and not to
        // the ones that follow.
        log.clear();
    }
    EXPECT_EQ(Scene::instanceCount(), before);
    EXPECT_EQ(full.nodeCount(), 1u); // nothing reached the other scene
}

// ---- Forwarding and ownership ----------------------------------------------------------------

TEST(SceneHandle, PathsAndVectorsOwnWhatTheSceneHandsOver)
{
    CameraScene s;
    Node world = s.scene.world(true);
    ASSERT_FALSE(world.isNull());
    Node xform = s.scene.createNode(String("xform"), String("x1"), String());
    // Builds the chain world, x1, cam through the "children" arrays, which gives the camera
    // exactly one route from the world. The path checks below rely on that.
    world[String("children")].appendElement().setNode(xform);
    xform[String("children")].appendElement().setNode(s.camera);
    // Being in the graph does not make a camera the current one: camera() and cameraPath() go by
    // this setting.
    s.scene.settings(true)[String("camera")].setNode(s.camera);

    EXPECT_EQ(s.scene.camera(), s.camera);
    tq::quelt_sdk::Path const path = s.scene.cameraPath();
    ASSERT_FALSE(path.isNull());
    // A path runs from the top of the graph down, so the camera it was asked for is its last node.
    EXPECT_EQ(path.leaf(), s.camera);
    EXPECT_EQ(s.scene.firstPathTo(String("cam"), false).leaf(), s.camera);
    EXPECT_EQ(s.scene.pathsTo(s.camera, false).size(), 1u);
    EXPECT_EQ(s.scene.nodes(String("camera"), false).size(), 1u);
    EXPECT_TRUE(s.scene.sunPath().isNull()); // no sun in the settings

    // A node the graph does not reach has no path.
    Node const loose = s.scene.createNode(String("xform"), String("loose"), String());
    EXPECT_TRUE(s.scene.firstPathTo(loose, false).isNull());
    // The sanitizer pass reports any path or iterator left with a reference.
}

TEST(SceneHandle, ApplyMacrosGivesTheCameraNameMadeSafe)
{
    CameraScene s;
    s.scene.settings(true)[String("camera")].setNode(s.camera);
    // The name holds both parts that could lead out of the folder: ".." and slashes. It is the
    // display name, not the node's own name "cam", that replaces $camera.
    ASSERT_TRUE(s.camera.setDisplayName(String("../../etc/x")));
    // The text is copied into a std::string within this statement, because the String that owns
    // the buffer is a temporary that ends with it.
    std::string const out = s.scene.applyMacros(String("/renders/$camera.png")).buf();
    EXPECT_EQ(out.find(".."), std::string::npos) << out;
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix.
    EXPECT_EQ(out.rfind("/renders/", 0), 0u) << out;
    // Two slashes are the ones in the pattern itself, so the name has added none.
    EXPECT_EQ(std::count(out.begin(), out.end(), '/'), 2) << out;
}

namespace {

// Records the names a list removal is asked for.
class RemovalRecorder : public impl::Scene {
public:
    StringVector asked;
    StringVector removeNodesByID(StringVector ids) override
    {
        asked = ids;
        // Returns a fixed text that is no node's name, so the test can tell that the handle passes
        // this result on unchanged. Nothing is removed.
        return StringVector{"removed"};
    }
};

} // namespace

TEST(SceneHandle, RemovingANodeListPassesOneNamePerElement)
{
    // The test keeps its own reference, so the recorder can be read whatever the handle does with
    // its own.
    tq::RefersTo<RemovalRecorder> internal(new RemovalRecorder());
    Scene scene(internal.get());
    Node const a = scene.createNode(String("thing"), String("a"), String());
    Node const b = scene.createNode(String("thing"), String("b"), String());
    NodeVector list;
    list.push_back(a);
    // An empty handle in the middle must become an empty name. If it were skipped, the names after
    // it would move up and no longer match their positions in the list.
    list.push_back(Node());
    list.push_back(b);
    StringVector const result = scene.removeNodes(list);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], "removed");
    ASSERT_EQ(internal.get()->asked.size(), 3u);
    EXPECT_EQ(internal.get()->asked[0], "a");
    EXPECT_TRUE(internal.get()->asked[1].isEmpty());
    EXPECT_EQ(internal.get()->asked[2], "b");
}

// ---- Threads ------------------------------------------------------------------------------

TEST(SceneHandle, ComputeNumThreads)
{
    long long const p = processors();
    struct Case {
        long long requested;
        long long threads;
    };
    // Zero means all processors, a positive number is taken as it is, even above the processor
    // count, and a negative one leaves that many free, with 1 as the lower bound. On 8 processors
    // 0 gives 8, 15 gives 15, -8 comes to 0 and is raised to 1, and -9 does the same.
    std::vector<Case> const cases = {
        {0, p}, {4, 4}, {p + 7, p + 7}, {-p, 1}, {-p - 1, 1}, {-1024, 1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Scene::computeNumThreads(c.requested), c.threads) << c.requested;
    if (p >= 2) {
        EXPECT_EQ(Scene::computeNumThreads(-2), p - 2);
    }

    CameraScene s;
    // The same rule reached through the scene's setting: with 8 processors -1 gives 7, and on a
    // single one the result stays at 1.
    s.scene.settings(true)[String("threads")].setInt(-1);
    EXPECT_EQ(s.scene.numThreads(false), std::max(1ll, p - 1));
}

// ---- Resolution and region -----------------------------------------------------------------

TEST(SceneHandle, ResolutionTable)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* what;
        Vec2d resolution;
        // Negative stands for leaving the input out altogether, which differs from setting it to
        // some value.
        double iprScale; // < 0: no setting
        bool interactive;
        unsigned w, h;
    };
    // Each side is handled on its own. 5 percent is held at 10, so 500 becomes 50; 101 at half is
    // 50.5 and becomes 51. Values under 32, negative ones and NaN end at 32, while the other side
    // of the NaN case keeps its 640. Large values stop at 2147483647, the top of a signed 32-bit
    // integer, although the result is unsigned.
    std::vector<Case> const cases = {
        {"plain", {500, 500}, -1, false, 500, 500},
        {"interactive without a scale", {500, 500}, -1, true, 500, 500},
        {"scale ignored when not interactive", {500, 500}, 50, false, 500, 500},
        {"half", {500, 500}, 50, true, 250, 250},
        {"scale held at a tenth", {500, 500}, 5, true, 50, 50},
        {"halves round up", {101, 101}, 50, true, 51, 51},
        {"at least 32", {10, 10}, -1, false, 32, 32},
        {"negative", {-400, -1e12}, -1, false, 32, 32},
        {"not a number", {nan, 640}, -1, false, 32, 640},
        {"huge", {1e300, 1e10}, -1, false, 2147483647u, 2147483647u},
    };
    for (Case const& c : cases) {
        // A new scene per case, so a scale set by one cannot carry over to the next.
        Scene scene;
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        // This type is not the core "camera", so the node brings no resolution of its own and the
        // one created below is the value under test.
        Node cam = scene.createNode(String("cam"), String("c"), String());
        EXPECT_TRUE(cam.createInput(String("resolution"), AttrType::Vec2).setVec2(c.resolution));
        if (c.iprScale >= 0) {
            EXPECT_TRUE(scene.settings(true).createInput(String("iprScale"), AttrType::Real).setReal(c.iprScale));
        }
        // The call is static and gets no scene: it finds the settings through the camera node.
        Vec2u const r = Scene::resolution(cam, c.interactive, true);
        EXPECT_EQ(r.x(), c.w) << c.what;
        EXPECT_EQ(r.y(), c.h) << c.what;
    }

    Scene scene;
    Node const bare = scene.createNode(String("cam"), String("c"), String());
    // A camera without the input falls to the lower bound of 32, while an empty node below gives 0
    // by 0. Callers can thus tell "no camera" from "no resolution".
    EXPECT_EQ(Scene::resolution(bare, true, true), (Vec2u{32, 32})); // no "resolution" input
    EXPECT_EQ(Scene::resolution(Node(), true, true), (Vec2u{0, 0}));
    EXPECT_EQ(Scene::resolution(Node(), false, false), (Vec2u{0, 0}));
    CameraScene core;
    EXPECT_EQ(Scene::resolution(core.camera, false, true), (Vec2u{500, 500})); // the definition's default
}

TEST(SceneHandle, RegionConstrainedAndNot)
{
    CameraScene s;
    EXPECT_TRUE(sameRegion(Scene::region(s.camera, false, true, true), 0, 0, 0, 0)); // no region node
    EXPECT_TRUE(sameRegion(Scene::region(Node(), false, true, true), 0, 0, 0, 0));

    // The image is 500 by 500 by default. The region spans x from -10 to 90 and y from 20 to 70,
    // so it sticks out on the left and nowhere else.
    s.setRegion(Vec2d{100, 50}, Vec2d{-10, 20});
    RegionT<int> const loose = Scene::region(s.camera, false, true, false);
    EXPECT_TRUE(sameRegion(loose, 100, 50, -10, 20)) << show(loose);
    // The 10 columns left of the image go: width 100 becomes 90 and x moves from -10 to 0. Height
    // and y stay.
    RegionT<int> const cut = Scene::region(s.camera, false, true, true);
    EXPECT_TRUE(sameRegion(cut, 90, 50, 0, 20)) << show(cut);

    // The interactive scale shrinks region and image alike.
    s.setScale(50);
    // At half scale the region is 50 by 25 at (-5, 10) in an image of 250 by 250. Cutting the 5
    // columns on the left leaves 45 by 25 at (0, 10).
    RegionT<int> const half = Scene::region(s.camera, true, true, true);
    EXPECT_TRUE(sameRegion(half, 45, 25, 0, 10)) << show(half);

    // A negative size is no size; a region wholly outside the image keeps none.
    Node region = s.camera[String("region")].asNode();
    region[String("size")].setVec2(Vec2d{-30, 40});
    // The scale of 50 is still set, but this call is not interactive, so full-size numbers come
    // back. The negative width turns to 0 and the height is kept.
    EXPECT_TRUE(sameRegion(Scene::region(s.camera, false, true, false), 0, 40, -10, 20));
    region[String("size")].setVec2(Vec2d{100, 50});
    region[String("offset")].setVec2(Vec2d{600, 20});
    // An offset of 600 lies past the right edge, so x is held at 500. Both sides become 0, even
    // though the rows from 20 to 70 would fit.
    EXPECT_TRUE(sameRegion(Scene::region(s.camera, false, true, true), 0, 0, 500, 20));
}

TEST(SceneHandle, ReadsLeaveTheSceneUnchanged)
{
    CameraScene s;
    Node region = s.scene.createNode(String("region"), String("region1"), String());
    EXPECT_TRUE(s.camera[String("region")].setNode(region)); // a region node without inputs
    // Taken after the region is linked, so any later difference comes from the reads under test.
    unsigned long long const hash = s.scene.hash(StringVector());
    unsigned long long const nodes = s.scene.nodeCount();
    unsigned long long const cameraInputs = s.camera.inputCount();
    unsigned long long const regionInputs = region.inputCount();

    // Asks for the interactive result on purpose: that makes it look for the scale, and a lookup
    // that created missing nodes or inputs would show up below.
    EXPECT_EQ(Scene::resolution(s.camera, true, true), (Vec2u{500, 500}));
    EXPECT_TRUE(sameRegion(Scene::region(s.camera, true, true, true), 0, 0, 0, 0));
    EXPECT_TRUE(sameRegion(Scene::region(s.camera, true, true, false), 0, 0, 0, 0));

    // Has to pass false, since true would make the very node whose absence is checked.
    EXPECT_TRUE(s.scene.settings(false).isNull()); // no settings node made
    EXPECT_EQ(s.scene.nodeCount(), nodes);
    EXPECT_EQ(s.camera.inputCount(), cameraInputs);
    EXPECT_EQ(region.inputCount(), regionInputs); // no "size" or "offset" made
    EXPECT_EQ(s.scene.hash(StringVector()), hash);
}

// The writer picks its form by the extension: a name of none of the three
// would get the binary form under a name no reader takes for a scene, so it
// is refused and nothing is written. The three are taken in any case, and
// each reads back.
TEST(SceneHandle, WriteTakesOnlyTheSceneFormatsNames)
{
    CameraScene s;
    tq_test::TempDir const tmp("scene-write-names");
    // The last extension decides, so "scene.qsa.bak" is refused although a valid one comes before
    // it.
    for (char const* refused : {"scene.txt", "scene", "scene.qsa.bak", "scene.png"}) {
        SCOPED_TRACE(refused);
        std::filesystem::path const path = std::filesystem::path(tmp.path()) / refused;
        EXPECT_FALSE(s.scene.write(String(path.c_str()), nullptr));
        // Refusal must come before the file is opened, or an empty file would be left behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Each file is read back before the next is written, so it does no harm if "scene.qsa" and
    // "scene.Qsa" are one file on a file system that ignores case.
    for (char const* taken : {"scene.qsa", "SCENE.QSX", "scene.Qsa"}) {
        SCOPED_TRACE(taken);
        std::filesystem::path const path = std::filesystem::path(tmp.path()) / taken;
        ASSERT_TRUE(s.scene.write(String(path.c_str()), nullptr));
        Scene back;
        // The file is read into a scene that already has the core definitions, as the one that
        // wrote it had.
        ASSERT_TRUE(back.loadDefs(String("load-core-nodes-only")));
        EXPECT_FALSE(back.read(String(path.c_str()), false, nullptr).isNull());
        // Finding the camera by name shows that the contents came back, not just that the reader
        // accepted the file.
        EXPECT_FALSE(back.findNode(String("cam")).isNull());
    }
}
