// The path tracer's solver: parameters read from the pass and settings, the
// rebuild plan of a start, the width divider, the path threads' share split
// and stage loop, the adapter's lifecycle, and the merge and mode rules of
// image generation.

#include "engine/camera/diaphragm.h"
#include "engine/rireri/cpu/rirericpu.h"
#include "engine/scene/scene.h"
#include "engine/rireri/cpu/rirericpu_stage_loop.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/rireri/cpu/sub_pixel_quad.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/solver_test_support.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace solver_test;
using tq::quelt::float3;
using tq::quelt::uint2;
using tq::quelt::rireri::cpu::RireriCpuDummy;
using tq::quelt::rireri::cpu::Solver;
using tq_test::runWithWatchdog;

// Records what it hears and wakes the test once the render is under way: the
// first progress report comes from the path threads' first iteration, and a
// render that ends before one reports its end.
class UnderWay : public RecordingObserver {
public:
    // The call is recorded before the gate opens, so a test released by wait() already finds the
    // event in the recorder. With the order reversed, a check made right after the wait could miss
    // it.
    void onProgress(String pass, tq::quelt_sdk::Progress progress) override
    {
        RecordingObserver::onProgress(pass, progress);
        m_underWay.open();
    }
    // An end opens the gate too. A render that fails or stops before it reports progress then
    // releases the waiting test instead of leaving it there.
    void onEnd(String pass) override
    {
        RecordingObserver::onEnd(pass);
        m_underWay.open();
    }
    bool wait() const { return m_underWay.wait(); }

private:
    // Opened from the thread that delivers the notification and waited on by the test's thread.
    tq_test::Gate m_underWay;
};

// ---- Parameters -------------------------------------------------------------------------

class RireriParameters : public SolverScene {};

