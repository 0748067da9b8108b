// The worker pools: runs of plain and long jobs, re-creation and stopping.
// Every check runs under a watchdog: a fault in the wake-up protocol shows as
// a run or a join that never returns.

#include "core/system/tq_process.h"
#include "engine/threads/thread_pool.h"
#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using tq::quelt::Thread;
using tq::quelt::ThreadPool;
using tq::quelt::ThreadRegion;
using tq::quelt::uint2;
using tq_test::runWithWatchdog;

namespace {

unsigned int logicalProcessors()
{
    return static_cast<unsigned int>(std::max(tq::os::numLogicalProcessors(0), 1));
}

// Counts per pixel of a region, touched concurrently by the workers.
struct PixelCounts {
    uint2 origin, size;
    std::vector<std::atomic<int>> counts;

    PixelCounts(uint2 o, uint2 s) : origin(o), size(s), counts(std::size_t(s.x) * s.y) {}
    void hit(std::uint32_t x, std::uint32_t y) { ++counts[std::size_t(y - origin.y) * size.x + (x - origin.x)]; }
    bool eachOnce() const
    {
        for (auto const& c : counts)
            if (c.load() != 1)
                return false;
        return true;
    }
};

// A region job as the image passes write them: pixel by pixel from (x, y),
// or the rows of the band.
void walkShare(ThreadRegion& w, PixelCounts& pixels)
{
    if (w.byRows) {
        for (std::uint32_t y = w.regionY0; y < w.regionY1; ++y)
            for (std::uint32_t x = w.regionX0; x < w.regionX1; ++x)
                pixels.hit(x, y);
        return;
    }
    for (; w.current < w.end; ++w.current) {
        pixels.hit(w.x, w.y);
        if (++w.x == w.regionX1) {
            w.x = w.regionX0;
            ++w.y;
        }
    }
}

} // namespace

TEST(ThreadPool, EveryIndexOnceInBackToBackRuns)
{
    struct Case {
        unsigned int n;
        bool startedByRun; // default-constructed: the first run starts the workers
    };
    Case const cases[] = {{1, false}, {16, false}, {0, false}, {0, true}};
    for (Case const& c : cases) {
        std::string const what = "n = " + std::to_string(c.n) + (c.startedByRun ? ", started by run" : "");
        runWithWatchdog(what.c_str(), [&] {
            unsigned int const expected = c.n == 0 ? logicalProcessors() : c.n;

            // Plain workers: each one exactly once per run.
            ThreadPool<Thread> plain(c.n, false);
            ASSERT_EQ(plain.threadCount, expected) << what;
            std::vector<std::atomic<int>> calls(expected);
            for (int run = 0; run < 50; ++run) {
                for (auto& k : calls)
                    k = 0;
                ASSERT_TRUE(plain.run([&](Thread& w) { ++calls[w.index]; }));
                for (unsigned int i = 0; i < expected; ++i)
                    ASSERT_EQ(calls[i].load(), 1) << what << ", run " << run << ", worker " << i;
            }

            // Region workers over regions of every shape, by pixels and by rows.
            std::unique_ptr<ThreadPool<ThreadRegion>> regions =
                c.startedByRun ? std::make_unique<ThreadPool<ThreadRegion>>()
                               : std::make_unique<ThreadPool<ThreadRegion>>(c.n, false);
            struct Shape {
                uint2 origin, size;
                bool byRows;
            };
            Shape const shapes[] = {{{3, 2}, {37, 23}, false}, {{0, 0}, {5, 1}, false}, {{1, 7}, {1, 40}, false},
                                    {{0, 0}, {19, 31}, true},  {{0, 0}, {2, 3}, true},  {{4, 4}, {3, 3}, false}};
            for (int run = 0; run < 60; ++run) {
                Shape const& shape = shapes[run % std::size(shapes)];
                PixelCounts pixels(shape.origin, shape.size);
                unsigned int const busy = regions->shareRegion(shape.origin, shape.size, shape.byRows);
                ASSERT_EQ(regions->threadCount, expected) << what;
                std::atomic<unsigned int> woken{0};
                ASSERT_TRUE(regions->run(
                    [&](ThreadRegion& w) {
                        ++woken;
                        walkShare(w, pixels);
                    },
                    busy));
                EXPECT_EQ(woken.load(), busy) << what << ", run " << run;
                ASSERT_TRUE(pixels.eachOnce()) << what << ", run " << run;
            }
        });
    }
}

