// The old-style image pool: its idle ring, the search for a job to split and
// the busy worker's answer, the life cycle of its threads, and a stress run in
// which every (pixel, pass) of many jobs must be processed exactly once while
// idle workers take parts of busy workers' jobs. Every check that starts
// threads runs under a watchdog: a fault in the hand-over shows as a wait
// that never returns.

#include "engine/threads/thread_pool_old.h"
#include "engine/util/logdev.h"
#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using tq::quelt::ThreadImageOld;
using tq::quelt::ThreadOld;
using tq::quelt::ThreadPoolImageOld;
using tq::quelt::uint2;
using tq_test::runWithWatchdog;

namespace {

constexpr std::uint32_t kNone = ThreadOld::kNoSlot;

// Threads of the pool that have ended: each worker marks itself when it
// starts a job or goes back to the ring, and the mark counts when its thread
// exits (before a join of it returns).
std::atomic<int> g_exitedThreads{0};

struct ExitMark {
    ~ExitMark() { g_exitedThreads.fetch_add(1); }
};

void markThread()
{
    thread_local ExitMark mark;
    (void)mark;
}

// An image pool whose job is given by the test; it counts the jobs started
// and the returns of each worker to the ring.
class TestPool : public ThreadPoolImageOld<ThreadImageOld> {
public:
    static constexpr unsigned int kMaxWorkers = 32;

    void onStartThread(ThreadImageOld& worker) override
    {
        starts.fetch_add(1);
        markThread();
        if (job)
            job(worker);
    }
    void onThreadSlept(ThreadImageOld const& worker) override
    {
        returns[worker.index].fetch_add(1);
        markThread();
    }

    bool onSplitJobFromOtherThread(Index i) override
    {
        bool const given = ThreadPoolImageOld::onSplitJobFromOtherThread(i);
        if (given)
            splits.fetch_add(1);
        return given;
    }

    // The split service of the image jobs, before every pixel.
    void serveRequests(ThreadImageOld& worker) { ThreadPoolImageOld::onSplitJobIfRequested(worker); }

    std::function<void(ThreadImageOld&)> job;
    std::atomic<int> starts{0};
    std::atomic<int> splits{0}; // job parts idle workers were given
    std::array<std::atomic<int>, kMaxWorkers> returns{};
};

// A rectangle of pixels with a count per (pixel, pass).
struct PassCounts {
    std::uint32_t width, height, passes;
    std::vector<std::atomic<std::uint32_t>> counts;

    PassCounts(std::uint32_t w, std::uint32_t h, std::uint32_t p)
        : width(w), height(h), passes(p), counts(std::size_t(w) * h * p)
    {
    }
    void hit(uint2 pixel, std::uint32_t pass)
    {
        counts[(std::size_t(pass) * height + pixel.y) * width + pixel.x].fetch_add(1, std::memory_order_relaxed);
    }
    // Indices of the (pixel, pass) entries not processed exactly once.
    std::vector<std::size_t> wrong() const
    {
        std::vector<std::size_t> bad;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i].load() != 1)
                bad.push_back(i);
        }
        return bad;
    }
};

// A corner as a printable, comparable pair.
std::pair<std::uint32_t, std::uint32_t> xy(uint2 p)
{
    return {p.x, p.y};
}

// Work that keeps the processor busy for `units` steps and cannot be optimised away.
void burn(std::uint32_t units)
{
    std::uint32_t v = units;
    for (std::uint32_t i = 0; i < units * 16; ++i)
        asm volatile("" : "+r"(v));
}

// The image job: a split check before every pixel, as the film's jobs do.
void runJob(TestPool& pool, ThreadImageOld& worker, PassCounts& counts, std::vector<std::uint32_t> const& rowCost)
{
    if (worker.passes.load() == 0)
        return;
    do {
        pool.serveRequests(worker);
        counts.hit(worker.current, worker.firstPass);
        burn(rowCost[worker.current.y]);
    } while (worker.nextPixel());
}

