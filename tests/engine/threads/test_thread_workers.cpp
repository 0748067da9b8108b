// The worker side of the pools: semaphores, the sleep protocol between the
// passes of a long job, and the older threads' floating-point state.

#include "engine/threads/types.h"
#include "engine/threads/types_old.h"
#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cfenv>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using tq::quelt::Semaphore;
using tq::quelt::Thread;
using tq::quelt::ThreadOld;
using tq::quelt::ThreadPoolState;
using tq_test::runWithWatchdog;

namespace {

std::uint64_t countOf(Semaphore& s)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.count;
}

} // namespace

TEST(Semaphore, CountsPostsAndWaitsForOne)
{
    runWithWatchdog("semaphore posts and waits", [] {
        Semaphore s;
        s.post();
        s.post();
        s.wait(); // both taken without blocking
        s.wait();
        EXPECT_EQ(countOf(s), 0u);

        std::atomic<bool> passed{false};
        std::thread waiter([&] {
            s.wait();
            passed = true;
        });
        s.post();
        waiter.join();
        EXPECT_TRUE(passed);
        EXPECT_EQ(countOf(s), 0u);
    });
}

TEST(Semaphore, WaitForZeroOnlyTries)
{
    runWithWatchdog("waitFor(0)", [] {
        Semaphore s;
        EXPECT_FALSE(s.waitFor(0)); // nothing there, and no waiting for it
        s.post();
        s.post();
        EXPECT_TRUE(s.waitFor(0));
        EXPECT_EQ(countOf(s), 1u); // one count taken, not all
        EXPECT_TRUE(s.waitFor(0));
        EXPECT_FALSE(s.waitFor(0));
    });
}

