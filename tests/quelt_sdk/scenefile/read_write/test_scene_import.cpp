// Importing a scene file or qsa text into a scene that keeps its nodes: names
// made unique, links following the copies, the imported global and state
// left behind, one undo step, and the progress reports of the merge.

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using nodelib_test::EnvOverride;
using nodelib_test::TempDir;
using roles_test::Watch;
using tq::String;

std::string str(String const& s)
{
    return s.buf();
}

// A node type with an output, a real input and a node reference, offered to
// every scene (the importing one and the one the material is read into)
// through the nodes directory.
char const* const kThings = R"({
    "libInfo": { "name": "Things", "prefix": "th", "version": "1.0", "sdkVersion": "26.4.0.0" },
    "thing": {
        "inputs": { "r": { "type": "real" }, "ref": { "type": "node" } },
        "outputs": { "out": { "type": "real" } }
    }
})";

class SceneImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        nodelib_test::writeFile(dir / "nodes/things.qnd", kThings);
        ASSERT_TRUE(scene->loadDefs(String()));
        ASSERT_NE(scene->findDefType(String("thing")), nullptr);
        // Import reads this scene's archive setting from its global node,
        // making one when there is none; here it is there from the start.
        ASSERT_NE(scene->global(true), nullptr);
    }

    ifc::INode* thing(char const* name)
    {
        return scene->createNode(String("thing"), String(name), String());
    }
    ifc::INode* node(char const* name) const { return scene->findNode(String(name)); }
    static ifc::INode* source(ifc::INode* n, char const* input)
    {
        ifc::IOutput* out = n->inputNamed(String(input))->output();
        return out ? out->node() : nullptr;
    }
    static ifc::INode* referred(ifc::INode* n, char const* input)
    {
        ifc::INode* held = nullptr;
        n->inputNamed(String(input))->getNode(held, false, nullptr);
        return held;
    }
    unsigned long long countOfType(char const* type) const
    {
        return scene->nodeNamesByType(String(type)).size();
    }
    ifc::INode* import(std::string const& text, tq::quelt_sdk::SceneProgress* progress = nullptr,
                       bool unique = false)
    {
        return scene->import(String(text.c_str()), progress, unique);
    }

    TempDir dir;
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user")};
    EnvOverride nodes{"QUELT_NODES_DIR", dir.dir("nodes")};
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

TEST_F(SceneImport, EmptySourceChangesNothing)
{
    scene->enableUndo();
    thing("a");
    scene->clearUndo();
    Watch watch(scene);
    EXPECT_EQ(import(""), nullptr);
    EXPECT_EQ(scene->nodeCount(), 2u);
    EXPECT_EQ(watch.observer.calls, 0);
    EXPECT_TRUE(scene->undoList().empty());
}

// Two incoming nodes whose names are taken here: the copies get new names,
// and their connection and reference join the copies, not the nodes that
// held the names before.
TEST_F(SceneImport, LinksFollowRenamedCopies)
{
    ifc::INode* a = thing("a");
    ifc::INode* b = thing("b");
    EXPECT_EQ(import("thing a: .r |= b.out; .ref = b; thing b;"), nullptr); // no world in the text
    ifc::INode* a0 = node("a0");
    ifc::INode* b0 = node("b0");
    ASSERT_NE(a0, nullptr);
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(source(a0, "r"), b0);
    EXPECT_EQ(referred(a0, "ref"), b0);
    EXPECT_EQ(source(a, "r"), nullptr);
    EXPECT_EQ(referred(a, "ref"), nullptr);
    EXPECT_EQ(b->inputNamed(String("r"))->output(), nullptr);
    EXPECT_EQ(scene->nodeCount(), 5u);
}

// A library the scene loaded from a file of its own, outside the nodes
// folder every import starts from: the text's nodes of its type arrive with
// their inputs and links, not as nodes of an empty type.
TEST_F(SceneImport, TypesOfALibraryLoadedByPathArriveWhole)
{
    char const* const kLatecomers = R"({
        "libInfo": { "name": "Latecomers", "prefix": "la", "version": "1.0", "sdkVersion": "26.4.0.0" },
        "latecomer": {
            "inputs": { "r": { "type": "real" } },
            "outputs": { "out": { "type": "real" } }
        }
    })";
    std::string const path = dir.dir("elsewhere") + "/latecomers.qnd";
    nodelib_test::writeFile(path, kLatecomers);
    ASSERT_TRUE(scene->loadDefs(String(path.c_str())));
    ASSERT_NE(scene->findDefType(String("latecomer")), nullptr);
    EXPECT_EQ(import("latecomer p: .r |= q.out; latecomer q: .r = 0.25;"), nullptr);
    ifc::INode* p = node("p");
    ifc::INode* q = node("q");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(str(p->type()), "latecomer");
    EXPECT_EQ(source(p, "r"), q);
    double r = 0.0;
    ASSERT_TRUE(q->inputNamed(String("r"))->getReal(r, false, nullptr));
    EXPECT_DOUBLE_EQ(r, 0.25);
}