// Bands of rows over the threads as the legacy film deals them: the first
// height mod n bands one row taller; threads beyond the height get no job.
void dealBands(TestPool& pool, std::uint32_t width, std::uint32_t height, std::uint32_t passes)
{
    unsigned int const n = static_cast<unsigned int>(pool.workers.size);
    std::uint32_t y = 0;
    for (unsigned int t = 0; t < n; ++t) {
        std::uint32_t const rows = height / n + (t < height % n ? 1 : 0);
        pool.workers[t].setJob(uint2{0, y}, uint2{width, y + rows}, 0, rows == 0 ? 0 : passes);
        y += rows;
    }
}

// Starts the pool (its threads, when not yet started) on bands of a
// width x height image of equal rows; whether it succeeded and processed
// every (pixel, pass) once.
bool startOnEvenImage(TestPool& pool, std::uint32_t width, std::uint32_t height, std::uint32_t passes)
{
    PassCounts counts(width, height, passes);
    std::vector<std::uint32_t> const cost(height, 1);
    pool.job = [&](ThreadImageOld& w) { runJob(pool, w, counts, cost); };
    dealBands(pool, width, height, passes);
    bool const ran = pool.start(true);
    pool.job = nullptr;
    return ran && counts.wrong().empty();
}

} // namespace

TEST(ThreadPoolOld, RingIsThePowerOfTwoNotBelowTheWorkerCount)
{
    struct Case {
        unsigned int workers;
        std::uint64_t ring;
    };
    for (Case const c : {Case{1, 1}, Case{5, 8}, Case{8, 8}, Case{17, 32}}) {
        TestPool pool;
        ASSERT_TRUE(pool.create(c.workers, 0));
        EXPECT_EQ(pool.idleRing.size, c.ring) << c.workers << " workers";
        EXPECT_EQ(pool.ringMask, c.ring - 1) << c.workers << " workers";
        ASSERT_EQ(pool.workers.size, c.workers);
        for (unsigned int i = 0; i < c.workers; ++i) {
            ThreadImageOld const& w = pool.workers[i];
            EXPECT_EQ(w.index, i);
            EXPECT_EQ(w.shareSlot, kNone);
            EXPECT_EQ(w.state.load(), ThreadOld::kWaiting);
            EXPECT_EQ(w.firstPass, kNone);
            EXPECT_EQ(w.passes.load(), 0u);
            EXPECT_FALSE(w.thread.joinable());
        }
    }
}

