// The solver's image decisions and paths: when files are due, whether the
// image is denoised, where the output and denoised images go, and how a
// write asked for while rendering waits for the next image.

#include "tests/engine/solver_test_support.h"

#include "core/system/tq_log_once.h"
#include "engine/camera/tonemapping.h"

#include "tests/engine/engine_test_util.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <optional>

namespace {

using namespace solver_test;

class SolverImages : public SolverScene {
protected:
    // A production solver bound to the scene, before its render starts.
    std::unique_ptr<TestSolver> bound(Node pass)
    {
        auto solver = std::make_unique<TestSolver>(pass);
        solver->initialize(scene->view());
        return solver;
    }
};

constexpr int kLevel100 = 1000001; // ceil of the samples of level 100

TEST_F(SolverImages, FirstIterationOfImageFiles)
{
    struct Case {
        std::optional<long long> saveImage; // none: a pass without the input
        int expected;
    };
    Case const cases[] = {{-1, -1}, {0, 0}, {150, kLevel100}, {100, kLevel100}, {10, 31}, {std::nullopt, 0}};
    for (Case const& c : cases) {
        Node pass = beauty;
        if (c.saveImage)
            ASSERT_TRUE(beauty.findInput("saveImage").set(*c.saveImage));
        else
            pass = make("albedoPass", "albedo");
        auto solver = bound(pass);
        EXPECT_EQ(solver->writeImgFromIteration(), c.expected) << c.saveImage.value_or(999);
        EXPECT_EQ(solver->writeImgTikiInterval(), int(c.saveImage.value_or(0) * 600));
    }
}

TEST_F(SolverImages, ShouldSaveImageTable)
{
    struct Case {
        long long saveImage;
        bool atEnd;
        std::uint32_t iterations;
        bool stop;
        bool expected;
    };
    Case const cases[] = {
        {-1, true, 5000, false, false},     // never, not even at the end
        {0, true, 0, false, true},          // at the end only
        {0, false, 5000, false, false},
        {10, false, 30, false, false},      // level 10 is 31 samples
        {10, false, 31, false, true},
        {10, false, 31, true, false},       // a stopping render waits for the end
        {150, false, kLevel100 - 1, false, false},
        {150, false, kLevel100, false, true},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(beauty.findInput("saveImage").set(c.saveImage));
        auto solver = bound(beauty);
        solver->iterations = c.iterations;
        solver->stopRequested = c.stop;
        EXPECT_EQ(solver->shouldSaveImage(c.atEnd, false), c.expected)
            << c.saveImage << " atEnd " << c.atEnd << " iterations " << c.iterations;
    }

    // The next due iteration holds back a write that was just done.
    ASSERT_TRUE(beauty.findInput("saveImage").set(10LL));
    auto solver = bound(beauty);
    solver->iterations = 40;
    solver->nextImageIteration = 41;
    EXPECT_FALSE(solver->shouldSaveImage(false, false));

    // Aborted and interactive renders write nothing.
    solver->abortRequested = true;
    EXPECT_FALSE(solver->shouldSaveImage(true, false));
    solver->abortRequested = false;
    solver->interactive = true;
    EXPECT_FALSE(solver->shouldSaveImage(true, false));

    // A pass without the input writes only at the end.
    auto albedo = bound(make("albedoPass", "albedo"));
    albedo->iterations = 1000;
    EXPECT_FALSE(albedo->shouldSaveImage(false, false));
    EXPECT_TRUE(albedo->shouldSaveImage(true, false));
}

TEST_F(SolverImages, ShouldSaveImageByInterval)
{
    FakeClock clock;
    ASSERT_TRUE(beauty.findInput("saveImage").set(2LL)); // every 20 minutes
    auto solver = bound(beauty);
    solver->imageTimer.start();
    clock.advance(1199);
    EXPECT_FALSE(solver->shouldSaveImage(false, true));
    clock.advance(1);
    EXPECT_TRUE(solver->shouldSaveImage(false, true));
}

TEST_F(SolverImages, ShouldDenoiseTable)
{
    struct Case {
        char const* mode;
        bool atEnd;
        bool expected;
    };
    Case const cases[] = {
        {"never", true, false},         {"NEVER", true, false},       {"atEachUpdate", false, true},
        {"ATEACHUPDATE", false, true},  {"atEnd", false, false},      {"atEnd", true, true},
        {"somethingElse", true, true},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(beauty.findInput("denoiseImage").set(c.mode));
        auto solver = bound(beauty);
        EXPECT_EQ(solver->shouldDenoise(c.atEnd), c.expected) << c.mode << " atEnd " << c.atEnd;
    }

    // Other passes are never denoised.
    auto albedo = bound(make("albedoPass", "albedo"));
    EXPECT_FALSE(albedo->shouldDenoise(true));

    // Interactive renders follow the scene's setting alone.
    ASSERT_TRUE(beauty.findInput("denoiseImage").set("atEachUpdate"));
    auto solver = bound(beauty);
    solver->interactive = true;
    EXPECT_FALSE(solver->shouldDenoise(true));
    ASSERT_TRUE(settings.findInput("iprDenoise").set(true));
    EXPECT_TRUE(solver->shouldDenoise(false));
}

TEST_F(SolverImages, ShouldShowDisplay)
{
    auto solver = bound(beauty);
    EXPECT_FALSE(solver->shouldShowDisplay()); // nothing rendered yet
    solver->iterations = 1;
    EXPECT_TRUE(solver->shouldShowDisplay()); // the first image
    solver->displayedLevel = 10;
    solver->iterations = 31; // level 10
    EXPECT_FALSE(solver->shouldShowDisplay());
    solver->iterations = 36; // level 11
    EXPECT_TRUE(solver->shouldShowDisplay());
    solver->abortRequested = true;
    EXPECT_FALSE(solver->shouldShowDisplay());
}

TEST_F(SolverImages, DenoisedOutputPaths)
{
    auto plain = bound(beauty);
    EXPECT_EQ(str(plain->outputPath), at("shot.exr"));
    EXPECT_EQ(str(plain->denoisedOutputPath), at("shot_denoised.exr"));

    tq::quelt_sdk::Input name = beauty.createInput("denoisedOutputName", AttrType::String);
    ASSERT_TRUE(name.set("clean"));
    EXPECT_EQ(str(bound(beauty)->denoisedOutputPath), at("clean.exr"));

    // A name from a hostile scene file stays one file in the output folder.
    {
        tq_test::LogCapture log;
        ASSERT_TRUE(name.set("../../etc/evil"));
        EXPECT_EQ(str(bound(beauty)->denoisedOutputPath), at("evil.exr"));
        EXPECT_TRUE(log.contains("may not hold directories"));
        ASSERT_TRUE(name.set(".."));
        EXPECT_EQ(str(bound(beauty)->denoisedOutputPath), at("shot_denoised.exr"));
    }

    // The override node keeps its folder and wins over the name.
    Node override = make("outputImagePath", "denoisedFile");
    ASSERT_TRUE(override.setPath(String("/elsewhere"), String("over"), String(".tif")));
    ASSERT_TRUE(beauty.createInput("denoisedOverridePath", AttrType::Node).set(override));
    EXPECT_EQ(str(bound(beauty)->denoisedOutputPath), "/elsewhere/over.tif");
}

TEST_F(SolverImages, WriteImageWithSuffixAndPassSettings)
{
    ASSERT_TRUE(beauty.findInput("outputDepth").set(16LL));
    ASSERT_TRUE(beauty.findInput("colorSpace").set("ACEScg"));
    auto solver = bound(beauty);
    solver->outputPath = "out/a.png";
    EXPECT_TRUE(solver->writeImage(true, nullptr, String(), String("_alpha")));
    EXPECT_TRUE(solver->writeImage(true, nullptr, String(), String()));
    std::vector<std::string> const expected = {"out/a_alpha.png 16 ACEScg", "out/a.png 16 ACEScg"};
    EXPECT_EQ(solver->writes, expected);

    solver->interactive = true;
    EXPECT_FALSE(solver->writeImage(true, nullptr, String(), String()));
    EXPECT_EQ(solver->writes.size(), 2u);
}

// A file whose last write failed (a full disk) holds an earlier image: the
// host is not told this render wrote it, and may try again.
TEST_F(SolverImages, AFailedWriteTakesItsFileOffTheWrittenList)
{
    auto solver = bound(beauty);
    solver->outputPath = "out/a.png";
    ASSERT_TRUE(solver->writeImage(false, nullptr, String(), String()));
    EXPECT_EQ(solver->writtenImages().size(), 1u);
    solver->writeSucceeds = false;
    EXPECT_FALSE(solver->writeImage(true, nullptr, String(), String()));
    EXPECT_EQ(solver->writtenImages().size(), 0u);
    solver->writeSucceeds = true;
    ASSERT_TRUE(solver->writeImage(true, nullptr, String(), String()));
    ASSERT_EQ(solver->writtenImages().size(), 1u);
    EXPECT_EQ(str(solver->writtenImages()[0]), "out/a.png");
}

TEST_F(SolverImages, RequestedWriteGoesWithTheNextValidImage)
{
    RecordingObserver observer;
    auto solver = bound(beauty);
    solver->subscribe(&observer);

    // While rendering the request waits; without a film image it keeps waiting.
    solver->requestWriteImage(beauty, String("/tmp/req.png"), 16, String("sRGB"));
    EXPECT_TRUE(solver->writeRequested);
    solver->notifyImage();
    EXPECT_TRUE(solver->writes.empty());
    EXPECT_EQ(observer.count("image"), 0);

    ASSERT_TRUE(solver->createQsi(false));
    solver->notifyImage();
    std::vector<std::string> const once = {"/tmp/req.png 16 sRGB"};
    EXPECT_EQ(solver->writes, once);
    EXPECT_FALSE(solver->writeRequested);
    EXPECT_EQ(observer.count("image beauty"), 1);
    // The whole frame is delivered as the whole image.
    EXPECT_EQ(observer.images.back().region().width, 0);
    EXPECT_EQ(observer.images.back().width(), 500u);

    solver->notifyImage();
    EXPECT_EQ(solver->writes, once);

    // A part of the frame is delivered as that region.
    scene->camera->sensor.regionOffset = {10, 20};
    scene->camera->sensor.regionSize = {100, 50};
    solver->notifyImage();
    tq::math::RegionT<int> const region = observer.images.back().region();
    EXPECT_EQ(region.width, 100);
    EXPECT_EQ(region.height, 50);
    EXPECT_EQ(region.x, 10);
    EXPECT_EQ(region.y, 20);

    // A request still waiting when the render ends is written by the end.
    ASSERT_TRUE(solver->film.create1x1({0, 0})); // no valid image from here on
    solver->requestWriteImage(beauty, String("/tmp/pending.png"), 8, String("sRGB"));
    EXPECT_EQ(solver->writes.size(), 1u);
    solver->notifyEnd();
    EXPECT_EQ(solver->writes.back(), "/tmp/pending.png 8 sRGB");
    EXPECT_FALSE(solver->writeRequested);

    // After the end the write is done before the call returns.
    solver->requestWriteImage(beauty, String("/tmp/late.png"), 8, String("sRGB"));
    EXPECT_EQ(solver->writes.back(), "/tmp/late.png 8 sRGB");
    EXPECT_FALSE(solver->writeRequested);
}

TEST_F(SolverImages, DisplayUpdateWaitsWhileRenderingAndIsImmediateAfterTheEnd)
{
    RecordingObserver observer;
    auto solver = bound(beauty);
    solver->subscribe(&observer);
    ASSERT_TRUE(solver->createQsi(false));
    solver->requestDisplayUpdate();
    EXPECT_TRUE(solver->displayUpdateRequested);
    EXPECT_EQ(observer.count("image"), 0);

    solver->iterations = 31;
    solver->notifyEnd();
    solver->requestDisplayUpdate();
    EXPECT_EQ(observer.count("image beauty"), 1);
    EXPECT_EQ(solver->displayedLevel, 10u);
    EXPECT_EQ(solver->film.header.iterations, 31u);
}

TEST_F(SolverImages, FilmGeneratesItsDisplayImage)
{
    tq_test::LogCapture log;
    tq::quelt::QsiOld film;
    EXPECT_FALSE(film.outputImage({}).isValid());
    ASSERT_TRUE(film.create1x1({4, 3}));
    film.header.iterations = 1;
    film.buffers.xyz1x1(2, 2) = tq::quelt::float3{0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(film.generateImage(false, String("sRGB"), tq::quelt::Reinhard{}, 1.0f, false, false));
    tq::quelt_sdk::Image const image = film.outputImage({});
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.rgba8()[11][3], 255);
    EXPECT_GT(image.rgbf()[10][0], 0.0f); // the sums keep a border: sum (2, 2) is pixel (2, 2)
    EXPECT_EQ(log.count(tq::LogType::Warning), 0u);
    EXPECT_FALSE(film.writeImage(String(), 8, String("sRGB"), nullptr));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot write image, output path is empty."));
}

TEST_F(SolverImages, FilmReportsOnlyWithFullProcessingAndAnAbortKeepsTheImage)
{
    RecordingObserver observer;
    auto solver = bound(beauty);
    solver->subscribe(&observer);
    tq::quelt::Reinhard const reinhard;
    {
        tq::quelt::QsiOld film;
        ASSERT_TRUE(film.createProduction({8, 4}, 50.0f, solver.get()));
        auto& sums = film.buffers.newProduction;
        for (std::uint32_t i = 0; i < 32; ++i)
            film.buffers.production.sampleCounts.data[i] = 1;
        for (std::uint32_t i = 0; i < sums.xyzSums.width * sums.xyzSums.height; ++i)
            sums.xyzSums.data[i] = tq::quelt::float3{0.3f, 0.3f, 0.3f};
        for (std::uint32_t i = 0; i < sums.luminance2x2.width * sums.luminance2x2.height; ++i)
            sums.luminance2x2.data[i] = 0.25f;
        EXPECT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, false, false));
        EXPECT_EQ(observer.count("progress"), 0);
        EXPECT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, true, false));
        EXPECT_EQ(observer.count("progress beauty"), 2); // the one tile, then the solver's own report
    }
    tq::quelt::QsiOld film;
    ASSERT_TRUE(film.create1x1({4, 3}));
    film.solver = solver.get();
    film.header.iterations = 1;
    film.buffers.xyz1x1(1, 1) = tq::quelt::float3{0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, false, false));
    EXPECT_EQ(observer.count("progress"), 2);
    auto const before = film.buffers.imageRgba8(0, 0);
    film.buffers.xyz1x1(1, 1) = tq::quelt::float3{0.0f, 0.0f, 0.0f};
    film.buffers.xyz1x1(0, 0) = tq::quelt::float3{0.9f, 0.9f, 0.9f};
    solver->abortRequested = true;
    EXPECT_FALSE(film.generateImage(false, String("linear"), reinhard, 0.0f, true, false));
    EXPECT_EQ(observer.count("progress"), 4); // the start of the 1x1 image and the solver's report
    // The tone mapping ran; the 8-bit image is the previous one.
    EXPECT_GT(film.buffers.image1x1(0, 0).x, 0.0f);
    EXPECT_EQ(film.buffers.imageRgba8(0, 0).r, before.r);
    solver->abortRequested = false;
    film.solver = nullptr;
}

