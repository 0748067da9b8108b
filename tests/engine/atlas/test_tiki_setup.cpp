// The Atlas solver's set-up: its parameters, the workers' bands, the
// roulette probabilities and the developer render information.

#include "tests/engine/solver_test_support.h"

#include "engine/atlas/statistics.h"
#include "engine/solvers/tiki.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace solver_test;
using tq::quelt::Statistics;
using tq::quelt::Tiki;
using tq::quelt::TikiThread;

// Each test builds its own Tiki on beauty, and the looping ones build a new one for each case that
// changes the scene, so no parameter or band carries over from one to the next.
class TikiSetup : public SolverScene {};

TEST_F(TikiSetup, ParametersParseTheirTexts)
{
    // The return value of onParameter tells whether the key and its text were taken. False leaves
    // the pair to the base, so a refused text must also leave the field as it was.
    Tiki tiki(beauty);
    // Every key the integrator knows is handled; the base's are not.
    EXPECT_FALSE(tiki.onParameter(SolverParameter{beauty, String("caustics"), String("none")}));
    EXPECT_FALSE(tiki.onParameter(SolverParameter{beauty, String("treeModeMaxDepth"), String("2")}));

    struct ModeCase {
        char const* keyword;
        std::uint32_t mode;
    };
    // Two keywords share one mode: "pt" and "ptmis" both select kTikiPtmis.
    ModeCase const modes[] = {{"ppt", tq::quelt::kTikiPpt}, {"ptdl", tq::quelt::kTikiPtdl},
                              {"pt", tq::quelt::kTikiPtmis}, {"ptmis", tq::quelt::kTikiPtmis},
                              {"lt", tq::quelt::kTikiLt},    {"bpt", tq::quelt::kTikiBpt}};
    for (ModeCase const& m : modes) {
        // Reset before each keyword. Otherwise "ptmis" would pass on the value that "pt" had just
        // left, even if it stored nothing.
        tiki.tikiMode = 99;
        EXPECT_TRUE(tiki.onParameter(SolverParameter{beauty, String("tikiMode"), String(m.keyword)})) << m.keyword;
        EXPECT_EQ(tiki.tikiMode, m.mode) << m.keyword;
    }
    // An unknown keyword is left to the base and changes nothing.
    tiki.tikiMode = tq::quelt::kTikiLt;
    // The match is exact: upper case, a trailing space and an empty text are all refused.
    for (char const* unknown : {"BPT", "pt ", "", "vevu"}) {
        EXPECT_FALSE(tiki.onParameter(SolverParameter{beauty, String("tikiMode"), String(unknown)})) << unknown;
        EXPECT_EQ(tiki.tikiMode, tq::quelt::kTikiLt) << unknown;
    }

    struct DepthCase {
        char const* text;
        std::uint32_t depth;
    };
    // Leading digits count and the rest is dropped, so "12abc" gives 12. A text without a number
    // counts as 0 and is raised to the minimum of 3, as "1" is. The minimum applies to the
    // unsigned value: -5 becomes 2^32 - 5, which is above 3 and stays.
    DepthCase const depths[] = {{"128", 128}, {"1", 3}, {"3", 3}, {"abc", 3}, {"12abc", 12},
                                {"-5", 0xFFFFFFFBu}, {"0", 3}};
    for (DepthCase const& d : depths) {
        EXPECT_TRUE(tiki.onParameter(SolverParameter{beauty, String("maxPathDepth"), String(d.text)}));
        EXPECT_EQ(tiki.maxPathDepth, d.depth) << d.text;
    }

    // Only the text "true" sets a switch.
    struct SwitchCase {
        char const* key;
        // A pointer to member lets one loop drive all five switches.
        bool Tiki::*field;
    };
    SwitchCase const switches[] = {{"useImportonsBSDF", &Tiki::useImportonsBSDF},
                                   {"useImportonsDL", &Tiki::useImportonsDL},
                                   {"disableMis", &Tiki::disableMis},
                                   {"usePureRandoms", &Tiki::usePureRandoms},
                                   {"uniqueUnion", &Tiki::uniqueUnion}};
    for (SwitchCase const& s : switches) {
        for (char const* text : {"true", "TRUE", "1", "on", "false"}) {
            // Start from the opposite of the expected value, so that each text has to write the
            // field: "1" starts from true and must end at false.
            tiki.*s.field = !(std::string(text) == "true");
            EXPECT_TRUE(tiki.onParameter(SolverParameter{beauty, String(s.key), String(text)}));
            EXPECT_EQ(tiki.*s.field, std::string(text) == "true") << s.key << " " << text;
        }
    }

    // Unlike maxPathDepth, these two depths are signed and have no minimum, so -2 is kept.
    EXPECT_TRUE(tiki.onParameter(SolverParameter{beauty, String("depthImportanceContribution"), String("-2")}));
    EXPECT_TRUE(tiki.onParameter(SolverParameter{beauty, String("depthRadianceContribution"), String("7x")}));
    EXPECT_EQ(tiki.depthImportanceContribution, -2);
    EXPECT_EQ(tiki.depthRadianceContribution, 7);
}

