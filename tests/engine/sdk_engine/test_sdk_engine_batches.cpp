// Interactive action processing on a real, small render: however many edits
// a batch holds, it costs one stop, one update and one restart; an empty
// queue costs nothing; a forced or failed run makes the next update a full
// one; edits made while a run waits belong to the next batch; a changed
// input path is watched afterwards; and switching a running production
// render to interactive mode makes new solvers.
// Restarts are counted by the solvers' start events, runs by the engine.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include "tests/engine/sdk_engine/start_counter.h"
#include "tests/support/gate.h"
#include "tests/support/log_capture.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;
using Action = SdkEngineImpl::Action;
using sdk_engine_test::StartCounter;
using tq_test::kEventLimit;

bool allSet(quelt::UpdateFlags const& f)
{
    bool const* bits = &f.camera;
    for (int i = 0; i < 16; ++i)
        if (!bits[i])
            return false;
    return true;
}

// A camera that can render and a node holding a value and a list of values,
// in a host scene rendered by an engine.
class Batches : public ::testing::Test {
protected:
    void SetUp() override
    {
        e = static_cast<SdkEngineImpl*>(engine.get());
        host = Scene();
        ASSERT_TRUE(host.loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(host.parseDefs(String(R"({
            "testValues": { "inputs": { "value": { "type": "real" },
                "list": { "type": "real[]" } } }
        })")));
        Node world = host.world(true);
        Node camXform = make("xform", "camXform");
        camera = make("camera", "cam");
        lens = make("lens", "lens");
        Node sensor = make("sensor", "sensor");
        world.findInput(String("children")).appendElement().set(camXform);
        camXform.findInput(String("children")).appendElement().set(camera);
        ASSERT_TRUE(camera.findInput(String("lens")).set(lens));
        ASSERT_TRUE(camera.findInput(String("sensor")).set(sensor));
        ASSERT_TRUE(camera.findInput(String("resolution")).set(math::Vec2d{32, 32}));
        Node settings = host.settings(true);
        ASSERT_TRUE(settings.findInput(String("camera")).set(camera));
        ASSERT_TRUE(settings.findInput(String("beautyPass")).set(make("beautyPass", "beauty")));
        values = make("testValues", "values");
        Input list = values.findInput(String("list"));
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE(list.appendElement().set(double(i)));
        ASSERT_TRUE(engine.loadScene(host));
        engine.subscribe(&counter);
    }
    void TearDown() override { engine.stop(true, true); }

    Node make(char const* type, char const* name)
    {
        Node node = host.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    void startInteractive()
    {
        engine.enableInteractiveMode();
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(counter.starts.waitFor(1));
    }

    // Waits until the runs counter has reached n and no run is under way.
    bool runsReach(std::uint64_t n) { return e->waitForActionRuns(n, kEventLimit); }
    // The start event of the restart that ended a run comes from the render's
    // own thread; once it is in and the action timer has served every signal,
    // no further run or restart is on its way.
    void settle(int starts)
    {
        ASSERT_TRUE(counter.starts.waitFor(starts)) << "no start event for the restart";
        settle();
    }
    void settle() { ASSERT_TRUE(e->waitForActionsIdle(kEventLimit)) << "the action timer did not settle"; }

    double copied(Input const& input) const
    {
        Scene copy = e->queltScene()->sdkScene;
        return SdkEngineImpl::findInput(copy, input, false).asReal();
    }

    Engine engine;
    SdkEngineImpl* e = nullptr;
    StartCounter counter;
    Scene host;
    Node camera, lens, values;
};

TEST_F(Batches, ManyEditsCostOneStopOneUpdateOneRestart)
{
    startInteractive();
    std::uint64_t const runs = e->actionRuns.load();
    int const starts = counter.starts.value();
    Input value = values.findInput(String("value"));
    Input list = values.findInput(String("list"));

    host.pushEventGroup();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(value.set(10.0 + i));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(list.input(static_cast<unsigned long long>(i)).set(100.0 + i));
    ASSERT_TRUE(camera.findInput(String("zoom")).set(2.0));
    EXPECT_EQ(e->actionQueue.size(), 22u);
    EXPECT_EQ(e->pendingEdits.load(), 26);
    // Held back while the group is open.
    settle();
    EXPECT_EQ(e->actionRuns.load(), runs);
    host.popEventGroup();

    ASSERT_TRUE(runsReach(runs + 1));
    settle(starts + 1);
    EXPECT_EQ(e->actionRuns.load(), runs + 1);
    EXPECT_EQ(counter.starts.value(), starts + 1);
    EXPECT_EQ(copied(value), 14.0);
    EXPECT_EQ(copied(list.input(19ull)), 119.0);
    EXPECT_EQ(e->pendingEdits.load(), 0);
    EXPECT_TRUE(e->actionQueue.empty());
    EXPECT_FALSE(e->lastUpdateFailed.load());
    EXPECT_FALSE(allSet(e->lastRunFlags)) << "an incremental update";
}

TEST_F(Batches, AnEmptyQueueStopsNothing)
{
    startInteractive();
    std::uint64_t const runs = e->actionRuns.load();
    int const starts = counter.starts.value();
    EXPECT_FALSE(e->processActionsInternal());
    settle();
    EXPECT_EQ(e->actionRuns.load(), runs);
    EXPECT_EQ(counter.starts.value(), starts);
}

TEST_F(Batches, ForcedAndFailedRunsMakeTheNextUpdateFull)
{
    startInteractive();
    Input value = values.findInput(String("value"));

    // Forced with nothing queued: stopped, fully updated, restarted.
    int starts = counter.starts.value();
    e->forceFullUpdate = true;
    EXPECT_TRUE(e->processActionsInternal());
    EXPECT_TRUE(allSet(e->lastRunFlags));
    EXPECT_FALSE(e->forceFullUpdate.load());
    settle(starts + 1);
    EXPECT_EQ(counter.starts.value(), starts + 1);

    // A camera that cannot render fails the update; the next batch, however
    // small, updates everything; the one after is incremental again.
    struct Step {
        char const* what;
        std::function<void()> edit;
        bool failed;
        bool full;
    };
    Step const steps[] = {
        {"camera without a lens", [&] { camera.findInput(String("lens")).set(Node()); }, true, false},
        {"lens back", [&] { camera.findInput(String("lens")).set(lens); }, false, true},
        {"one values value", [&] { value.set(3.5); }, false, false},
    };
    for (Step const& step : steps) {
        std::uint64_t const runs = e->actionRuns.load();
        step.edit();
        ASSERT_TRUE(runsReach(runs + 1)) << step.what;
        EXPECT_EQ(e->lastUpdateFailed.load(), step.failed) << step.what;
        EXPECT_EQ(allSet(e->lastRunFlags), step.full) << step.what;
    }
    EXPECT_EQ(copied(value), 3.5);
}

TEST_F(Batches, IgnoredCodesStillRestart)
{
    startInteractive();
    std::uint64_t const runs = e->actionRuns.load();
    int const starts = counter.starts.value();
    {
        std::lock_guard<std::mutex> lock(e->actionMutex);
        for (std::uint32_t code : {0u, 3u, 9u}) {
            Action action;
            action.type = code;
            action.node = values;
            e->actionQueue.push_back(action);
        }
    }
    EXPECT_TRUE(e->processActionsInternal());
    EXPECT_EQ(e->actionRuns.load(), runs + 1);
    settle(starts + 1);
    EXPECT_EQ(counter.starts.value(), starts + 1);
}

TEST_F(Batches, OnlyBatchesOfMoreThanAHundredReportProgress)
{
    startInteractive();
    Input list = values.findInput(String("list"));
    for (int size : {150, 100}) {
        tq_test::LogCapture log;
        std::uint64_t const runs = e->actionRuns.load();
        host.pushEventGroup();
        for (int i = 0; i < size; ++i)
            ASSERT_TRUE(list.input(static_cast<unsigned long long>(i)).set(1000.0 * size + i));
        host.popEventGroup();
        ASSERT_TRUE(runsReach(runs + 1));
        EXPECT_EQ(log.contains("Merge changes"), size > 100) << size << " actions";
    }
}

TEST_F(Batches, EditsMadeWhileARunWaitsGoToTheNextBatch)
{
    startInteractive();
    std::uint64_t const runs = e->actionRuns.load();
    Input value = values.findInput(String("value"));
    Input first = values.findInput(String("list")).input(0ull);

    // A display refresh under way: the run takes its batch, then waits.
    e->setUpdatingDisplay(true);
    ASSERT_TRUE(value.set(7.0));
    ASSERT_TRUE(e->waitForActionRunUnderWay(kEventLimit));
    EXPECT_TRUE(e->actionQueue.empty());
    ASSERT_TRUE(first.set(-1.0));
    EXPECT_EQ(e->actionQueue.size(), 1u);
    e->setUpdatingDisplay(false);

    ASSERT_TRUE(runsReach(runs + 2));
    EXPECT_EQ(e->actionRuns.load(), runs + 2);
    EXPECT_EQ(copied(value), 7.0);
    EXPECT_EQ(copied(first), -1.0);
}

TEST_F(Batches, ANewInputPathIsWatchedAfterTheRun)
{
    Node texture = make("inputPath", "texture");
    ASSERT_TRUE(texture.findInput(String("dir")).set("/nonexistent/before"));
    ASSERT_TRUE(texture.findInput(String("file")).set("old.png"));
    startInteractive();
    auto watched = [&] {
        std::lock_guard<std::recursive_mutex> lock(e->watcherMutex);
        std::string all;
        for (auto const& file : e->watchedPaths)
            all += std::string(file.path.input().buf()) + ";";
        return all;
    };
    ASSERT_NE(watched().find("old.png"), std::string::npos) << watched();

    std::uint64_t const runs = e->actionRuns.load();
    host.pushEventGroup();
    ASSERT_TRUE(texture.findInput(String("dir")).set("/nonexistent/after"));
    ASSERT_TRUE(texture.findInput(String("file")).set("new.png"));
    host.popEventGroup();
    ASSERT_TRUE(runsReach(runs + 1));
    EXPECT_EQ(e->actionRuns.load(), runs + 1);
    std::string const now = watched();
    EXPECT_NE(now.find("/nonexistent/after"), std::string::npos) << now;
    EXPECT_NE(now.find("new.png"), std::string::npos) << now;
    EXPECT_EQ(now.find("old.png"), std::string::npos) << now;
}

TEST_F(Batches, InteractiveModeOnARunningProductionRenderMakesNewSolvers)
{
    // The path tracer in both modes, and an older integrator replaced by the
    // path tracer (the engine scene is then set up anew for it).
    for (char const* solver : {"rireri", "vevu"}) {
        SetUp();
        ASSERT_TRUE(host.findNode(String("beauty")).findInput(String("solver")).set(solver));
        ASSERT_TRUE(engine.start());
        ASSERT_FALSE(e->interactiveMode());
        quelt::SolverOld const* production = e->quelt()->beautySolver();
        ASSERT_NE(production, nullptr);
        ASSERT_FALSE(production->interactive);
        std::uint64_t const runs = e->actionRuns.load();

        engine.enableInteractiveMode();
        ASSERT_TRUE(runsReach(runs + 1)) << solver;
        // A solver's mode is fixed when it is made, so an interactive one is
        // a new solver. Its address says nothing: the production solver is
        // freed by now, and the allocator may hand its memory to the new one.
        quelt::SolverOld const* interactive = e->quelt()->beautySolver();
        ASSERT_NE(interactive, nullptr) << solver;
        EXPECT_TRUE(interactive->interactive) << solver;
        EXPECT_TRUE(interactive->isRireriBased()) << solver;
        EXPECT_FALSE(e->lastUpdateFailed.load()) << solver;

        engine.stop(true, true);
        engine.disableInteractiveMode();
    }
}

} // namespace