// -1 is a value of its own: it maps to the upper limit of 250, while other negatives become 0. So
// -1 and 300 both store 250, -5 stores 0 and 17 passes unchanged.
TEST_F(RireriParameters, BounceLimitsAndPercentagesMapAnyStoredValue)
{
    Solver solver(false, settings, beauty);
    struct Case {
        long long bounces;
        unsigned stored;
    };
    for (Case c : {Case{-1, 250}, Case{300, 250}, Case{-5, 0}, Case{0, 0}, Case{17, 17}}) {
        for (char const* name :
             {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction", "bouncesScattering", "bouncesVolumetric"})
            beauty.findInput(name).set(c.bounces);
        // The solver keeps its own converted copy of the inputs. A value set on the node reaches
        // solver.parameters with this call, so each case has to repeat it.
        solver.setParameters();
        Solver::Parameters const& p = solver.parameters;
        for (unsigned v : {unsigned(p.bouncesDiffuse), unsigned(p.bouncesGlossy), unsigned(p.bouncesRefraction),
                           unsigned(p.bouncesScattering), unsigned(p.bouncesVolumetric)})
            EXPECT_EQ(v, c.stored) << "bounces " << c.bounces;
    }

    // The field clamp holds the expected result for both conversions below, the glossy clamp and
    // the caustic sharpness.
    struct Percent {
        float in;
        float clamp;
    };
    // The scale runs backwards: a higher percentage gives a lower clamp, from about 100 just above
    // zero down to 1 at 100 percent. Zero and below leave that curve for 1e24, a bound so high
    // that it amounts to no clamp, and values over 100 stay at 1.
    for (Percent c : {Percent{0.f, 1e24f}, Percent{-3.f, 1e24f}, Percent{0.5f, 99.975868f}, Percent{25.f, 32.950829f},
                      Percent{50.f, 7.3112750f}, Percent{100.f, 1.f}, Percent{150.f, 1.f}})
        EXPECT_FLOAT_EQ(tq::quelt::rireri::cpu::ClampGlossyFromPercent(c.in), c.clamp) << c.in;
    // NaN joins zero and the negatives, so a broken input gives the huge bound and not a NaN that
    // would spread into the radiance it limits.
    EXPECT_FLOAT_EQ(tq::quelt::rireri::cpu::ClampGlossyFromPercent(std::nanf("")), 1e24f);

    // Linear with a ceiling of 0.9: the percentage is limited to 0 to 100 and then scaled, so 50
    // gives 0.5 x 0.9 = 0.45, and 150 gives the same 0.9 as 100.
    for (Percent c : {Percent{50.f, 0.45f}, Percent{100.f, 0.9f}, Percent{150.f, 0.9f}, Percent{-10.f, 0.f}})
        EXPECT_FLOAT_EQ(tq::quelt::rireri::cpu::CausticSharpnessFromPercent(c.in), c.clamp) << c.in;

    // The same conversions through the node: the inputs hold percentages and setParameters stores
    // the converted numbers, so 25 must arrive as 32.95 and not as 25. The alpha mode is carried
    // over as text.
    beauty.findInput("clampGlossyInd").set(25.0);
    beauty.findInput("causticSharpness").set(50.0);
    beauty.findInput("alpha").set("embedded");
    solver.setParameters();
    EXPECT_FLOAT_EQ(solver.parameters.clampGlossyInd, 32.950829f);
    EXPECT_FLOAT_EQ(solver.parameters.causticSharpness, 0.45f);
    EXPECT_EQ(str(solver.parameters.alpha), "embedded");
}

TEST_F(RireriParameters, PreviewNoiseAndDenoiseQueries)
{
    // Both solvers read the same two nodes and differ in the first constructor argument alone, so
    // any difference in their answers below comes from that flag.
    Solver production(false, settings, beauty);
    Solver interactive(true, settings, beauty);

    struct Preview {
        char const* text;
        unsigned stored;
    };
    // The comparison is exact: another letter case counts as "on".
    for (Preview c : {Preview{"off", 0}, Preview{"on", 4}, Preview{"Off", 4}}) {
        settings.findInput("iprPreview").set(c.text);
        production.setParameters();
        EXPECT_EQ(production.parameters.iprPreview, c.stored) << c.text;
    }

    // No setParameters call comes between setting the input and asking: targetNoise() looks at the
    // node itself. The stored 12 is cut to 10 for the production solver and to 8 for the
    // interactive one, while 3 lies under the limit and passes through.
    beauty.findInput("targetNoise").set(12ll);
    EXPECT_EQ(production.targetNoise(), 10);
    EXPECT_EQ(interactive.targetNoise(), 8);
    beauty.findInput("targetNoise").set(3ll);
    EXPECT_EQ(production.targetNoise(), 3);

    struct Denoise {
        char const* mode;
        bool atEnd;
        bool expected;
    };
    // Here letter case does not matter, unlike the preview setting above. "never" refuses even the
    // image at the end, "atEachUpdate" accepts one before the end, and "atEnd" follows the
    // argument.
    for (Denoise c : {Denoise{"never", true, false}, Denoise{"ATEACHUPDATE", false, true},
                      Denoise{"atEachUpdate", false, true}, Denoise{"atEnd", false, false},
                      Denoise{"atEnd", true, true}, Denoise{"", true, true}}) {
        beauty.findInput("denoiseImage").set(c.mode);
        EXPECT_EQ(production.shouldDenoise(c.atEnd), c.expected) << c.mode << " " << c.atEnd;
    }
    // The interactive solver answers from iprDenoise. The argument is set against the expected
    // answer in both checks, so a solver that merely returned atEnd, or still followed the pass's
    // mode, would fail one of them.
    settings.findInput("iprDenoise").set(true);
    EXPECT_TRUE(interactive.shouldDenoise(false));
    settings.findInput("iprDenoise").set(false);
    EXPECT_FALSE(interactive.shouldDenoise(true));
}

// ---- Creation ---------------------------------------------------------------------------

TEST(RireriCreate, RebuildPlanFollowsWhatChanged)
{
    using Step = Solver::LiveLightsStep;
    // What the previous start built. PlanCreate compares the inputs of a new start with this
    // record, so the cases below describe a second start and not a first one.
    Solver::ChangeRecord last;
    last.resolution = {64, 48};
    last.regionOrigin = {0, 0};
    last.regionSize = {64, 48};
    last.liveLightGroups = 2;
    last.threads = 8;

    // Inputs that match the record in every field it sets. Each case changes one aspect of them,
    // so whatever the plan then rebuilds can be traced to that change. The lambda reads last by
    // reference, which is why later variations of the record are made on a copy.
    auto same = [&] {
        Solver::CreateInputs in;
        in.resolution = last.resolution;
        in.regionOrigin = last.regionOrigin;
        in.regionSize = last.regionSize;
        in.liveLightGroups = last.liveLightGroups;
        in.threads = last.threads;
        return in;
    };
    struct Case {
        char const* what;
        Solver::CreateInputs in;
        bool passes, film, navigation, threads, dividers;
        Step lights;
    };
    // The resolution stays 64 x 48. A moved or smaller region therefore leaves the film alone and
    // costs no more than the navigation data.
    Solver::CreateInputs region = same();
    region.regionOrigin = {4, 4};
    region.regionSize = {10, 10};
    Solver::CreateInputs threadCount = same();
    threadCount.threads = 4;
    // The thread count still matches here. A pool that has been stopped must be created again all
    // the same, so comparing the counts is not enough.
    Solver::CreateInputs idlePool = same();
    idlePool.poolIdle = true;
    Solver::CreateInputs noLights = same();
    noLights.liveLightGroups = 0;
    // A new size touches whatever is laid out per pixel: passes, film, navigation and the light
    // records. The path threads are kept and just get new dividers, since they divide by the image
    // width.
    Solver::CreateInputs size = same();
    size.resolution = {32, 48};
    // Alpha rebuilds the film at its old size. The light records still fit and are merely reset,
    // and the dividers stay because the width is the same.
    Solver::CreateInputs alpha = same();
    alpha.alphaChanged = true;
    Solver::CreateInputs passList = same();
    passList.passListChanged = true;
    Solver::CreateInputs released = same();
    released.navigationReleased = true;

    // The flags follow the order of the struct: passes, film, navigation, threads, dividers. Even
    // the unchanged start resets the live lights, because two groups exist and their sums must not
    // run on into the new render.
    for (Case const& c : {
             Case{"nothing", same(), false, false, false, false, false, Step::Reset},
             Case{"region only", region, false, false, true, false, false, Step::Reset},
             Case{"threads only", threadCount, false, false, false, true, false, Step::Reset},
             Case{"pool stopped", idlePool, false, false, false, true, false, Step::Reset},
             Case{"groups 2 -> 0", noLights, false, false, false, false, false, Step::Free},
             Case{"size", size, true, true, true, false, true, Step::Rebuild},
             Case{"alpha", alpha, true, true, true, false, false, Step::Reset},
             Case{"pass names", passList, true, false, false, false, false, Step::Reset},
             Case{"navigation released", released, false, false, true, false, false, Step::Reset},
         }) {
        Solver::CreatePlan const p = Solver::PlanCreate(last, c.in);
        EXPECT_EQ(p.passes, c.passes) << c.what;
        EXPECT_EQ(p.film, c.film) << c.what;
        EXPECT_EQ(p.navigation, c.navigation) << c.what;
        EXPECT_EQ(p.threads, c.threads) << c.what;
        EXPECT_EQ(p.dividers, c.dividers) << c.what;
        EXPECT_EQ(p.liveLights, c.lights) << c.what;
    }

    // Back from no groups to two rebuilds the records; none before and none
    // now leaves them alone.
    Solver::ChangeRecord none = last;
    // The step depends on the group count before and now: 2 to 2 resets, 2 to 0 frees, 0 to 2
    // rebuilds, and 0 to 0 does nothing.
    none.liveLightGroups = 0;
    EXPECT_EQ(Solver::PlanCreate(none, same()).liveLights, Step::Rebuild);
    Solver::CreateInputs stillNone = same();
    stillNone.liveLightGroups = 0;
    EXPECT_EQ(Solver::PlanCreate(none, stillNone).liveLights, Step::None);
    // A fresh solver builds everything.
    Solver::CreatePlan const first = Solver::PlanCreate(Solver::ChangeRecord{}, same());
    // A default record stands for "nothing built yet". It has to differ from real inputs in each
    // of these respects, or the first start would skip a part that does not exist.
    EXPECT_TRUE(first.film && first.passes && first.navigation && first.threads);
}

TEST(RireriCreate, WidthDividerDividesEveryIndex)
{
    tq::quelt::rireri::cpu::PrimaryWarpState s;
    // The stored shift and multiplier are pinned for an ordinary width, a power of two and a very
    // small width. The loop below looks at quotients alone and would not notice a different pair
    // that divides equally well.
    s.setDivider(1920);
    EXPECT_EQ(s.divShift, 21);
    s.setDivider(1024);
    EXPECT_EQ(s.divShift, 20);
    EXPECT_EQ(s.divMultiplier, 1u);
    s.setDivider(3);
    EXPECT_EQ(s.divShift, 3);

    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::uint32_t> any;
    for (std::uint32_t w = 1; w <= 4096; ++w) {
        s.setDivider(w);
        // The edges where a multiply-and-shift division goes wrong first: the quotient steps from
        // 0 to 1 between w - 1 and w, and a rounding error in the multiplier weighs most for
        // indices close to the 32-bit maximum.
        for (std::uint32_t i : {0u, w - 1, w, w + 1, 0xFFFFFFFFu, 0xFFFFFFFFu - w}) {
            ASSERT_EQ(s.divide(i), i / w) << "w " << w << " i " << i;
        }
        // The random indices cover the range between those edges. The generator has a fixed seed,
        // so a failure comes back with the same w and i on the next run.
        for (int k = 0; k < 64; ++k) {
            std::uint32_t const i = any(rng);
            ASSERT_EQ(s.divide(i), i / w) << "w " << w << " i " << i;
        }
    }
}

// ---- Path threads -----------------------------------------------------------------------

TEST(RireriThreads, ShareJobHandsOverTheUpperHalf)
{
    tq::quelt::rireri::cpu::Thread a;
    tq::quelt::rireri::cpu::Thread b;
    // A single index left cannot be split: the giver keeps it, and a refused call must leave its
    // range as it was.
    a.primary.rangeBegin = 10;
    a.primary.rangeEnd = 11;
    EXPECT_FALSE(a.onShareJob(b, 0));
    EXPECT_EQ(a.primary.rangeEnd, 11u);

    // Now five indices remain, 10 to 14. The second argument is the least number the giver must
    // have left, so 6 refuses and 0 allows. The middle is rounded up, (10 + 15 + 1) / 2 = 13: the
    // giver keeps 10 to 12 and the receiver gets 13 and 14.
    a.primary.rangeEnd = 15;
    EXPECT_FALSE(a.onShareJob(b, 6)) << "fewer than the minimum remain";
    ASSERT_TRUE(a.onShareJob(b, 0));
    EXPECT_EQ(a.primary.rangeBegin, 10u);
    EXPECT_EQ(a.primary.rangeEnd, 13u);
    EXPECT_EQ(b.primary.rangeBegin, 13u);
    EXPECT_EQ(b.primary.rangeEnd, 15u);
    // The giver still has three indices and the minimum is 0, so the size allows a split. What is
    // refused is sharing with itself, which would overwrite the range being split.
    EXPECT_FALSE(a.onShareJob(a, 0));
}

// Path threads whose ranges the test sets while they sleep in their pool.
struct SharingThreads {
    // The body runs after the members are initialised, so the solver declared further down already
    // exists here. EXPECT is used because ASSERT returns from its function, which a constructor
    // does not allow.
    explicit SharingThreads(unsigned count) { EXPECT_TRUE(solver.threads.create(count, true)); }
    tq::quelt::rireri::cpu::Thread& operator[](unsigned i) { return solver.threads.threads[i]; }
    // Writes the range without taking the thread's job lock. Call it while no worker uses these
    // records, that is, before the sharing starts.
    void give(unsigned i, std::uint32_t begin, std::uint32_t end)
    {
        (*this)[i].primary.rangeBegin = begin;
        (*this)[i].primary.rangeEnd = end;
    }
    // Empty nodes will do: the sharing needs the thread records and no settings.
    Solver solver{false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node()};
};

TEST(RireriThreads, IdleThreadTakesHalfOfTheLargestRangeLeft)
{
    // Taken from the solver, so the two boundary cases, m - 1 and m, follow the constant if it
    // changes.
    constexpr std::uint32_t m = Solver::kMinimumJobShare;
    struct Case {
        char const* what;
        std::uint32_t left[3]; // what threads 1 to 3 have left, each from 1000 on
        bool lockSecond;       // thread 2 holds its job lock (generating primaries)
        int victim;            // -1: nothing is shared
    };
    for (Case const& c : {
             Case{"the largest range gives", {40, 300, 90}, false, 2},
             Case{"a locked thread is passed over", {40, 300, 90}, true, 3},
             Case{"below the minimum nothing moves", {m - 1, 1, 0}, false, -1},
             Case{"the minimum itself is shared", {0, m, 0}, false, 2},
             Case{"nobody has anything", {0, 0, 0}, false, -1},
         }) {
        SCOPED_TRACE(c.what);
        SharingThreads t(4);
        // The idle thread starts with an empty range that does not begin at 0. A successful share
        // must replace both ends, and a failed one must leave the range empty.
        t.give(0, 7, 7);
        for (unsigned i = 1; i <= 3; ++i)
            t.give(i, 1000, 1000 + c.left[i - 1]);
        // A thread that holds its own lock has its own index in the marker. The search must step
        // over it rather than wait: thread 3 with 90 left then gives, though thread 2 has 300.
        if (c.lockSecond)
            t[2].jobMarker = 2;
        bool const shared = t.solver.shareJobOfBusiestThread(t[0]);
        // Cleared before the assertions, because the loop below expects the marker of each of the
        // three threads to be free, thread 2 included.
        t[2].jobMarker = tq::quelt::Thread::kNoJob;
        ASSERT_EQ(shared, c.victim >= 0);
        for (unsigned i = 1; i <= 3; ++i) {
            std::uint32_t const end = 1000 + c.left[i - 1];
            // The same upward rounding as in onShareJob. For 300 left the range is 1000 to 1300
            // and the middle 1150: the victim keeps the lower 150 indices and thread 0 takes 1150
            // to 1300. The victim's begin does not move.
            std::uint32_t const mid = (1000 + end + 1) / 2;
            bool const gave = int(i) == c.victim;
            EXPECT_EQ(t[i].primary.rangeBegin, 1000u) << i;
            EXPECT_EQ(t[i].primary.rangeEnd, gave ? mid : end) << i;
            if (gave) {
                EXPECT_EQ(t[0].primary.rangeBegin, mid);
                EXPECT_EQ(t[0].primary.rangeEnd, end);
            }
            EXPECT_EQ(t[i].jobMarker, tq::quelt::Thread::kNoJob) << "every lock taken is given back";
        }
        if (!shared) {
            EXPECT_EQ(t[0].primary.rangeBegin, t[0].primary.rangeEnd);
        }
    }
}

// Threads that hand out their own indices under their job lock and share
// when they run dry, as primary generation does: every index is handed out
// exactly once, however the sharing interleaves.
TEST(RireriThreads, SharingHandsOutEveryIndexOnce)
{
    runWithWatchdog("sharing", [] {
        constexpr unsigned kThreads = 6;
        constexpr std::uint32_t kTotal = 200000;
        SharingThreads t(kThreads);
        // All the work starts with two threads, unevenly.
        for (unsigned i = 0; i < kThreads; ++i)
            t.give(i, 0, 0);
        // Threads 1 and 4 share out the whole range with no gap or overlap, 150000 and 50000
        // indices. The other four begin empty and can get work by sharing alone.
        t.give(1, 0, 150000);
        t.give(4, 150000, kTotal);
        // One counter per index, zero at the start. They are atomic because an index handed out
        // twice may be counted by two threads at the same moment, and that is the very error to be
        // caught.
        std::vector<std::atomic<std::uint8_t>> seen(kTotal);
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < kThreads; ++i) {
            workers.emplace_back([&, i] {
                // The workers are threads of the test that borrow the records of the solver's
                // pool, whose own threads sleep meanwhile and do not touch the ranges.
                tq::quelt::rireri::cpu::Thread& self = t[i];
                // jobMarker is a plain integer. While workers run, it must be reached through
                // atomic operations, here through this reference, or the accesses would race.
                std::atomic_ref<std::uint32_t> lock(self.jobMarker);
                for (;;) {
                    // A failed exchange writes the marker it found into expected. It has to be set
                    // back to kNoJob before the next try: otherwise that try would compare with
                    // the other holder's index, succeed, and take a lock that is still held.
                    std::uint32_t expected = tq::quelt::Thread::kNoJob;
                    while (!lock.compare_exchange_weak(expected, i, std::memory_order_acquire))
                        expected = tq::quelt::Thread::kNoJob;
                    // The thread's own range comes first, and sharing is asked for when it has run
                    // dry. The lock is already held at this point because a successful share
                    // writes into this thread's range, which another idle thread could otherwise
                    // be splitting.
                    bool more = self.primary.rangeBegin < self.primary.rangeEnd ||
                                t.solver.shareJobOfBusiestThread(self);
                    // A batch of up to 16 indices, like one call of primary generation.
                    for (int k = 0; k < 16 && self.primary.rangeBegin < self.primary.rangeEnd; ++k)
                        seen[self.primary.rangeBegin++].fetch_add(1, std::memory_order_relaxed);
                    // Release pairs with the acquire of whoever locks next, so that thread sees
                    // the range as this batch left it. The range fields are not atomic themselves
                    // and rely on this.
                    lock.store(tq::quelt::Thread::kNoJob, std::memory_order_release);
                    // Leaving is decided after the lock is back, so others can still inspect this
                    // record. Giving up loses no index: a range too small to share, or one whose
                    // owner is locked, is still drained by that owner.
                    if (!more)
                        return;
                }
            });
        }
        for (std::thread& w : workers)
            w.join();
        // Counts an index as wrong both when it was skipped and when it was handed out more than
        // once, and reports one total rather than up to 200000 separate failures.
        std::uint32_t wrong = 0;
        for (std::uint32_t i = 0; i < kTotal; ++i)
            wrong += seen[i].load() != 1 ? 1u : 0u;
        EXPECT_EQ(wrong, 0u);
    });
}

// Stages that take nothing unless told to: the loop's pacing without a scene.
struct FakeStages {
    // Both references must stay valid for as long as the loop runs: the thread belongs to the pool
    // and the flag to the test.
    tq::quelt::Thread& thread;
    std::atomic<bool>& abort;
    int sleeps = 0;
    int resets = 0;
    int freeQueueResets = 0;
    int primaries = 0;
    // Busy stage calls left: each makes one sweep start over.
    int missBusy = 0;
    int sampleBusy = 0;
    int flushedSweeps = 0;

    bool abortPending() const { return abort.load(); }
    // The loop is driven as in the phases after the first.
    bool firstPhase() const { return false; }
    void resetSlots() { ++resets; }
    void emptyFreeQueue() { ++freeQueueResets; }
    bool preparePrimaries()
    {
        ++primaries;
        return true;
    }
    // Counts the idle report, then sleeps in the real pool thread. The pool's answer is handed
    // back to the loop, which is how it learns that it must end.
    bool sleep()
    {
        ++sleeps;
        return thread.sleep();
    }
    bool trace(bool flush)
    {
        flushedSweeps += flush ? 1 : 0;
        return false;
    }
    // The first comparison keeps the counter from dropping below zero once it is used up. With 2
    // stored, the calls return true, true and then false from there on.
    bool miss(bool) { return missBusy > 0 && missBusy-- > 0; }
    bool hit(bool) { return false; }
    bool bevel(bool) { return false; }
    bool hitMaterials(bool) { return false; }
    bool prepareDL(bool) { return false; }
    bool traceDL(bool) { return false; }
    bool computeDL(bool) { return false; }
    bool sampleMaterial(bool) { return sampleBusy > 0 && sampleBusy-- > 0; }
};

TEST(RireriThreads, StageLoopReportsIdleOncePerWakeUpAndResetsOnAbort)
{
    runWithWatchdog("stage loop", [] {
        constexpr unsigned kWorkers = 3;
        std::atomic<bool> abort{false};
        // The stages and the counter are declared outside the pool's block. Ending the pool wakes
        // the workers once more, and they still use both while their loops return.
        std::vector<std::unique_ptr<FakeStages>> stages(kWorkers);
        std::atomic<int> returnedFalse{0};
        {
            tq::quelt::ThreadPool<tq::quelt::Thread> pool(kWorkers, true);
            auto job = [&](tq::quelt::Thread& t) {
                // Made by the worker itself, since the stages need that worker's thread record.
                // Each worker writes its own element of a vector sized beforehand, so no lock is
                // needed.
                stages[t.index] = std::make_unique<FakeStages>(FakeStages{t, abort});
                stages[t.index]->missBusy = 2;
                stages[t.index]->sampleBusy = 2;
                if (!tq::quelt::rireri::cpu::RunStageLoop(*stages[t.index]))
                    ++returnedFalse;
            };
            // The first run enters the stage loop. The next two wake the workers inside sleep()
            // and do not start the job function anew, or fresh stages would have put the counters
            // back to zero.
            for (int run = 0; run < 3; ++run)
                ASSERT_TRUE(pool.run(job));
            // The counters are plain integers. They can be read here because run() has returned
            // and the workers are asleep until the next one.
            for (auto const& s : stages) {
                ASSERT_TRUE(s);
                EXPECT_EQ(s->sleeps, 3) << "one idle report per wake-up";
                EXPECT_EQ(s->resets, 1) << "only the start seeds the slots";
                // Two of the three runs were wake-ups, and each of those empties the free queue.
                // The start seeds the slots instead and does not count here.
                EXPECT_EQ(s->freeQueueResets, 2);
            }

            // One run under the abort flag and one ordinary run after it. Each adds an idle
            // report, 3 + 2 = 5, while the slots are seeded just once more for the two together, 1
            // + 1 = 2.
            abort = true;
            ASSERT_TRUE(pool.run(job));
            abort = false;
            ASSERT_TRUE(pool.run(job));
            for (auto const& s : stages) {
                EXPECT_EQ(s->sleeps, 5);
                EXPECT_EQ(s->resets, 2) << "an abort reseeds the slots once";
            }
        }
        // Checked after the inner block, whose end destroys the pool. Before that the loops are
        // merely asleep and none has returned.
        EXPECT_EQ(returnedFalse.load(), int(kWorkers)) << "a stopped pool ends every loop";
    });
}

TEST(RireriThreads, PoolStoppedBeforeAnyJobJoins)
{
    // The threads exist but are given no job, so they must be woken and joined out of their first
    // wait. create() on a running pool has to do this for the two old threads, and the destructor
    // for the three new ones.
    runWithWatchdog("pool without a job", [] {
        tq::quelt::ThreadPool<tq::quelt::rireri::cpu::Thread> pool(2, true);
        ASSERT_TRUE(pool.create(3, true));
        EXPECT_EQ(pool.threadCount, 3u);
    });
}

// ---- Adapter ----------------------------------------------------------------------------

class RireriAdapter : public SolverScene {
protected:
    void SetUp() override
    {
        SolverScene::SetUp();
        // The checks below build on this size: a film 16 wide has sub-pixel images 32 wide, and
        // pixel (3, 2) lies inside both this film and the later one of 20 x 10.
        setResolution(16, 8);
    }

    // The wait has a time limit, so its result must be checked: false means that the render did
    // not end in time.
    static bool waitEnded(RireriCpuDummy const& d) { return d.waitForEnd(tq_test::kEventLimit); }
};

TEST_F(RireriAdapter, SecondStartJoinsTheFirstAndSkipsTheOneTimeSetUp)
{
    runWithWatchdog("adapter restarts", [&] {
        // Declared before the adapter and therefore destroyed after it, so the adapter cannot
        // notify an observer that is already gone.
        UnderWay underWay;
        RireriCpuDummy dummy(false, settings, beauty);
        ASSERT_NE(dummy.solver, nullptr);
        EXPECT_EQ(dummy.solver->owner, &dummy);
        EXPECT_FALSE(dummy.productionFilm);

        dummy.subscribe(&underWay);
        dummy.start(scene->view(), 0);
        // Stopping before the first report could end the render before its threads had run, and
        // the checks on what the first start built would then depend on timing.
        ASSERT_TRUE(underWay.wait()) << "the render did not get under way";
        dummy.stopRequest();
        ASSERT_TRUE(waitEnded(dummy));
        dummy.unsubscribe(&underWay);
        Solver& s = *dummy.solver;
        EXPECT_TRUE(s.createdOnce);
        ASSERT_NE(s.spectralData.size, 0u);
        EXPECT_EQ(s.film.sampleCounts.width, 16u);
        // A final render stopped past its first phase lets them go at its end.
        bool const inFirstPhase = s.iteration.state == tq::quelt::rireri::cpu::IterationControl::NAVIGATION;
        // The stop may arrive in either phase, so both outcomes are accepted: 2 x 16 = 32 if the
        // images are still there, 0 if they have been released.
        EXPECT_EQ(s.sampleImages[7].width(), inFirstPhase ? 32u : 0u);
        EXPECT_GT(s.threads.threadCount, 0u);
        EXPECT_FLOAT_EQ(s.emitterPickProbability, 0.0f) << "a scene without emitters";

        // Marks the spectral tables: the one-time set-up must not run again.
        s.spectralData[0].wavelength[0] = -1.0f;
        // The address identifies the thread object. If it is the same after a later start, the
        // pool was kept and not built again with the same count.
        auto const* firstThreads = s.threads.threadPointers[0];
        // A mark in the film, as the negative wavelength is one in the tables. Rebuilding or
        // clearing the counts would wipe it out, which is what the start with the new size must do
        // further down.
        s.film.sampleCounts(3, 2) = 7;
        dummy.start(scene->view(), 0);
        dummy.stopRequest();
        ASSERT_TRUE(waitEnded(dummy));
        EXPECT_EQ(s.spectralData[0].wavelength[0], -1.0f);
        EXPECT_EQ(s.threads.threadPointers[0], firstThreads) << "nothing changed: the threads stay";
        EXPECT_EQ(s.film.sampleCounts(3, 2), 7u) << "nothing changed: the film keeps its data";

        // A new size rebuilds the film but keeps the threads.
        setResolution(20, 10);
        dummy.start(scene->view(), 0);
        dummy.stopRequest();
        ASSERT_TRUE(waitEnded(dummy));
        EXPECT_EQ(s.film.sampleCounts.width, 20u);
        EXPECT_EQ(s.film.sampleCounts(3, 2), 0u);
        EXPECT_EQ(s.threads.threadPointers[0], firstThreads);
        EXPECT_EQ(s.threads.threads[0].primary.divWidth, 20u) << "the dividers follow the size";
    });
}

TEST_F(RireriAdapter, DestructionWaitsForARunningSolverThread)
{
    runWithWatchdog("adapter destruction", [&] {
        UnderWay underWay;
        // Held by pointer so that the adapter can be destroyed in the middle of the render while
        // the observer lives on to be asked.
        auto dummy = std::make_unique<RireriCpuDummy>(false, settings, beauty);
        dummy->subscribe(&underWay);
        dummy->start(scene->view(), 0);
        ASSERT_TRUE(underWay.wait()) << "the render did not get under way";
        // No stop request and no wait come before this. The destructor itself has to end the
        // render and let the end notification out before it returns.
        dummy.reset();
        EXPECT_EQ(underWay.count("end"), 1) << "the render ended before its adapter went";
    });
}

TEST_F(RireriAdapter, OversizedImagesAreRefused)
{
    runWithWatchdog("oversized image", [&] {
        // One side is too long while the image as a whole is small, no more pixels than 256 x 128.
        // The refusal must therefore look at the sides and not just at the pixel count.
        setResolution(32768, 1);
        RecordingObserver observer;
        RireriCpuDummy dummy(false, settings, beauty);
        dummy.subscribe(&observer);
        dummy.start(scene->view(), 0);
        // A refused render still reports its end, so whoever waits for it is released. The failure
        // shows in the flag and in the single error event.
        ASSERT_TRUE(waitEnded(dummy));
        EXPECT_TRUE(dummy.failed);
        EXPECT_EQ(observer.count("error beauty"), 1);
        EXPECT_EQ(dummy.solver->threads.threadCount, 0u) << "the render ends before anything is built";
        dummy.unsubscribe(&observer);
    });
}

// ---- Images -----------------------------------------------------------------------------

TEST(RireriImage, ModeTable)
{
    struct Case {
        Solver::EnumGenerateMode mode;
        bool use1x1;
        unsigned tonemapping;
        bool grain;
    };
    // Each setting has its own rule: the 1X1 display mode alone uses the 1x1 image, the 32-bit
    // mode alone goes without tone mapping, and the two final modes add noise and grain.
    for (Case c : {Case{Solver::GENERATE_DISPLAY_1X1, true, 1, false}, Case{Solver::GENERATE_DISPLAY, false, 1, false},
                   Case{Solver::GENERATE_FINAL, false, 1, true}, Case{Solver::GENERATE_FINAL_32BIT, false, 0, true}}) {
        Solver::GenerateSettings const s = Solver::ModeSettings(c.mode);
        EXPECT_EQ(s.use1x1, c.use1x1) << c.mode;
        EXPECT_EQ(s.tonemappingMode, c.tonemapping) << c.mode;
        EXPECT_EQ(s.noiseAndGrain, c.grain) << c.mode;
    }
    // Limited to 0 to 100, with NaN turned into 0. The NaN case can pass only with a real number
    // as the result, since NaN compares unequal to everything.
    for (auto [in, out] : {std::pair{-5.f, 0.f}, std::pair{0.f, 0.f}, std::pair{42.f, 42.f}, std::pair{250.f, 100.f},
                           std::pair{std::nanf(""), 0.f}})
        EXPECT_EQ(Solver::ClampSharpness(in), out) << in;
}

// A film of 2 x 1 pixels with illuminance images of 4 x 2 sub-pixels. Pixel 0 has four samples and
// pixel 1 none, yet all levels hold 1 everywhere, so a merge that ignores the counts is noticed.
class RireriMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(solver.film.sampleCounts.create({2, 1}));
        solver.film.sampleCounts(0, 0) = 4;
        solver.film.sampleCounts(1, 0) = 0;
        ASSERT_TRUE(solver.mergedIlluminance.create({4, 2}));
        for (auto& image : solver.sampleImages) {
            ASSERT_TRUE(image.create({4, 2}));
            image.set(1.0f);
        }
    }

    // Built from empty nodes and without a start. The tests create by hand the images that the
    // merge reads and writes.
    Solver solver{false, Node(), Node()};
    tq::quelt::ThreadRegionPoolT<tq::quelt::ThreadRegion> pool;
};

