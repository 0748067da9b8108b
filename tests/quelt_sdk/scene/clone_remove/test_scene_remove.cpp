// Node removal and restoration, removing many nodes at once (by type, by
// name list, the nodes the state does not use) and clearing the scene.

#include "tests/quelt_sdk/undo_test_support.h"

#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_roles_support.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include <algorithm>

namespace {

using namespace undo_test;
using scene_test::RecordingObserver;

Strings ids(ifc::INodeIterator* it)
{
    Strings out;
    for (ifc::INode* node = it->first(); node; node = it->next())
        out.push_back(str(node->id()));
    it->decRef();
    return out;
}

StringVector names(std::initializer_list<char const*> items)
{
    StringVector list;
    for (char const* item : items)
        list.push_back(String(item));
    return list;
}

// One source feeding three inputs of three nodes and referred to by a alone,
// in an array and in an object; b refers to c.
class SceneRemove : public UndoScene {
public:
    void SetUp() override
    {
        UndoScene::SetUp();
        make("other", "src");
        Node a = make("thing", "a");
        Node b = make("thing", "b");
        Node c = make("thing", "c");
        a["r"].connect(out("src", "out"));
        b["r"].connect(out("src", "out"));
        c["v3"].connect(out("src", "out"));
        a["ref"] = node("src");
        a["refs"].appendElement().set(node("src"));
        a["o"]["n"] = node("src");
        b["ref"] = c;
        forget();
        scene->subscribe(&observer);
    }
    void TearDown() override { scene->unsubscribe(&observer); }

    bool removedBefore(char const* first, char const* second) const
    {
        auto const at = [this](char const* id) {
            return std::find(observer.events.begin(), observer.events.end(), std::string("removed:") + id);
        };
        return at(first) < at(second) && at(second) != observer.events.end();
    }

    RecordingObserver observer;
};

// ---- One node --------------------------------------------------------------------------------------

TEST_F(SceneRemove, RemovalCutsEveryTieAndRestorationBringsTheSameNodeBackCut)
{
    Node const src = node("src");
    src.get()->setDirty(false);
    ASSERT_TRUE(scene->removeNodeByID("src"));
    for (char const* path : {"a.r", "b.r", "c.v3"})
        EXPECT_FALSE(in(path).connected()) << path;
    for (char const* path : {"a.ref", "a.refs[0]", "a.o.n"})
        EXPECT_TRUE(in(path).asNode().isNull()) << path;
    EXPECT_TRUE(node("src").isNull());

    EXPECT_EQ(scene->restoreNode("src"), src.get());
    EXPECT_EQ(scene->nodeList().back(), src.get());
    EXPECT_TRUE(src.get()->dirty(false));
    // Restoring a node reconnects nothing: only undoing the removal does.
    EXPECT_FALSE(in("a.r").connected());
    EXPECT_TRUE(in("a.ref").asNode().isNull());
    EXPECT_EQ(scene->restoreNode("src"), nullptr); // nothing held any more
}

TEST_F(SceneRemove, RestoringATakenNameGivesTheNodeAFreshName)
{
    Node const old = node("src");
    ASSERT_TRUE(scene->removeNodeByID("src"));
    Node const taker = make("other", "src");

    ifc::INode* const restored = scene->restoreNode("src");
    ASSERT_EQ(restored, old.get());
    EXPECT_EQ(str(restored->id()), "src0");
    EXPECT_EQ(node("src"), taker);
    EXPECT_EQ(node("src0"), old);
    // The paths of its inputs and outputs follow the new name.
    EXPECT_EQ(str(old.input(String("r")).path()), "src0.r");
    EXPECT_EQ(str(old.output(String("out")).path()), "src0.out");

    // Undo finds the restored node under its new name.
    forget();
    scene->removeNodeByID("src0");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(node("src0"), old);
    EXPECT_EQ(node("src"), taker);
}

// ---- Many nodes -----------------------------------------------------------------------------------

TEST_F(SceneRemove, RemovingByTypeRemovesDependenciesFirstAsOneCountedStep)
{
    StringVector const removed = scene->removeNodes("thing");
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_TRUE(removedBefore("c", "b")); // b depends on c
    EXPECT_EQ(scene->nodeCount(), 1u);
    EXPECT_EQ(out("src", "out").get()->inputCount(), 0u);
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_EQ(str(scene->undoList()[0]), "Restore 3 nodes");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(str(scene->redoList()[0]), "Remove 3 nodes");
    EXPECT_TRUE(in("a.r").connected());
    EXPECT_EQ(in("b.ref").asNode(), node("c"));

    // A count of one drops the plural.
    forget();
    EXPECT_EQ(strs(scene->removeNodes("other")), Strings{"src"});
    EXPECT_EQ(str(scene->undoList()[0]), "Restore 1 node");

    // None removed: the groups open and close, and no step is left.
    forget();
    observer.events.clear();
    EXPECT_TRUE(scene->removeNodes("nothing").empty());
    EXPECT_EQ(observer.events, (Strings{"beginEvent", "beginUndo", "endUndo", "endEvent"}));
    EXPECT_TRUE(scene->undoList().empty());
}

TEST_F(SceneRemove, RemovingByNamesTakesEachNodeOnceAndCutsItFirst)
{
    EXPECT_TRUE(scene->removeNodesByID(StringVector()).empty());
    EXPECT_TRUE(observer.events.empty()); // no group for an empty list

    Node const src = node("src");
    Node const a = node("a");
    Strings removed = strs(scene->removeNodesByID(names({"a", "src", "a", "nobody"})));
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (Strings{"a", "src"}));
    EXPECT_TRUE(removedBefore("src", "a")); // a depends on src
    for (char const* path : {"b.r", "c.v3"})
        EXPECT_FALSE(in(path).connected()) << path;
    EXPECT_FALSE(a.input(String("r")).connected());
    EXPECT_EQ(str(scene->undoList()[0]), "Restore 2 nodes");

    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(node("src"), src);
    EXPECT_TRUE(in("a.r").output() == out("src", "out"));
    EXPECT_TRUE(in("c.v3").connected());
}

