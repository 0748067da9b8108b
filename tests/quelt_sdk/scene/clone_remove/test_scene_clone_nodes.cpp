// Cloning nodes: shallow and deep, within one scene and from another, lists
// of names, the numbering of display names, and two threads cloning between
// two scenes in opposite directions.

#include "tests/quelt_sdk/undo_test_support.h"

#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_roles_support.h"
#include "tests/quelt_sdk/scene_test_fakes.h"
#include "tests/support/log_capture.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace undo_test;
using scene_test::RecordingObserver;

Strings ids(ifc::INodeIterator* it)
{
    Strings out;
    if (!it)
        return out;
    for (ifc::INode* node = it->first(); node; node = it->next())
        out.push_back(str(node->id()));
    it->decRef();
    return out;
}

// a is fed by b and refers to c; d stands alone.
class SceneCloneNodes : public UndoScene {
public:
    void SetUp() override
    {
        UndoScene::SetUp();
        Node a = make("thing", "a");
        make("other", "b");
        make("other", "c");
        make("other", "d");
        a["r"].connect(out("b", "out"));
        a["ref"] = node("c");
        a["refs"].appendElement().set(node("c"));
        forget();
        scene->subscribe(&observer);
    }
    void TearDown() override { scene->unsubscribe(&observer); }

    Strings added() const
    {
        Strings out;
        for (std::string const& e : observer.events) {
            if (e.rfind("added:", 0) == 0)
                out.push_back(e.substr(6));
        }
        return out;
    }

    RecordingObserver observer;
};

TEST_F(SceneCloneNodes, NullOrMissingClonesNothing)
{
    EXPECT_EQ(scene->cloneNode(nullptr, true, true), nullptr);
    EXPECT_EQ(scene->cloneNodeByID("nobody", true, true), nullptr);
    EXPECT_EQ(scene->cloneNodesByID(StringVector(), true, true), nullptr);
    EXPECT_TRUE(observer.events.empty());
    EXPECT_TRUE(scene->undoList().empty());
}