TEST_F(RireriMerge, MeansPerSubPixelAndZeroWithoutSamples)
{
    // subPixelSamples has not been created here. The merge then has no counts of its own per
    // sub-pixel and takes each to hold a quarter of the pixel's samples.
    solver.mergeIlluminances(pool);
    // Eight levels of 1 over 4 samples spread on 4 sub-pixels: 4 * 8 / 4.
    EXPECT_FLOAT_EQ(solver.mergedIlluminance.at(0, 0), 8.0f);
    EXPECT_FLOAT_EQ(solver.mergedIlluminance.at(1, 1), 8.0f);
    // Columns 2 and 3 belong to pixel 1. Its levels hold 1 but its count is 0, so the result must
    // be 0 and not the infinity a plain division would give.
    EXPECT_EQ(solver.mergedIlluminance.at(2, 0), 0.0f) << "a pixel without samples";
    EXPECT_EQ(solver.mergedIlluminance.at(3, 1), 0.0f);
}

// A pixel's sub-pixels do not get a quarter of its samples each: each is
// the mean of its own samples, whatever their number, and one without
// samples takes the mean of those that have some.
TEST_F(RireriMerge, SubPixelsAreTheMeansOfTheirOwnSamples)
{
    // sums are totals over a sub-pixel's samples, not means. In the edge case 6 / 2 = 3, 1 / 1 = 1
    // and 1 / 1 = 1, and the sub-pixel without samples gets (3 + 1 + 1) / 3 = 5/3, the plain mean
    // of the other three.
    struct Case {
        char const* what;
        unsigned pixelSamples;
        unsigned samples[4];
        float sums[4];
        float expected[4];
    } const cases[] = {
        {"a uniform sky over uneven shares", 40, {12, 8, 9, 11}, {12.f, 8.f, 9.f, 11.f}, {1.f, 1.f, 1.f, 1.f}},
        // Scaling the pixel's mean by the ratio of the own means gave the
        // bright one 4.34 and the grey ones 1.09.
        {"a bright sub-pixel beside three grey ones over uneven shares", 40, {12, 8, 9, 11},
         {48.f, 8.f, 9.f, 11.f}, {4.f, 1.f, 1.f, 1.f}},
        {"an edge: a bright sub-pixel of two samples, one without", 4, {2, 1, 1, 0}, {6.f, 1.f, 1.f, 0.f},
         {3.f, 1.f, 1.f, 5.f / 3.f}},
        {"one sample", 1, {0, 0, 1, 0}, {0.f, 0.f, 5.f, 0.f}, {5.f, 5.f, 5.f, 5.f}},
        {"black", 4, {1, 1, 1, 1}, {0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}},
    };
    // With this image present the merge divides by each sub-pixel's own count instead of a quarter
    // of the pixel's.
    ASSERT_TRUE(solver.subPixelSamples.create({4, 2}));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(solver.subPixelSamples.data, solver.subPixelSamples.data + solver.subPixelSamples.count, 0u);
        for (auto& image : solver.sampleImages)
            image.set(0.0f);
        solver.film.sampleCounts(0, 0) = c.pixelSamples;
        // q numbers the sub-pixels row by row: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1) and 3 is (1,
        // 1). The arrays in the cases use the same order.
        for (std::uint32_t q = 0; q < 4; ++q) {
            solver.subPixelSamples(q & 1u, q >> 1) = c.samples[q];
            // Spread over two levels: the merge adds them all.
            solver.sampleImages[0].at(q & 1u, q >> 1) = 0.25f * c.sums[q];
            // The two parts add up to the full sum. The bright sub-pixel gets 12 in level 0 and 36
            // in level 5, together 48, and 48 / 12 samples = 4.
            solver.sampleImages[5].at(q & 1u, q >> 1) = 0.75f * c.sums[q];
        }
        solver.mergeIlluminances(pool);
        for (std::uint32_t q = 0; q < 4; ++q)
            EXPECT_NEAR(solver.mergedIlluminance.at(q & 1u, q >> 1), c.expected[q], 1e-5f) << "sub-pixel " << q;
        EXPECT_EQ(solver.mergedIlluminance.at(2, 0), 0.0f) << "a pixel without samples";
    }
}

