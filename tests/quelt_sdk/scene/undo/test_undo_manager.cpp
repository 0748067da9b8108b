// The undo manager: recording switch, merging inside groups (value changes
// only), the redo stack, group texts, the limit, the open group surviving
// clears, trims and replays, replay in one event group, what is not
// recorded, descriptions, and the ownership of pushed actions.

#include "tests/quelt_sdk/undo_test_support.h"

#include "quelt_sdk/scene/undo/undo_actions.h"
#include "quelt_sdk/scene/undo/undo_manager.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

namespace {

using namespace undo_test;
using impl::UndoManager;
using scene_test::RecordingObserver;

class UndoManagerTest : public UndoScene {
protected:
    void SetUp() override
    {
        UndoScene::SetUp();
        a = make("thing", "a");
        b = make("other", "b");
        forget();
    }

    double r() const { return a["r"].asReal(); }
    // n separate steps, each setting a.r to the next of 1, 2, 3...
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            a["r"] = r() + 1.0;
    }

    Node a;
    Node b;
};

// ---- Recording switch and merging ------------------------------------------------------------

TEST(UndoManagerSwitch, NewSceneRecordsNothingUntilEnabled)
{
    tq::RefersTo<impl::Scene> ref(new impl::Scene());
    impl::Scene* scene = ref.get();
    ASSERT_TRUE(scene->parseDefs(kTypes));
    EXPECT_FALSE(scene->undoEnabled());
    Node n(scene->createNode("thing", "n", String()));
    n["r"] = 1.0;
    EXPECT_FALSE(scene->canUndo());
    scene->enableUndo();
    n["r"] = 2.0;
    EXPECT_TRUE(scene->canUndo());
    EXPECT_EQ(scene->undoLimit(), -1);
}

TEST_F(UndoManagerTest, ValueChangesMergeInsideAGroupOnly)
{
    a["r"] = 1.0;
    a["r"] = 2.0;
    EXPECT_EQ(scene->undoList().size(), 2u);

    scene->pushUndoGroup();
    a["r"] = 3.0;
    a["r"] = 4.0;
    scene->popUndoGroup(String(), String());
    ASSERT_EQ(scene->undoList().size(), 3u);
    // The first change's undo text, the last change's redo text.
    EXPECT_EQ(str(scene->undoList()[0]), "Thing : Roughness = 2");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(r(), 2.0);
    EXPECT_EQ(str(scene->redoList()[0]), "Thing : Roughness = 4");
    ASSERT_TRUE(scene->redo(1));
    EXPECT_EQ(r(), 4.0);
}

// A connection recorded right after a value change of the same input is a
// step of its own inside the group: undo takes both back.
TEST_F(UndoManagerTest, ConnectionAfterValueChangeIsNotAbsorbed)
{
    std::string const before = text();
    scene->pushUndoGroup();
    a["r"] = 5.0;
    a["r"].connect(out("b", "out"));
    a["r"] = 6.0;
    scene->popUndoGroup(String(), String());
    std::string const after = text();

    ASSERT_TRUE(scene->undo(1));
    EXPECT_FALSE(a["r"].connected());
    EXPECT_EQ(r(), 0.0);
    EXPECT_EQ(text(), before);
    ASSERT_TRUE(scene->redo(1));
    EXPECT_TRUE(a["r"].output() == out("b", "out"));
    EXPECT_EQ(r(), 6.0);
    EXPECT_EQ(text(), after);
}

TEST_F(UndoManagerTest, AcceptedPushEmptiesRedoAnEmptyGroupDoesNot)
{
    steps(2);
    ASSERT_TRUE(scene->undo(1));
    EXPECT_TRUE(scene->canRedo());
    scene->pushUndoGroup();
    scene->popUndoGroup(String("Redo"), String("Undo"));
    EXPECT_TRUE(scene->canRedo());
    EXPECT_EQ(scene->undoList().size(), 1u);
    a["i"] = 7ll;
    EXPECT_FALSE(scene->canRedo());
}

TEST_F(UndoManagerTest, ClosingTextsReplaceOnlyWhenGiven)
{
    scene->pushUndoGroup();
    a["r"] = 1.0;
    a["i"] = 2ll;
    scene->popUndoGroup(String(), String());
    EXPECT_EQ(str(scene->undoList()[0]), "Thing : i = 0");

    scene->pushUndoGroup();
    a["r"] = 3.0;
    scene->popUndoGroup(String("Redo both"), String("Undo both"));
    EXPECT_EQ(str(scene->undoList()[0]), "Undo both");
    scene->undo(1);
    EXPECT_EQ(str(scene->redoList()[0]), "Redo both");
}

