// The scene's undo operations end to end: edits undone and redone against
// the scene's qsa text, removal undone with its connections and references,
// clearing the history with the removed nodes it kept, node removal and
// restoration by marked names, and the undo, event and disable-events scopes.

#include "tests/quelt_sdk/undo_test_support.h"

#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

using namespace undo_test;
using scene_test::RecordingObserver;
using SceneHandle = tq::quelt_sdk::Scene;

// The node blocks of a text in name order: restoring a removed node appends
// it to the node list, so only the order of the blocks may differ.
std::string blocksSorted(std::string const& text)
{
    // Each block keeps the blank line that ends it, so the sorted blocks join back into comparable
    // text: "b\n\na\n\n" splits into "b\n\n" and "a\n\n" and returns "a\n\nb\n\n". Empty text
    // gives an empty string.
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\n\n", at);
        // The end of the text is handled apart because npos + 2 wraps round to 1, which would send
        // the scan back to the start instead of ending it.
        end = end == std::string::npos ? text.size() : end + 2;
        blocks.push_back(text.substr(at, end - at));
        at = end;
    }
    std::sort(blocks.begin(), blocks.end());
    std::string joined;
    for (std::string const& block : blocks)
        joined += block;
    return joined;
}

// A small graph: a refers to b (alone, twice in an array, inside an object)
// and to d, c is fed by b and a by d.
class SceneUndo : public UndoScene {
public:
    void SetUp() override
    {
        UndoScene::SetUp();
        Node a = make("thing", "a");
        Node b = make("other", "b");
        Node c = make("thing", "c");
        Node d = make("other", "d");
        a["name"] = "Alpha";
        a["r"] = 0.25;
        a["ref"] = b;
        // The array becomes [b, d, b]. The tests below count on these places: b at 0 and 2 shows
        // that repeated references are each restored, and d at 1 that its neighbours are left
        // alone.
        for (Node const& n : {b, d, b})
            a["refs"].appendElement().set(n);
        for (double x : {1.0, 2.0, 3.0})
            a["list"].appendElement().set(x);
        a["o"]["n"] = b;
        c["r"].connect(out("b", "out"));
        a["i"].connect(out("d", "out"));
        // Building the graph is itself a series of edits. Dropping them here lets a test read the
        // undo list as its own steps, as where one removal must leave a list of exactly one.
        forget();
    }
};

// ---- Round trips -------------------------------------------------------------------------------