// The levels of a row are summed in runs of sub-pixels: a row of one whole
// run and a short one, and rows that do not start a run apart, merge every
// pixel exactly as its quad alone gives it, with its levels added in order.
TEST(RireriMergeRows, EveryPixelOfAWideImageAsItsQuadAloneGivesIt)
{
    Solver solver{false, Node(), Node()};
    tq::quelt::ThreadRegionPoolT<tq::quelt::ThreadRegion> pool;
    for (uint2 const pixels : {uint2{131, 3}, uint2{5, 2}, uint2{256, 1}}) {
        SCOPED_TRACE(testing::Message() << pixels.x << " x " << pixels.y << " pixels");
        uint2 const sub{pixels.x * 2, pixels.y * 2};
        ASSERT_TRUE(solver.film.sampleCounts.create(pixels));
        ASSERT_TRUE(solver.mergedIlluminance.create(sub));
        ASSERT_TRUE(solver.subPixelSamples.create(sub));
        std::mt19937 rng(pixels.x);
        std::uniform_real_distribution<float> value(0.f, 3.f);
        // Counts from 0 to 3 bring in sub-pixels without samples, which must take the mean of
        // their neighbours in the quad, next to ordinary ones.
        std::uniform_int_distribution<unsigned> count(0, 3);
        for (auto& image : solver.sampleImages) {
            ASSERT_TRUE(image.create(sub));
            for (std::uint64_t i = 0; i < image.image.count; ++i)
                image.image.data[i] = value(rng);
        }
        for (std::uint64_t i = 0; i < solver.subPixelSamples.count; ++i)
            solver.subPixelSamples.data[i] = count(rng);
        for (std::uint32_t y = 0; y < pixels.y; ++y)
            for (std::uint32_t x = 0; x < pixels.x; ++x) {
                unsigned n = 0;
                for (std::uint32_t q = 0; q < 4; ++q)
                    n += solver.subPixelSamples(2 * x + (q & 1u), 2 * y + (q >> 1));
                // The pixel's count is kept equal to the sum of its four sub-pixel counts, as it
                // is after a render. The quad is given both and they have to agree.
                solver.film.sampleCounts(x, y) = n;
            }
        solver.mergeIlluminances(pool);
        for (std::uint32_t y = 0; y < pixels.y; ++y)
            for (std::uint32_t x = 0; x < pixels.x; ++x) {
                tq::quelt::rireri::cpu::SubPixelQuad quad;
                quad.pixelSamples = solver.film.sampleCounts(x, y);
                for (std::uint32_t q = 0; q < 4; ++q) {
                    std::uint32_t const sx = 2 * x + (q & 1u), sy = 2 * y + (q >> 1);
                    // Added from the first level to the last. Float addition depends on its order,
                    // and the comparison below is exact, so a merge that sums the levels in
                    // another order can differ in the last bit and fail.
                    float sum = 0.f;
                    for (auto const& image : solver.sampleImages)
                        sum += image.at(sx, sy);
                    quad.sums[q] = sum;
                    quad.samples[q] = solver.subPixelSamples(sx, sy);
                }
                float mean[4];
                quad.means(mean, true);
                for (std::uint32_t q = 0; q < 4; ++q)
                    ASSERT_EQ(solver.mergedIlluminance.at(2 * x + (q & 1u), 2 * y + (q >> 1)), mean[q])
                        << "pixel " << x << ", " << y << " sub-pixel " << q;
            }
    }
}

