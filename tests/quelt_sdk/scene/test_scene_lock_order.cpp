// Observers are called with none of the scene's definitions or nodes locks
// held: an observer that hands work to another thread, which reads the
// scene, must not wait for the edit that called it. The groups still wrap
// the announcements, and what an observer changes in answer joins the edit's
// undo step.

#include "tests/quelt_sdk/undo_test_support.h"

#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace undo_test;
using scene_test::RecordingObserver;

// Generous: a reader that is not blocked finishes at once.
constexpr std::chrono::seconds kReaderBound{30};

// A look-up by name on a thread of its own, started from inside an observer
// call. The thread is joined after the edit returns, so a reader blocked by
// a lock the edit holds still finishes (and the test fails, not hangs).
class OtherThreadReader {
public:
    // Starts the reader and waits for it within the bound; true when it
    // finished in time.
    bool readsNow(ifc::IScene* scene, std::string name)
    {
        m_thread = std::thread([this, scene, name] { m_found.set_value(scene->findNode(name.c_str()) != nullptr); });
        return m_found.get_future().wait_for(kReaderBound) == std::future_status::ready;
    }
    ~OtherThreadReader()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::promise<bool> m_found;
    std::thread m_thread;
};

class SceneLockOrder : public UndoScene {
public:
    void SetUp() override
    {
        UndoScene::SetUp();
        make("thing", "a");
        make("thing", "b");
        forget();
    }
};