TEST(Semaphore, WaitForEndsAtAPostOrAfterItsTime)
{
    runWithWatchdog("waitFor(ms)", [] {
        using Clock = std::chrono::steady_clock;
        Semaphore s;
        auto const start = Clock::now();
        EXPECT_FALSE(s.waitFor(60));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));

        // A post during a long wait ends it with the count taken; the
        // watchdog catches a wait that ignores the post.
        std::thread poster([&] {
            // Kept: a waiter inside the wait gives no event to post after;
            // the pause only lets the wait begin first, and a post that
            // comes before it is taken at once just the same.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s.post();
        });
        EXPECT_TRUE(s.waitFor(600'000));
        poster.join();
        EXPECT_EQ(countOf(s), 0u);

        s.post(); // already there: taken at once, whatever the time
        EXPECT_TRUE(s.waitFor(600'000));
    });
}

TEST(ThreadSleep, LastIdleWorkerPostsDoneOnce)
{
    runWithWatchdog("two workers going idle", [] {
        ThreadPoolState pool;
        pool.quit = false;
        pool.pending = 2;
        Thread workers[2];
        bool carriedOn[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            workers[i].pool = &pool;
            workers[i].thread = std::thread([&, i] { carriedOn[i] = workers[i].sleep(); });
        }
        pool.done.wait(); // only the second worker to go idle posts it
        EXPECT_EQ(pool.pending.load(), 0u);
        for (Thread& w : workers)
            w.wake.post();
        for (Thread& w : workers)
            w.thread.join();
        EXPECT_TRUE(carriedOn[0] && carriedOn[1]);
        EXPECT_EQ(countOf(pool.done), 0u); // the one post was the one taken
    });
}

TEST(ThreadSleep, StopEndsTheJob)
{
    runWithWatchdog("sleep while the pool stops", [] {
        // Woken for the pool's stop: the job must return.
        ThreadPoolState pool;
        pool.quit = false;
        pool.pending = 1;
        Thread worker;
        worker.pool = &pool;
        bool carriedOn = true;
        worker.thread = std::thread([&] { carriedOn = worker.sleep(); });
        pool.done.wait();
        pool.quit = true;
        worker.wake.post();
        worker.thread.join();
        EXPECT_FALSE(carriedOn);

        // Already stopped: no wake-up will come, so it returns at once and
        // reports nothing.
        pool.pending = 1;
        EXPECT_FALSE(worker.sleep());
        EXPECT_EQ(pool.pending.load(), 1u);
        EXPECT_EQ(countOf(pool.done), 0u);

        Thread alone; // in no pool
        EXPECT_FALSE(alone.sleep());
        EXPECT_FALSE(alone.requestJob());
    });
}

TEST(Thread, DestructorJoinsARunningThread)
{
    std::atomic<bool> ran{false};
    {
        Thread worker;
        worker.thread = std::thread([&] {
            // Kept: nothing tells a thread that the destructor has begun;
            // the pause only makes it likely still running then, and a
            // thread already done passes the same.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        });
    }
    EXPECT_TRUE(ran);

    ThreadOld old;
    old.thread = std::thread([&] { ran = false; });
    old.joinInternal();
    EXPECT_FALSE(old.thread.joinable());
    EXPECT_FALSE(ran);
    old.joinInternal(); // nothing left to join
}

TEST(ThreadOld, FpuStatusNamesTheBitsInOrder)
{
    struct Case {
        std::uint32_t flags;
        char const* text;
    };
    Case const cases[] = {
        {0, ""},
        {ThreadOld::kFpuOverflow, "thread 7 reports floating point error(s): [FE_OVERFLOW]"},
        {ThreadOld::kFpuInvalid | ThreadOld::kFpuInexact | ThreadOld::kFpuDivByZero,
         "thread 7 reports floating point error(s): [FE_INEXACT][FE_DIVBYZERO][FE_INVALID]"},
        {31, "thread 7 reports floating point error(s): [FE_INEXACT][FE_UNDERFLOW][FE_OVERFLOW][FE_DIVBYZERO]"
             "[FE_INVALID]"},
        {32, ""}, // not a status bit
    };
    ThreadOld t;
    t.index = 7;
    for (Case const& c : cases) {
        t.fpuFlags = c.flags;
        EXPECT_EQ(std::string(t.fpuStatus().buf()), c.text) << c.flags;
    }
}

TEST(ThreadOld, ClearResetsTheStatusAndCheckKeepsCounting)
{
    // The floating-point environment belongs to the thread: a thread of its
    // own keeps the test's flags from leaking.
    std::thread([] {
        ThreadOld t;
        t.fpuFlags = ThreadOld::kFpuInvalid;
        t.fpuErrors = 4;
        std::feraiseexcept(FE_OVERFLOW);
        t.clearFpuState();
        EXPECT_EQ(t.fpuFlags, 0u);
        EXPECT_EQ(t.fpuErrors, 4u); // the count is not the status
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);

        // Two counted errors: 6, still allowed. Status and count stay.
        std::feraiseexcept(FE_OVERFLOW | FE_DIVBYZERO);
        EXPECT_TRUE(t.checkFpuState());
        EXPECT_EQ(t.fpuFlags, ThreadOld::kFpuOverflow | ThreadOld::kFpuDivByZero);
        EXPECT_EQ(t.fpuErrors, 6u);

        // The flags are still raised: a second check counts them again.
        // Invalid is named but not counted.
        std::feraiseexcept(FE_INVALID);
        EXPECT_FALSE(t.checkFpuState()); // 8 errors
        EXPECT_EQ(t.fpuFlags, ThreadOld::kFpuOverflow | ThreadOld::kFpuDivByZero | ThreadOld::kFpuInvalid);
        EXPECT_EQ(t.fpuErrors, 8u);

        // Nothing new counted: the thread is not judged again.
        t.clearFpuState();
        std::feraiseexcept(FE_INVALID | FE_INEXACT);
        EXPECT_TRUE(t.checkFpuState());
        EXPECT_EQ(t.fpuFlags, ThreadOld::kFpuInvalid);
        EXPECT_EQ(t.fpuErrors, 8u);

        // The seventh error is the first too many.
        ThreadOld u;
        u.fpuErrors = 6;
        u.clearFpuState();
        std::feraiseexcept(FE_DIVBYZERO);
        EXPECT_FALSE(u.checkFpuState());
        EXPECT_EQ(u.fpuErrors, 7u);
    }).join();
}

#if defined(__x86_64__) || defined(__i386__)
TEST(ThreadOld, MxcsrFlushesDenormals)
{
    std::thread([] {
        constexpr unsigned int kBits = (1u << 15) | (1u << 6);
        volatile float tiny = 1e-30f;
        volatile float scale = 1e-10f;
        ThreadOld::SetMxcsrState(true);
        EXPECT_EQ(_mm_getcsr() & kBits, kBits);
        EXPECT_EQ(tiny * scale, 0.0f); // a denormal result is flushed
        ThreadOld::SetMxcsrState(false);
        EXPECT_EQ(_mm_getcsr() & kBits, 0u);
        EXPECT_GT(tiny * scale, 0.0f);
    }).join();
}
#endif