TEST_F(TikiSetup, DefaultsBeforeAnyParameter)
{
    Tiki const tiki(beauty);
    EXPECT_EQ(tiki.tikiMode, tq::quelt::kTikiBpt);
    EXPECT_EQ(tiki.maxPathDepth, 16u);
    EXPECT_EQ(tiki.depthImportanceContribution, 0);
    EXPECT_FALSE(tiki.uniqueUnion || tiki.usePureRandoms || tiki.disableMis);
    EXPECT_TRUE(tiki.onSupportsResume());
    EXPECT_EQ(tiki.pool.sleepInterval, Tiki::kIdleManagerWakeUpMs);
}

TEST_F(TikiSetup, BandsCoverTheImageRowsInWorkerOrder)
{
    struct Case {
        std::uint32_t height;
        unsigned int workers;
        std::vector<std::uint32_t> rows;
    };
    // Each worker gets height / workers rows, and the first height % workers get one more: 10 rows
    // over 4 workers are 2 each with 2 left over, hence 3, 3, 2, 2. With fewer rows than workers
    // the last bands are empty.
    Case const cases[] = {
        {10, 4, {3, 3, 2, 2}},
        {2, 4, {1, 1, 0, 0}},
        {12, 4, {3, 3, 3, 3}},
        {7, 1, {7}},
        {17, 16, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0, 3, {0, 0, 0}},
    };
    for (Case const& c : cases) {
        // The resolution has to be set before the solver is initialized and its threads created,
        // because the bands are cut from it.
        setResolution(6, c.height);
        Tiki tiki(beauty);
        tiki.initialize(scene->view());
        tiki.onCreateThreads(c.workers);
        ASSERT_EQ(tiki.pool.workers.size, c.workers);
        // The ring's size is a power of two so that a mask can wrap its index: 3 workers get a
        // ring of 4, while 1, 4 and 16 fit exactly.
        EXPECT_EQ(tiki.pool.ringMask + 1, c.workers == 3 ? 4u : c.workers) << c.workers;
        // Running sum of the rows handed out. Each band must start where the last one ended, and
        // the sum must reach the height, so no row is skipped or rendered twice.
        std::uint32_t y = 0;
        for (unsigned int i = 0; i < c.workers; ++i) {
            TikiThread const& w = tiki.pool.workers[i];
            SCOPED_TRACE(testing::Message() << "H " << c.height << " n " << c.workers << " worker " << i);
            EXPECT_EQ(w.bandOrigin.x, 0u);
            EXPECT_EQ(w.bandOrigin.y, y);
            EXPECT_EQ(w.bandSize.x, 6u);
            EXPECT_EQ(w.bandSize.y, c.rows[i]);
            // The band is the worker's first job: one pass from its first pixel.
            EXPECT_EQ(w.firstPass, 0u);
            // An empty band has no pass to take, and its current row equals its end row.
            EXPECT_EQ(w.passes.load(), c.rows[i] == 0 ? 0u : 1u);
            EXPECT_EQ(w.current.y, y);
            EXPECT_EQ(w.end.y, y + c.rows[i]);
            y += c.rows[i];
        }
        EXPECT_EQ(y, c.height);
    }
}

