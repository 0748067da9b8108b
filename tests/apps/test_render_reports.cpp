// What a render tells its host through the public SDK: the images it wrote,
// its progress with what the film holds, and why it ended; and the renders
// that cannot be done, which fail with their reason and write nothing.

#include "render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using render_test::EndWaiter;
using render_test::member;

// Waits for the end and keeps the beauty pass's timed reports.
class Reports : public EndWaiter {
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

// The Cornell box at 64 x 64 pixels with the given sample limit (thousands).
Engine cornellBox(double samplesLimit)
{
    Engine engine;
    EXPECT_TRUE(engine.loadScene(String(QUELT_SCENES_DIR "/cornell-box.qsa"), nullptr));
    Scene scene = engine.scene();
    EXPECT_TRUE(member(scene.camera(), "resolution").set(math::Vec2d{64, 64}));
    EXPECT_TRUE(member(scene.beautyPass(), "samplesLimit").set(samplesLimit));
    return engine;
}

void render(Engine& engine, std::filesystem::path const& dir, Reports& reports)
{
    ASSERT_TRUE(member(engine.scene().settings(true), "outputDir").set(String(dir.string().c_str())));
    ASSERT_TRUE(engine.subscribe(&reports));
    engine.start();
    ASSERT_TRUE(reports.wait(std::chrono::seconds(120))) << "the render did not end";
    engine.stop(true, false);
    engine.unsubscribe(&reports);
}

TEST(RenderReports, WrittenImagesAndAProgressThatOnlyRisesToTheLimit)
{
    struct Case {
        double samplesLimit;
        unsigned long long perPixel;
    };
    // Four samples end during the uniform start; sixty-four go on adaptively.
    for (Case const c : {Case{0.004, 4}, Case{0.064, 64}}) {
        SCOPED_TRACE(c.perPixel);
        tq_test::TempDir const scratch(("reports-" + std::to_string(c.perPixel)).c_str());
        std::filesystem::path const dir = scratch.path();
        Engine engine = cornellBox(c.samplesLimit);
        Reports reports;
        render(engine, dir, reports);
        ASSERT_EQ(reports.errors, "");

        StringVector const written = engine.writtenImages();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(std::string(written[0].buf()), (dir / "cornell-box.png").string());
        EXPECT_TRUE(std::filesystem::is_regular_file(written[0].buf()));

        double fraction = 0.0;
        double samples = 0.0;
        Progress last;
        for (Progress const& p : reports.timed) {
            if (p.progress() > 1.0) // post-processing codes
                continue;
            Progress::Sampling const s = p.sampling();
            EXPECT_GE(p.progress(), fraction);
            EXPECT_GE(s.samplesPerPixel, samples);
            EXPECT_LE(s.samplesPerPixel, double(c.perPixel));
            fraction = p.progress();
            samples = s.samplesPerPixel;
            last = p;
        }
        ASSERT_EQ(last.progress(), 1.0);
        Progress::Sampling const end = last.sampling();
        EXPECT_EQ(end.samplesLimit, c.perPixel);
        // Either every pixel took the limit, or the render says why not.
        if (end.outcome == Progress::kSampleLimit) {
            EXPECT_EQ(end.samplesPerPixel, double(c.perPixel));
            EXPECT_EQ(end.shareAtLimit, 1.0);
        } else {
            EXPECT_EQ(end.outcome, Progress::kNoiseTarget);
            EXPECT_LT(end.shareAtLimit, 1.0);
            EXPECT_LT(end.samplesPerPixel, double(c.perPixel));
        }
    }
}

// The Atlas integrator renders the box to a low target level without an
// error and writes its image.
TEST(RenderReports, AnAtlasRenderEndsAtItsLevelWithoutErrors)
{
    tq_test::TempDir const scratch("atlas-level");
    std::filesystem::path const dir = scratch.path();
    Engine engine = cornellBox(0.004);
    Scene scene = engine.scene();
    ASSERT_TRUE(member(scene.beautyPass(), "solver").set(String("atlas")));
    ASSERT_TRUE(member(scene.beautyPass(), "targetLevel").set(1LL));
    Reports reports;
    render(engine, dir, reports);
    EXPECT_EQ(reports.errors, "");
    EXPECT_GE(engine.writtenImages().size(), 1u);
}

} // namespace
