// The render queue: the order solvers run in, requests passed on once per
// render, the failed flag, and joining on destruction.

#include "engine/core/render_queue.h"

#include "tests/engine/render_core_support.h"

#include <chrono>

namespace {

using namespace render_core_test;
using tq::quelt::RenderQueue;
using Solvers = tq::ds::Vector<SolverOld*>;

// An upper bound for each wait, so that a queue that hangs fails the test instead of blocking it.
constexpr std::chrono::seconds kLimit{20};

class RenderQueueTest : public SolverScene {
protected:
    // By default the solver runs until it is asked to stop. AtOnce ends by itself, and OnAbort
    // keeps running through a stop request.
    FakeSolver* solver(char const* name, FakeSolver::Ends ends = FakeSolver::Ends::OnStop, bool fails = false)
    {
        owned.push_back(std::make_unique<FakeSolver>(make("beautyPass", name), log, ends, fails));
        owned.back()->subscribe(&observer);
        // The vector owns the solver. Since it holds pointers, the returned address stays valid
        // when more solvers are added.
        return owned.back().get();
    }
    bool start(SolverOld* beauty, std::vector<SolverOld*> const& others)
    {
        Solvers list;
        for (SolverOld* s : others)
            list.push_back(s);
        return queue->start(beauty, list, &scene->view(), 7);
    }
    bool stoppedEventually() { return queue->waitForStop(kLimit); }
    bool started(char const* name) { return observer.waitForCount(std::string("start ") + name, 1, kLimit); }

    StartLog log;
    RecordingObserver observer;
    std::vector<std::unique_ptr<FakeSolver>> owned; // outlive the queue
    // Declared last, so it is destroyed first: its worker is joined while the solvers, the
    // observer and the log still exist.
    std::unique_ptr<RenderQueue> queue = std::make_unique<RenderQueue>();
};

TEST_F(RenderQueueTest, RunsTheBeautySolverFirstWithoutDuplicates)
{
    FakeSolver* a = solver("a", FakeSolver::Ends::AtOnce);
    FakeSolver* b = solver("b", FakeSolver::Ends::AtOnce);
    struct Case {
        SolverOld* beauty;
        std::vector<SolverOld*> others;
        bool started;
        std::vector<std::string> order;
    };
    // A beauty solver that is already in the list is not added again and keeps its place there:
    // with b as beauty and the list {a, b}, a starts first and b once after it. An empty render is
    // refused.
    std::vector<Case> const cases = {
        {a, {}, true, {"start a"}},
        {nullptr, {a, b}, true, {"start a", "start b"}},
        {b, {a, b}, true, {"start a", "start b"}},
        {nullptr, {}, false, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The log grows over all cases, so each one compares just the lines added after this
        // point.
        std::size_t const before = log.lines().size();
        // Solvers that end at once still count as a started render.
        EXPECT_EQ(start(cases[i].beauty, cases[i].others), cases[i].started) << i;
        // The worker writes the log, so it must have finished before the lines are read.
        ASSERT_TRUE(stoppedEventually()) << i;
        std::vector<std::string> const lines = log.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), cases[i].order)
            << i;
    }
}

TEST_F(RenderQueueTest, StopInTheFirstSolverStartsNoOther)
{
    FakeSolver* a = solver("a");
    FakeSolver* b = solver("b");
    ASSERT_TRUE(start(nullptr, {a, b}));
    // Waits until the first solver is really running; a stop before that could end the render with
    // no start in the log.
    ASSERT_TRUE(started("a"));
    // The first argument waits for the end and the second asks for an abort, so the state can be
    // checked straight away.
    queue->stop(true, false);
    EXPECT_EQ(queue->state.load(), RenderQueue::kStopped);
    EXPECT_EQ(observer.count("stop a"), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"start a"});
    EXPECT_FALSE(b->ended);
}

TEST_F(RenderQueueTest, StopThenAbortPassesEachOnce)
{
    // This solver ignores a stop, which holds the queue in the stopping state long enough to look
    // at it.
    FakeSolver* a = solver("a", FakeSolver::Ends::OnAbort);
    ASSERT_TRUE(start(a, {}));
    EXPECT_EQ(queue->state.load(), RenderQueue::kRunning);
    ASSERT_TRUE(started("a"));

    queue->stop(false, false);
    // The stop above does not wait, so the request is passed on by the worker some time later.
    // Counting before that would be a race.
    ASSERT_TRUE(queue->waitForRequestsSeen(kLimit));
    EXPECT_EQ(observer.count("stop a"), 1);
    EXPECT_EQ(queue->state.load(), RenderQueue::kStopping);

    // A second stop passes nothing more on.
    queue->stop(false, false);
    ASSERT_TRUE(queue->waitForRequestsSeen(kLimit));
    EXPECT_EQ(observer.count("stop a"), 1);
    EXPECT_EQ(queue->state.load(), RenderQueue::kStopping);

    // An abort still gets through after a stop has been passed on, and the solver is not told to
    // stop a second time.
    queue->stop(true, true);
    EXPECT_EQ(queue->state.load(), RenderQueue::kStopped);
    EXPECT_EQ(observer.count("abort a"), 1);
    EXPECT_EQ(observer.count("stop a"), 1);
}

TEST_F(RenderQueueTest, AFailedSolverEndsTheRenderAndTheNextStartClearsIt)
{
    FakeSolver* bad = solver("bad", FakeSolver::Ends::AtOnce, true);
    FakeSolver* after = solver("after", FakeSolver::Ends::AtOnce);
    ASSERT_TRUE(start(nullptr, {bad, after}));
    ASSERT_TRUE(stoppedEventually());
    EXPECT_TRUE(queue->failed);
    // The second solver has no line: a failure ends the render before the rest of the list.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"start bad"});

    // The failed flag belongs to one render; a new start clears it even though the queue is the
    // same.
    ASSERT_TRUE(start(after, {}));
    ASSERT_TRUE(stoppedEventually());
    EXPECT_FALSE(queue->failed);
}

TEST_F(RenderQueueTest, DestroyingARunningQueueStopsAndJoins)
{
    FakeSolver* a = solver("a");
    ASSERT_TRUE(start(a, {}));
    ASSERT_TRUE(started("a"));
    queue.reset();
    // Read without further waiting, because the destructor has joined the worker by now.
    EXPECT_TRUE(a->ended);
    EXPECT_EQ(observer.count("stop a"), 1);
}

// An observer that stops the render and waits, from inside a notification
// raised on the worker, must not hang it.
class StoppingObserver : public RecordingObserver {
public:
    explicit StoppingObserver(RenderQueue& queue) : queue(queue) {}
    void onStart(String pass) override
    {
        // Recorded first, so that the start is counted before the stop takes effect.
        RecordingObserver::onStart(pass);
        // This asks to wait while running on the worker itself. Waiting for the worker's own end
        // here would never return, so the queue has to come back at once and let the solver
        // finish.
        queue.stop(true, false);
    }
    RenderQueue& queue;
};

TEST_F(RenderQueueTest, AWaitingStopFromTheWorkerReturns)
{
    StoppingObserver stopper(*queue);
    FakeSolver* a = solver("a");
    a->subscribe(&stopper);
    ASSERT_TRUE(start(a, {}));
    // The end is awaited from the test's thread, since the stop made on the worker cannot wait for
    // it.
    ASSERT_TRUE(stoppedEventually());
    EXPECT_TRUE(a->ended);
    EXPECT_EQ(stopper.count("stop a"), 1);
}

} // namespace