TEST(ThreadPool, EmptyRegionWakesNobody)
{
    runWithWatchdog("empty regions", [] {
        ThreadPool<ThreadRegion> pool(4, false);
        std::atomic<int> calls{0};
        auto job = [&](ThreadRegion&) { ++calls; };
        EXPECT_EQ(pool.shareRegion({2, 2}, {0, 7}, false), 0u);
        EXPECT_TRUE(pool.run(job, 0));
        EXPECT_EQ(pool.shareRegion({0, 0}, {5, 0}, true), 0u);
        EXPECT_TRUE(pool.run(job, 0));
        EXPECT_EQ(calls.load(), 0);
        // Fewer pixels than workers: only the workers with one wake up.
        EXPECT_EQ(pool.shareRegion({0, 0}, {1, 2}, false), 2u);
        EXPECT_TRUE(pool.run(job, 2));
        EXPECT_EQ(calls.load(), 2);
    });
}

namespace {

std::atomic<int> g_alive{0};
std::atomic<bool> g_watchNext{false};
std::atomic<int> g_aliveAtNext{-1};

// A worker that counts the live ones; it joins before it counts itself gone,
// so a worker that is no longer counted has ended.
struct Tracked : Thread {
    Tracked()
    {
        if (g_watchNext.exchange(false))
            g_aliveAtNext = g_alive.load();
        ++g_alive;
    }
    ~Tracked() override
    {
        joinInternal();
        --g_alive;
    }
};

} // namespace

TEST(ThreadPool, CreateAgainJoinsTheOldWorkersFirst)
{
    runWithWatchdog("re-creating a pool", [] {
        for (bool custom : {false, true}) {
            {
                ThreadPool<Tracked> pool(4, custom);
                std::atomic<int> calls{0};
                auto passes = [&](Tracked& w) {
                    do
                        ++calls;
                    while (custom && w.sleep());
                };
                ASSERT_TRUE(pool.run(passes));
                EXPECT_GE(g_alive.load(), 4);

                g_watchNext = true;
                ASSERT_TRUE(pool.create(3, custom));
                EXPECT_EQ(g_aliveAtNext.load(), 0) << "old workers still there when the new ones were built";
                EXPECT_EQ(pool.threadCount, 3u);
                ASSERT_TRUE(pool.run(passes));
                EXPECT_EQ(calls.load(), 7) << "custom " << custom;
            }
            EXPECT_EQ(g_alive.load(), 0);
        }
    });
}

TEST(ThreadPool, LongJobLoopsOnSleepAndEndsCleanly)
{
    runWithWatchdog("long job", [] {
        constexpr unsigned int kWorkers = 4;
        std::atomic<int> passes[kWorkers] = {};
        std::atomic<int> left{0};
        std::atomic<bool> usedAfterFree{false};
        std::atomic<bool> laterJobCalled{false};
        auto alive = std::make_shared<std::atomic<bool>>(true);
        // Clears `alive` when the job holding it is destroyed.
        struct Flag {
            explicit Flag(std::shared_ptr<std::atomic<bool>> a) : alive(std::move(a)) {}
            Flag(Flag const&) = delete;
            ~Flag() { *alive = false; }
            std::shared_ptr<std::atomic<bool>> alive;
        };
        {
            ThreadPool<Thread> pool(kWorkers, true);
            auto flag = std::make_shared<Flag>(alive);
            auto job = [&, flag](Thread& w) {
                do {
                    if (!*flag->alive)
                        usedAfterFree = true;
                    ++passes[w.index];
                } while (w.sleep());
                ++left;
            };
            flag.reset(); // the job's copy is now the only owner
            ASSERT_TRUE(pool.run(job));
            for (int run = 2; run <= 6; ++run) {
                // The workers are still inside the first job: this one is not
                // used, and the first is not destroyed under them.
                ASSERT_TRUE(pool.run([&](Thread&) { laterJobCalled = true; }));
                for (auto const& p : passes)
                    ASSERT_EQ(p.load(), run);
            }
            EXPECT_TRUE(alive->load());
            EXPECT_EQ(left.load(), 0);
        }
        EXPECT_EQ(left.load(), int(kWorkers)); // every worker left the job through sleep()
        EXPECT_FALSE(usedAfterFree.load());
        EXPECT_FALSE(laterJobCalled.load());
        EXPECT_FALSE(alive->load()); // the job went with the pool
    });
}

