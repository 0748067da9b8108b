// Change notifications of the internal node: node observers, the scene, the
// Changed procedure, quiet nodes and metadata inputs, and the undo group of
// one change.

#include "tests/quelt_sdk/node_test_support.h"

#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/handles/scene_observer.h"

#include <gtest/gtest.h>

// Checks who hears of a node's changes, and in what order, by comparing recorded call texts with
// an expected list. A write to an input goes to the node's observers, then to the scene's
// observers, then to the Changed procedure, whose own writes take the same path without running it
// again. Listeners that must be ordered against one another push into one shared list. The two
// procedure structs keep static state that outlives a test, so it has to be reset before a node
// uses it.
extern "C" tq::quelt_sdk::interfaces::IScene* impl_createScene();

namespace node_test {
namespace {

// ---- Subscription -------------------------------------------------------------------------------

TEST(NodeObservers, SubscribingTwiceStillCallsOnce)
{
    // The null scene leaves the node on its own, so whatever is recorded comes from the node
    // itself.
    Owned<impl::Node> node(new impl::Node(nullptr, String("t"), String("n")));
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    RecordingObserver observer;
    EXPECT_TRUE(node->subscribe(&observer));
    // The refused second subscription adds no entry: one write gives one call, and a single
    // unsubscribe is enough to leave, so the next one returns false.
    EXPECT_FALSE(node->subscribe(&observer));
    x->setReal(1.0);
    EXPECT_EQ(observer.calls(), std::vector<std::string>{"o:changed:n.x"});
    EXPECT_TRUE(node->unsubscribe(&observer));
    EXPECT_FALSE(node->unsubscribe(&observer));
    x->setReal(2.0);
    EXPECT_EQ(observer.calls().size(), 1u);

    // The result says whether there was anybody to drop: false with the list empty, true once the
    // observer is back.
    EXPECT_FALSE(node->unsubscribeAll());
    node->subscribe(&observer);
    EXPECT_TRUE(node->unsubscribeAll());
}

TEST(NodeObservers, UnsubscribingDuringAPassStopsLaterCalls)
{
    Owned<impl::Node> node(new impl::Node(nullptr, String("t"), String("n")));
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    std::vector<std::string> calls;
    RecordingObserver first("a", &calls), second("b", &calls), third("c", &calls), late("d", &calls);
    node->subscribe(&first);
    node->subscribe(&second);
    node->subscribe(&third);
    // a drops c and adds d; b drops itself.
    first.onChanged = [&](ifc::IInput*) {
        // third has not had its turn in this pass, so it must be skipped although it was
        // subscribed when the pass began. late joins in the middle of the pass and first hears of
        // the next change.
        node->unsubscribe(&third);
        node->subscribe(&late);
    };
    // second leaves during its own call, which still counts, so b appears in the first list and
    // not in the second.
    second.onChanged = [&](ifc::IInput*) { node->unsubscribe(&second); };

    x->setReal(1.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:changed:n.x", "b:changed:n.x"}));
    calls.clear();
    // Without the hook the second write leaves the subscriptions alone and shows what the first
    // pass left: a and d.
    first.onChanged = nullptr;
    x->setReal(2.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:changed:n.x", "d:changed:n.x"}));
}

// ---- The Changed procedure ------------------------------------------------------------------------

struct ChangedProc {
    // Static because the node holds a plain function pointer and there is no object to keep the
    // calls in. The tests share it, so a test clears it before its first write.
    static inline std::vector<std::string> calls;
    // With 0 the procedure never asks for "derived", so a node without that input can use it.
    static inline int nestedWrites = 0;
    static bool record(ifc::IInput* input)
    {
        calls.push_back(str(input->path()));
        // The procedure writes other inputs of its own node.
        ifc::INode* node = input->node();
        // The path was pushed above, so the first run has a size of 1 and writes 10 and 11, the
        // second 20 and 21. No write repeats the value before it.
        for (int i = 0; i < nestedWrites; ++i)
            node->inputNamed(String("derived"))->setInt(static_cast<long long>(calls.size() * 10 + i));
        return true;
    }
};

TEST(NodeChanged, WithoutASceneObserversAndChangedStillRun)
{
    ChangedProc::calls.clear();
    ChangedProc::nestedWrites = 0;
    Owned<impl::Node> node(new impl::Node(nullptr, String("t"), String("n")));
    // The procedure is in place before the input is made, and the single "n.x" at the end shows
    // that creating an input does not run it.
    node->m_nodeChangedProc = &ChangedProc::record;
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    RecordingObserver observer;
    node->subscribe(&observer);
    x->setReal(0.5);
    EXPECT_EQ(observer.calls(), std::vector<std::string>{"o:changed:n.x"});
    EXPECT_EQ(ChangedProc::calls, std::vector<std::string>{"n.x"});
}

TEST(NodeChanged, ChangesMadeByTheProcedureAreReportedButDoNotRunItAgain)
{
    ChangedProc::calls.clear();
    ChangedProc::nestedWrites = 2;
    Owned<impl::Node> node(new impl::Node(nullptr, String("t"), String("n")));
    node->m_nodeChangedProc = &ChangedProc::record;
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    node->createInput(String("derived"), AttrType::Int);
    RecordingObserver observer;
    node->subscribe(&observer);

    x->setReal(1.0);
    // Two nested writes: neither runs the procedure, both reach the observers.
    EXPECT_EQ(ChangedProc::calls, std::vector<std::string>{"n.x"});
    EXPECT_EQ(observer.calls(),
              (std::vector<std::string>{"o:changed:n.x", "o:changed:n.derived", "o:changed:n.derived"}));
    // The guard must be back at zero once the outer change is over, nested writes included, or it
    // would still be held when the next outside change comes.
    EXPECT_EQ(node->m_changedGuard.load(), 0u);

    // The next outside change runs it again.
    x->setReal(2.0);
    EXPECT_EQ(ChangedProc::calls, (std::vector<std::string>{"n.x", "n.x"}));
}

// ---- Quiet nodes and metadata -------------------------------------------------------------------

TEST(NodeQuiet, AQuietNodeTellsNobodyButBecomesDirty)
{
    ChangedProc::calls.clear();
    ChangedProc::nestedWrites = 0;
    Owned<impl::Node> node(new impl::Node(nullptr, String("t"), String("n")));
    node->m_nodeChangedProc = &ChangedProc::record;
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    RecordingObserver observer;
    node->subscribe(&observer);
    node->setQuiet(true);
    // Cleared by hand after the set-up, so the later check proves that something done while quiet
    // marked the node dirty.
    node->m_dirty = false;
    x->setReal(3.0);
    node->notifyRemoved();
    // The null node does no harm here, as a quiet node has no observer to hand it to.
    node->notifyConverted(nullptr);
    EXPECT_TRUE(node->m_dirty);
    EXPECT_TRUE(observer.calls().empty());
    EXPECT_TRUE(ChangedProc::calls.empty());
    node->setQuiet(false);
}

TEST(NodeObservers, RemovalAndConversionReachEveryObserverOnce)
{
    Owned<impl::Node> node(new impl::Node(nullptr, String("t"), String("n")));
    Owned<impl::Node> other(new impl::Node(nullptr, String("u"), String("converted")));
    std::vector<std::string> calls;
    RecordingObserver a("a", &calls), b("b", &calls);
    node->subscribe(&a);
    node->subscribe(&b);
    node->notifyRemoved();
    node->notifyConverted(other.get());
    // The last word of a conversion entry is the new node's name, hence "converted" twice. All
    // observers hear of the removal before the conversion is told.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:removed", "b:removed", "a:converted:converted",
                                               "b:converted:converted"}));
    // The handle made for the call is gone again.
    EXPECT_EQ(other->refCount(), 1);
}

// ---- With a scene ---------------------------------------------------------------------------------

// Writes what the scene tells into a shared call list.
class SceneRecorder final : public tq::quelt_sdk::SceneObserver {
public:
    // The list is borrowed, not owned, and must outlive the recorder.
    explicit SceneRecorder(std::vector<std::string>* calls) : m_calls(calls) {}
    void onNodeAdded(tq::quelt_sdk::Node) override { m_calls->push_back("scene:nodeAdded"); }
    void onNodeRemoved(tq::quelt_sdk::Node) override { m_calls->push_back("scene:nodeRemoved"); }
    void onInputAdded(tq::quelt_sdk::Input input) override { m_calls->push_back("scene:added:" + path(input)); }
    void onInputRemoved(tq::quelt_sdk::Input input) override { m_calls->push_back("scene:removed:" + path(input)); }
    void onInputChanged(tq::quelt_sdk::Input input) override { m_calls->push_back("scene:changed:" + path(input)); }
    void onInputConnected(tq::quelt_sdk::Input input) override
    {
        m_calls->push_back("scene:connected:" + path(input));
    }
    // Event groups are left unrecorded, so the expected lists need not name them. Undo groups are
    // recorded, because their place around a change is tested.
    void onBeginEventGroup() override {}
    void onEndEventGroup() override {}
    void onBeginUndoGroup() override { m_calls->push_back("scene:beginUndo"); }
    void onEndUndoGroup() override { m_calls->push_back("scene:endUndo"); }

private:
    static std::string path(tq::quelt_sdk::Input const& input) { return str(input.get()->path()); }
    std::vector<std::string>* m_calls;
};

// Unlike ChangedProc it writes into the list the observers use, which puts the procedure's turn in
// one sequence with theirs.
struct OrderProc {
    // SetUp points this at the list of the fixture now running, before a node can call the
    // procedure.
    static inline std::vector<std::string>* calls = nullptr;
    static inline bool writeNested = false;
    static bool changed(ifc::IInput* input)
    {
        calls->push_back("changed-proc:" + str(input->path()));
        // The test that turns this on creates "derived" first; asking for a missing name would
        // create an input and record an extra "scene:added".
        if (writeNested)
            input->node()->inputNamed(String("derived"))->setInt(7);
        return true;
    }
};

class NodeInScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node is made before the recorder subscribes, so the list holds what happens to it
        // afterwards.
        node = new impl::Node(scene.get(), String("t"), String("n"));
        scene.get()->subscribe(&recorder);
        OrderProc::calls = &calls;
        OrderProc::writeNested = false;
    }
    void TearDown() override
    {
        // Subscriptions are dropped before the node is released. A scene observer local to a test
        // body is already gone by now and must not be called.
        scene.get()->unsubscribeAll();
        node->decRef();
    }

    // Members are destroyed from the bottom up: the recorder first, then the list it writes to,
    // and the scene last, after TearDown has released the node.
    tq::RefersTo<ifc::IScene> scene{impl_createScene()};
    impl::Node* node = nullptr;
    std::vector<std::string> calls;
    SceneRecorder recorder{&calls};
};

