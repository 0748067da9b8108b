/*
 * Checks how a scene passes its changes on to subscribed observers, to the dirty state and to the
 * undo list. Most tests subscribe a recording observer, call a notify method or open and close a
 * group, then compare the observer's event strings with the expected order. Three things decide
 * what gets through: the nesting count of disabled events, the flags for reading and parsing, and
 * whether undo recording is on. Event groups and undo groups nest, and just the outermost pair is
 * reported. The last tests swap the fake nodes for the real node class to see that both ends fit
 * together.
 */
#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include <gtest/gtest.h>

using namespace scene_test;
using InternalNode = tq::quelt_sdk::impl::Node;

namespace {

using Events = std::vector<std::string>;

// The graph's node and input are fakes that are handed to the notify methods directly, so a test
// controls exactly which change is reported.
struct SceneObservers : ::testing::Test {
    tq::RefersTo<TestScene> ref{new TestScene()};
    TestScene* scene = ref.get();
    Graph g;
    GraphNode* n1 = g.node("n1");
    GraphInput* in = g.refer(n1, nullptr);

    // Recorded events show an input by its name, so "in" is what the expected strings contain.
    void SetUp() override { in->m_name = "in"; }
};

// ---- The observer list -------------------------------------------------------------------

TEST_F(SceneObservers, SubscribingTwiceIsRefusedAndCallsOnce)
{
    RecordingObserver o;
    // The answer tells whether the list changed: a second subscription and a null are both
    // refused. The single event below proves that the refused call left no second entry.
    EXPECT_TRUE(scene->subscribe(&o));
    EXPECT_FALSE(scene->subscribe(&o));
    EXPECT_FALSE(scene->subscribe(nullptr));
    scene->notifyNodeAdded(n1);
    EXPECT_EQ(o.events, (Events{"added:n1"}));
}

TEST_F(SceneObservers, UnsubscribeAnswers)
{
    RecordingObserver a;
    RecordingObserver b;
    // Both calls answer false when there was nothing to remove, on an empty list as well as for an
    // observer already taken off.
    EXPECT_FALSE(scene->unsubscribe(&a));
    EXPECT_FALSE(scene->unsubscribeAll());
    scene->subscribe(&a);
    scene->subscribe(&b);
    EXPECT_TRUE(scene->unsubscribe(&a));
    EXPECT_FALSE(scene->unsubscribe(&a));
    scene->notifyNodeAdded(n1);
    EXPECT_TRUE(a.events.empty());
    EXPECT_EQ(b.events.size(), 1u);
    EXPECT_TRUE(scene->unsubscribeAll());
    EXPECT_FALSE(scene->unsubscribeAll());
    scene->notifyNodeAdded(n1);
    EXPECT_EQ(b.events.size(), 1u);
}

TEST_F(SceneObservers, ChangesToTheListDuringAPassTakeEffectAtOnceOrNextPass)
{
    // All three observers write to one journal, because the order between them matters and
    // separate lists could not show it.
    Events journal;
    RecordingObserver first("first", &journal);
    RecordingObserver later("later", &journal);
    RecordingObserver newcomer("newcomer", &journal);
    scene->subscribe(&first);
    scene->subscribe(&later);
    // The first observer calls back into the scene on the same thread.
    first.hook = [&](std::string const& event) {
        // When the hook runs, "later" is still waiting for its turn in this pass. Removing it
        // works at once, so it hears nothing, while "newcomer" has to wait for the next pass.
        if (event == "added:n1") {
            scene->unsubscribe(&later);
            scene->subscribe(&newcomer);
        }
    };
    scene->notifyNodeAdded(n1);
    EXPECT_EQ(journal, (Events{"first added:n1"}));

    journal.clear();
    first.hook = nullptr;
    scene->notifyNodeRemoved(n1);
    // The second pass runs over the changed list: "later" is gone and "newcomer" comes after
    // "first".
    EXPECT_EQ(journal, (Events{"first removed:n1", "newcomer removed:n1"}));
}

// The pass holds its own reference: an observer may drop the last other one.
TEST_F(SceneObservers, NodeStaysAliveThroughThePass)
{
    int destroyed = 0;
    auto* node = new GraphNode("brief", "thing");
    node->watch(&destroyed);
    // This is the one reference the dropper gives back. Without another one held by the pass, the
    // node would be destroyed before the second observer is called.
    node->incRef();
    RecordingObserver dropper;
    RecordingObserver after;
    dropper.hook = [&](std::string const&) { node->decRef(); };
    after.hook = [&](std::string const&) { EXPECT_EQ(destroyed, 0); };
    scene->subscribe(&dropper);
    scene->subscribe(&after);
    scene->notifyNodeRemoved(node);
    EXPECT_EQ(after.events, (Events{"removed:brief"}));
    // The reference of the pass is gone by the time notify returns, so the node is destroyed
    // exactly then.
    EXPECT_EQ(destroyed, 1);
}

// A null node or input does not stop the call: observers are still told and must be ready for an
// empty handle.
TEST_F(SceneObservers, NullsArriveAsEmptyHandles)
{
    RecordingObserver o;
    scene->subscribe(&o);
    scene->notifyNodeAdded(nullptr);
    scene->notifyInputChanged(nullptr, nullptr);
    EXPECT_EQ(o.events, (Events{"added:(none)", "inputChanged:(none)"}));
}

// ---- What each notification does ------------------------------------------------------------

TEST_F(SceneObservers, EachNotificationMarksDirtyCallsItsSlotAndRecordsItsKind)
{
    GraphNode* n2 = g.node("n2");
    // The lambdas capture this pointer by reference, so each row acts on whichever scene the loop
    // has put here.
    TestScene* s = nullptr;
    struct Case {
        char const* name;
        std::function<void()> notify;
        Events expected;
        // Whether the change leaves something to undo. Adding or removing an input and converting
        // a node reach the observers but leave no step.
        bool recorded;
    };
    // The two output rows expect no event at all, yet they go through the same dirty checks as the
    // others.
    std::vector<Case> const cases = {
        {"node added", [&] { s->notifyNodeAdded(n1); }, {"added:n1"}, true},
        {"node removed", [&] { s->notifyNodeRemoved(n1); }, {"removed:n1"}, true},
        {"node converted", [&] { s->notifyNodeConverted(n1, n2); }, {"converted:n1>n2"}, false},
        {"input added", [&] { s->notifyInputAdded(in); }, {"inputAdded:in"}, false},
        {"input removed", [&] { s->notifyInputRemoved(in); }, {"inputRemoved:in"}, false},
        {"input changed", [&] { s->notifyInputChanged(in, nullptr); }, {"inputChanged:in"}, true},
        {"input connected", [&] { s->notifyInputConnected(in, nullptr, nullptr); }, {"inputConnected:in"}, true},
        {"output added", [&] { s->notifyOutputAdded(nullptr); }, {}, false},
        {"output removed", [&] { s->notifyOutputRemoved(nullptr); }, {}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each row keeps an undo step or a dirty mark from one row out of the
        // next.
        tq::RefersTo<TestScene> fresh(new TestScene());
        s = fresh.get();
        RecordingObserver o;
        s->subscribe(&o);
        s->enableUndo();
        // Comes after subscribing and enabling undo, so the dirty checks below measure the
        // notification alone.
        s->settle();
        c.notify();
        EXPECT_EQ(o.events, c.expected);
        EXPECT_EQ(s->canUndo(), c.recorded);
        EXPECT_TRUE(s->dirtyFlag());
        EXPECT_FALSE(s->dirtyStateCached());
        EXPECT_EQ(s->cachedHash(), ~0ull);
        s->unsubscribe(&o);
    }
}

// Disabling counts: two calls to disable and one to enable leave a count of 1, so events stay off
// until the second enable. The change is still real, so the scene turns dirty although nobody is
// told and no undo step is made.
TEST_F(SceneObservers, DisabledEventsStillMarkDirtyButRecordNothing)
{
    RecordingObserver o;
    scene->subscribe(&o);
    scene->enableUndo();
    scene->disableEvents();
    scene->disableEvents();
    scene->enableEvents();
    EXPECT_FALSE(scene->eventsEnabled());
    scene->settle();
    scene->notifyInputChanged(in, nullptr);
    scene->notifyNodeAdded(n1);
    EXPECT_TRUE(o.events.empty());
    EXPECT_FALSE(scene->canUndo());
    EXPECT_TRUE(scene->dirtyFlag());
    EXPECT_FALSE(scene->dirtyStateCached());

    scene->enableEvents();
    EXPECT_TRUE(scene->eventsEnabled());
    // The same call as before now reaches both the observer and the undo list, which shows that
    // the count alone had held it back.
    scene->notifyInputChanged(in, nullptr);
    EXPECT_EQ(o.events, (Events{"inputChanged:in"}));
    EXPECT_TRUE(scene->canUndo());
}

// Reading and parsing files and definition documents are not changes anybody
// follows; writing and importing are.
TEST_F(SceneObservers, OperationFlagsThatSuppress)
{
    struct Case {
        char const* name;
        // The setters share one shape, taking the new state and returning the old one. That is why
        // the first call in the loop must answer false and the second true.
        bool (TestScene::*set)(bool);
        bool suppresses;
    };
    std::vector<Case> const cases = {
        {"reading", &TestScene::setReading, true},
        {"parsing", &TestScene::setParsing, true},
        {"parsing definitions", &TestScene::setParsingDefs, true},
        {"writing", &TestScene::setWriting, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        tq::RefersTo<TestScene> fresh(new TestScene());
        TestScene* s = fresh.get();
        RecordingObserver o;
        s->subscribe(&o);
        s->enableUndo();
        EXPECT_FALSE((s->*c.set)(true));
        s->notifyInputChanged(in, nullptr);
        // Observers and undo go together here: a flag that suppresses holds back both, and writing
        // holds back neither.
        EXPECT_EQ(o.events.empty(), c.suppresses);
        EXPECT_EQ(s->canUndo(), !c.suppresses);
        EXPECT_TRUE((s->*c.set)(false));
        s->unsubscribe(&o);
    }

    RecordingObserver o;
    scene->subscribe(&o);
    // Importing is set through a reference and not through a setter, so it cannot be a row of the
    // table.
    scene->importingFlag() = true;
    scene->notifyNodeAdded(n1);
    EXPECT_EQ(o.events, (Events{"added:n1"}));
}

TEST_F(SceneObservers, UnmatchedEnableLeavesEventsFlowing)
{
    RecordingObserver o;
    scene->subscribe(&o);
    scene->enableEvents();
    EXPECT_EQ(scene->eventsDisabledCount(), -1);
    EXPECT_FALSE(scene->eventsEnabled());
    scene->notifyNodeAdded(n1);
    EXPECT_EQ(o.events, (Events{"added:n1"}));
}

// ---- Groups -------------------------------------------------------------------------------

TEST_F(SceneObservers, NestedEventGroupsGiveOneBeginAndOneEndEvenWhileDisabled)
{
    RecordingObserver o;
    scene->subscribe(&o);
    scene->disableEvents();
    scene->pushEventGroup();
    scene->pushEventGroup();
    EXPECT_TRUE(scene->inEventGroup());
    // The group calls go out although events are disabled, so an observer that counts groups stays
    // balanced.
    scene->notifyNodeAdded(n1); // suppressed, unlike the group calls
    scene->popEventGroup();
    EXPECT_TRUE(scene->inEventGroup());
    scene->popEventGroup();
    EXPECT_FALSE(scene->inEventGroup());
    EXPECT_EQ(o.events, (Events{"beginEvent", "endEvent"}));

    // An unbalanced close sends nothing, and the next open only rebalances.
    o.events.clear();
    // Closing at depth 0 takes the depth to -1, and the open after it brings it back to 0. A begin
    // is sent only on reaching 1, so neither call is heard.
    scene->popEventGroup();
    scene->pushEventGroup();
    EXPECT_TRUE(o.events.empty());
}

TEST_F(SceneObservers, NotificationsInsideAGroupAreDeliveredAtOnce)
{
    RecordingObserver o;
    scene->subscribe(&o);
    scene->pushEventGroup();
    scene->notifyNodeAdded(n1);
    // Checked before the group is closed: a group brackets its events and does not hold them back
    // until the end.
    EXPECT_EQ(o.events, (Events{"beginEvent", "added:n1"}));
    scene->popEventGroup();
}

TEST_F(SceneObservers, UndoGroups)
{
    RecordingObserver o;
    scene->subscribe(&o);

    // Recording off: opening says nothing, closing still reports an end.
    scene->pushUndoGroup();
    // With recording off the open call does not even start a group.
    EXPECT_FALSE(scene->inUndoGroup());
    scene->popUndoGroup("", "");
    EXPECT_EQ(o.events, (Events{"endUndo"}));

    // Recording on: nested groups make one step and one begin/end pair.
    o.events.clear();
    scene->enableUndo();
    scene->pushUndoGroup();
    scene->pushUndoGroup();
    EXPECT_TRUE(scene->inUndoGroup());
    scene->notifyInputChanged(in, nullptr);
    scene->notifyInputChanged(in, nullptr);
    // The texts of an inner close are dropped; the step takes its name from the outermost one.
    scene->popUndoGroup("inner redo", "inner undo");
    scene->popUndoGroup("Redo it", "Undo it");
    EXPECT_FALSE(scene->inUndoGroup());
    EXPECT_EQ(o.events, (Events{"beginUndo", "inputChanged:in", "inputChanged:in", "endUndo"}));
    // Two changes in one group make a single step, so one undo takes both back.
    ASSERT_EQ(scene->undoList().size(), 1u);
    // The close call takes the redo text first and the undo text second; the undo list shows the
    // second.
    EXPECT_EQ(scene->undoList()[0], String("Undo it"));

    // A group that recorded nothing leaves no step.
    scene->pushUndoGroup();
    scene->popUndoGroup("Nothing", "Nothing");
    EXPECT_EQ(scene->undoList().size(), 1u);
}

// The groups must be opened with the event group outside and the undo group inside, because
// popGroup closes them in the reverse order. Observers then see the undo pair wholly inside the
// event pair.
TEST_F(SceneObservers, PopGroupClosesTheUndoGroupThenTheEventGroup)
{
    RecordingObserver o;
    scene->subscribe(&o);
    scene->enableUndo();
    scene->pushEventGroup();
    scene->pushUndoGroup();
    scene->notifyNodeAdded(n1);
    scene->popGroup("Restore", "Remove");
    EXPECT_EQ(o.events, (Events{"beginEvent", "beginUndo", "added:n1", "endUndo", "endEvent"}));
    EXPECT_EQ(scene->undoList()[0], String("Remove"));

    // With undo off only the event group closes.
    o.events.clear();
    // Unlike popUndoGroup alone, which reports an end even with recording off, popGroup leaves the
    // undo part out altogether here.
    scene->disableUndo();
    scene->pushEventGroup();
    scene->popGroup("", "");
    EXPECT_EQ(o.events, (Events{"beginEvent", "endEvent"}));
}

// ---- With the internal node ---------------------------------------------------------------

struct JournalNodeObserver : tq::quelt_sdk::NodeObserver {
    // Writes to a journal owned by the test, so its calls can be ordered against those of the
    // scene's observer.
    explicit JournalNodeObserver(Events* journal) : journal(journal) {}
    void onRemoved() override { journal->push_back("node removed"); }
    void onConverted(tq::quelt_sdk::Node to) override
    {
        journal->push_back("node converted>" + std::string(to.get()->id().buf()));
    }
    void onInputChanged(tq::quelt_sdk::Input) override {}
    void onInputConnected(tq::quelt_sdk::Input) override {}
    Events* journal;
};

TEST_F(SceneObservers, ConversionTellsTheNodesOwnObserversFirstAndRecordsNothing)
{
    Events journal;
    auto* from = new InternalNode(scene, "thing", "old");
    auto* to = new InternalNode(scene, "other", "new");
    JournalNodeObserver nodeObserver(&journal);
    // This observer hangs on the node itself, the other one on the scene. Both are reached through
    // the single call to notifyNodeConverted.
    from->subscribe(&nodeObserver);
    RecordingObserver sceneObserver("scene", &journal);
    scene->subscribe(&sceneObserver);
    scene->enableUndo();

    scene->notifyNodeConverted(from, to);
    // Searching for the two entries checks just their order, so other entries in the journal would
    // do no harm.
    auto const nodeCall = std::find(journal.begin(), journal.end(), "node converted>new");
    auto const sceneCall = std::find(journal.begin(), journal.end(), "scene converted:old>new");
    ASSERT_NE(nodeCall, journal.end());
    ASSERT_NE(sceneCall, journal.end());
    EXPECT_LT(nodeCall, sceneCall);
    EXPECT_FALSE(scene->canUndo());

    // The observer lives on the stack, so it is taken off the node before the test gives up its
    // references.
    from->unsubscribe(&nodeObserver);
    from->decRef();
    to->decRef();
}

// A node of the scene reports its input changes through the scene.
TEST_F(SceneObservers, InternalNodeChangesReachSceneObservers)
{
    auto* node = new InternalNode(scene, "thing", "real");
    // The handle takes its own reference before the one from new is dropped. The other way round,
    // the node would be destroyed in between.
    tq::quelt_sdk::Node handle(node);
    node->decRef();
    // The node has to belong to the scene before its input is made, as both events below are
    // expected to arrive through the scene.
    scene->adopt(node);
    RecordingObserver o;
    scene->subscribe(&o);

    tq::quelt_sdk::interfaces::IInput* value = node->createInput("value", AttrType::Real);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->setReal(2.5));
    // Creating the input and setting its value are reported separately and in that order.
    EXPECT_EQ(o.events, (Events{"inputAdded:value", "inputChanged:value"}));
}

} // namespace