// ---- Clearing ----------------------------------------------------------------------------------------

TEST_F(SceneRemove, ClearingEveryNodeTellsNobodyOfRemovalsAndFreesTheNames)
{
    ASSERT_TRUE(scene->removeNodeByID("c")); // held for undo
    Node const a = node("a");
    forget();
    observer.events.clear();

    EXPECT_EQ(scene->clearNodes(false, names({"thing"})), 3u); // the kept types play no part
    EXPECT_EQ(scene->nodeCount(), 0u);
    EXPECT_EQ(observer.events, (Strings{"beginEvent", "beginUndo", "endUndo", "endEvent"}));
    EXPECT_TRUE(scene->undoList().empty());
    EXPECT_EQ(scene->restoreNode("c"), nullptr);
    EXPECT_EQ(a.get()->scene(false), nullptr); // a held node no longer reaches the scene
    EXPECT_EQ(str(make("thing", "a").id()), "a");
    EXPECT_EQ(scene->clearNodes(false, StringVector()), 1u);
}

// A renderable scene (global, state, world with a mesh, settings with a
// camera and a default material), a texture nobody uses and a second
// material with two textures worn by a model outside the world.
class SceneUnreferenced : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene->defineCoreTypes();
        scene->enableUndo();
        ifc::INode* world = scene->world(true);
        ifc::INode* settings = scene->settings(true);
        ifc::INode* mesh = create("mesh", "cube");
        roles_test::input(world, "children")->appendElement()->setNode(mesh);
        roles_test::input(settings, "camera")->setNode(create("camera", "cam"));
        roles_test::input(settings, "defaultMaterial")->setNode(create("glass", "mat"));
        create("texture", "unused");
        scene->buildMaterialGraph();
        scene->clearUndo();
    }

    ifc::INode* create(char const* type, char const* name)
    {
        return scene->createNode(String(type), String(name), String());
    }

    roles_test::SceneRef ref{new roles_test::RoleScene()};
    roles_test::RoleScene* scene = ref.get();
};

TEST_F(SceneUnreferenced, ClearingUnusedNodesKeepsTheStateAndTheKeptTypes)
{
    EXPECT_EQ(ids(scene->unreferencedNodes(StringVector())), (Strings{"unused", "matA", "texA", "texB", "model1"}));
    EXPECT_EQ(ids(scene->unreferencedNodes(names({"texture"}))), (Strings{"unused", "texA", "texB"}));

    // The unused material stays with both its textures.
    EXPECT_EQ(scene->clearNodes(true, names({"material"})), 2u);
    EXPECT_EQ(ids(scene->unreferencedNodes(StringVector())), (Strings{"matA", "texA", "texB"}));
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_EQ(str(scene->undoList()[0]), "Restore 2 unreferenced nodes");

    EXPECT_EQ(scene->clearNodes(true, StringVector()), 3u);
    EXPECT_TRUE(ids(scene->unreferencedNodes(StringVector())).empty());

    // Everything left is used: nothing happens, not even a group.
    roles_test::Watch watch(scene);
    EXPECT_EQ(scene->clearNodes(true, StringVector()), 0u);
    EXPECT_EQ(watch.observer.calls, 0);

    // Clearing all takes the well-known nodes too.
    unsigned long long const all = scene->nodeCount();
    EXPECT_EQ(scene->clearNodes(false, StringVector()), all);
    EXPECT_EQ(scene->global(false), nullptr);
    EXPECT_EQ(scene->state(false), nullptr);
}

} // namespace