TEST_F(NodeInScene, OneChangeGoesToObserversThenTheSceneThenTheProcedure)
{
    node->m_nodeChangedProc = &OrderProc::changed;
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    RecordingObserver observer("node", &calls);
    node->subscribe(&observer);
    // Creating x has already recorded "scene:added:n.x", which is not part of the change.
    calls.clear();
    x->setReal(4.0);
    // Undo is not enabled on this scene, so no undo entries surround the three.
    EXPECT_EQ(calls, (std::vector<std::string>{"node:changed:n.x", "scene:changed:n.x", "changed-proc:n.x"}));
}

TEST_F(NodeInScene, AddedRemovedAndConnectedReachTheScene)
{
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    // Asking for a name the node lacks creates an untyped input, and the scene hears of it at
    // once.
    ifc::IInput* adHoc = node->inputNamed(String("adhoc"));
    adHoc->setReal(1.0); // typed now: reported as added again, then changed
    // A new output is not reported: the expected list has no entry for "out".
    node->createOutput(String("out"), AttrType::Real);
    RecordingObserver observer("node", &calls);
    node->subscribe(&observer);
    // Called directly, with no real connection behind it, to test the report alone: node observers
    // first, then the scene.
    node->onInputConnected(x, nullptr, nullptr);
    // The node observer is subscribed by now, yet a removed input is told to the scene alone.
    node->removeInputNamed(String("x"));
    EXPECT_EQ(calls, (std::vector<std::string>{"scene:added:n.x", "scene:added:n.adhoc", "scene:added:n.adhoc",
                                               "scene:changed:n.adhoc", "node:connected:n.x",
                                               "scene:connected:n.x", "scene:removed:n.x"}));
}

