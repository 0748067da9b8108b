// The memory a process can still take: the system's figure and the limits
// of its control groups, read from their text.

#include "core/system/available_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

TEST(AvailableMemory, TheSystemsFigureIsAvailableMemoryAndFreeSwap)
{
    struct Case {
        char const* what;
        char const* meminfo;
        std::uint64_t bytes;
    };
    Case const cases[] = {
        {"with swap", "MemTotal:       24677788 kB\nMemFree:        22863272 kB\nMemAvailable:   23931416 kB\n"
                      "SwapTotal:       2097148 kB\nSwapFree:        1048576 kB\n",
         (23931416 + 1048576) * kKiB},
        {"without swap", "MemAvailable:   100 kB\nSwapFree:              0 kB\n", 100 * kKiB},
        {"swap not stated", "MemAvailable: 7 kB", 7 * kKiB},
        // MemFree is not MemAvailable, nor is a longer name that starts alike.
        {"no MemAvailable", "MemFree: 5 kB\nMemAvailableish: 9 kB\n", 0},
        {"not a number", "MemAvailable: lots kB\n", 0},
        {"empty", "", 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::os::availableFromMeminfo(c.meminfo), c.bytes) << c.what;
}

TEST(AvailableMemory, AGroupLeavesItsLimitLessWhatItUses)
{
    struct Case {
        char const* max;
        char const* current;
        std::uint64_t room;
    };
    Case const cases[] = {
        {"1073741824\n", "268435456\n", 805306368},
        {"max\n", "268435456\n", kUnlimited},
        {"", "", kUnlimited},
        // At or past its limit (usage is counted lazily) a group leaves nothing.
        {"100", "100", 0},
        {"100", "250", 0},
        // Usage that cannot be read leaves the whole limit.
        {"4096", "", 4096},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::os::roomUnderLimit(c.max, c.current), c.room) << c.max << " / " << c.current;
}

TEST(AvailableMemory, ThisSystemTellsIt)
{
    // Every Linux since 3.14 states MemAvailable.
    EXPECT_GT(tq::os::availableMemoryBytes(), 0u);
}

} // namespace
