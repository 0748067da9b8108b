// The threads an engine starts end with it: its timers, the render queue's
// worker and joiners, the solver threads and the path and film workers. The
// thread-pool library's workers are not the engine's and stay for the
// process; with its parallelism held at one it starts none, so any thread
// left over is the engine's.

#include "tests/support/gate.h"
#include "tests/support/task_count.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using tq_test::taskCount;
using tq_test::taskCountFallsTo;

using namespace tq;
using namespace tq::quelt_sdk;

struct Images : EngineObserver {
    tq_test::EventCount images;
    void onImage(String, Image) override { images.raise(); }
};

TEST(SdkEngineThreads, DestroyingAnEngineEndsEveryThreadItStarted)
{
    tbb::global_control const oneThread(tbb::global_control::max_allowed_parallelism, 1);
    std::size_t const before = taskCount();
    {
        Engine engine;
        Images observer;
        engine.subscribe(&observer);
        ASSERT_TRUE(engine.loadScene(String(QUELT_TEST_DATA_DIR "/../../scenes/cornell-box.qsa"), nullptr));
        ASSERT_TRUE(engine.scene().settings(false).findInput(String("threads")).set(3ll));
        // Two renders: the second finds the threads the first left.
        for (int render = 1; render <= 2; ++render) {
            int const seen = observer.images.value();
            ASSERT_TRUE(engine.start()) << "render " << render;
            ASSERT_TRUE(observer.images.waitFor(seen + 1)) << "render " << render << " made no image";
            engine.stop(true, false);
        }
        EXPECT_GT(taskCount(), before) << "the engine was expected to run threads of its own";
        engine.unsubscribeAll();
    }
    EXPECT_TRUE(taskCountFallsTo(before)) << taskCount() << " threads left of " << before;
}

} // namespace