TEST_F(NodeInScene, MetadataInputsAreNobodysNews)
{
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    calls.clear();
    node->m_dirty = false;
    ifc::IInput* entry = x->meta(String("note"), AttrType::String);
    ASSERT_NE(entry, nullptr);
    // The entry made through meta lives under "_meta", so this removes it with its holder. Both
    // steps stay silent, but the node still becomes dirty.
    node->removeInputNamed(String("_meta"));
    EXPECT_TRUE(node->m_dirty);
    EXPECT_TRUE(calls.empty()) << calls.front();
}

TEST_F(NodeInScene, OneUndoStepPerChangeIncludingWhatTheProcedureDoes)
{
    node->m_nodeChangedProc = &OrderProc::changed;
    OrderProc::writeNested = true;
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    node->createInput(String("derived"), AttrType::Int);
    // Enabled after the inputs exist, so the undo list counts the changes below and not the
    // set-up.
    scene.get()->enableUndo();
    calls.clear();

    x->setReal(1.5);
    // The procedure's write to "derived" falls between the same begin and end, so one undo takes
    // back both values.
    EXPECT_EQ(calls, (std::vector<std::string>{"scene:beginUndo", "scene:changed:n.x", "changed-proc:n.x",
                                               "scene:changed:n.derived", "scene:endUndo"}));
    EXPECT_EQ(scene.get()->undoList().size(), 1u);

    // Inside a group already open, the change adds to that group.
    scene.get()->pushUndoGroup();
    // Both writes join the open group: the list grows from 1 to 2, where a step for each write
    // would make it 3.
    x->setReal(2.5);
    x->setReal(3.5);
    scene.get()->popUndoGroup(String(), String());
    EXPECT_EQ(scene.get()->undoList().size(), 2u);
}