TEST_F(SceneUndo, EditsRoundTripThroughUndoAndRedo)
{
    struct Case {
        char const* name;
        std::function<void(SceneUndo&)> edit;
        // Set where a removed node was not the last. Removing b from a, b, c, d and restoring it
        // gives a, c, d, b, while d comes back to its old place at the end and can be compared
        // exactly.
        bool nodeOrderMayChange = false;
    };
    using Me = SceneUndo;
    std::vector<Case> const cases = {
        {"value", [](Me& t) { t.node("a")["r"] = 0.75; }},
        {"values in one group",
         [](Me& t) {
             // The scope needs a name to stay open until the lambda returns. Input r goes 0.25,
             // 0.5, 0.125 with another input changed in between, so undo has to end at 0.25 and
             // not at the middle value.
             SceneHandle::UndoScope const scope(SceneHandle(t.scene), String("Redo"), String("Undo"));
             t.node("a")["r"] = 0.5;
             t.node("a")["v3"] = tq::math::Vec3d{1, 2, 3};
             t.node("a")["r"] = 0.125;
         }},
        {"connect", [](Me& t) { t.node("a")["r"].connect(t.out("d", "out")); }},
        {"reconnect", [](Me& t) { t.node("c")["r"].connect(t.out("d", "out")); }},
        {"disconnect", [](Me& t) { t.node("c")["r"].disconnect(); }},
        {"create", [](Me& t) { t.make("thing", "e"); }},
        {"create and wire",
         [](Me& t) {
             // Creation and wiring share one step, so order matters in replay: redo must have node
             // e back before a.ref and c.r can be tied to it again.
             SceneHandle::UndoScope const scope(SceneHandle(t.scene), String(), String());
             Node e = t.make("other", "e");
             e["r"] = 4.0;
             t.node("a")["ref"] = e;
             t.node("c")["r"].connect(e.output(String("out")));
         }},
        {"remove the last node", [](Me& t) { t.scene->removeNodeByID("d"); }},
        {"remove a node in the middle", [](Me& t) { t.scene->removeNodeByID("b"); }, true},
        {"rename", [](Me& t) { t.node("a").setDisplayName(String("Beta")); }},
        {"reorder array",
         [](Me& t) {
             SceneHandle::UndoScope const scope(SceneHandle(t.scene), String(), String());
             Input refs = t.node("a")["refs"];
             // The node is taken out of slot 0 before that slot is overwritten. [b, d, b] becomes
             // [d, b, b]; reading slot 0 afterwards would give [d, d, b].
             Node const first = refs[0ull].asNode();
             refs[0ull] = refs[1ull].asNode();
             refs[1ull] = first;
         }},
        {"array element value", [](Me& t) { t.node("a")["list"][2ull] = 9.0; }},
        {"object member", [](Me& t) { t.in("a.o.x") = 8.0; }},
        {"string", [](Me& t) { t.node("c")["s"] = "text with \"quotes\""; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A case ends with its edit undone but still redoable, and possibly with its nodes in
        // another order, so the next one must not start from what it left.
        restart();
        auto const same = [&](std::string const& x, std::string const& y) {
            return c.nodeOrderMayChange ? blocksSorted(x) == blocksSorted(y) : x == y;
        };

        std::string const before = text();
        c.edit(*this);
        std::string const after = text();
        // An edit that changed nothing would pass every comparison below, so the case stops here
        // if the text is still the same.
        ASSERT_NE(after, before);
        ASSERT_TRUE(scene->canUndo());
        // Zero means all steps, not none, so an edit that records more than one step is still
        // taken back whole before the texts are compared.
        ASSERT_TRUE(scene->undo(0));
        EXPECT_TRUE(same(text(), before)) << text() << "---- expected ----\n" << before;
        ASSERT_TRUE(scene->redo(0));
        EXPECT_TRUE(same(text(), after)) << text() << "---- expected ----\n" << after;
        // And once more, from the redone state.
        ASSERT_TRUE(scene->undo(0));
        EXPECT_TRUE(same(text(), before));
    }
}

TEST_F(SceneUndo, UndoingARemovalBringsTheSameNodeBackWithItsTies)
{
    // This handle keeps the node alive throughout, so its address cannot be reused by another node
    // and comparing pointers after the undo really tells whether the same object returned.
    Node const b = node("b");
    ifc::INode* const object = b.get();
    ASSERT_TRUE(scene->removeNodeByID("b"));
    EXPECT_TRUE(node("b").isNull());
    EXPECT_TRUE(in("a.ref").asNode().isNull());
    EXPECT_FALSE(in("c.r").connected());
    ASSERT_EQ(scene->undoList().size(), 1u);
    // The undo list tells what undoing will do, not what was done, so a removal reads as a
    // restoration.
    EXPECT_EQ(str(scene->undoList()[0]), "Restore other 'b'");

    // The list held a single step, so this one undo has to bring back the node, its four
    // references and its connection together.
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(node("b").get(), object);
    for (char const* path : {"a.ref", "a.refs[0]", "a.refs[2]", "a.o.n"})
        EXPECT_EQ(in(path).asNode().get(), object) << path;
    EXPECT_EQ(in("a.refs[1]").asNode(), node("d"));
    EXPECT_TRUE(in("c.r").output() == out("b", "out"));

    ASSERT_TRUE(scene->redo(1));
    EXPECT_TRUE(node("b").isNull());
    EXPECT_TRUE(in("a.o.n").asNode().isNull());
}

// ---- Clearing -------------------------------------------------------------------------------------

TEST_F(SceneUndo, ClearUndoForgetsHistoryAndTheNodesItKept)
{
    // Only the difference from this count is checked, so other live nodes do not matter. The test
    // takes no handle to d, since one would keep it alive and spoil the final count.
    long long const nodesBefore = impl_nodeInstanceCount();
    ASSERT_TRUE(scene->removeNodeByID("d"));
    node("a")["r"] = 2.0;
    // Undoing just the value change leaves the removal on the undo side and the change on the redo
    // side, so clearing is tested with both stacks filled.
    scene->undo(1);
    ASSERT_TRUE(scene->canUndo());
    ASSERT_TRUE(scene->canRedo());
    EXPECT_EQ(impl_nodeInstanceCount(), nodesBefore); // d is kept for restoring

    scene->clearUndo();
    EXPECT_TRUE(scene->undoList().empty());
    EXPECT_TRUE(scene->redoList().empty());
    EXPECT_FALSE(scene->canUndo());
    EXPECT_FALSE(scene->canRedo());
    EXPECT_EQ(scene->restoreNode("d"), nullptr);
    EXPECT_EQ(impl_nodeInstanceCount(), nodesBefore - 1);
}

// ---- Removal and restoration by name ---------------------------------------------------------------

TEST_F(SceneUndo, MarkedNamesAndRecordingDecideRemovalAndRestoration)
{
    struct Case {
        char const* name;
        char const* stripped;
    };
    // A marker is taken out wherever it stands in the name, and different markers are each taken
    // out once: "$redo_remove$$undo_add$n" loses both, while a repeated one loses only its first
    // copy.
    std::vector<Case> const names = {
        {"$undo_add$n", "n"},
        {"$redo_add$n", "n"},
        {"$undo_remove$n", "n"},
        {"$redo_remove$n", "n"},
        {"x$redo_add$y", "xy"},
        {"$undo_add$$undo_add$n", "$undo_add$n"}, // the first occurrence only
        {"$redo_remove$$undo_add$n", "n"},
    };
    for (Case const& c : names)
        EXPECT_EQ(str(impl::removeUndoPrefixes(c.name)), c.stripped) << c.name;

    // Marked names are read as such only while undo records.
    scene->disableUndo();
    // With recording off the name is looked up as written, and no node is called that. The same
    // call succeeds below, where the marker is stripped and c is found.
    EXPECT_FALSE(scene->removeNodeByID("$redo_remove$c"));
    scene->enableUndo();
    ASSERT_TRUE(scene->removeNodeByID("$redo_remove$c"));
    EXPECT_TRUE(node("c").isNull());

    // Two removed nodes under one name: the newest comes back first.
    Node const second = make("other", "c");
    // From here two removed nodes wait under the name c: the graph's original one and this newer
    // one.
    ASSERT_TRUE(scene->removeNodeByID("c"));
    EXPECT_EQ(scene->restoreNode("$undo_remove$c"), second.get());
    EXPECT_EQ(node("c"), second);
    // The name is taken now: the older one comes back under a fresh name
    // and the live node keeps its own.
    ifc::INode* const first = scene->restoreNode("c");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second.get());
    EXPECT_EQ(str(first->id()), "c0");
    EXPECT_EQ(node("c"), second);
    EXPECT_EQ(node("c0").get(), first);
    EXPECT_EQ(scene->restoreNode("nobody"), nullptr);
}

TEST_F(SceneUndo, RemovalWithRecordingOffReleasesTheNode)
{
    scene->disableUndo();
    // The handle keeps the node alive after its removal, so it can still be asked for its scene,
    // which must be null by then.
    Node const held = node("d");
    ASSERT_TRUE(scene->removeNodeByID("d"));
    EXPECT_EQ(held.get()->scene(false), nullptr);
    EXPECT_FALSE(in("a.i").connected());
    // The array was [b, d, b]. Erasing the element would have moved b to index 1, so a null here
    // shows that the element stays and only its reference is cleared.
    EXPECT_TRUE(in("a.refs[1]").asNode().isNull());
    EXPECT_EQ(scene->restoreNode("d"), nullptr);
    EXPECT_FALSE(scene->removeNode(nullptr));
    EXPECT_FALSE(scene->removeNodeByID("nobody"));
}

// ---- Scopes ------------------------------------------------------------------------------------------

class Scopes : public UndoScene {
protected:
    void SetUp() override
    {
        UndoScene::SetUp();
        n = make("other", "n");
        // The history is emptied before the observer subscribes, so the event lists compared below
        // start with the test's own changes and not with the making of n.
        forget();
        scene->subscribe(&observer);
    }
    // The observer is a member of this class and is destroyed before the base part of the fixture,
    // so the scene must let go of its pointer first.
    void TearDown() override { scene->unsubscribe(&observer); }

    SceneHandle handle() const { return SceneHandle(scene); }

    Node n;
    RecordingObserver observer;
};

// Three changes under nested scopes, left on every way out of a function.
TEST_F(Scopes, UndoScopesNestAndCloseOnEveryExitPath)
{
    enum class Exit { End, EarlyReturn, Exception };
    // The early exits skip the last change but leave both scopes by their destructors, inner
    // before outer. Whichever way is taken, the outer texts are applied last and name the step.
    auto edit = [this](Exit how) {
        SceneHandle::UndoScope const outer(handle(), String("Redo edit"), String("Undo edit"));
        n["r"] = 1.0;
        {
            SceneHandle::UndoScope const inner(handle(), String("inner redo"), String("inner undo"));
            n["name"] = "changed";
            if (how == Exit::EarlyReturn)
                return;
            if (how == Exit::Exception)
                throw std::runtime_error("leaving");
        }
        n["r"] = 2.0;
    };
    for (Exit how : {Exit::End, Exit::EarlyReturn, Exit::Exception}) {
        SCOPED_TRACE(static_cast<int>(how));
        forget();
        observer.events.clear();
        // The exception must be caught here: unwinding is only sure to run the scopes' destructors
        // when a handler exists.
        try {
            edit(how);
        } catch (std::runtime_error const&) {
        }
        EXPECT_FALSE(scene->inUndoGroup());
        // Both scopes and the node's own group around each change ask for a group, yet observers
        // hear of the outermost one alone.
        EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "beginUndo"), 1);
        EXPECT_EQ(observer.events.back(), "endUndo");
        EXPECT_EQ(strs(scene->undoList()), (Strings{"Undo edit"}));
        scene->undo(1);
        EXPECT_EQ(n["r"].asReal(), 0.0);
        EXPECT_EQ(str(n["name"].asString()), "");
    }
}

