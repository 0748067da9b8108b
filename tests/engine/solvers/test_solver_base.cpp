// The solver base: parameters, levels, progress reports, the start sequence,
// stop and abort requests and the notifications observers receive.

#include "tests/engine/solver_test_support.h"

#include "engine/util/logdev.h"
#include "tests/support/log_capture.h"

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace solver_test;
using tq::LogType;
using tq::quelt::SolverParameters;
using tq::quelt_sdk::Progress;

// Adds nothing to the fixture; it gives these tests their own suite name and is the base of
// SolverProgress.
class SolverBase : public SolverScene {};

TEST_F(SolverBase, ParameterTable)
{
    struct Case {
        char const* name;
        char const* value;
        // What to read back from the block after the value was applied.
        double (*read)(SolverParameters const&);
        double expected;
        LogType logged; // Custom: nothing logged
    };
    // Lambdas without captures convert to the function pointer in Case, and the cast to double
    // lets enums, counts and flags share one expected column.
    auto ending = [](SolverParameters const& p) { return double(p.endingMode); };
    auto diffuse = [](SolverParameters const& p) { return double(p.bouncesDiffuse); };
    auto specular = [](SolverParameters const& p) { return double(p.bouncesSpecular); };
    auto complexity = [](SolverParameters const& p) { return double(p.causticsComplexity); };
    auto caustics = [](SolverParameters const& p) { return double(p.caustics); };
    auto levelSamples = [](SolverParameters const& p) { return double(p.renderLevelSamples); };
    auto seconds = [](SolverParameters const& p) { return double(p.renderSeconds); };
    auto guiding = [](SolverParameters const& p) { return double(p.dlGuiding); };
    // Complexity is a percentage held between 0.01 and 1, so 50 reads 0.5 and 250 reads 1. Its
    // expected values are float literals because 0.01f widened to double is not close enough to
    // 0.01 for EXPECT_DOUBLE_EQ. A render level becomes whole samples per pixel, 10 giving 31,
    // while 100 and above give the largest 32-bit count instead of the million that the level
    // formula yields.
    Case const cases[] = {
        {"endingMode", "quality", ending, 1, LogType::Warning},
        {"endingMode", "level", ending, 1, LogType::Custom},
        {"endingMode", "targetNoiseOrLevel", ending, 1, LogType::Custom},
        {"endingMode", "time", ending, 2, LogType::Custom},
        {"endingMode", "timeLimit", ending, 2, LogType::Custom},
        {"endingMode", "first", ending, 3, LogType::Custom},
        {"endingMode", "whicheverComesFirst", ending, 3, LogType::Custom},
        {"endingMode", "Level", ending, 3, LogType::Error},
        // The pass's own range (-1 to 250, -1 for the most) is the one clamp.
        {"bouncesDiffuse", "-1", diffuse, 250, LogType::Custom},
        {"bouncesDiffuse", "-5", diffuse, 0, LogType::Custom},
        {"bouncesDiffuse", "5000", diffuse, 250, LogType::Custom},
        {"bouncesDiffuse", "7", diffuse, 7, LogType::Custom},
        {"bouncesSpecular", "1024", specular, 250, LogType::Custom},
        {"causticsComplexity", "0", complexity, 0.01f, LogType::Custom},
        {"causticsComplexity", "50", complexity, 0.5f, LogType::Custom},
        {"causticsComplexity", "250", complexity, 1.0f, LogType::Custom},
        {"caustics", "complexityBased", caustics, 0, LogType::Custom},
        {"caustics", "directIndirect", caustics, 1, LogType::Custom},
        {"caustics", "onlyDirect", caustics, 3, LogType::Custom},
        {"caustics", "none", caustics, 4, LogType::Custom},
        {"caustics", "some", caustics, 1, LogType::Error}, // the old value stays
        {"renderLevel", "0", levelSamples, 1, LogType::Custom},
        {"renderLevel", "2", levelSamples, 4, LogType::Custom},
        {"renderLevel", "10", levelSamples, 31, LogType::Custom},
        {"renderLevel", "50", levelSamples, 3891, LogType::Custom},
        {"renderLevel", "100", levelSamples, 0xFFFFFFFFu, LogType::Custom},
        {"renderLevel", "1000", levelSamples, 0xFFFFFFFFu, LogType::Custom},
        {"renderSeconds", "12.5", seconds, 12.5, LogType::Custom},
        {"dlGuiding", "off", guiding, 0, LogType::Custom},
        {"dlGuiding", "on", guiding, 1, LogType::Custom},
    };
    for (Case const& c : cases) {
        // Each row gets a new solver, so it starts from the defaults. The row with the unknown
        // caustics value depends on this: it expects the default, 1, to survive.
        TestSolver solver(beauty);
        // Created after the solver, so that only what setting the parameter logs is counted.
        tq_test::LogCapture log;
        setParameter(solver, c.name, c.value);
        EXPECT_DOUBLE_EQ(c.read(solver.parameters), c.expected) << c.name << " = " << c.value;
        if (c.logged == LogType::Custom)
            EXPECT_EQ(log.count(), 0u) << c.name << " = " << c.value;
        else
            EXPECT_EQ(log.count(c.logged), 1u) << c.name << " = " << c.value;
    }

    // The invalid ending mode selects whichever comes first: both criteria.
    TestSolver solver(beauty);
    setParameter(solver, "endingMode", "never");
    EXPECT_TRUE(solver.stopAtRequestedLevel());
    EXPECT_TRUE(solver.stopAtRequestedTime());
    EXPECT_FALSE(solver.stopAtRequestedQuality());

    // The switches and texts.
    setParameter(solver, "interactive", "true");
    setParameter(solver, "outputPath", "/x/y.png");
    setParameter(solver, "includeRenderInfo", "true");
    // A name nobody handles must not disturb the values set before it, which are checked next.
    setParameter(solver, "unknownName", "7");
    EXPECT_TRUE(solver.interactive);
    EXPECT_EQ(str(solver.parameters.outputPath), "/x/y.png");
    EXPECT_TRUE(solver.parameters.includeRenderInfo);
}