TEST_F(TikiSetup, RouletteProbabilities)
{
    Tiki const tiki(beauty);
    TikiThread const thread;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        unsigned int depth;
        float s;
        float t;
        float importance;
        float radiance;
    };
    // Both functions get the same input. They differ in the lower clamp, 0.35 for importance and
    // 0.125 for radiance, and in the depth up to which a path with some weight surely survives, 3
    // against 2. At depth 10 with s = 0 and t = 0.2 the formula gives 0.2: importance is raised to
    // 0.35, radiance keeps 0.2. With s = 0.5 and t = 5 it gives 3, cut to 0.99. A NaN weight ends
    // the path like a vanishing one.
    Case const cases[] = {
        {10, 0.5f, nan, 0.0f, 0.0f},
        {10, 0.5f, 1e-10f, 0.0f, 0.0f},
        {0, 0.0f, 1e-10f, 0.0f, 0.0f},   // no weight: not even the first vertices survive
        {3, 0.0f, 0.01f, 1.0f, 0.125f},  // depth 3: always for the camera side only
        {2, 0.0f, 0.01f, 1.0f, 1.0f},
        {10, 0.93f, 0.01f, 1.0f, 1.0f},  // smooth branches always survive
        {10, 0.5f, 0.5f, 0.75f, 0.75f},  // (t - 1)(1 - s) + 1
        {10, 0.0f, 0.01f, 0.35f, 0.125f}, // the lower clamps
        {10, 0.0f, 0.2f, 0.35f, 0.2f},
        {10, 0.5f, 5.0f, 0.99f, 0.99f},  // the upper clamp
        {16, 0.5f, 0.5f, 0.5f, 0.5f},    // deep vertices: the weight alone
        {40, 0.0f, 0.3f, 0.35f, 0.3f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " s " << c.s << " t " << c.t);
        EXPECT_FLOAT_EQ(tiki.computeImportanceRoulette(thread, c.depth, c.s, c.t), c.importance);
        EXPECT_FLOAT_EQ(tiki.computeRadianceRoulette(thread, c.depth, c.s, c.t), c.radiance);
    }
}

TEST_F(TikiSetup, DeveloperInformationNamesWhatDiffersFromTheDefaults)
{
    Tiki tiki(beauty);
    tiki.parameters.renderId = 17;
    // No sample taken and a timer never started: level 0.46, 0 seconds.
    EXPECT_EQ(str(tiki.onComputeDevRenderInfoString(false)), "_QueltId17_bpt_Level0.46_sec0");

    setParameter(tiki, "tikiMode", "pt");
    setParameter(tiki, "maxPathDepth", "8");
    setParameter(tiki, "uniqueUnion", "true");
    setParameter(tiki, "depthImportanceContribution", "2");
    setParameter(tiki, "depthRadianceContribution", "-1");
    setParameter(tiki, "usePureRandoms", "true");
    tiki.iterations = 10;
    Statistics::_Stats.frame = 12;
    std::string const all = str(tiki.onComputeDevRenderInfoString(true));
    // The statistics are shared by the whole process. The frame is put back before the check, so
    // that later tests do not find FRAME12 in their strings.
    Statistics::_Stats.frame = Statistics::kNoFrame;
    // The mode is printed under one name, so "pt" comes out as ptmis. In "2--1" the first dash
    // separates the two depths and the second is the sign of -1. The argument true adds the
    // _Denoised ending, and uniqueUnion adds no part.
    EXPECT_EQ(all, "_QueltId17_FRAME12_ptmis_depth8_IR( 2--1 )_purernd_Level4.82_sec0_Denoised");

    // Depths of 9 and more are not named.
    setParameter(tiki, "maxPathDepth", "9");
    EXPECT_EQ(str(tiki.onComputeDevRenderInfoString(false)).find("_depth"), std::string::npos);
}