TEST_F(SolverImages, DenoiserTextureStrength)
{
    auto albedo = bound(make("albedoPass", "albedo"));
    EXPECT_DOUBLE_EQ(albedo->denoiserTextureStrength(), 1.0);
    tq::quelt_sdk::Input strength = beauty.createInput("denoiserTextureStrength", AttrType::Real);
    auto solver = bound(beauty);
    for (auto [percent, expected] : {std::pair{50.0, 0.5}, {0.0, 0.01}, {400.0, 1.0}}) {
        ASSERT_TRUE(strength.set(percent));
        EXPECT_DOUBLE_EQ(solver->denoiserTextureStrength(), expected) << percent;
    }
}

TEST_F(SolverImages, RequestsFromInsideADeliveryAreRecordedNotServedInPlace)
{
    // Asks for a write and a display from every image it gets.
    struct Asking : RecordingObserver {
        SolverOld* solver = nullptr;
        Node pass;
        int asked = 0;
        void onImage(String name, tq::quelt_sdk::Image image) override
        {
            RecordingObserver::onImage(name, image);
            ++asked;
            std::string const path = "/tmp/inner" + std::to_string(asked) + ".png";
            solver->requestWriteImage(pass, String(path.c_str()), 8, String("sRGB"));
            solver->requestDisplayUpdate();
        }
    };
    tq_test::runWithWatchdog("requests from inside onImage", [&] {
        auto solver = bound(beauty);
        ASSERT_TRUE(solver->createQsi(false));
        Asking asking;
        asking.solver = solver.get();
        asking.pass = beauty;
        solver->subscribe(&asking);

        // While rendering: the write goes with the image being delivered, the
        // display is left to the render loop.
        solver->notifyImage();
        EXPECT_EQ(solver->writes, std::vector<std::string>{"/tmp/inner1.png 8 sRGB"});
        EXPECT_TRUE(solver->displayUpdateRequested);
        EXPECT_EQ(asking.count("image"), 1);

        // After the end the host's display is delivered, then what its
        // observer asked for meanwhile, once: no endless chain of images.
        solver->notifyEnd();
        solver->requestDisplayUpdate();
        EXPECT_EQ(asking.count("image"), 3);
        EXPECT_EQ(solver->writes.size(), 3u);
        EXPECT_EQ(solver->writes.back(), "/tmp/inner3.png 8 sRGB");
        solver->unsubscribe(&asking);
    });
}

} // namespace