// Each edit, with the announcement it is watched at (an event's text as the
// recording observer writes it, or its beginning) and the node the other
// thread looks up then.
TEST_F(SceneLockOrder, AnotherThreadReadsTheSceneWhileAnEditIsAnnounced)
{
    struct Case {
        char const* edit;
        char const* event; // a prefix of the event's text
        char const* lookUp;
        std::function<void(SceneLockOrder&)> run;
        std::function<void(SceneLockOrder&)> prepare = nullptr; // before the observer subscribes
    };
    std::vector<Case> const cases = {
        {"create, at the node", "added:fresh", "fresh", [](SceneLockOrder& t) { t.make("thing", "fresh"); }},
        {"create, at the event group", "beginEvent", "a", [](SceneLockOrder& t) { t.make("thing", "fresh"); }},
        {"create, at the undo group", "beginUndo", "a", [](SceneLockOrder& t) { t.make("thing", "fresh"); }},
        {"clone", "added:", "a",
         [](SceneLockOrder& t) { EXPECT_NE(t.scene->cloneNode(t.node("a").get(), false, false), nullptr); }},
        {"clone by names", "added:", "a",
         [](SceneLockOrder& t) {
             StringVector names;
             names.push_back(String("a"));
             names.push_back(String("b"));
             ifc::INodeIterator* copies = t.scene->cloneNodesByID(names, true, true);
             ASSERT_NE(copies, nullptr);
             EXPECT_EQ(copies->count(), 2u);
             copies->decRef();
         }},
        {"convert", "converted:", "b",
         [](SceneLockOrder& t) { EXPECT_NE(t.scene->convertNode(t.node("a").get(), "other"), nullptr); }},
        {"remove", "removed:a", "b", [](SceneLockOrder& t) { EXPECT_TRUE(t.scene->removeNodeByID("a")); }},
        {"remove a type", "removed:", "a",
         [](SceneLockOrder& t) { EXPECT_EQ(t.scene->removeNodes("thing").size(), 2u); }},
        {"disconnect in a removal", "inputConnected:r", "a",
         [](SceneLockOrder& t) { EXPECT_TRUE(t.scene->removeNodeByID("src")); },
         [](SceneLockOrder& t) {
             t.make("other", "src");
             t.in("a.r").connect(t.out("src", "out"));
         }},
        {"restore", "added:a", "a", [](SceneLockOrder& t) { EXPECT_NE(t.scene->restoreNode("a"), nullptr); },
         [](SceneLockOrder& t) { ASSERT_TRUE(t.scene->removeNodeByID("a")); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.edit);
        restart();

        RecordingObserver observer;
        OtherThreadReader reader;
        bool watched = false;
        bool readerDone = false;
        observer.hook = [&](std::string const& event) {
            if (watched || event.rfind(c.event, 0) != 0)
                return;
            watched = true;
            readerDone = reader.readsNow(scene, c.lookUp);
        };
        if (c.prepare)
            c.prepare(*this);
        scene->subscribe(&observer);
        c.run(*this);
        scene->unsubscribe(&observer);
        EXPECT_TRUE(watched);
        EXPECT_TRUE(readerDone) << "the reader waited for the edit's locks";
    }
}

// A node's own observers are held back too.
TEST_F(SceneLockOrder, AnotherThreadReadsTheSceneWhileANodeObserverIsCalled)
{
    struct Reading : tq::quelt_sdk::NodeObserver {
        std::function<void()> onCall;
        void onRemoved() override { onCall(); }
        void onConverted(Node) override { onCall(); }
        void onInputChanged(Input) override { onCall(); }
        void onInputConnected(Input) override { onCall(); }
    };
    Reading observer;
    OtherThreadReader reader;
    int calls = 0;
    bool readerDone = false;
    observer.onCall = [&] {
        if (calls++ == 0)
            readerDone = reader.readsNow(scene, "b");
    };
    make("other", "src");
    in("a.r").connect(out("src", "out"));
    ASSERT_TRUE(node("a").get()->subscribe(&observer));
    // The removal cuts a's connection under the nodes lock.
    EXPECT_TRUE(scene->removeNodeByID("src"));
    node("a").get()->unsubscribe(&observer);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(readerDone) << "the reader waited for the edit's locks";
}

// What observers hear, and in which groups, is as it was: the groups open
// before the announcements and close after them, and an observer's answer to
// an announcement lands inside the same groups and the same undo step.
TEST_F(SceneLockOrder, AnswersToAnAnnouncementJoinTheEditsGroupsAndUndoStep)
{
    struct Case {
        char const* edit;
        char const* answeredEvent;
        std::function<void(SceneLockOrder&)> run;
        Strings heard;
    };
    std::vector<Case> const cases = {
        {"create", "added:fresh", [](SceneLockOrder& t) { t.make("thing", "fresh"); },
         {"beginEvent", "beginUndo", "added:fresh", "inputChanged:r", "endUndo", "endEvent"}},
        {"remove", "removed:a", [](SceneLockOrder& t) { EXPECT_TRUE(t.scene->removeNodeByID("a")); },
         // The node's own observers are told after the groups close, inside
         // an undo group of their own.
         {"beginEvent", "beginUndo", "removed:a", "inputChanged:r", "endUndo", "endEvent", "beginUndo", "endUndo"}},
        {"clone", "added:a0", [](SceneLockOrder& t) { t.scene->cloneNode(t.node("a").get(), false, false); },
         {"beginEvent", "beginUndo", "added:a0", "inputChanged:r", "endUndo", "endEvent"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.edit);
        restart();

        RecordingObserver observer;
        observer.hook = [&](std::string const& event) {
            if (event == c.answeredEvent)
                in("b.r").set(0.25);
        };
        scene->subscribe(&observer);
        c.run(*this);
        scene->unsubscribe(&observer);
        EXPECT_EQ(observer.events, c.heard);
        EXPECT_EQ(scene->undoList().size(), 1u);
        EXPECT_FALSE(scene->inUndoGroup());
        EXPECT_FALSE(scene->inEventGroup());
    }
}

// Announcements of an edit made inside an observer call go out inside that
// call, before the rest of the outer edit's.
TEST_F(SceneLockOrder, AnEditInsideAnObserverCallIsHeardInsideThatCall)
{
    std::vector<std::string> journal;
    RecordingObserver first("first", &journal);
    RecordingObserver second("second", &journal);
    first.hook = [&](std::string const& event) {
        if (event == "added:fresh")
            make("other", "answer");
    };
    scene->subscribe(&first);
    scene->subscribe(&second);
    scene->disableUndo();
    make("thing", "fresh");
    scene->unsubscribe(&first);
    scene->unsubscribe(&second);
    EXPECT_EQ(journal, (Strings{"first beginEvent", "second beginEvent", "first added:fresh", "first added:answer",
                                "second added:answer", "second added:fresh", "first endEvent", "second endEvent"}));
}

// A node removed with undo off goes only after its own observers heard of it,
// even when the removal runs under an outer edit's locks.
TEST_F(SceneLockOrder, ARemovedNodeOutlivesItsObserversCalls)
{
    struct Watching : tq::quelt_sdk::NodeObserver {
        tq::quelt_sdk::Node watched;
        bool sawScene = false;
        bool called = false;
        void onRemoved() override
        {
            called = true;
            sawScene = watched.get() && watched.get()->scene(false) != nullptr;
        }
        void onConverted(Node) override {}
        void onInputChanged(Input) override {}
        void onInputConnected(Input) override {}
    };
    scene->disableUndo();
    Watching observer;
    observer.watched = node("a");
    ASSERT_TRUE(observer.watched.get()->subscribe(&observer));
    EXPECT_EQ(scene->removeNodes("thing").size(), 2u);
    EXPECT_TRUE(observer.called);
    EXPECT_TRUE(observer.sawScene);
    observer.watched.get()->unsubscribe(&observer);
}

} // namespace