TEST_F(Scopes, CopiesShareOneGroupAndAssignmentTakesTheNewFirst)
{
    SceneHandle::UndoScope first(handle(), String("Redo first"), String("Undo first"));
    {
        // Destroying the copy must not close the group while the original still shares it.
        SceneHandle::UndoScope const copy = first; // NOLINT: the copy is the point
        n["r"] = 1.0;
    }
    EXPECT_TRUE(scene->inUndoGroup());

    // The second group opens inside the first, which then closes as an
    // inner one: the step keeps the second's texts.
    first = SceneHandle::UndoScope(handle(), String("Redo second"), String("Undo second"));
    EXPECT_TRUE(scene->inUndoGroup());
    n["r"] = 2.0;
    // Assigning an empty scope lets go of the last share, which closes the group without waiting
    // for the end of the block. Both values of r are then in one step.
    first = SceneHandle::UndoScope();
    EXPECT_FALSE(scene->inUndoGroup());
    EXPECT_EQ(strs(scene->undoList()), (Strings{"Undo second"}));
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "endUndo"), 1);
}

TEST_F(Scopes, ScopesOnAnEmptySceneCallNothing)
{
    {
        SceneHandle::UndoScope const undo(SceneHandle(), String("r"), String("u"));
        // Braces are needed here: with round brackets around SceneHandle() the line would declare
        // a function and create no scope at all.
        SceneHandle::EventScope const events{SceneHandle()};
        SceneHandle::DisableEvents const off{SceneHandle()};
        SceneHandle::UndoScope const blank;
        n["r"] = 1.0;
        EXPECT_FALSE(scene->inUndoGroup());
    }
    EXPECT_EQ(observer.events, (Strings{"beginUndo", "inputChanged:r", "endUndo"})); // the node's own group
    EXPECT_EQ(scene->undoList().size(), 1u);
}