// ---- Limit ---------------------------------------------------------------------------------------

TEST_F(UndoManagerTest, LimitTrimsOldestWhenSetOnly)
{
    steps(5);
    scene->setUndoLimit(2);
    EXPECT_EQ(strs(scene->undoList()), (Strings{"Thing : Roughness = 4", "Thing : Roughness = 3"}));
    steps(1);
    EXPECT_EQ(scene->undoList().size(), 3u);
    scene->setUndoLimit(-5);
    EXPECT_EQ(scene->undoList().size(), 3u);
    EXPECT_EQ(scene->undoLimit(), -5);

    // Undoing all that is left stops at the oldest kept state.
    ASSERT_TRUE(scene->undo(0));
    EXPECT_EQ(r(), 3.0);

    scene->setUndoLimit(0);
    EXPECT_FALSE(scene->canUndo());
    EXPECT_TRUE(scene->canRedo()); // the redo stack is not trimmed
    steps(1);
    EXPECT_FALSE(scene->canUndo());
}

// ---- The open group when its step goes away ---------------------------------------------------------

// Each case removes the open group's step in mid-group; the rest of the group
// still forms one step, and nothing touches the removed one again (the
// sanitizer run checks that).
TEST_F(UndoManagerTest, OpenGroupIsNeverUsedAfterItsStepWent)
{
    struct Case {
        char const* name;
        std::function<void(impl::Scene*)> removeStep;
        std::size_t stepsLeft; // after the group closes
        double undoneR;        // a.r after undoing the last step
    };
    std::vector<Case> const cases = {
        // The trim keeps the open group whole, the change to 10 included.
        {"trimmed to the limit", [](impl::Scene* s) { s->setUndoLimit(1); }, 1, 2.0},
        // Clearing forgets the change to 10; the rest starts from there.
        {"cleared", [](impl::Scene* s) { s->clearUndo(); }, 1, 10.0},
        // The undone part went to the redo stack, which the next change empties.
        {"undone", [](impl::Scene* s) { s->undo(1); }, 3, 2.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        scene->setUndoLimit(-1);
        a["r"] = 0.0;
        forget();
        steps(2); // r: 1, 2
        scene->pushUndoGroup();
        a["r"] = 10.0;
        c.removeStep(scene);
        a["r"] = 11.0;
        a["i"] = 1ll;
        scene->popUndoGroup(String("Redo rest"), String("Undo rest"));
        EXPECT_FALSE(scene->inUndoGroup());
        EXPECT_EQ(scene->undoList().size(), c.stepsLeft);
        EXPECT_EQ(str(scene->undoList()[0]), "Undo rest");
        ASSERT_TRUE(scene->undo(1));
        EXPECT_EQ(r(), c.undoneR);
        EXPECT_EQ(a["i"].asInt(), 0);
    }
}

TEST_F(UndoManagerTest, TrimWhileOpenKeepsTheOpenGroup)
{
    steps(3);
    scene->pushUndoGroup();
    a["r"] = 10.0;
    scene->setUndoLimit(1);
    scene->popUndoGroup(String(), String());
    ASSERT_EQ(scene->undoList().size(), 1u);
    scene->undo(1);
    EXPECT_EQ(r(), 3.0);
}

// ---- Replay ------------------------------------------------------------------------------------------

TEST_F(UndoManagerTest, UndoAllAndStepByStepRoundTrip)
{
    steps(3);
    Strings const undoBefore = strs(scene->undoList());
    ASSERT_TRUE(scene->undo(1));
    ASSERT_TRUE(scene->redo(1));
    EXPECT_EQ(strs(scene->undoList()), undoBefore);
    EXPECT_FALSE(scene->canRedo());

    ASSERT_TRUE(scene->undo(0));
    EXPECT_EQ(r(), 0.0);
    EXPECT_FALSE(scene->canUndo());
    EXPECT_EQ(scene->redoList().size(), 3u);
    EXPECT_FALSE(scene->undo(1));
    ASSERT_TRUE(scene->redo(10)); // more than there are: all of them
    EXPECT_EQ(r(), 3.0);
    EXPECT_EQ(strs(scene->undoList()), undoBefore);
}

TEST_F(UndoManagerTest, ReplayRunsInOneEventGroupAndRecordsNothing)
{
    steps(2);
    RecordingObserver o;
    scene->subscribe(&o);
    ASSERT_TRUE(scene->undo(2));
    // Each replayed change closes the node's own undo group, which a replay
    // never opens: an end without a begin, as any close while nothing records.
    EXPECT_EQ(o.events,
              (Strings{"beginEvent", "inputChanged:r", "endUndo", "inputChanged:r", "endUndo", "endEvent"}));
    EXPECT_FALSE(scene->canUndo());
    EXPECT_EQ(scene->redoList().size(), 2u);

    o.events.clear();
    scene->clearUndo();
    EXPECT_FALSE(scene->undo(0));
    EXPECT_FALSE(scene->redo(0));
    EXPECT_TRUE(o.events.empty());
    scene->unsubscribe(&o);
}

// Replays work with recording off as well; only the removal of a node by its
// marked name finds nothing then.
TEST_F(UndoManagerTest, ReplayWhileRecordingIsOff)
{
    steps(1);
    make("other", "c");
    scene->disableUndo();
    ASSERT_TRUE(scene->undo(2));
    EXPECT_TRUE(node("c").get() != nullptr);
    EXPECT_EQ(r(), 0.0);
    ASSERT_TRUE(scene->redo(2));
    EXPECT_EQ(r(), 1.0);
}

// ---- What is recorded and how it reads ----------------------------------------------------------

TEST_F(UndoManagerTest, ThumbnailsAndBuffersAreNotRecorded)
{
    struct Case {
        char const* path;
        std::function<void(Input)> change;
        bool recorded;
    };
    float points[3] = {1, 2, 3};
    unsigned char bytes[2] = {7, 8};
    auto view = [](void* data, tq::DataType type) {
        tq::BufRef ref;
        ref.ptr = data;
        ref.type = type;
        ref.count = 1;
        return ref;
    };
    std::vector<Case> const cases = {
        {"a.preview.xres", [](Input i) { i = 64ll; }, false},
        {"a.preview.buf", [&](Input i) { i.setBuffer(view(bytes, tq::DataType::Byte)); }, false},
        {"a.pts", [&](Input i) { i.setBuffer(view(points, tq::DataType::Vec3f)); }, false},
        {"a.o.x", [](Input i) { i = 2.0; }, true},
        {"b.preview", [](Input i) { i = 2.0; }, true}, // a top-level input of that name is
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        forget();
        Input const input = in(c.path);
        ASSERT_FALSE(input.isNull());
        std::string const before = input.desc().buf();
        c.change(input);
        EXPECT_NE(str(input.desc()), before);
        EXPECT_EQ(scene->canUndo(), c.recorded);
    }
}

TEST_F(UndoManagerTest, Descriptions)
{
    Input colour = a["c"];
    colour.set(tq::math::Rgbad{1, 0, 0, 1});
    forget();
    // An item whose value text is the colour's own: colours are never looked up.
    colour.addEnumItem(colour.desc(), String("Red"));
    struct Case {
        char const* name;
        std::function<void()> change;
        char const* undoText;
        char const* redoText;
    };
    std::vector<Case> const cases = {
        {"enum labels", [&] { a["mode"] = "slow"; }, "Thing : Mode = ", "Thing : Mode = Careful"},
        {"enum to enum", [&] { a["mode"] = "fast"; }, "Thing : Mode = Careful", "Thing : Mode = Quick"},
        {"colour", [&] { a["c"] = tq::math::Rgbad{0, 1, 0, 1}; }, "Thing : Colour = 255,0,0",
         "Thing : Colour = 0,255,0"},
        {"array element", [&] { a["list"].appendElement(); a["list"][0ull] = 2.5; }, "Thing : Points[0] = 0",
         "Thing : Points[0] = 2.5"},
        {"connect", [&] { a["r"].connect(out("b", "out")); }, "Disconnect Thing : Roughness",
         "Thing : Roughness -> Other : Out"},
        {"disconnect", [&] { a["r"].disconnect(); }, "Thing : Roughness -> Other : Out",
         "Disconnect Thing : Roughness"},
        {"node added", [&] { make("other", "c"); }, "Remove other 'c'", "Restore other 'c'"},
        {"node removed", [&] { scene->removeNodeByID("c"); }, "Restore other 'c'", "Remove other 'c'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_TRUE(scene->canUndo());
        EXPECT_EQ(str(scene->undoList()[0]), c.undoText);
        scene->undo(1);
        EXPECT_EQ(str(scene->redoList()[0]), c.redoText);
        scene->redo(1);
    }
}

// ---- The manager on its own ----------------------------------------------------------------------

// An action that counts the live ones and notes its replays.
class CountedAction : public impl::Action {
public:
    explicit CountedAction(Strings* journal = nullptr, std::string tag = "")
        : Action(String()), m_journal(journal), m_tag(std::move(tag))
    {
        ++s_live;
    }
    ~CountedAction() override { --s_live; }
    void undo(tq::quelt_sdk::Scene) override { note("undo " + m_tag); }
    void redo(tq::quelt_sdk::Scene) override { note("redo " + m_tag); }

    static int s_live;

private:
    void note(std::string const& text)
    {
        if (m_journal)
            m_journal->push_back(text);
    }
    Strings* m_journal;
    std::string m_tag;
};

int CountedAction::s_live = 0;

TEST_F(UndoManagerTest, PushTakesOwnershipWhateverHappens)
{
    {
        UndoManager m(scene);
        m.push(new CountedAction, String("r"), String("u")); // off
        EXPECT_EQ(CountedAction::s_live, 0);
        m.enable();
        m.setUndoLimit(0);
        m.push(new CountedAction, String("r"), String("u"));
        EXPECT_EQ(CountedAction::s_live, 0);
        EXPECT_FALSE(m.canUndo());
        m.setUndoLimit(-1);
        m.push(new CountedAction, String(), String());
        m.push(nullptr, String("only texts"), String());
        EXPECT_EQ(strs(m.undoList()), (Strings{"(no description)", "(no description)"}));
        EXPECT_EQ(strs(m.redoList()), Strings{});
        EXPECT_EQ(CountedAction::s_live, 1);
        m.undo(1);
        EXPECT_EQ(strs(m.redoList()), (Strings{"only texts"}));
    }
    EXPECT_EQ(CountedAction::s_live, 0);
}

TEST_F(UndoManagerTest, GroupsReplayTheirActionsInOrder)
{
    Strings journal;
    UndoManager m(scene);
    m.enable();
    EXPECT_EQ(m.pushGroup(), 1);
    EXPECT_EQ(m.pushGroup(), 2);
    m.push(new CountedAction(&journal, "1"), String("r1"), String("u1"));
    m.push(new CountedAction(&journal, "2"), String(), String());
    EXPECT_EQ(m.popGroup(String("inner"), String("inner")), 1);
    EXPECT_EQ(m.popGroup(String(), String()), 0);
    ASSERT_EQ(m.undoStack().size(), 1u);
    EXPECT_EQ(m.undoStack()[0]->actions().size(), 2u);
    EXPECT_EQ(strs(m.undoList()), (Strings{"u1"}));
    m.undo(0);
    m.redo(0);
    EXPECT_EQ(journal, (Strings{"undo 2", "undo 1", "redo 1", "redo 2"}));
}

TEST_F(UndoManagerTest, UnbalancedCloseAndRecordingSwitchedOffInAGroup)
{
    UndoManager m(scene);
    m.enable();
    EXPECT_EQ(m.popGroup(String(), String()), -1);
    EXPECT_EQ(m.pushGroup(), 0); // back to balance, no group opened
    EXPECT_FALSE(m.inGroup());
    EXPECT_FALSE(m.canUndo());
    m.push(new CountedAction, String(), String());
    m.push(new CountedAction, String(), String());
    EXPECT_EQ(m.undoStack().size(), 2u);

    // A group open when recording goes off stays open through a close made
    // meanwhile, and takes the actions recorded after it comes back.
    m.clearUndo();
    m.pushGroup();
    m.disable();
    EXPECT_EQ(m.popGroup(String(), String()), 1);
    m.enable();
    m.push(new CountedAction, String(), String());
    m.push(new CountedAction, String(), String());
    EXPECT_EQ(m.popGroup(String("r"), String("u")), 0);
    ASSERT_EQ(m.undoStack().size(), 1u);
    EXPECT_EQ(m.undoStack()[0]->actions().size(), 2u);
}

} // namespace
