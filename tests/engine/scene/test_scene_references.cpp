// Reference scenes: loaded once per reference node, reloaded when the file
// changes, dropped with the node, and joined to the outer paths.

#include "engine/scene/scene.h"
#include "tests/engine/prep_fixture.h"
#include "tests/support/log_capture.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <utime.h>

using namespace tq_test;
using tq::String;
using tq::quelt::UpdateFlags;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::PathVector;
namespace ifc = tq::quelt_sdk::interfaces;

namespace {

// Goes up with each call of `fakeReferencePrep`, so tests can tell a real reload from an update
// that only rebuilt paths.
int g_loads = 0;
// When false, the fake Prep leaves out `_path` and `_mtime`, so a later update has nothing to
// compare the file with.
bool g_recordFile = true;

// What reading the file would leave: one transform with three geometry
// nodes below the reference's clone, and the file's identity.
bool fakeReferencePrep(ifc::INode* node, void*)
{
    // Counted at the very start, so the number stands for attempts to load.
    ++g_loads;
    Node root(node);
    tq::quelt_sdk::Scene scene = root.scene(true);
    Node inner = scene.createNode(String("xform"), String("inner"), String());
    for (char const* name : {"g1", "g2", "g3"}) {
        Node const geometry = scene.createNode(String("testGeom"), String(name), String());
        inner.input(String("children")).appendElement().set(geometry);
    }
    // The geometry has to end up below the node the Prep was called on, since the inner paths are
    // collected from that root.
    inner.parentTo(root);
    if (g_recordFile) {
        String const path = root.asPath();
        root.createInput(String("_path"), tq::quelt_sdk::AttrType::String).set(path);
        // Read from the file itself, so `setTime()` in a test is enough to make the recorded value
        // differ from the one on disk.
        root.createInput(String("_mtime"), tq::quelt_sdk::AttrType::UInt)
            .set(static_cast<unsigned long long>(tq::Path(path, true).mtime()));
    }
    return true;
}

// Sets up one reference node that lies below two transforms, with a file that really exists. The
// fake Prep supplies the contents, so most tests look only at loading, path joining and clean-up,
// not at parsing.
class References : public PrepScene {
public:
    void SetUp() override
    {
        g_loads = 0;
        g_recordFile = true;
        PrepScene::SetUp();
        bindPrep("reference", &fakeReferencePrep);
        // The loaded scenes start from the same definitions as the copy.
        tq::quelt_sdk::Scene& templ = scene->referenceTemplateScene;
        // The core nodes come first, then the test's own types such as `testGeom`, which the fake
        // Prep creates inside each loaded scene.
        ASSERT_TRUE(templ.loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(templ.parseDefs(definitions()));
        auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(templ.findDef(String("reference")).get());
        ASSERT_NE(def, nullptr);
        // `bindPrep` above serves the scene copy. The loaded scenes come from this template, so
        // its definition needs the procedure as well, or a load would not be counted.
        def->m_nodePrepProc = &fakeReferencePrep;

        file = tmp.file("ref.qsa");
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The contents do not matter to the fake Prep. The file has to exist because its
        // modification time decides about a reload.
        std::fputs("// referenced\n", f);
        std::fclose(f);
        // A fixed time instead of the current one: later calls with 2000000 or 3000000 are then
        // certain to be a change, however fast the test runs.
        setTime(1000000);

        Node world = sdk.world(true);
        reference = make("reference", "R");
        reference.setPath(String(file.c_str()));
        reference.input(String("visibility")).set("visible");
        // The same reference node goes below both transforms, giving the outer paths |o1|R| and
        // |o2|R| with a single file to load.
        for (char const* name : {"o1", "o2"}) {
            Node outer = make("xform", name);
            append(outer, "children", reference);
            append(world, "children", outer);
        }
    }
    void TearDown() override { std::remove(file.c_str()); }

    static String definitions()
    {
        std::ifstream in(QUELT_TEST_DATA_DIR "/qnd/prep.qnd");
        std::ostringstream text;
        text << in.rdbuf();
        return String(text.str().c_str());
    }
    // Sets both access and modification time, in seconds since the epoch, without touching the
    // contents.
    void setTime(long seconds)
    {
        struct utimbuf times{seconds, seconds};
        ASSERT_EQ(::utime(file.c_str(), &times), 0);
    }
    // A reference without an entry gives an empty vector here, just like one whose entry is empty.
    // Tests that care about the difference ask the map itself.
    PathVector combined() const
    {
        auto const* entry = scene->referenceGeometryPaths.findNode(reference);
        return entry ? entry->value : PathVector();
    }

    tq_test::TempDir tmp{"references"};
    std::string file;
    Node reference;
};

TEST_F(References, TwoOuterPathsAndThreeInnerOnesMakeSixOuterFirst)
{
    UpdateFlags flags{};
    scene->updateSdkReferences(flags);
    // Two outer paths, but the load belongs to the node and happens once.
    EXPECT_EQ(g_loads, 1);
    EXPECT_TRUE(flags.materials);
    EXPECT_TRUE(flags.materialAssignment);
    EXPECT_TRUE(flags.geometry);
    PathVector const paths = combined();
    ASSERT_EQ(paths.size(), 6u);
    // The outer path varies slowest. For i = 4 the outer part is |o2|R| and the leaf is g2, from 4
    // % 3 + 1 = 2.
    for (unsigned long long i = 0; i < 6; ++i) {
        std::string const text = paths[i].path().buf();
        std::string const outer = i < 3 ? "|o1|R|" : "|o2|R|";
        EXPECT_NE(text.find(outer), std::string::npos) << text;
        EXPECT_EQ(paths[i].leaf().name(), String((std::string("g") + std::to_string(i % 3 + 1)).c_str())) << text;
    }
    Node const root = tq::quelt::Scene::referenceRoot(reference, scene->referenceScenes.at(reference));
    ASSERT_FALSE(root.isNull());
    // The root in the loaded scene is another node than the reference, yet it has to show the
    // value set on the reference in SetUp.
    EXPECT_EQ(root.input(String("visibility")).asString(), String("visible"));
}

TEST_F(References, OnlyAChangedFileIsReadAgainButPathsAreAlwaysRebuilt)
{
    UpdateFlags first{};
    scene->updateSdkReferences(first);
    ASSERT_EQ(g_loads, 1);

    UpdateFlags again{};
    scene->updateSdkReferences(again);
    EXPECT_EQ(g_loads, 1);
    // Without a reload the paths are still joined anew, so geometry is flagged, but materials are
    // not: those depend on the file's contents having been read again.
    EXPECT_TRUE(again.geometry);
    EXPECT_FALSE(again.materials);
    EXPECT_EQ(combined().size(), 6u);

    // The file's time moves from the recorded 1000000 to 2000000 with the same contents, which
    // shows that the time alone triggers the reload.
    setTime(2000000);
    UpdateFlags changed{};
    scene->updateSdkReferences(changed);
    EXPECT_EQ(g_loads, 2);
    EXPECT_TRUE(changed.materials);
    EXPECT_EQ(combined().size(), 6u);
}

// With no file recorded on the root there is no proof that the loaded scene is current, so the
// engine reads it on each update: two updates, two loads.
TEST_F(References, ARootThatRecordedNoFileIsReadEveryTime)
{
    g_recordFile = false;
    UpdateFlags flags{};
    scene->updateSdkReferences(flags);
    scene->updateSdkReferences(flags);
    EXPECT_EQ(g_loads, 2);
}

TEST_F(References, AReferenceThatLeftTheGraphLeavesEveryMap)
{
    UpdateFlags flags{};
    scene->updateSdkReferences(flags);
    ASSERT_NE(scene->referenceScenes.findNode(reference), nullptr);
    // Both parents have to let go of it. The node itself still exists in the scene, but no path
    // leads to it any more, and that is what counts as having left.
    for (char const* name : {"o1", "o2"})
        reference.unparentFrom(sdk.findNode(String(name)));
    scene->updateSdkReferences(flags);
    EXPECT_EQ(scene->referenceScenes.findNode(reference), nullptr);
    EXPECT_EQ(scene->referencePaths.findNode(reference), nullptr);
    EXPECT_EQ(scene->visibleReferencePaths.findNode(reference), nullptr);
    EXPECT_EQ(scene->referenceGeometryPaths.findNode(reference), nullptr);
}

TEST_F(References, ALoadedSceneWhoseWorldIsNoReferenceIsReported)
{
    // A plain clone of the template has an ordinary transform as its world, since no reference was
    // ever prepared in it.
    tq::quelt_sdk::Scene other = scene->referenceTemplateScene.clone();
    Node const world = other.world(true);
    LogCapture log;
    EXPECT_TRUE(tq::quelt::Scene::referenceRoot(reference, other).isNull());
    std::string const expected =
        "Expected reference for R, found xform " + std::string(world.name().buf()) + ".";
    EXPECT_TRUE(log.has(tq::LogType::Error, expected)) << log.dump();
}

} // namespace

namespace {

// Instances are found by the hash of their path, and a reload replaces all nodes behind that path.
// An instance whose path reads the same must be moved to the new path object, or it would go on
// holding nodes of the replaced scene.
TEST_F(References, AReloadKeepsInstancesWhosePathReadsTheSame)
{
    UpdateFlags flags{};
    scene->updateSdkReferences(flags);
    PathVector const before = combined();
    ASSERT_EQ(before.size(), 6u);
    tq::quelt::Instance kept;
    kept.path = before[4];
    // The map gets the address of a local variable, which is why the entry is erased at the end,
    // before `kept` goes out of scope. Index 4 is g2 below the second outer path.
    scene->instancesByHash.set(before[4].hash(), &kept);

    setTime(3000000);
    scene->updateSdkReferences(flags);
    PathVector const after = combined();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(g_loads, 2);
    // The same text through the new scene's nodes: the instance now holds
    // the new path.
    EXPECT_EQ(after[4].hash(), before[4].hash());
    // Equal hash but different object: the path was truly rebuilt, so the next check cannot pass
    // by accident.
    EXPECT_NE(after[4].get(), before[4].get());
    EXPECT_EQ(kept.path.get(), after[4].get());
    scene->instancesByHash.erase(before[4].hash());
}

} // namespace

// Declared here by hand. C linkage carries no parameter types, so the linker would not notice if
// these signatures drifted from the definitions.
extern "C" bool referenceInit(tq::quelt_sdk::interfaces::INode*, void**);
extern "C" bool referencePrep(tq::quelt_sdk::interfaces::INode*, void*);
extern "C" bool referenceFree(tq::quelt_sdk::interfaces::INode*, void**);

namespace {

// The core's own reference procedures on the engine's path: the copy of the
// reference prepared in its own scene reads the file and the file it
// references; the engine finds the cloneref through the state's world and
// joins the nested file's geometry to both outer paths.
TEST_F(References, TheCorePrepReadsANestedFileThatTheEngineFindsThroughTheCloneref)
{
    // The copy takes its procedures from the node it copies.
    for (auto* node : {dynamic_cast<tq::quelt_sdk::impl::Node*>(
                           scene->referenceTemplateScene.findDef(String("reference")).get()),
                       dynamic_cast<tq::quelt_sdk::impl::Node*>(reference.get())}) {
        ASSERT_NE(node, nullptr);
        // All three procedures are replaced together on both nodes, so the fake Prep from SetUp
        // plays no part in this test and `g_loads` is not used.
        node->m_nodeInitProc = &referenceInit;
        node->m_nodePrepProc = &referencePrep;
        node->m_nodeFreeProc = &referenceFree;
    }

    std::string const inner = tmp.file("inner.qsa");
    // Builds a throwaway scene of its own for each file and saves it, so nothing but the file on
    // disk connects it to the scene under test.
    auto write = [](std::string const& path, std::function<void(tq::quelt_sdk::Scene&, Node)> fill) {
        tq::quelt_sdk::Scene source;
        ASSERT_TRUE(source.loadDefs(String("load-core-nodes-only")));
        fill(source, source.world(true));
        ASSERT_TRUE(source.write(String(path.c_str()), nullptr)) << path;
    };
    write(inner, [](tq::quelt_sdk::Scene& source, Node world) {
        source.createNode(String("sphere"), String("ball"), String()).parentTo(world);
    });
    // Overwrites the file from SetUp with one that holds no geometry, only a reference to the
    // inner file. Any sphere found later must have come through both levels.
    write(file, [&](tq::quelt_sdk::Scene& source, Node world) {
        Node nested = source.createNode(String("reference"), String("nested"), String());
        nested.setPath(String(inner.c_str()));
        nested.parentTo(world);
    });
    // Has to follow the writing, which gives the file a new time of its own. The same number is
    // expected on the root further down.
    setTime(4000000);

    LogCapture log;
    UpdateFlags flags{};
    scene->updateSdkReferences(flags);
    ASSERT_NE(scene->referenceScenes.findNode(reference), nullptr);
    Node const root = scene->referenceRoot(reference, scene->referenceScenes.at(reference));
    ASSERT_FALSE(root.isNull()) << log.dump();
    EXPECT_EQ(std::string(root.displayName().buf()), "cloneref for ref.qsa");
    EXPECT_EQ(root.input(String("_mtime")).asUInt(), 4000000u);
    // One sphere times two outer paths. A count of zero would mean the nested file was never
    // followed.
    EXPECT_EQ(combined().size(), 2u) << "the nested sphere under both outer paths";
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.dump();
}

} // namespace

namespace {

// Visibility decides about paths, not about loading: the file is read once, but with no visible
// outer path there is nothing to join the geometry to.
TEST_F(References, AHiddenReferenceLoadsButJoinsNoPathAndCountsOnlyWhenChanged)
{
    reference.input(String("visibility")).set("hidden");
    UpdateFlags first{};
    scene->updateSdkReferences(first);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(combined().size(), 0u);

    // Clears the marks left by building the scene, so the next update sees a hidden reference in
    // which nothing has changed.
    cleanAll();
    UpdateFlags clean{};
    scene->updateSdkReferences(clean);
    EXPECT_EQ(g_loads, 1);
    EXPECT_FALSE(clean.geometry);

    // A hidden reference that was edited still has to flag geometry, as it may have been visible
    // before. The file is the same, so the load count stays at one.
    reference.setDirty(true);
    UpdateFlags changed{};
    scene->updateSdkReferences(changed);
    EXPECT_EQ(g_loads, 1);
    EXPECT_TRUE(changed.geometry);
}

} // namespace
