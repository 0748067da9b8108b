// The path tracer's developer counters and stopwatch tables. The report only
// speaks in developer mode, which is read once per process, so each mode
// runs in a child of its own.

#include "engine/rireri/cpu/rirericpu_statistics.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tq::LogType;
using tq::quelt::rireri::cpu::Statistics;
using tq::quelt::rireri::cpu::Timers;

// Reports through the exit status because a gtest expectation that fails inside a death-test child
// is not counted by the parent. An empty list exits with 0, which the parent expects; anything
// else exits with 1, and the messages go to stderr.
[[noreturn]] void finish(std::vector<std::string> const& failures)
{
    for (std::string const& f : failures)
        std::fprintf(stderr, "%s\n", f.c_str());
    std::fflush(stderr);
    std::exit(failures.empty() ? 0 : 1);
}

// The environment is settled before the first use of the statistics, since a mode already read
// could not be changed afterwards.
void reportChild(bool developer)
{
    if (developer)
        ::setenv("QUELT_DEV", "1", 1);
    else
        ::unsetenv("QUELT_DEV");
    std::vector<std::string> failures;
    Statistics s;
    s.rays = 12;
    s.misses = 3;
    // Needs more than 32 bits (the limit there is 4294967295), so a counter or a print that
    // narrows it would change the last expected line.
    s.primaries = 1234567890123ull;
    tq_test::LogCapture log;
    s.report();
    std::vector<std::string> lines;
    // Only Info entries are compared; messages of other types do not affect the result.
    for (auto const& e : log.entries())
        if (e.first == LogType::Info)
            lines.push_back(e.second);
    std::vector<std::string> const expected =
        // The leading empty line reaches no subscriber: the log delivers no
        // empty message.
        developer ? std::vector<std::string>{"=================", "Rireri Statistics", "=================",
                                             "Rays:12", "nPrepareDirectLights:0", "nComputeDirectLights:0",
                                             "nSamples:0", "nHits:0", "nMisses:3", "nPrimaries:1234567890123"}
                  : std::vector<std::string>{};
    if (lines != expected) {
        failures.push_back("report lines:");
        for (std::string const& l : lines)
            failures.push_back("  [" + l + "]");
    }
    s.reset();
    if (s.rays.load() != 0 || s.primaries.load() != 0 || s.misses.load() != 0)
        failures.push_back("reset");
    finish(failures);
}

TEST(RireriStatistics, ReportSpeaksOnlyInDeveloperMode)
{
    // This style re-executes the test binary for each child, so no mode cached in the parent
    // process is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(reportChild(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(reportChild(false), ::testing::ExitedWithCode(0), "");
}

TEST(RireriTimers, NamedTableAndMerge)
{
    Timers solver;
    // An assertion rather than an expectation, because the checks below index up to 37.
    ASSERT_EQ(solver.entries.size, 38u);
    EXPECT_EQ(std::string(solver.entries[0].name.buf()), "OnInitialize");
    EXPECT_EQ(std::string(solver.entries[Timers::IPR].name.buf()), "IPR");
    EXPECT_EQ(std::string(solver.entries[28].name.buf()), "IPR9");
    EXPECT_EQ(std::string(solver.entries[37].name.buf()), "AUX9");
    EXPECT_EQ(solver.entries[5].timer.startTick, 0u);

    Timers thread;
    thread.entries[3].count = 2;
    thread.entries[3].timer.startTick = 100;
    thread.entries[3].timer.stopTick = 350;
    solver.entries[3].timer.startTick = 1000;
    solver.entries[3].timer.stopTick = 1000;
    // Each merge adds the thread's count of 2 and its elapsed 350 - 100 = 250 ticks. Two merges
    // onto an elapsed time of 0 give count 4 and 500 ticks; only the difference is checked, not
    // the absolute ticks.
    solver.merge(thread);
    solver.merge(thread);
    EXPECT_EQ(solver.entries[3].count, 4u);
    EXPECT_EQ(solver.entries[3].timer.stopTick - solver.entries[3].timer.startTick, 500u);

    tq::quelt::Timers shorter;
    ASSERT_TRUE(shorter.entries.create(3));
    // A nonzero count in a slot both tables have, so a merge of just the common entries would show
    // up as 9.
    shorter.entries[0].count = 9;
    solver.merge(shorter);
    EXPECT_EQ(solver.entries[0].count, 0u) << "tables of other lengths are not merged";
}

} // namespace