// A pool that outlives the owner of its long job (the path threads serve one
// solver after another): leaveJob() brings every worker out of the job,
// including one the last run did not wake, and the next run's job is the one
// the same system threads enter.
TEST(ThreadPool, LeaveJobHandsTheSameWorkersToTheNextLongJob)
{
    runWithWatchdog("leaving a long job", [] {
        constexpr unsigned int kWorkers = 4;
        ThreadPool<Thread> pool(kWorkers, true);
        std::vector<std::thread::id> const before = [&] {
            std::vector<std::thread::id> ids;
            for (Thread const& w : pool.threads)
                ids.push_back(w.thread.get_id());
            return ids;
        }();

        std::atomic<int> firstPasses{0};
        std::atomic<int> firstLeft{0};
        auto firstJob = std::make_unique<std::atomic<bool>>(true); // cleared when the owner goes
        std::atomic<bool> usedAfterOwner{false};
        ASSERT_TRUE(pool.run(
            [&, owner = firstJob.get()](Thread& w) {
                do {
                    if (!owner->load())
                        usedAfterOwner = true;
                    ++firstPasses;
                } while (w.sleep());
                ++firstLeft;
            },
            kWorkers - 1)); // the last worker never enters the first job
        ASSERT_EQ(firstPasses.load(), int(kWorkers - 1));

        pool.leaveJob();
        EXPECT_EQ(firstLeft.load(), int(kWorkers - 1)) << "every worker inside the job left it";
        *firstJob = false; // the job's owner may go now

        std::atomic<int> secondPasses{0};
        for (int run = 1; run <= 3; ++run) {
            ASSERT_TRUE(pool.run([&](Thread& w) {
                do {
                    ++secondPasses;
                } while (w.sleep());
            }));
            EXPECT_EQ(secondPasses.load(), run * int(kWorkers)) << "run " << run;
        }
        EXPECT_EQ(firstPasses.load(), int(kWorkers - 1)) << "the left job was entered again";
        EXPECT_FALSE(usedAfterOwner.load());
        EXPECT_EQ(pool.threadCount, kWorkers);
        for (unsigned int i = 0; i < kWorkers; ++i)
            EXPECT_EQ(pool.threads[i].thread.get_id(), before[i]) << "worker " << i << " was started anew";

        // Leaving twice, or with no job entered, changes nothing.
        pool.leaveJob();
        pool.leaveJob();
        ASSERT_TRUE(pool.run([&](Thread&) { ++secondPasses; }));
        EXPECT_EQ(secondPasses.load(), 4 * int(kWorkers));
    });
}

TEST(ThreadPool, StoppingWithoutOrBetweenRuns)
{
    runWithWatchdog("stopping pools", [] {
        // Destroyed before any run: the workers end without calling the job,
        // which was never set.
        for (bool custom : {false, true}) {
            ThreadPool<Thread> pool(4, custom);
        }
        { ThreadPool<ThreadRegion> never; }

        // A long job that returns without being stopped is entered again by
        // the next run rather than leaving a worker no run can wake.
        ThreadPool<Thread> pool(3, true);
        std::atomic<int> calls{0};
        for (int run = 1; run <= 3; ++run) {
            ASSERT_TRUE(pool.run([&](Thread&) { ++calls; }));
            EXPECT_EQ(calls.load(), 3 * run);
        }

        // After stop() the pool has no workers; the next run starts them.
        pool.stop();
        EXPECT_EQ(pool.threadCount, 0u);
        ASSERT_TRUE(pool.run([&](Thread&) { ++calls; }));
        EXPECT_EQ(pool.threadCount, logicalProcessors());
        EXPECT_EQ(calls.load(), 9 + int(logicalProcessors()));
    });
}