TEST_F(RireriMerge, LiveLightGroupsSplitByTheSubPixelsOwnMeans)
{
    // Once light groups exist, the merge takes its sums from them. The fixture's sample images
    // still hold 1 in each level, and the expected 2.0 leaves no room for them.
    ASSERT_TRUE(solver.liveLights.create(2));
    ASSERT_TRUE(solver.mergedXyz.create({2, 1}));
    ASSERT_TRUE(solver.subPixelSamples.create({4, 2}));
    std::fill(solver.subPixelSamples.data, solver.subPixelSamples.data + solver.subPixelSamples.count, 0u);
    unsigned const shares[4] = {12, 8, 9, 11};
    solver.film.sampleCounts(0, 0) = 40;
    for (std::uint32_t g = 0; g < 2; ++g) {
        Solver::LiveLight& l = solver.liveLights[g];
        ASSERT_TRUE(l.illuminance.create({4, 2}));
        ASSERT_TRUE(l.xyz.create({2, 1}));
        l.illuminance.set(0.f);
        // Group g contributes g + 1 per sample, whatever the sub-pixel's share: sub-pixel 0 holds
        // 12 for the first group and 24 for the second. Dividing by its own 12 samples gives 1 and
        // 2 again.
        for (std::uint32_t q = 0; q < 4; ++q)
            l.illuminance.at(q & 1u, q >> 1) = float(g + 1) * float(shares[q]);
        l.xyz.image(0, 0) = {float(g + 1) * 40.f, 0.f, 0.f};
        l.xyz.image(1, 0) = {0.f, 0.f, 0.f};
        l.multiplier = 1.0f;
    }
    for (std::uint32_t q = 0; q < 4; ++q)
        solver.subPixelSamples(q & 1u, q >> 1) = shares[q];
    solver.liveLights[1].multiplier = 0.5f;
    solver.mergeIlluminances(pool);
    // Every sample saw 1 + 0.5 x 2; the pixel's XYZ keeps its own scale.
    for (std::uint32_t q = 0; q < 4; ++q)
        EXPECT_FLOAT_EQ(solver.mergedIlluminance.at(q & 1u, q >> 1), 2.0f) << "sub-pixel " << q;
    // The groups mix to 40 + 0.5 x 80 = 80, and the pixel's scale is four over its samples: 80 x 4
    // / 40 = 8. The sub-pixel counts do not enter here.
    EXPECT_FLOAT_EQ(solver.mergedXyz.image(0, 0).x, 8.0f);
}

