// Chunked work between iterations: every element is handed out exactly once,
// in chunks of the promised size, whatever the pool.

#include "engine/rireri/cpu/pool_chunks.h"
#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using tq::quelt::rireri::cpu::chunkLength;
using tq::quelt::rireri::cpu::runChunks;

using Pool = tq::quelt::ThreadRegionPoolT<tq::quelt::ThreadRegion>;

TEST(PoolChunks, EveryElementOnceInChunksOfTheGivenSize)
{
    struct Case {
        std::uint32_t length;
        unsigned workers;
        std::uint32_t minimum;
    };
    Case const cases[] = {
        {1, 4, 256},       // fewer elements than one chunk
        {255, 4, 256},     // just below the smallest chunk
        {1000, 1, 1},      // one worker takes every chunk
        {1000, 3, 7},      // a last chunk shorter than the others
        {262144, 16, 256}, // a full image: 32 chunks per worker
        {5, 8, 1},         // more workers than elements
    };
    tq_test::runWithWatchdog("chunks", [&] {
        for (Case const& c : cases) {
            Pool pool(c.workers, false);
            std::vector<std::atomic<int>> seen(c.length);
            std::mutex mutex;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
            runChunks(pool, c.length, c.minimum, [&](unsigned worker, std::uint32_t begin, std::uint32_t end) {
                EXPECT_LT(worker, c.workers);
                for (std::uint32_t i = begin; i < end; ++i)
                    seen[i].fetch_add(1);
                std::lock_guard<std::mutex> lock(mutex);
                ranges.emplace_back(begin, end);
            });
            int wrong = 0;
            for (std::atomic<int> const& s : seen)
                wrong += s.load() != 1 ? 1 : 0;
            EXPECT_EQ(wrong, 0) << c.length << " over " << c.workers;

            std::uint32_t const chunk = chunkLength(c.length, c.workers, c.minimum);
            EXPECT_GE(chunk, std::min(c.minimum, c.length));
            EXPECT_LE(chunk, c.length);
            for (auto const& [begin, end] : ranges) {
                EXPECT_EQ(begin % chunk, 0u);
                EXPECT_EQ(end - begin, std::min(chunk, c.length - begin)) << begin;
            }
        }
    });
}

TEST(PoolChunks, NothingToDoCallsNothing)
{
    Pool pool(2, false);
    int calls = 0;
    runChunks(pool, 0, 16, [&](unsigned, std::uint32_t, std::uint32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

} // namespace