TEST_F(Scopes, EventScopesNestAndDisableEventsSilencesRecording)
{
    {
        SceneHandle::EventScope const outer(handle());
        SceneHandle::EventScope const inner(handle());
        EXPECT_TRUE(scene->inEventGroup());
    }
    EXPECT_FALSE(scene->inEventGroup());
    EXPECT_EQ(observer.events, (Strings{"beginEvent", "endEvent"}));

    observer.events.clear();
    {
        SceneHandle::DisableEvents const off(handle());
        {
            // The copy and the separately made scope both end at the inner brace, and neither may
            // switch events back on while the outer one lives.
            SceneHandle::DisableEvents const again(off);
            SceneHandle::DisableEvents const nested(handle());
            n["r"] = 1.0;
        }
        EXPECT_FALSE(scene->eventsEnabled());
        n["r"] = 2.0;
        // Event groups still reach observers while events are off.
        SceneHandle::EventScope const group(handle());
    }
    EXPECT_TRUE(scene->eventsEnabled());
    // The node's own undo groups open and close as ever; no change is told.
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "inputChanged:r"), 0);
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "beginEvent"), 1);
    // Both changes to r were made with events off and left no undo step. Silencing events
    // therefore also stops recording, although undo itself was never disabled.
    EXPECT_FALSE(scene->canUndo());
    n["r"] = 3.0;
    EXPECT_TRUE(scene->canUndo());
}

TEST_F(Scopes, AScopeKeepsItsSceneAlive)
{
    long long const scenes = impl_sceneInstanceCount();
    tq::RefersTo<impl::Scene> other(new impl::Scene());
    SceneHandle::EventScope scope(SceneHandle(other.get()));
    // This drops the test's own reference, so the count one above the start shows that the scope
    // alone keeps the scene alive.
    other.reset();
    EXPECT_EQ(impl_sceneInstanceCount(), scenes + 1);
    // Replacing the scope ends its event group and gives up the last reference, which destroys the
    // scene and brings the count back.
    scope = SceneHandle::EventScope();
    EXPECT_EQ(impl_sceneInstanceCount(), scenes);
}

} // namespace