// Worker 0 has finished its job and looks for work; the others are set up as
// each case says. The search names the worker to ask; that worker's answer
// before its next pixel hands over part of its job.
TEST(ThreadPoolImageOld, SearchAndSplitTable)
{
    struct Setup {
        std::uint32_t worker;
        uint2 first, last;
        std::uint32_t passes;
        uint2 cursor;                 // relative to `first`
        std::uint32_t slot = kNone;   // a pending request or the worker's own index
        bool quit = false;
        std::uint32_t fpuErrors = 0;
    };
    struct Answer {
        std::uint32_t keptPasses;
        uint2 keptStart, keptEnd;
        std::uint32_t givenFirstPass, givenPasses;
        uint2 givenStart, givenEnd, givenCursor;
    };
    struct Case {
        char const* what;
        std::vector<Setup> workers;
        std::uint32_t asked;
        Answer answer; // when `asked` is a worker
    };
    Answer const none{};
    Case const cases[] = {
        {"one pass 3 wide: never split", {{1, {0, 0}, {3, 40}, 1, {0, 0}}}, kNone, none},
        {"one pass 4 wide, one row, cursor left of the middle: columns",
         {{1, {0, 0}, {4, 1}, 1, {0, 0}}}, 1, {1, {0, 0}, {2, 1}, 0, 1, {2, 0}, {4, 1}, {2, 0}}},
        {"one pass 4 wide, one row, cursor on the middle: no candidate", {{1, {0, 0}, {4, 1}, 1, {2, 0}}}, kNone, none},
        {"one pass 4 wide, two rows, cursor right of the middle: left half from the next row",
         {{1, {0, 0}, {4, 2}, 1, {3, 0}}}, 1, {1, {2, 0}, {4, 2}, 0, 1, {0, 0}, {2, 2}, {0, 1}}},
        {"two passes: one each", {{2, {0, 0}, {8, 8}, 2, {1, 1}}}, 2, {1, {0, 0}, {8, 8}, 1, 1, {0, 0}, {8, 8}, {0, 0}}},
        {"three passes: the giver keeps two",
         {{2, {0, 0}, {8, 8}, 3, {1, 1}}}, 2, {2, {0, 0}, {8, 8}, 2, 1, {0, 0}, {8, 8}, {0, 0}}},
        {"a pending request: skipped", {{1, {0, 0}, {64, 64}, 1, {0, 0}, 3}}, kNone, none},
        {"idle, its slot holding its own index: skipped", {{1, {0, 0}, {64, 64}, 1, {0, 0}, 1}}, kNone, none},
        {"quit: skipped", {{1, {0, 0}, {64, 64}, 1, {0, 0}, kNone, true}}, kNone, none},
        {"seven floating-point errors: skipped", {{1, {0, 0}, {64, 64}, 1, {0, 0}, kNone, false, 7}}, kNone, none},
        {"six floating-point errors: still asked",
         {{1, {0, 0}, {8, 20}, 1, {0, 0}, kNone, false, 6}}, 1, {1, {0, 0}, {8, 10}, 0, 1, {0, 10}, {8, 20}, {0, 10}}},
        {"several candidates: the highest index, though it has less work",
         {{1, {0, 0}, {64, 64}, 3, {0, 0}}, {3, {0, 0}, {4, 5}, 1, {0, 0}}}, 3,
         {1, {0, 0}, {4, 2}, 0, 1, {0, 2}, {4, 5}, {0, 2}}},
        {"seven pixels of work: no candidate", {{1, {0, 0}, {4, 1}, 1, {1, 0}}}, kNone, none},
    };
    for (Case const& c : cases) {
        TestPool pool;
        ASSERT_TRUE(pool.create(4, 0));
        pool.workers[0].shareSlot = 0; // finished, waiting for work
        for (Setup const& s : c.workers) {
            ThreadImageOld& w = pool.workers[s.worker];
            w.setJob(s.first, s.last, 0, s.passes);
            w.current = uint2{s.first.x + s.cursor.x, s.first.y + s.cursor.y};
            w.shareSlot = s.slot;
            w.quit = s.quit;
            w.fpuErrors = s.fpuErrors;
        }
        std::uint32_t const asked = pool.searchAvailableJobFromOtherThread(0);
        EXPECT_EQ(asked, c.asked) << c.what;
        if (asked != c.asked || asked == kNone)
            continue;
        ThreadImageOld& giver = pool.workers[asked];
        ThreadImageOld& taker = pool.workers[0];
        giver.shareSlot = 0; // the request, as the asker's compare-and-swap leaves it
        pool.serveRequests(giver);
        EXPECT_EQ(giver.shareSlot, kNone) << c.what;
        EXPECT_EQ(taker.shareSlot, asked) << c.what << ": the taker learns who gave";
        Answer const& a = c.answer;
        EXPECT_EQ(giver.passes.load(), a.keptPasses) << c.what;
        EXPECT_EQ(xy(giver.start), xy(a.keptStart)) << c.what;
        EXPECT_EQ(xy(giver.end), xy(a.keptEnd)) << c.what;
        EXPECT_EQ(taker.firstPass, a.givenFirstPass) << c.what;
        EXPECT_EQ(taker.passes.load(), a.givenPasses) << c.what;
        EXPECT_EQ(xy(taker.start), xy(a.givenStart)) << c.what;
        EXPECT_EQ(xy(taker.end), xy(a.givenEnd)) << c.what;
        EXPECT_EQ(xy(taker.current), xy(a.givenCursor)) << c.what;
    }
}