TEST_F(TikiSetup, CreationMakesTheTablesAndGuidingRecordsOfTheRender)
{
    setResolution(20, 9);
    // The two counts lie on either side of the limit: 64 emitters give the flags 1 | 2 | 16 = 19,
    // and 65 leave only 16.
    for (std::uint64_t emitters : {64u, 65u}) {
        SCOPED_TRACE(emitters);
        ASSERT_TRUE(scene->renderData.emitters.create(emitters));
        Tiki tiki(beauty);
        tiki.initialize(scene->view());
        tiki.onCreate();
        EXPECT_TRUE(tiki.setUpComplete);
        EXPECT_EQ(tiki.lds.table.size, tq::quelt::LdsSystemTiki2::kTableSize);
        EXPECT_EQ(tiki.lds.pixelSeeds.width, 20u);
        // Beyond 64 emitters no direct-light guiding; the aperture's stays.
        std::uint32_t const expected = (emitters <= 64 ? 1u : 0u) | (emitters <= 64 ? 2u : 0u) | 16u;
        EXPECT_EQ(tiki.guiding.flags, expected);

        tiki.onCreateThreads(3);
        EXPECT_TRUE(tiki.setUpComplete);
        ASSERT_EQ(tiki.guiding.threads.size, 3u);
        for (unsigned int i = 0; i < 3; ++i) {
            TikiThread const& w = tiki.pool.workers[i];
            // The guiding manager holds pointers into the workers themselves, so the workers must
            // stay in place while it uses them.
            EXPECT_EQ(tiki.guiding.threads[i], &w.guidingData);
            EXPECT_EQ(w.guidingData.manager, &tiki.guiding);
            EXPECT_EQ(w.sampler.system, &tiki.lds);
            // The increments are 1, 3 and 5: odd, and different for each worker, so no two
            // generators step alike.
            EXPECT_EQ(w.sampler.rng.increment, 2u * i + 1u);
        }
    }
    scene->renderData.emitters.free();
}

// At namespace scope, so that the key callback can read it without a capture.
std::atomic<bool> escHeld{false};

TEST_F(TikiSetup, EscHeldAbortsAfterElevenWakeUpsAndMoreThanASecondAndAHalf)
{
    FakeClock clock;
    Tiki tiki(beauty);
    RecordingObserver observer;
    tiki.subscribe(&observer);
    // This platform reports no key.
    EXPECT_FALSE(tiki.pool.escPressed());
    tiki.pool.escPressed = [] { return escHeld.load(); };

    // Ten wake-ups 0.2 s apart are not enough, however long.
    escHeld = true;
    // The tenth wake-up comes 1.8 s after the first. That is long enough, so only the count holds
    // the abort back.
    for (int i = 0; i < 10; ++i) {
        tiki.pool.onManagerWakeUp();
        clock.advance(0.2);
    }
    EXPECT_FALSE(tiki.abortRequested);
    // A release starts the count again.
    escHeld = false;
    // The release is noticed at a wake-up, not when the flag changes, so one is needed here to
    // clear the count.
    tiki.pool.onManagerWakeUp();
    EXPECT_EQ(tiki.pool.escCount, 0u);

    // Eleven within 1.0 s are not enough either; the seventeenth, 1.6 s
    // after the first, aborts.
    escHeld = true;
    // These wake-ups run from 0 to 1.5 s. The eleventh, at 1.0 s, meets the count but not the
    // time, and the last advance puts the next one at 1.6 s.
    for (int i = 0; i < 16; ++i) {
        tiki.pool.onManagerWakeUp();
        clock.advance(0.1);
    }
    EXPECT_FALSE(tiki.abortRequested);
    tiki.pool.onManagerWakeUp();
    EXPECT_TRUE(tiki.abortRequested);
    // The abort also clears the count, so a key still held has to earn the next one from the
    // start.
    EXPECT_EQ(tiki.pool.escCount, 0u);
    EXPECT_EQ(observer.count("abort beauty"), 1);
    // The observer is declared after the solver and so is destroyed first. Unsubscribing keeps the
    // solver from holding a pointer to it by then.
    tiki.unsubscribe(&observer);
}

} // namespace
