// The Atlas integrator as a host meets it through the public SDK: a render
// that ends by its level comes to its end, writes its image and tells the
// host, in the timed reports the path tracer sends too, how far it got.

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "core/system/tq_logging.h"
#include "tests/support/end_waiter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
Input member(Node node, char const* name)
{
    return node.findInput(String(name));
}

class TimedReports : public render_test::EndWaiter {
public:
    void onProgress(String pass, Progress progress) override
    {
        if (progress.type() != Progress::kTimed || pass != String("beauty"))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        timed.push_back(progress);
    }
    std::vector<Progress> timed;
};

// The Cornell box at 64 x 64 pixels rendered by the Atlas to level 3 (6
// samples per pixel) into `dir`; false when it did not end.
bool renderToLevel(std::filesystem::path const& dir, TimedReports& reports)
{
    Engine engine;
    if (!engine.loadScene(String(QUELT_TEST_DATA_DIR "/../../scenes/cornell-box.qsa"), nullptr))
        return false;
    Scene scene = engine.scene();
    Node pass = scene.beautyPass();
    member(scene.camera(), "resolution").set(math::Vec2d{64, 64});
    member(pass, "solver").set(String("atlas"));
    member(pass, "targetLevel").set(3ll);
    member(scene.settings(true), "outputDir").set(String(dir.string().c_str()));
    engine.subscribe(&reports);
    bool const ended = engine.start() && reports.wait(std::chrono::seconds(120));
    engine.stop(true, false);
    engine.unsubscribe(&reports);
    return ended;
}

// A second render of the same scene into the same folder resumes from the
// first one's render-state file, already at its target: it says so in one
// line, with the file and the samples per pixel the file holds.
TEST(AtlasHostReports, AResumedRenderNamesItsFileAndItsSamples)
{
    tq_test::TempDir const tmp("atlas-resume");
    std::filesystem::path const dir = tmp.path();
    TimedReports first;
    ASSERT_TRUE(renderToLevel(dir, first)) << "the first render did not end";
    ASSERT_TRUE(std::filesystem::exists(dir / "cornell-box.qsi"));

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> resumed;
        static void receive(void* context, LogType, char const* text)
        {
            auto* self = static_cast<Lines*>(context);
            std::lock_guard<std::mutex> lock(self->mutex);
            if (std::string(text).rfind("Resume QSI: ", 0) == 0)
                self->resumed.push_back(text);
        }
    } lines;
    subscribeLog(&lines, &Lines::receive);
    // Messages reach subscribers once the startup ones are handed over.
    flushStartupMessages();
    {
        std::lock_guard<std::mutex> lock(lines.mutex);
        lines.resumed.clear();
    }
    TimedReports second;
    bool const ended = renderToLevel(dir, second);
    unsubscribeLog(&lines);
    ASSERT_TRUE(ended) << "the resumed render did not end";
    std::lock_guard<std::mutex> lock(lines.mutex);
    ASSERT_EQ(lines.resumed.size(), 1u);
    std::string const& line = lines.resumed[0];
    EXPECT_NE(line.find((dir / "cornell-box.qsi").string()), std::string::npos) << line;
    EXPECT_NE(line.find("6.0 samples per pixel"), std::string::npos) << line;
}

// Level 2 is the 4-sample render a host was once seen to wait on after its
// image; level 3 takes 6 samples.
TEST(AtlasHostReports, ALevelTargetEndsTheRenderWithItsImageAndAFinalReport)
{
    struct Case {
        long long level;
        unsigned long long samples;
    };
    for (Case const c : {Case{2, 4}, Case{3, 6}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        Engine engine;
        ASSERT_TRUE(engine.loadScene(String(QUELT_TEST_DATA_DIR "/../../scenes/cornell-box.qsa"), nullptr));
        Scene scene = engine.scene();
        Node pass = scene.beautyPass();
        ASSERT_TRUE(member(scene.camera(), "resolution").set(math::Vec2d{64, 64}));
        ASSERT_TRUE(member(pass, "solver").set(String("atlas")));
        ASSERT_TRUE(member(pass, "targetLevel").set(c.level));

        tq_test::TempDir const tmp("atlas-level");
        std::filesystem::path const dir = tmp.path();
        ASSERT_TRUE(member(scene.settings(true), "outputDir").set(String(tmp.path().c_str())));
        TimedReports reports;
        ASSERT_TRUE(engine.subscribe(&reports));
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(reports.wait(std::chrono::seconds(120))) << "the render did not end";
        engine.stop(true, false);
        engine.unsubscribe(&reports);
        EXPECT_EQ(reports.errors, "");
        EXPECT_TRUE(std::filesystem::exists(dir / "cornell-box.png"));

        std::lock_guard<std::mutex> lock(reports.mutex);
        ASSERT_FALSE(reports.timed.empty()) << "no report a host's progress line reads";
        Progress const last = reports.timed.back();
        EXPECT_EQ(last.progress(), 1.0);
        Progress::Sampling const s = last.sampling();
        EXPECT_EQ(s.outcome, Progress::kSampleLimit);
        EXPECT_EQ(s.samplesLimit, c.samples);
        EXPECT_GE(s.samplesPerPixel, double(c.samples));
        for (std::size_t i = 0; i + 1 < reports.timed.size(); ++i) {
            EXPECT_LT(reports.timed[i].progress(), 1.0) << "report " << i << " claims the end before it";
            EXPECT_EQ(reports.timed[i].sampling().outcome, Progress::kRunning) << "report " << i;
        }
    }
}

} // namespace