TEST_F(SolverBase, ParameterTheSubclassHandlesIsNotAppliedAgain)
{
    TestSolver solver(beauty);
    solver.ownParameter = "bouncesDiffuse";
    setParameter(solver, "bouncesDiffuse", "7");
    EXPECT_EQ(solver.ownParameterCalls, 1);
    // onParameter claimed the name, so the 7 never reached the block and the default is still
    // there.
    EXPECT_EQ(solver.parameters.bouncesDiffuse, tq::quelt::PassSettings::kMaxBounces);
    // This name is not the subclass's own, so onParameter returns false and the base applies the
    // value.
    setParameter(solver, "bouncesSpecular", "7");
    EXPECT_EQ(solver.parameters.bouncesSpecular, 7u);
}

TEST(SolverLevels, MappingRoundTripsAndStartsAtOneSample)
{
    for (int level = 2; level <= 100; ++level) {
        // Samples are whole, so the count is rounded up to reach the level: level 3 needs 5.23
        // samples, and 6 reads back as level 3 where 5 would still be level 2.
        double const samples = std::ceil(SolverOld::ComputeNumSamplesFromLevel(level));
        EXPECT_EQ(int(SolverOld::ComputeLevelFromSamples(samples)), level) << level;
    }
    // No samples at all still give a finite value, which truncates to level 0.
    EXPECT_NEAR(SolverOld::ComputeLevelFromSamples(0), 0.455, 0.001);
    EXPECT_NEAR(SolverOld::ComputeNumSamplesFromLevel(1), 1.0, 1e-9);
    EXPECT_NEAR(SolverOld::ComputeNumSamplesFromLevel(100), 1e6, 1e-3);
}