TEST(ThreadPoolImageOld, RefusedSplitAndSelfRequestLeaveTheJob)
{
    TestPool pool;
    ASSERT_TRUE(pool.create(2, 0));
    ThreadImageOld& busy = pool.workers[1];
    ThreadImageOld& asker = pool.workers[0];
    asker.shareSlot = 0;

    // 3 wide: the answer refuses, and the asker's slot keeps its own index,
    // which tells it to look elsewhere.
    busy.setJob(uint2{0, 0}, uint2{3, 9}, 0, 1);
    busy.shareSlot = 0;
    pool.serveRequests(busy);
    EXPECT_EQ(busy.shareSlot, kNone);
    EXPECT_EQ(asker.shareSlot, 0u);
    EXPECT_EQ(xy(busy.end), xy(uint2{3, 9}));
    EXPECT_EQ(asker.passes.load(), 0u);

    // A request naming the busy worker itself is recorded and dropped.
    tq::quelt::clearRuntimeAsserts();
    busy.setJob(uint2{0, 0}, uint2{8, 8}, 0, 2);
    for (int i = 0; i < 3; ++i) {
        busy.shareSlot = 1;
        pool.serveRequests(busy);
        EXPECT_EQ(busy.shareSlot, kNone);
    }
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
    EXPECT_EQ(busy.passes.load(), 2u);
    tq::quelt::clearRuntimeAsserts();
}

TEST(ThreadPoolOld, LifeCycle)
{
    runWithWatchdog("old pool life cycle", [] {
        // Never started: join only joins, and nothing ran.
        {
            TestPool pool;
            ASSERT_TRUE(pool.create(4, 0));
            EXPECT_TRUE(pool.join());
            EXPECT_EQ(pool.starts.load(), 0);
        }
        // Started and idle: join ends every thread; create again gives a
        // pool that works; free and the destructor end every thread too.
        TestPool pool;
        ASSERT_TRUE(pool.create(4, 5));
        g_exitedThreads = 0;
        EXPECT_TRUE(startOnEvenImage(pool, 6, 8, 1));
        EXPECT_TRUE(pool.join());
        EXPECT_EQ(g_exitedThreads.load(), 4);

        ASSERT_TRUE(pool.create(3, 5));
        g_exitedThreads = 0;
        EXPECT_TRUE(startOnEvenImage(pool, 5, 7, 2));
        pool.free();
        EXPECT_EQ(g_exitedThreads.load(), 3);
        EXPECT_EQ(pool.workers.size, 0u);

        {
            TestPool owned;
            ASSERT_TRUE(owned.create(5, 5));
            g_exitedThreads = 0;
            EXPECT_TRUE(owned.start(true)); // empty jobs
        }
        EXPECT_EQ(g_exitedThreads.load(), 5);
    });
}

TEST(ThreadPoolOld, ThreadThatCannotStartLeavesThePoolAsCreated)
{
    runWithWatchdog("old pool failed start", [] {
        TestPool pool;
        ASSERT_TRUE(pool.create(4, 5));
        pool.failThreadStartAt = 2;
        g_exitedThreads = 0;
        EXPECT_FALSE(pool.start(true));
        EXPECT_EQ(g_exitedThreads.load(), 2); // workers 0 and 1 had started
        EXPECT_FALSE(pool.started);
        EXPECT_EQ(pool.starts.load(), 0);
        ASSERT_EQ(pool.workers.size, 4u);
        for (ThreadImageOld const& w : pool.workers) {
            EXPECT_FALSE(w.thread.joinable());
            EXPECT_FALSE(w.quit.load());
        }

        pool.failThreadStartAt = TestPool::kNone;
        EXPECT_TRUE(startOnEvenImage(pool, 9, 4, 1));
        EXPECT_TRUE(pool.join());
    });
}

TEST(ThreadPoolOld, WorkerWithTooManyErrorsSkipsEachHandOverOnce)
{
    runWithWatchdog("old pool skipping worker", [] {
        TestPool pool;
        ASSERT_TRUE(pool.create(3, 5));
        pool.workers[1].fpuErrors = 7;
        PassCounts counts(8, 9, 1);
        std::vector<std::uint32_t> const cost(9, 1);
        pool.job = [&](ThreadImageOld& w) { runJob(pool, w, counts, cost); };
        constexpr int kRuns = 4;
        for (int run = 0; run < kRuns; ++run) {
            for (auto& c : counts.counts)
                c = 0;
            dealBands(pool, 8, 9, 1);
            EXPECT_TRUE(pool.start(true));
            for (std::uint32_t y = 0; y < 9; ++y) {
                std::uint32_t const expected = (y >= 3 && y < 6) ? 0 : 1; // worker 1's band stays undone
                EXPECT_EQ(counts.counts[std::size_t(y) * 8].load(), expected) << "row " << y;
            }
            EXPECT_EQ(pool.returns[1].load(), run + 1);
        }
        EXPECT_TRUE(pool.join());
        // The quitting hand-over of join() sends each worker through the ring once more.
        EXPECT_EQ(pool.returns[1].load(), kRuns + 1);
    });
}