TEST_F(SceneCloneNodes, AShallowCloneKeepsTheLinksOfItsSource)
{
    ifc::INode* copy = scene->cloneNode(node("a").get(), false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(str(copy->id()), "a0");
    EXPECT_EQ(added(), Strings{"a0"});
    EXPECT_TRUE(in("a0.r").output() == out("b", "out"));
    EXPECT_EQ(in("a0.ref").asNode(), node("c"));
    EXPECT_EQ(scene->nodeCount(), 5u);
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_EQ(str(scene->undoList()[0]), "Remove cloned a.");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(str(scene->redoList()[0]), "Clone a.");
    EXPECT_TRUE(node("a0").isNull());
}

TEST_F(SceneCloneNodes, ADeepCloneMovesEveryLinkOntoTheCopies)
{
    ifc::INode* copy = scene->cloneNode(node("a").get(), true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(str(copy->id()), "a0");
    Strings const made = added();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made.back(), "a0"); // after what it depends on
    EXPECT_TRUE(in("a0.r").output() == out("b0", "out"));
    EXPECT_EQ(in("a0.ref").asNode(), node("c0"));
    EXPECT_EQ(in("a0.refs[0]").asNode(), node("c0"));
    // The sources keep their own links.
    EXPECT_TRUE(in("a.r").output() == out("b", "out"));
    EXPECT_EQ(in("a.ref").asNode(), node("c"));
    EXPECT_EQ(str(scene->undoList()[0]), "Remove cloned a.");
    EXPECT_FALSE(scene->importing());

    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(scene->nodeCount(), 4u);
    ASSERT_TRUE(scene->redo(1));
    EXPECT_EQ(in("a0.ref").asNode(), node("c0"));
}

TEST_F(SceneCloneNodes, AListIsOneStepAndFindsEarlierCopiesByTheirSourceNames)
{
    StringVector list;
    for (char const* name : {"d", "d", "nobody"})
        list.push_back(String(name));
    // The second "d" is read through the name map: it copies the first copy.
    EXPECT_EQ(ids(scene->cloneNodesByID(list, false, false)), (Strings{"d0", "d1"}));
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_EQ(str(scene->undoList()[0]), "Remove 3 cloned nodes.");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(str(scene->redoList()[0]), "Clone 3 nodes.");
    EXPECT_EQ(scene->nodeCount(), 4u);

    list = StringVector();
    list.push_back(String("b"));
    EXPECT_EQ(ids(scene->cloneNodesByID(list, false, false)), Strings{"b0"});
    EXPECT_EQ(str(scene->undoList()[0]), "Remove 1 cloned node.");
}

// ---- From another scene -------------------------------------------------------------------------------

class CloneAcross : public SceneCloneNodes {
public:
    void SetUp() override
    {
        SceneCloneNodes::SetUp();
        ASSERT_TRUE(source->parseDefs(kTypes));
        Node x(source->createNode("thing", "x", String()));
        Node y(source->createNode("other", "c", String())); // a name the target has
        Node z(source->createNode("other", "z", String())); // one it lacks
        x["ref"] = y;
        x["r"].connect(z.output(String("out")));
    }

    tq::RefersTo<impl::Scene> sourceRef{new impl::Scene()};
    impl::Scene* source = sourceRef.get();
};

TEST_F(CloneAcross, ADeepCloneLinksToItsOwnCopiesNotToNamesakes)
{
    ifc::INode* copy = scene->cloneNode(source->findNode("x"), true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(str(copy->id()), "x");
    EXPECT_EQ(in("x.ref").asNode(), node("c0"));
    EXPECT_TRUE(in("x.r").output() == out("z", "out"));
    EXPECT_EQ(node("c0").get()->scene(false), scene);
    EXPECT_EQ(scene->nodeCount(), 7u);
}

TEST_F(CloneAcross, AShallowCloneLinksByNameAndLogsWhatItCannotFind)
{
    tq_test::LogCapture log;
    ifc::INode* copy = scene->cloneNode(source->findNode("x"), false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(in("x.ref").asNode(), node("c")); // the target's own "c"
    EXPECT_FALSE(in("x.r").connected());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Failed to find node 'z' in cloned scene."));
}

// Two threads clone between two scenes in opposite directions, deep, so each
// holds the locks of both scenes while it copies. With a fixed lock order both
// finish; with the target's locks first they would deadlock.
TEST_F(CloneAcross, OppositeDirectionsBetweenTwoScenesFinish)
{
    scene->unsubscribe(&observer);
    scene->disableUndo();
    impl::Scene* there = source;
    impl::Scene* here = scene;
    int const rounds = 200;
    auto cloneInto = [rounds](std::promise<void> finished, impl::Scene* target, impl::Scene* from, char const* name) {
        ifc::INode* node = from->findNode(String(name));
        for (int i = 0; i < rounds; ++i)
            target->cloneNode(node, true, true);
        finished.set_value();
    };
    std::promise<void> oneFinished;
    std::promise<void> twoFinished;
    std::future<void> oneDone = oneFinished.get_future();
    std::future<void> twoDone = twoFinished.get_future();
    std::thread one(cloneInto, std::move(oneFinished), here, there, "x");
    std::thread two(cloneInto, std::move(twoFinished), there, here, "a");

    // The deadline tells a deadlock from slowness: a sanitizer build under a
    // loaded machine takes over a minute for the 200 rounds.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool const finished = oneDone.wait_until(deadline) == std::future_status::ready &&
                          twoDone.wait_until(deadline) == std::future_status::ready;
    if (!finished) {
        // Stuck threads cannot be joined; the scenes stay alive for them.
        one.detach();
        two.detach();
        source->incRef();
        scene->incRef();
        FAIL() << "cloning in opposite directions did not finish";
    }
    one.join();
    two.join();
    EXPECT_EQ(scene->nodeCount(), 4u + 3u * rounds);
    EXPECT_EQ(source->nodeCount(), 3u + 3u * rounds);
}

// ---- Display names ----------------------------------------------------------------------------------

TEST(CloneDisplayNames, CopiesTakeANumberAboveEveryNamesake)
{
    struct Case {
        char const* what;
        std::vector<std::pair<char const*, char const*>> nodes; // type, display name ("" for none)
        char const* type;                                       // of the node to clone
        char const* displayName;                                // of the node to clone
        bool unique;
        char const* expected; // the copy's "name" input
    };
    std::vector<Case> const cases = {
        {"the source alone matches", {}, "lamp", "", true, "lamp0"},
        {"above the highest", {{"lamp", "Chair 7"}}, "lamp", "Chair 2", true, "Chair 8"},
        {"other types do not count", {{"box", "Chair 9"}}, "lamp", "Chair 2", true, "Chair 3"},
        // A namesake without digits does not bring the number back to 0,
        // where "lamp0" is already taken.
        {"a bare namesake keeps the number", {{"lamp", "lamp5"}, {"lamp", "lamp0"}}, "lamp", "lamp", true, "lamp6"},
        {"bare and numbered", {{"lamp", "box3"}}, "lamp", "box", true, "box4"},
        {"off: the source's name as it is", {{"lamp", "Chair 7"}}, "lamp", "Chair 2", false, "Chair 2"},
        {"a path shows its file", {{"image", "tex"}}, "image", "", true, ""},
        {"a path with a name of its own", {{"image", "tex"}}, "image", "tex", true, "tex0"},
    };
    for (Case const& c : cases) {
        roles_test::SceneRef ref(new roles_test::RoleScene());
        roles_test::RoleScene* scene = ref.get();
        scene->define("lamp", {}, {});
        scene->define("box", {}, {});
        scene->define("path", {}, {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
        scene->define("image", {"path"},
                      {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
        for (auto const& [type, display] : c.nodes)
            scene->createNode(String(type), String(), String(display));
        ifc::INode* source = scene->createNode(String(c.type), String(), String(c.displayName));
        if (std::string(c.type) == "image")
            Node(source).setPath(String("/textures/wood.png"));
        ifc::INode* copy = scene->cloneNode(source, false, c.unique);
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(str(Node(copy).findInput(String("name")).asString()), c.expected) << c.what;
    }
}

} // namespace