TEST_F(NodeInScene, ARemovedInputGoesAfterTheSceneHeardOfIt)
{
    ifc::IInput* x = node->createInput(String("x"), AttrType::Real);
    // Counted while x exists, so its destruction shows as exactly one less.
    long long const live = impl_inputInstanceCount();
    std::string seen;
    class Watcher final : public tq::quelt_sdk::SceneObserver {
    public:
        std::string* seen;
        void onNodeAdded(tq::quelt_sdk::Node) override {}
        void onNodeRemoved(tq::quelt_sdk::Node) override {}
        void onInputAdded(tq::quelt_sdk::Input) override {}
        // The name is copied out during the call, which needs the input to be still alive then.
        void onInputRemoved(tq::quelt_sdk::Input input) override { *seen = str(input.get()->name()); }
        void onInputChanged(tq::quelt_sdk::Input) override {}
        void onInputConnected(tq::quelt_sdk::Input) override {}
        void onBeginEventGroup() override {}
        void onEndEventGroup() override {}
        void onBeginUndoGroup() override {}
        void onEndUndoGroup() override {}
    } watcher;
    watcher.seen = &seen;
    scene.get()->subscribe(&watcher);
    // x is the node's sole input, hence index 0. It is destroyed by the time this returns, so the
    // pointer must not be followed afterwards.
    EXPECT_TRUE(node->removeInputAt(0));
    EXPECT_EQ(seen, "x");
    EXPECT_EQ(impl_inputInstanceCount(), live - 1);
    (void)x;
}

} // namespace
} // namespace node_test