// A solver whose render time runs on the test's clock.
class SolverProgress : public SolverBase {
protected:
    void SetUp() override
    {
        SolverBase::SetUp();
        solver = std::make_unique<TestSolver>(beauty);
        // These tests never call start, which would otherwise set the camera, so it is handed over
        // here and the timer is started by hand below.
        solver->camera = scene->camera;
        solver->subscribe(&observer);
        setResolution(10, 10);
        solver->renderTimer.start();
    }
    // The observer is declared after the solver and would be destroyed first, so the solver is
    // released here while its observer still exists.
    void TearDown() override { solver.reset(); }

    // Relies on showProgress reporting before it returns; back() needs at least one report in the
    // list.
    Progress last()
    {
        solver->showProgress();
        return observer.reports.back();
    }

    // Declared first so that it is installed before the solver's timer is made and outlives the
    // solver.
    FakeClock clock;
    std::unique_ptr<TestSolver> solver;
    RecordingObserver observer;
};

TEST_F(SolverProgress, TimeLimitGivesFractionAndTimeToTheEnd)
{
    setParameter(*solver, "endingMode", "time");
    setParameter(*solver, "renderSeconds", "300");
    // 60 of 300 seconds give the fraction 0.2 and leave 240 seconds. The four passes reach level
    // 2, which needs no more than 4 samples, but not level 3.
    clock.advance(60);
    solver->iterations = 4;
    Progress const p = last();
    EXPECT_EQ(str(p.info()), "Atlas");
    EXPECT_EQ(p.type(), 1u);
    EXPECT_DOUBLE_EQ(p.progress(), 0.2);
    EXPECT_EQ(p.remainingEnd(), 240u);
    EXPECT_EQ(p.elapsed(), 60u);
    EXPECT_EQ(p.level(), 2u);
    // Four passes of 100 pixels in 60 s: 0.4 / 60 thousand samples a second, rounded.
    EXPECT_EQ(p.benchmark(), 0u);
    // Level 3 needs 5.23 passes: 1.23 more at 15 s each, rounded.
    EXPECT_EQ(p.remainingLevel(), 19u);

    // Once an abort is requested, the time left under the limit no longer says when the render
    // ends, so the estimate is withdrawn.
    solver->abortRequest();
    EXPECT_EQ(last().remainingEnd(), Progress::kNoEstimate);
}

TEST_F(SolverProgress, NoEstimateBeforeTheFirstPassAndOneSampleIsLevelOne)
{
    setParameter(*solver, "renderLevel", "10");
    // Time has passed but no pass is finished, so there is no time per pass to estimate from.
    clock.advance(5);
    Progress p = last();
    EXPECT_EQ(p.remainingEnd(), Progress::kNoEstimate);
    EXPECT_EQ(p.remainingLevel(), Progress::kNoEstimate);

    // Iterations stay at zero here, so the passes done must come from samples divided by pixels:
    // 100 / 100 is 1, out of the 31 that level 10 asks for.
    solver->samples = 100; // one sample for each of the 100 pixels
    p = last();
    EXPECT_EQ(p.level(), 1u);
    EXPECT_DOUBLE_EQ(p.progress(), 1.0 / 31.0);
    // 30 passes more at 5 s each.
    EXPECT_EQ(p.remainingEnd(), 150u);
}

TEST_F(SolverProgress, ZeroPixelRegionGivesNoEstimateAndNoFraction)
{
    setParameter(*solver, "renderLevel", "10");
    // With no pixels, samples per pixel would be a division by zero. The report must give a plain
    // 0 and no estimates, even though 1000 samples are counted.
    setResolution(0, 0);
    clock.advance(5);
    solver->samples = 1000;
    Progress const p = last();
    EXPECT_EQ(p.progress(), 0.0);
    EXPECT_EQ(p.remainingEnd(), Progress::kNoEstimate);
    EXPECT_EQ(p.remainingLevel(), Progress::kNoEstimate);
    EXPECT_EQ(p.benchmark(), 0u);
}

