// What a host hears of a production render's pace: the reports of the
// uniform phase carry the benchmark (thousands of samples per second), also
// when the sample limit ends the render within a few iterations.

#include "tests/engine/scene_kit.h"
#include "tests/engine/solver_test_support.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/progress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/support/end_waiter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace {

using tq::quelt_sdk::Progress;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

TEST(RireriProgressReports, ProductionReportsCarryTheBenchmarkAtSmallSampleLimits)
{
    for (double const samples : {5.0, 24.0}) {
        scene_kit::Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::lambertPlane(kit, 4.f, 0.5f);
        kit.pointLight({0, 0, 2}, *kit.pointEmitter({1.f, 1.f, 1.f}, 10.f));
        kit.camera({0.f, -3.f, 2.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, 40.f, {128, 128});
        solver_test::RecordingObserver observer;
        scene_kit::RenderSettings s;
        s.samples = samples;
        s.threads = 2;
        s.targetNoise = 0;
        s.observer = &observer;
        scene_kit::RenderOutcome const out = kit.render(s);
        ASSERT_TRUE(out.ended && !out.failed) << kit.error();

        int withBenchmark = 0;
        for (Progress const& p : observer.reports)
            if (p.type() == Progress::kTimed && p.progress() >= 0.0 && p.progress() <= 1.0 && p.benchmark() > 0)
                ++withBenchmark;
        EXPECT_GT(withBenchmark, 0) << samples << " samples per pixel: no report with a benchmark among "
                                    << observer.reports.size();
    }
}

} // namespace

namespace {

// The same through the public engine, as a host receives the reports: the
// shipped Cornell box at 128 x 128 pixels.
class TimedReports : public render_test::EndWaiter {
public:
    void onProgress(tq::String, Progress progress) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (progress.type() == Progress::kTimed)
            timed.push_back(progress);
    }
    std::vector<Progress> timed;
};

TEST(RireriProgressReports, TheEngineHandsTheBenchmarkToItsHost)
{
    using namespace tq::quelt_sdk;
    for (double const samples : {5.0, 24.0}) {
        SCOPED_TRACE(testing::Message() << samples << " samples per pixel");
        // Made before the engine so it outlives it: a call under way on the
        // engine's image thread may finish after unsubscribe() returns, and
        // only the engine's destruction waits for it.
        TimedReports reports;
        Engine engine;
        ASSERT_TRUE(engine.loadScene(tq::String(QUELT_TEST_DATA_DIR "/../../scenes/cornell-box.qsa"), nullptr));
        Scene scene = engine.scene();
        tq_test::TempDir const tmp("benchmark");
        ASSERT_TRUE(scene.camera().findInput(tq::String("resolution")).set(tq::math::Vec2d{128, 128}));
        ASSERT_TRUE(scene.beautyPass().findInput(tq::String("samplesLimit")).set(samples / 1000.0));
        ASSERT_TRUE(scene.beautyPass().findInput(tq::String("saveImage")).set(-1ll));
        ASSERT_TRUE(scene.settings(true).findInput(tq::String("outputDir")).set(tq::String(tmp.path().c_str())));
        ASSERT_TRUE(engine.subscribe(&reports));
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(reports.wait(std::chrono::seconds(120))) << "the render did not end";
        engine.stop(true, false);
        engine.unsubscribe(&reports);
        int withBenchmark = 0;
        std::lock_guard<std::mutex> lock(reports.mutex);
        for (Progress const& p : reports.timed)
            if (p.progress() >= 0.0 && p.progress() <= 1.0 && p.benchmark() > 0)
                ++withBenchmark;
        EXPECT_GT(withBenchmark, 0) << "no report with a benchmark among " << reports.timed.size();
    }
}

} // namespace