TEST_F(RireriMerge, LiveLightGroupsMixByTheirMultipliers)
{
    ASSERT_TRUE(solver.liveLights.create(2));
    ASSERT_TRUE(solver.mergedXyz.create({2, 1}));
    for (std::uint32_t g = 0; g < 2; ++g) {
        Solver::LiveLight& l = solver.liveLights[g];
        ASSERT_TRUE(l.illuminance.create({4, 2}));
        ASSERT_TRUE(l.xyz.create({2, 1}));
        l.illuminance.set(float(g + 1));
        l.xyz.image(0, 0) = {float(g + 1), 0.f, 0.f};
        // Pixel 1 holds colour but has no samples, so its merged colour must come out as 0.
        l.xyz.image(1, 0) = {1.f, 1.f, 1.f};
        l.multiplier = 1.0f;
    }
    solver.mergeIlluminances(pool);
    // (1 + 2) * 4 / 4 samples.
    EXPECT_FLOAT_EQ(solver.mergedIlluminance.at(1, 0), 3.0f);
    EXPECT_FLOAT_EQ(solver.mergedXyz.image(0, 0).x, 3.0f);
    EXPECT_EQ(solver.mergedXyz.image(1, 0).x, 0.0f) << "no samples";

    // The multipliers are applied when merging, so a changed light needs a new merge and no new
    // samples. The result is also written afresh and not added to the last one: 1 + 0.5 x 2 = 2,
    // not 3 + 2.
    solver.liveLights[1].multiplier = 0.5f;
    solver.mergeIlluminances(pool);
    EXPECT_FLOAT_EQ(solver.mergedIlluminance.at(1, 0), 2.0f);
    EXPECT_FLOAT_EQ(solver.mergedXyz.image(0, 0).x, 2.0f);
}