TEST_F(SolverProgress, PathTracerAndPostProcessReports)
{
    // Elapsed time is cut to whole seconds, not rounded: 61.9 is reported as 61 and printed as 1m
    // 1s.
    clock.advance(61.9);
    solver->showRireriProgress(0.5f, 12, 4);
    Progress p = observer.reports.back();
    EXPECT_EQ(p.type(), 2u);
    EXPECT_EQ(str(p.info()), "Rireri");
    EXPECT_EQ(p.elapsed(), 61u);
    EXPECT_EQ(p.targetNoise(), 4);
    EXPECT_EQ(observer.events.back(), "progress beauty Rireri | Elapsed: 1m 1s | Progress: 50.00% | Bench: 12");

    solver->notifyProgressQsi(0.5f, 2, 3);
    EXPECT_EQ(observer.events.back(), "progress beauty Post-process 2/3: 50%");
    // The step counter is printed only when there is more than one step, so 1 of 1 leaves it out.
    solver->notifyProgressQsi(0.25f, 1, 1);
    EXPECT_EQ(observer.events.back(), "progress beauty Post-process: 25%");
}

TEST_F(SolverBase, StartStopAbortAndEndNotifyOncePerRender)
{
    RecordingObserver observer;
    TestSolver solver(beauty);
    solver.subscribe(&observer);
    // The second round shows that start clears what the first left behind; otherwise its stop and
    // abort would count as repeats and stay silent.
    for (int render = 0; render < 2; ++render) {
        solver.start(scene->view(), 0);
        solver.stopRequest();
        solver.stopRequest();
        solver.abortRequest();
        solver.abortRequest();
        solver.notifyEnd();
        // Requests that come after the end must add no event either.
        solver.stopRequest();
        solver.abortRequest();
    }
    std::vector<std::string> const once = {"start beauty", "stop beauty", "abort beauty", "end beauty"};
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    // Comparing the whole list checks the order of the events as well as their number.
    EXPECT_EQ(observer.events, expected);
    EXPECT_TRUE(solver.ended);
    EXPECT_EQ(solver.starts, 2);

    solver.notifyError(String("out of memory"));
    EXPECT_EQ(observer.events.back(), "error beauty out of memory");
}

TEST_F(SolverBase, WaitForEndReturnsOnceTheObserversHeardTheEnd)
{
    // Holds the end notification until the test lets it go.
    struct HeldEnd : RecordingObserver {
        // A promise can be set only once, so this observer can hear a single end; a second one
        // would throw.
        std::promise<void> entered;
        std::promise<void> release;
        // The line is recorded only after the release, so a recorded end means that the
        // notification was let through.
        void onEnd(String pass) override
        {
            entered.set_value();
            release.get_future().wait();
            RecordingObserver::onEnd(pass);
        }
    };
    constexpr auto kLimit = std::chrono::seconds(20);
    // A zero limit turns waitForEnd into a question about the present state, without waiting.
    constexpr auto kNow = std::chrono::seconds(0);
    HeldEnd observer;
    TestSolver solver(beauty);
    solver.subscribe(&observer);
    solver.start(scene->view(), 0);
    EXPECT_FALSE(solver.waitForEnd(kNow)) << "a render under way";

    // notifyEnd blocks inside the held onEnd, so it needs its own thread; called from the test's
    // thread it would never reach the release.
    std::thread ender([&] { solver.notifyEnd(); });
    // From here on the end notification is known to have begun and to be held, so the next two
    // checks do not depend on timing.
    bool const told = observer.entered.get_future().wait_for(kLimit) == std::future_status::ready;
    // Not an ASSERT: returning now would destroy a thread that is still joinable, which terminates
    // the program.
    EXPECT_TRUE(told) << "the end was never told";
    // The flag goes up before the observers are told, so it alone does not mean that they have
    // finished; waitForEnd does.
    EXPECT_TRUE(solver.ended);
    EXPECT_FALSE(solver.waitForEnd(kNow)) << "marked, but the observers are still being told";
    observer.release.set_value();
    EXPECT_TRUE(solver.waitForEnd(kLimit));
    ender.join();
    EXPECT_EQ(observer.events.back(), "end beauty");
    // The observer's promises are used up, so it has to be gone before the next render ends.
    solver.unsubscribe(&observer);

    // The next start waits for its own end.
    solver.start(scene->view(), 0);
    EXPECT_FALSE(solver.waitForEnd(kNow));
    solver.notifyEnd();
    EXPECT_TRUE(solver.waitForEnd(kNow));

    // An interactive render tells no observer, but its end is waited for alike.
    TestSolver interactive(beauty);
    setParameter(interactive, "interactive", "true");
    interactive.start(scene->view(), 0);
    EXPECT_FALSE(interactive.waitForEnd(kNow));
    interactive.notifyEnd();
    EXPECT_TRUE(interactive.waitForEnd(kNow));
}