// A whole scene file: its world arrives as a new node named after the file,
// its global and state stay behind, and this scene's own roles are untouched.
TEST_F(SceneImport, FileWorldArrivesBesideOwnWorld)
{
    ifc::INode* ownWorld = scene->world(true);
    ifc::INode* ownState = scene->state(false);
    ASSERT_NE(ownWorld, nullptr);
    ASSERT_NE(ownState, nullptr);
    ifc::INode* ownGlobal = scene->global(false);
    thing("x");

    std::string path;
    {
        tq::RefersTo<impl::Scene> other{new impl::Scene()};
        ASSERT_TRUE(other.get()->loadDefs(String()));
        ASSERT_NE(other.get()->world(true), nullptr);
        ifc::INode* x = other.get()->createNode(String("thing"), String("x"), String());
        ifc::INode* y = other.get()->createNode(String("thing"), String("y"), String());
        x->inputNamed(String("ref"))->setNode(y);
        path = dir / "part one.qsa";
        nodelib_test::writeFile(path, other.get()->serialize(false, nullptr).buf());
    }

    unsigned long long const before = scene->nodeCount();
    ifc::INode* result = import(path);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, ownWorld);
    EXPECT_EQ(str(result->type()), "xform");
    EXPECT_EQ(str(result->id()), "world0");
    EXPECT_EQ(str(result->displayName()), "part one.qsa");
    EXPECT_EQ(scene->world(false), ownWorld);
    EXPECT_EQ(scene->state(false), ownState);
    EXPECT_EQ(scene->global(false), ownGlobal);
    EXPECT_EQ(countOfType("state"), 1u);
    EXPECT_EQ(countOfType("global"), 1u);
    ifc::INode* x0 = node("x0");
    ASSERT_NE(x0, nullptr);
    EXPECT_EQ(referred(x0, "ref"), node("y"));
    EXPECT_EQ(referred(node("x"), "ref"), nullptr);
    EXPECT_GT(scene->nodeCount(), before);
}

TEST_F(SceneImport, OneUndoStepTakesEverythingBack)
{
    scene->enableUndo();
    thing("a");
    scene->clearUndo();
    unsigned long long const before = scene->nodeCount();
    import("thing a: .r |= b.out; thing b; thing c: .ref = a;");
    ASSERT_EQ(scene->nodeCount(), before + 3);
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_EQ(str(scene->undoList()[0]), "Import fragment.");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(scene->nodeCount(), before);
    EXPECT_NE(node("a"), nullptr);
    EXPECT_EQ(node("a0"), nullptr);
    EXPECT_EQ(node("b"), nullptr);
    EXPECT_EQ(node("c"), nullptr);
    EXPECT_EQ(str(scene->redoList()[0]), "Import fragment.");
}

// Text that does not parse merges nothing, and its empty undo group is dropped.
TEST_F(SceneImport, BrokenTextMergesNothing)
{
    scene->enableUndo();
    unsigned long long const before = scene->nodeCount();
    EXPECT_EQ(import("thing a: .r |= ;;; {"), nullptr);
    EXPECT_EQ(scene->nodeCount(), before);
    EXPECT_TRUE(scene->undoList().empty());
}

TEST_F(SceneImport, UniqueDisplayNamesTakeTheHighestNumber)
{
    thing("p")->setDisplayName(String("Lamp 7"));
    thing("q")->setDisplayName(String("Lamp"));
    import(R"(thing p: .name = "Lamp 2";)", nullptr, true);
    ASSERT_NE(node("p0"), nullptr);
    EXPECT_EQ(str(node("p0")->displayName()), "Lamp 8");
}

// Inside an open import or clone scope, an import joins it: no groups of its
// own, nothing for undo until the outer scope closes.
TEST_F(SceneImport, NestedImportJoinsTheOpenScope)
{
    scene->enableUndo();
    scene->clearUndo();
    Watch watch(scene);
    scene->importingFlag() = true;
    import("thing z;");
    scene->importingFlag() = false;
    EXPECT_EQ(watch.observer.groups, 0);
    EXPECT_EQ(watch.observer.added, std::vector<std::string>{"z"});
    EXPECT_FALSE(scene->inUndoGroup());
}

struct Reports : tq::quelt_sdk::SceneProgress {
    std::vector<std::pair<std::string, double>> calls;
    void onProgress(String text, double fraction) override { calls.emplace_back(text.buf(), fraction); }
};

TEST_F(SceneImport, ProgressOfSmallAndLargeMerges)
{
    Reports small;
    import("thing a; thing b;", &small);
    ASSERT_EQ(small.calls.size(), 1u);
    EXPECT_EQ(small.calls[0].first, "Merging nodes");
    EXPECT_EQ(small.calls[0].second, -1.0);

    std::string text;
    for (int i = 0; i < 250; ++i)
        text += "thing n" + std::to_string(i) + ";\n";
    Reports large;
    import(text, &large);
    ASSERT_GT(large.calls.size(), 100u);
    EXPECT_EQ(large.calls[0].second, 0.0);
    // The material read holds the 250 nodes and a global node of its own
    // (skipped); every later report is an even index over that count.
    double const count = 251.0;
    double last = -1.0;
    for (std::size_t i = 1; i < large.calls.size(); ++i) {
        EXPECT_EQ(large.calls[i].first, "Merging nodes");
        double const index = large.calls[i].second * count;
        long long const whole = static_cast<long long>(index + 0.5);
        EXPECT_NEAR(index, static_cast<double>(whole), 1e-6);
        EXPECT_EQ(whole % 2, 0);
        EXPECT_GT(large.calls[i].second, last);
        last = large.calls[i].second;
    }
    EXPECT_LE(large.calls.size(), 126u);
}

} // namespace