TEST_F(RireriMerge, ClearingZeroesEveryRowOfTheColourSampleAndCountImages)
{
    // Rows spread over three workers, an odd height so the bands differ,
    // and a level of another size, which the pool cannot split by pixel
    // rows: everything is still zeroed.
    struct Case {
        char const* what;
        uint2 lastLevel;
    } const cases[] = {{"pool", {10, 14}}, {"a level of another size", {4, 2}}};
    ASSERT_TRUE(pool.create(3, false));
    for (Case const& c : cases) {
        // Made and filled anew for each case, since the first one leaves zeros behind and the
        // second would then prove nothing.
        ASSERT_TRUE(solver.xyzImage.create({5, 7}));
        std::fill(solver.xyzImage.image.data, solver.xyzImage.image.data + solver.xyzImage.image.count,
                  float3{1.f, 1.f, 1.f});
        for (std::size_t k = 0; k < solver.sampleImages.size(); ++k) {
            ASSERT_TRUE(solver.sampleImages[k].create(k + 1 == solver.sampleImages.size() ? c.lastLevel
                                                                                          : uint2{10, 14}));
            solver.sampleImages[k].set(1.0f);
        }
        ASSERT_TRUE(solver.subPixelSamples.create({10, 14}));
        // The sub-pixel counts must be cleared together with the sums they divide. Old counts
        // beside new sums would make the next means too dark.
        std::fill(solver.subPixelSamples.data, solver.subPixelSamples.data + solver.subPixelSamples.count, 3u);
        solver.clearSampleImages(pool);
        for (std::uint32_t i = 0; i < solver.subPixelSamples.count; ++i)
            ASSERT_EQ(solver.subPixelSamples.data[i], 0u) << c.what << " sub-pixel count " << i;
        tq::quelt::Vector2d<float3, true> const& colour = solver.xyzImage.image;
        for (std::uint32_t i = 0; i < colour.count; ++i)
            ASSERT_EQ(colour.data[i].x + colour.data[i].y + colour.data[i].z, 0.0f) << c.what << " pixel " << i;
        for (auto const& level : solver.sampleImages)
            for (std::uint32_t y = 0; y < level.height(); ++y)
                for (std::uint32_t x = 0; x < level.width(); ++x)
                    ASSERT_EQ(level.at(x, y), 0.0f) << c.what << " sub-pixel " << x << ", " << y;
    }
}

} // namespace

namespace {

// Sets up by hand what a start would build, so images can be generated without a render: a 4 x 2
// film with one sample per pixel, an even grey, and an illuminance image of twice the size.
class RireriGenerate : public SolverScene {
protected:
    void SetUp() override
    {
        SolverScene::SetUp();
        setResolution(4, 2);
        solver.camera = scene->camera;
        solver.film.camera.setScene(scene->sdkScene);
        ASSERT_TRUE(solver.film.create({4, 2}, String("disabled")));
        ASSERT_TRUE(solver.xyzImage.create({4, 2}));
        ASSERT_TRUE(solver.mergedIlluminance.create({8, 4}));
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                solver.xyzImage.image(x, y) = {0.3f, 0.3f, 0.3f};
                solver.film.sampleCounts(x, y) = 1;
            }
        solver.mergedIlluminance.set(0.3f);
    }

    Solver solver{false, settings, beauty};
    tq::quelt::ThreadRegionPoolT<tq::quelt::ThreadRegion> pool{2, false};
};

TEST_F(RireriGenerate, EnergyFeedsOncePerEndedIterationOfTheEnergyPhase)
{
    runWithWatchdog("image generation", [&] {
        using tq::quelt::rireri::cpu::IterationControl;
        IterationControl& it = solver.iteration;
        // Three iterations have ended, but in another phase. The state has to be right as well as
        // the count.
        it.state = IterationControl::PRODUCTION_STARTUP;
        it.iterations = 3;
        solver.generateImage(pool, Solver::GENERATE_DISPLAY, false);
        EXPECT_FALSE(it.energyReceived) << "not in the energy phase";

        it.state = IterationControl::PRODUCTION_ENERGY_CONVERGING;
        it.iterations = 0;
        solver.generateImage(pool, Solver::GENERATE_DISPLAY, false);
        EXPECT_FALSE(it.energyReceived) << "no iteration of the phase has ended";

        // One iteration of the phase has ended, so this image hands its energy over.
        // productionIterations marks which iteration the value belongs to.
        it.iterations = 1;
        it.productionIterations = 9;
        solver.generateImage(pool, Solver::GENERATE_DISPLAY, false);
        ASSERT_TRUE(it.energyReceived);
        float const energy = it.energy;
        EXPECT_GT(energy, 0.0f);

        // A display request between two iterations shows the same samples.
        solver.generateImage(pool, Solver::GENERATE_DISPLAY, false);
        EXPECT_EQ(it.smallChanges, 0u);
        // A new iteration with the same picture: the energy is handed over again, equals the last
        // one, and counts as the first small change.
        it.productionIterations = 10;
        solver.generateImage(pool, Solver::GENERATE_DISPLAY, false);
        EXPECT_EQ(it.smallChanges, 1u);
        EXPECT_EQ(solver.film.imageRgba8.width, 4u);
    });
}

