#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace scene_test;
using tq::quelt_sdk::impl::Scene;
using tq::quelt_sdk::impl::ScenePairLock;
using InternalNode = tq::quelt_sdk::impl::Node;

namespace {

using SceneRef = tq::RefersTo<TestScene>;

// A node of the scene, with one reference held by the handle returned and one
// by the scene.
tq::quelt_sdk::Node addRealNode(TestScene* scene, char const* id)
{
    auto* node = new InternalNode(scene, "thing", id); // count 1: ours
    tq::quelt_sdk::Node handle(node);
    node->decRef();
    scene->adopt(node);
    return handle;
}

TEST(SceneCore, IdsCountUpAndAreNeverReused)
{
    SceneRef first(new TestScene());
    unsigned long long const a = first.get()->id();
    SceneRef second(new TestScene());
    EXPECT_EQ(second.get()->id(), a + 1);
    first.reset();
    SceneRef third(new TestScene());
    EXPECT_EQ(third.get()->id(), a + 2);
}

// Ids are process-wide: the first scene of a fresh process is number 0.
TEST(SceneCoreDeathTest, FirstSceneOfAProcessHasIdZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a re-executed, fresh process
    EXPECT_EXIT(
        {
            tq::RefersTo<tq::quelt_sdk::interfaces::IScene> a(impl_createScene());
            tq::RefersTo<tq::quelt_sdk::interfaces::IScene> b(impl_createScene());
            bool const ok = a.get()->id() == 0 && b.get()->id() == 1;
            a.reset();
            b.reset();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SceneCore, InstanceCountFollowsConstructionAndDestruction)
{
    long long const before = impl_sceneInstanceCount();
    tq::quelt_sdk::interfaces::IScene* raw = impl_createScene();
    EXPECT_EQ(impl_sceneInstanceCount(), before + 1);
    raw->incRef(); // impl_createScene hands out no reference
    {
        SceneRef other(new TestScene());
        EXPECT_EQ(impl_sceneInstanceCount(), before + 2);
    }
    EXPECT_EQ(impl_sceneInstanceCount(), before + 1);
    raw->decRef();
    EXPECT_EQ(impl_sceneInstanceCount(), before);
}

TEST(SceneCore, NewSceneState)
{
    SceneRef ref(new TestScene());
    TestScene* scene = ref.get();
    EXPECT_EQ(scene->fileVersion(), 20260424ull);
    EXPECT_TRUE(scene->fileTime().isEmpty());
    EXPECT_TRUE(scene->fileComments().empty());
    EXPECT_EQ(scene->nodeCount(), 0u);
    EXPECT_EQ(scene->defCount(), 0u);
    EXPECT_FALSE(scene->undoEnabled());
    EXPECT_TRUE(scene->eventsEnabled());
    EXPECT_FALSE(scene->inEventGroup());
    EXPECT_FALSE(scene->inUndoGroup());
    EXPECT_TRUE(scene->dirtyFlag());
    EXPECT_FALSE(scene->dirtyStateCached());
    EXPECT_EQ(scene->cachedHash(), ~0ull);
}

TEST(SceneCore, FileHeaderAndLocation)
{
    SceneRef ref(new TestScene());
    TestScene* scene = ref.get();
    scene->setFileVersion(20200101);
    scene->setFileTime("01-02-2020 10:00:00");
    scene->pushFileComment("first");
    scene->pushFileComment("second");
    EXPECT_EQ(scene->fileVersion(), 20200101ull);
    EXPECT_EQ(scene->fileTime(), String("01-02-2020 10:00:00"));
    ASSERT_EQ(scene->fileComments().size(), 2u);
    EXPECT_EQ(scene->fileComments()[1], String("second"));
    scene->clearComments();
    EXPECT_TRUE(scene->fileComments().empty());

    EXPECT_TRUE(scene->setLocation("/a/b.qsa").isEmpty());
    EXPECT_EQ(scene->setLocation("/c/d.qsa"), String("/a/b.qsa"));
}

// Destruction cuts every node loose before releasing it and tells nobody,
// not even through the nodes that die with the scene.
TEST(SceneCore, DestructionCallsNoObserverAndSurvivingNodesSeeNoScene)
{
    std::vector<std::string> journal;
    RecordingObserver observer("o", &journal);

    tq::quelt_sdk::Node survivor;
    tq::quelt_sdk::Node removed;
    tq::quelt_sdk::Node prototype;
    int liveBefore = InternalNode::s_instCount.load();
    {
        SceneRef ref(new TestScene());
        TestScene* scene = ref.get();
        survivor = addRealNode(scene, "survivor");
        addRealNode(scene, "doomed"); // only the scene holds it
        {
            auto* node = new InternalNode(scene, "thing", "gone");
            removed = tq::quelt_sdk::Node(node);
            node->decRef();
            scene->keepRemoved(node);
        }
        prototype = tq::quelt_sdk::Node(scene->defineNode("proto"));
        // Quiet nodes would hide the fault: these report to their scene.
        survivor.get()->createInput("value", AttrType::Real);
        ASSERT_TRUE(scene->subscribe(&observer));
        journal.clear();
        EXPECT_EQ(InternalNode::s_instCount.load(), liveBefore + 4);
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(InternalNode::s_instCount.load(), liveBefore + 3); // "doomed" went with the scene

    for (tq::quelt_sdk::Node const* n : {&survivor, &removed, &prototype}) {
        ASSERT_TRUE(n->get());
        EXPECT_EQ(n->get()->scene(false), nullptr);
        EXPECT_EQ(n->get()->scene(true), nullptr);
    }
    // Still a node: it can be read and changed without a scene.
    EXPECT_EQ(survivor.get()->id(), String("survivor"));
    EXPECT_NE(survivor.get()->createInput("later", AttrType::Real), nullptr);
    EXPECT_TRUE(journal.empty());
}

TEST(SceneCore, ForeachRemovedVisitsEveryNodeOnceWhileTheMapChanges)
{
    Graph g;
    SceneRef ref(new TestScene());
    TestScene* scene = ref.get();
    GraphNode* a = g.node("a");
    GraphNode* b = g.node("b");
    GraphNode* a2 = g.node("a"); // two removed nodes can share one name
    scene->keepRemoved(a);
    scene->keepRemoved(b);
    scene->keepRemoved(a2);

    std::vector<tq::quelt_sdk::interfaces::INode*> seen;
    scene->foreachRemoved([&](tq::quelt_sdk::interfaces::INode* node) {
        seen.push_back(node);
        scene->forgetRemoved(node->id()); // the map changes under the walk
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), a), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), b), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), a2), 1);
    // The names' own order is kept.
    EXPECT_LT(std::find(seen.begin(), seen.end(), a), std::find(seen.begin(), seen.end(), a2));

    // The scene's references to the forgotten nodes are the test's to drop.
    for (auto* node : seen)
        node->decRef();
}

// Two threads copying between two scenes in opposite directions must not
// deadlock: both take the locks in the same order.
TEST(SceneCore, PairLockOrderIsTheSameFromBothSides)
{
    SceneRef a(new TestScene());
    SceneRef b(new TestScene());
    std::atomic<int> done{0};
    auto worker = [&](Scene const* from, Scene const* to) {
        for (int i = 0; i < 2000; ++i) {
            ScenePairLock lock(from, to);
            // Inside, a single-scene operation of either scene may still run.
            std::lock_guard<std::recursive_mutex> again(to->defsMutex());
        }
        done.fetch_add(1);
    };
    std::thread t1(worker, a.get(), b.get());
    std::thread t2(worker, b.get(), a.get());
    t1.join();
    t2.join();
    EXPECT_EQ(done.load(), 2);

    // One scene, the same scene twice and a null scene are all fine.
    { ScenePairLock lock(a.get(), a.get()); }
    { ScenePairLock lock(nullptr, b.get()); }
    { ScenePairLock lock(a.get(), nullptr); }
    { ScenePairLock lock(nullptr, nullptr); }
}

} // namespace