TEST_F(SolverBase, RacingStopRequestsNotifyOnce)
{
    RecordingObserver observer;
    TestSolver solver(beauty);
    solver.subscribe(&observer);
    solver.start(scene->view(), 0);
    std::vector<std::thread> threads;
    // Eight threads make 800 calls of each request, and exactly one of each may notify. If testing
    // and setting the flag were separate steps, two threads could both find it clear.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                solver.stopRequest();
                solver.abortRequest();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(observer.count("stop"), 1);
    EXPECT_EQ(observer.count("abort"), 1);
}

TEST_F(SolverBase, InteractiveEndIsSilentAndSmallImagesUseOneThread)
{
    // Different counts show which setting is used: an interactive render takes iprThreads, any
    // other takes threads.
    ASSERT_TRUE(settings.findInput("iprThreads").set(8LL));
    ASSERT_TRUE(settings.findInput("threads").set(3LL));
    setResolution(60, 60);

    RecordingObserver observer;
    TestSolver interactive(beauty);
    interactive.subscribe(&observer);
    setParameter(interactive, "interactive", "true");
    interactive.start(scene->view(), 0);
    // 60 by 60 is 3600 pixels, too few to share out in an interactive render, so the 8 threads
    // asked for become one.
    EXPECT_EQ(interactive.numThreads, 1u);
    EXPECT_EQ(interactive.threadsCreated, 1u);
    EXPECT_EQ(interactive.hostId, 0u);
    interactive.notifyEnd();
    EXPECT_TRUE(interactive.ended);
    EXPECT_EQ(observer.count("end"), 0);

    TestSolver production(beauty);
    production.start(scene->view(), 0);
    // The same small image keeps its 3 threads here, so the cut to one applies to interactive
    // renders only.
    EXPECT_EQ(production.threadsCreated, 3u);
    EXPECT_FLOAT_EQ(production.pixelSizeX, 1.0f / 60.0f);

    // 64 x 64 pixels are enough to share.
    setResolution(64, 64);
    // Starting the same solver again works out the thread count afresh: 4096 pixels now get all 8.
    interactive.start(scene->view(), 0);
    EXPECT_EQ(interactive.threadsCreated, 8u);
}

TEST_F(SolverBase, StartResetsTheRenderAndSetsTheFirstDueIterations)
{
    // The interval is a render level, and level 10 means 31 samples, so the first image is due at
    // iteration 31. The -1 on the next line puts the other output at the largest 32-bit count.
    ASSERT_TRUE(beauty.findInput("saveImage").set(10LL));
    ASSERT_TRUE(beauty.findInput("saveQsi").set(-1LL));
    TestSolver solver(beauty);
    // Both flags are raised beforehand, so finding them down afterwards proves that start cleared
    // them.
    solver.stopRequested = true;
    solver.failed = true;
    solver.start(scene->view(), 0);
    EXPECT_FALSE(solver.stopRequested);
    EXPECT_FALSE(solver.failed);
    EXPECT_EQ(solver.nextImageIteration, 31u);
    EXPECT_EQ(solver.nextQsiIteration, 0xFFFFFFFFu);
    EXPECT_EQ(solver.outputPath, String(at("shot.exr").c_str()));
    // Compares addresses: the solver refers to the scene's own view and does not keep a copy.
    EXPECT_EQ(solver.scene, &scene->view());
    EXPECT_EQ(solver.camera, scene->camera);
}

} // namespace