TEST_F(RireriGenerate, AFilmWithoutGuideSumsDenoisesUnguidedAndGetsThemBack)
{
    runWithWatchdog("unguided denoise", [&] {
        // A render that was never to be denoised kept no sums; a denoised
        // image asked of it afterwards goes without guides.
        ASSERT_TRUE(solver.film.keepDenoiserGuides(false));
        solver.generateImage(pool, Solver::GENERATE_FINAL, true);
        EXPECT_EQ(solver.film.albedo2x2.data, nullptr) << "empty guides for the denoiser";
        EXPECT_EQ(solver.film.normal2x2.data, nullptr);
        for (std::uint32_t i = 0; i < solver.film.image1x1.count; ++i)
            ASSERT_TRUE(std::isfinite(solver.film.image1x1.data[i].y)) << i;

        // Kept again, the sums and the guide images are back for the next one.
        ASSERT_TRUE(solver.film.keepDenoiserGuides(true));
        EXPECT_TRUE(solver.film.hasDenoiserGuides());
        // The guide images have twice the film's size in both directions, 8 x 4 for 4 x 2 pixels.
        EXPECT_EQ(solver.film.albedo2x2.width, 8u);
        EXPECT_EQ(solver.film.normal2x2.height, 4u);
        solver.generateImage(pool, Solver::GENERATE_FINAL, true);
        for (std::uint32_t i = 0; i < solver.film.image1x1.count; ++i)
            ASSERT_TRUE(std::isfinite(solver.film.image1x1.data[i].y)) << i;
    });
}

} // namespace

// ---- Render loops -----------------------------------------------------------------------

// Every later-phase sample of a pixel is counted in the sub-pixel it landed
// in, and in no other; the first phase's samples and an earlier render's
// are not.
void expectSubPixelsHoldTheirPixelsSamples(Solver const& s)
{
    // The assertions return from this function and not from the test that calls it, so that test
    // goes on after a failure here.
    tq::quelt::Vector2d<unsigned int, true> const& pixels = s.film.sampleCounts;
    tq::quelt::Vector2d<unsigned int, true> const& sub = s.subPixelSamples;
    // The sizes are checked first, because the loop below reads up to (2x + 1, 2y + 1) in the
    // sub-pixel image.
    ASSERT_EQ(sub.width, 2 * pixels.width);
    ASSERT_EQ(sub.height, 2 * pixels.height);
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        for (std::uint32_t x = 0; x < pixels.width; ++x)
            ASSERT_EQ(sub(2 * x, 2 * y) + sub(2 * x + 1, 2 * y) + sub(2 * x, 2 * y + 1) + sub(2 * x + 1, 2 * y + 1),
                      pixels(x, y))
                << "pixel " << x << ", " << y;
}

TEST_F(RireriAdapter, RenderRunsThroughNavigationToItsSampleLimitAndEnds)
{
    runWithWatchdog("render to the sample limit", [&] {
        setResolution(16, 8);
        scene->thinLensCamera.create(Node(), false, {0.f, 0.f, 5.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 0.035f,
                                     new tq::quelt::CircularDiaphragm(0.001f), 8.0f, 0.01f, 0.0f, 0.0f, false,
                                     false, false, 0.0f, String("manual"));
        scene->camera = &scene->thinLensCamera;
        // The scene is prepared in order: the device, the Embree scene made on it, the build, and
        // the wait for its end. The render may start only when the build is finished, since its
        // rays go through that structure.
        scene->embreeDevice = rtcNewDevice(nullptr);
        ASSERT_NE(scene->embreeDevice, nullptr);
        scene->spacePartition.initializeEmbreeScene(scene->embreeDevice, false);
        scene->spacePartition.build(*scene);
        ASSERT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";
        // The limit is given in thousands of samples, so 0.016 asks for 16. The checks on the
        // counts below use that number.
        ASSERT_TRUE(beauty.findInput("samplesLimit").set(0.016));
        ASSERT_TRUE(beauty.findInput("saveImage").set(static_cast<long long>(-1)));
        RecordingObserver observer;
        RireriCpuDummy dummy(false, settings, beauty);
        dummy.subscribe(&observer);
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        // After the end a display request is answered at once.
        int const imagesAtEnd = observer.count("image");
        dummy.requestDisplayUpdate();
        EXPECT_EQ(observer.count("image"), imagesAtEnd + 1);
        EXPECT_EQ(observer.events.back(), "image beauty") << "an empty pass name is the render pass's";
        dummy.unsubscribe(&observer);

        Solver const& s = *dummy.solver;
        // At least 16 and not exactly 16, as is the count of each pixel below.
        EXPECT_GE(s.iteration.uniformSamples, 16u);
        EXPECT_EQ(observer.count("stop"), 0) << "a sample limit ends the render without a stop notification";
        EXPECT_GE(observer.count("image"), 6) << "five previews and the final image";
        // Asserted first because the last two reports are read by index below. The final report is
        // 1.0 and the one before it 2.0, so progress does not simply rise to its end value.
        ASSERT_GE(observer.reports.size(), 2u);
        EXPECT_EQ(observer.reports.back().progress(), 1.0);
        EXPECT_EQ(observer.reports[observer.reports.size() - 2].progress(), 2.0);
        // Production iterations hand out paths too, not only the navigation.
        ASSERT_GT(s.film.sampleCounts.count, 0u);
        for (std::uint32_t i = 0; i < s.film.sampleCounts.count; ++i)
            ASSERT_GE(s.film.sampleCounts.data[i], 16u) << "pixel " << i;
        for (std::uint32_t i = 0; i < s.film.image1x1.count; ++i) {
            EXPECT_TRUE(std::isfinite(s.film.image1x1.data[i].x));
            EXPECT_TRUE(std::isfinite(s.film.image1x1.data[i].y));
        }
        // The final images come from the luminance of every iteration; then
        // the noise-level images go. A pass that never denoises kept no
        // guide sums.
        EXPECT_TRUE(s.luminanceMerged);
        for (auto const& level : s.sampleImages)
            EXPECT_TRUE(level.empty());
        EXPECT_FALSE(s.film.hasDenoiserGuides());
        expectSubPixelsHoldTheirPixelsSamples(s);

        // The next start makes them again and renders to the limit once more.
        ASSERT_TRUE(beauty.findInput("denoiseImage").set(String("atEnd")));
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        EXPECT_TRUE(s.film.hasDenoiserGuides()) << "a pass that denoises at its end";
        for (std::uint32_t i = 0; i < s.film.sampleCounts.count; ++i)
            ASSERT_GE(s.film.sampleCounts.data[i], 16u) << "pixel " << i;
        for (auto const& level : s.sampleImages)
            EXPECT_TRUE(level.empty());
        expectSubPixelsHoldTheirPixelsSamples(s);
    });
}