TEST(ThreadPoolOld, FailedWorkerMakesTheWaitsReportFailure)
{
    runWithWatchdog("old pool failed worker", [] {
        TestPool pool;
        ASSERT_TRUE(pool.create(4, 1));
        pool.job = [](ThreadImageOld& w) {
            if (w.index == 2)
                w.failed = true;
            w.passes = 0;
        };
        dealBands(pool, 4, 4, 1);
        EXPECT_FALSE(pool.start(true));
        dealBands(pool, 4, 4, 1);
        EXPECT_FALSE(pool.runAllThreads(false) && pool.waitRunningThreads());
        EXPECT_FALSE(pool.join());
    });
}

// Pools of 1 to 16 workers run many jobs of one to five passes over
// rectangles whose rows differ in cost by 50 times, from bands of rows that
// finish at very different times: idle workers keep taking parts of busy
// workers' jobs, and no (pixel, pass) may be lost or done twice.
TEST(ThreadPoolOld, StressEveryPixelAndPassOnce)
{
    runWithWatchdog(
        "old pool stress",
        [] {
            std::mt19937 rng(20261219);
            std::uint32_t const widths[] = {1, 3, 4, 5, 9, 16, 37};
            std::uint32_t const heights[] = {1, 2, 5, 16, 41};
            constexpr int kRunsPerPool = 40;
            constexpr std::uint32_t kSlowRow = 50;
            int splits = 0;
            for (unsigned int n = 1; n <= 16; ++n) {
                TestPool pool;
                ASSERT_TRUE(pool.create(n, n % 3)); // also manager intervals of 0 (tries only)
                for (int run = 0; run < kRunsPerPool; ++run) {
                    std::uint32_t const w = widths[rng() % std::size(widths)];
                    std::uint32_t const h = heights[rng() % std::size(heights)];
                    std::uint32_t const passes = 1 + rng() % 5;
                    std::vector<std::uint32_t> cost(h, 1);
                    std::uint32_t const slowFirst = rng() % h;
                    for (std::uint32_t y = slowFirst; y < std::min(h, slowFirst + 1 + h / 4); ++y)
                        cost[y] = kSlowRow;
                    PassCounts counts(w, h, passes);
                    pool.job = [&](ThreadImageOld& t) { runJob(pool, t, counts, cost); };
                    dealBands(pool, w, h, passes);
                    ASSERT_TRUE(pool.start(true));
                    std::vector<std::size_t> const bad = counts.wrong();
                    ASSERT_TRUE(bad.empty()) << n << " workers, " << w << " x " << h << " x " << passes
                                             << " passes: " << bad.size() << " entries wrong, first " << bad[0];
                }
                EXPECT_TRUE(pool.join());
                splits += pool.splits.load();
            }
            // Hundreds of runs with idle workers beside a slow band: without
            // hand-overs the run would not have tested them. How many there
            // are is up to the scheduler (exactly 100 were seen on a machine
            // loaded three times over), so only their presence is asked.
            EXPECT_GT(splits, 0);
        },
        std::chrono::seconds(240));
}

TEST(ThreadImageOld, DestructorAndWorkerArrayJoinRunningThreads)
{
    runWithWatchdog("image worker destruction", [] {
        std::atomic<int> finished{0};
        std::atomic<bool> release{false};
        auto body = [&] {
            while (!release.load())
                std::this_thread::yield();
            finished.fetch_add(1);
        };
        {
            ThreadImageOld single;
            single.thread = std::thread(body);
            release = true;
        }
        EXPECT_EQ(finished.load(), 1);

        release = false;
        tq::quelt::Vector<ThreadImageOld, false> workers;
        ASSERT_TRUE(workers.create(3));
        for (ThreadImageOld& w : workers)
            w.thread = std::thread(body);
        release = true;
        workers.free();
        EXPECT_EQ(finished.load(), 4);
        EXPECT_EQ(workers.size, 0u);
        EXPECT_EQ(workers.data, nullptr);
    });
}
