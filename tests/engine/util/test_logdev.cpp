// Developer switches, the developer log and the runtime-assertion record.
// Switches are read once per process, so every setting is tried in a fresh
// process of its own (a re-executed death-test child); nothing outside the
// EXPECT_EXIT statements may read a switch.

#include "engine/threads/types.h"
#include "engine/threads/types_old.h"
#include "engine/util/logdev.h"
#include "tests/core/system/sys_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using tq::LogType;
using tq_test::LogCapture;
namespace util = tq::quelt::util;

namespace {

// nullptr removes the variable.
void setVar(char const* name, char const* value)
{
    // The third argument lets setenv replace a value inherited from the parent's environment.
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// Ends the child: 0 when every check held, else 1 with the failures on
// standard error, which the parent shows.
[[noreturn]] void finish(std::vector<std::string> const& failures)
{
    // Only the exit code and standard error reach the parent, so the messages are written before
    // the process ends. std::exit does not destroy the caller's local objects; anything that needs
    // its destructor has to leave scope before this call.
    for (std::string const& f : failures)
        std::fprintf(stderr, "%s\n", f.c_str());
    std::fflush(stderr);
    std::exit(failures.empty() ? 0 : 1);
}

// Collects instead of stopping, so one child run shows every failed check. Code after a failed
// check still runs and must not rely on what was checked.
void check(std::vector<std::string>& failures, bool ok, std::string const& what)
{
    if (!ok)
        failures.push_back(what);
}

// ---- Child processes ---------------------------------------------------------------
// Each sets the environment, checks, and ends through finish().

void developerModeChild(char const* value, bool on)
{
    // Has to come before the first devMode() call, since that call fixes the answer for the rest
    // of the process.
    setVar("QUELT_DEV", value);
    std::vector<std::string> failures;
    check(failures, util::devMode() == on, "devMode");
    // A thread name counts as applied only outside developer mode.
    check(failures, tq::quelt::Thread().setName(tq::String("worker")) == !on, "setName");
    // Sets the opposite of what was read. With "true" the mode is off and the variable becomes
    // "1", so a second look at the environment would turn it on and fail the next check.
    setVar("QUELT_DEV", on ? "0" : "1");
    check(failures, util::devMode() == on, "read once");
    finish(failures);
}

void companionSwitchesChild(char const* dev, char const* ombrel, char const* vantry, bool ombrelOn, bool vantryOn)
{
    // All three variables are in place before either query, because a companion's answer depends
    // on QUELT_DEV as well as on its own variable.
    setVar("QUELT_DEV", dev);
    setVar("QUELT_OMBREL", ombrel);
    setVar("QUELT_VANTRY", vantry);
    std::vector<std::string> failures;
    check(failures, util::devModeOmbrel() == ombrelOn, "devModeOmbrel");
    check(failures, util::devModeVantry() == vantryOn, "devModeVantry");
    finish(failures);
}

void developerLogChild(char const* value, bool on)
{
    setVar("QUELT_LOG_DEV", value);
    std::vector<std::string> failures;
    // The capture starts before the first message, and the messages go out before logDevEnabled()
    // is asked, so each log call has to honour the switch without help from an earlier query.
    LogCapture log;
    tq::quelt::logDevInfo("info %d", 1);
    tq::quelt::logDevWarning("warning %s", "two");
    tq::quelt::logDevError("error %u", 3u);
    tq::quelt::logDevInfoTs("stamped %d", 4);
    check(failures, tq::quelt::logDevEnabled() == on, "logDevEnabled");
    if (!on) {
        // finish() does not return, so everything below applies to the enabled log only.
        check(failures, log.empty(), "silent:\n" + log.dump());
        finish(failures);
    }
    auto const entries = log.entries();
    check(failures, entries.size() == 4, "four messages:\n" + log.dump());
    check(failures, log.has(LogType::Info, "info 1"), "info");
    check(failures, log.has(LogType::Warning, "warning two"), "warning");
    check(failures, log.has(LogType::Error, "error 3"), "error");
    // The size is tested again because check() does not stop on failure, and entries[3] must not
    // be read from a shorter list. The stamp varies from run to run, so only its opening bracket
    // and the text after it are compared.
    check(failures,
          entries.size() == 4 && entries[3].first == LogType::Info && entries[3].second.front() == '[' &&
              entries[3].second.ends_with("] stamped 4"),
          "time-stamped info");
    finish(failures);
}

// The check reports on the developer log when the thread's error count grew:
// overflow and divide-by-zero count, invalid and the others do not. The
// count lives with the thread; the status word until the next clear.
void floatingPointCheckChild()
{
    // The reports go to the developer log, so without this switch the rows that expect a message
    // would find none.
    setVar("QUELT_LOG_DEV", "1");
    struct Case {
        int raised;
        char const* message; // nullptr: none
        bool carryOn;
    };
    // The rows build on one another and cannot be reordered. Overflow and divide-by-zero add one
    // each: 0, 0, 1, 3, 5, 5, 6, 7. A row that adds nothing expects silence even though the count
    // is already above zero. The check still says carry on at 6 and no longer does at 7.
    Case const cases[] = {
        {0, nullptr, true},
        {FE_INVALID | FE_INEXACT | FE_UNDERFLOW, nullptr, true},
        {FE_OVERFLOW | FE_INVALID, "FP errors increased to 1 on thread 3", true},
        {FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID, "FP errors increased to 3 on thread 3", true},
        {FE_OVERFLOW | FE_DIVBYZERO, "FP errors increased to 5 on thread 3", true},
        {FE_INVALID, nullptr, true},
        {FE_DIVBYZERO, "FP errors increased to 6 on thread 3", true},
        {FE_OVERFLOW, "FP errors increased to 7 on thread 3", false},
    };
    std::vector<std::string> failures;
    // One object serves all rows, since the running count lives in it. Its index is the 3 in the
    // expected messages.
    tq::quelt::ThreadOld t;
    t.index = 3;
    for (Case const& c : cases) {
        // A new capture for each row, so that a count of one means this row's message alone.
        LogCapture log;
        // Drops the flags of the row before. Otherwise the row that raises only FE_INVALID would
        // still carry the overflow and divide-by-zero of its predecessor and be counted.
        t.clearFpuState();
        if (c.raised)
            std::feraiseexcept(c.raised);
        bool const carriedOn = t.checkFpuState();
        std::string const what = "raised " + std::to_string(c.raised) + ":\n" + log.dump();
        check(failures, carriedOn == c.carryOn, "carry on " + what);
        if (c.message)
            check(failures, log.count() == 1 && log.has(LogType::Warning, c.message), what);
        else
            check(failures, log.empty(), what);
    }
    finish(failures);
}

// The render counter, in a user folder of its own.
std::vector<std::string> renderIdChecks(std::string const& userDir, bool dev)
{
    std::vector<std::string> failures;
    setVar("QUELT_USER_DIR", userDir.c_str());
    setVar("QUELT_DEV", dev ? "1" : nullptr);
    std::string const file = userDir + "/output/idRender.txt";
    // The file holds 41 so that an answer of 0 shows the counter was not used, and the unchanged
    // text shows it was not written.
    if (!dev) {
        tq::systest::putFile(file, "41");
        check(failures, util::devNextRenderId() == 0, "0 outside developer mode");
        check(failures, tq::systest::fileText(file) == "41", "file untouched");
        return failures;
    }
    // Runs before putFile() creates the file; later on the missing-file case could no longer be
    // seen.
    check(failures, util::devNextRenderId() == 0, "missing file gives 0");
    check(failures, !tq::systest::exists(file), "missing file stays missing");
    struct Case {
        char const* before;
        unsigned int id;
        char const* after;
    };
    // A number below 1000000 goes up by one and is written back: 41 gives 42. At 1000000 it stays
    // there. Text that is no number, such as "abc", gives 0 and leaves "0" behind.
    Case const cases[] = {
        {"41", 42, "42"},   {"0", 1, "1"}, {"999999", 1000000, "1000000"}, {"1000000", 1000000, "1000000"},
        {"abc", 0, "0"},    {"", 0, "0"},
    };
    for (Case const& c : cases) {
        tq::systest::putFile(file, c.before);
        unsigned int const id = util::devNextRenderId();
        std::string const after = tq::systest::fileText(file);
        check(failures, id == c.id && after == c.after,
              std::string("'") + c.before + "' gave " + std::to_string(id) + ", left '" + after + "'");
    }
    // The last row left "0" in the file, so the next two ids are 1 and 2. The && fixes the order
    // of the two calls.
    check(failures, util::devNextRenderId() == 1 && util::devNextRenderId() == 2, "counts on");
    return failures;
}

// The inner block ends the life of the temporary folder before finish(), whose std::exit would
// skip its destructor. The failures are declared outside it so that they survive.
void renderIdChild(bool dev)
{
    std::vector<std::string> failures;
    {
        tq_test::TempDir user("renderid");
        failures = renderIdChecks(user.path(), dev);
    }
    finish(failures);
}

} // namespace

TEST(DevSwitchesDeathTest, DeveloperModeIsTheTextOne)
{
    // In this style the child starts the test program anew and runs this test up to its own
    // EXPECT_EXIT, so no switch value is inherited from the parent's memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        char const* value;
        bool on;
    };
    // "01" and " 1" would pass a conversion to a number; they are here to show that the text
    // itself is compared.
    Case const cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {" 1", false}, {nullptr, false}};
    for (Case const& c : cases)
        EXPECT_EXIT(developerModeChild(c.value, c.on), ::testing::ExitedWithCode(0), "")
            << "QUELT_DEV=" << (c.value ? c.value : "(unset)");
}

TEST(DevSwitchesDeathTest, CompanionSwitchesNeedDeveloperMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        char const *dev, *ombrel, *vantry;
        bool ombrelOn, vantryOn;
    };
    // The first two rows keep developer mode off with both companions set. The last two turn on
    // one companion each, so mixing up the two would show.
    Case const cases[] = {
        {nullptr, "1", "1", false, false},
        {"true", "1", "1", false, false},
        {"1", "1", "0", true, false},
        {"1", "yes", "1", false, true},
    };
    for (Case const& c : cases)
        EXPECT_EXIT(companionSwitchesChild(c.dev, c.ombrel, c.vantry, c.ombrelOn, c.vantryOn),
                    ::testing::ExitedWithCode(0), "")
            << "QUELT_DEV=" << (c.dev ? c.dev : "(unset)") << " QUELT_OMBREL=" << c.ombrel
            << " QUELT_VANTRY=" << c.vantry;
}

TEST(DevSwitchesDeathTest, DeveloperLogWritesOnlyWhenOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(developerLogChild("1", true), ::testing::ExitedWithCode(0), "");
    // "on" counts as off here: the log wants the same "1" as the other switches.
    EXPECT_EXIT(developerLogChild("on", false), ::testing::ExitedWithCode(0), "");
}

TEST(DevSwitchesDeathTest, FloatingPointCheckReportsItsCount)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(floatingPointCheckChild(), ::testing::ExitedWithCode(0), "");
}

TEST(DevSwitchesDeathTest, RenderIdCountsInTheOutputFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renderIdChild(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(renderIdChild(false), ::testing::ExitedWithCode(0), "");
}


// Runs in the test process itself, so nothing called here may read a switch.
TEST(DevSwitches, ThreadCountIsLeftAsRequested)
{
    unsigned int count = 12;
    util::adjustNumThreadsForMacos(count);
    EXPECT_EQ(count, 12u);
    EXPECT_FALSE(tq::quelt::System::IsEscPressed());
}

// ---- Runtime assertions --------------------------------------------------------------

TEST(RuntimeAsserts, ReportedOnceFromTheThird)
{
    // The record is shared by the whole process; entries left by another test would shift the
    // count and the listed texts.
    tq::quelt::clearRuntimeAsserts();
    LogCapture log;
    tq::quelt::recordRuntimeAssert("a");
    tq::quelt::recordRuntimeAssert("b");
    EXPECT_FALSE(tq::quelt::runtimeAssertHasOccurred());
    tq::quelt::recordRuntimeAssert("c");
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
    // Asking again still answers true but must not log a second time.
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
    // An assertion after the report changes neither the answer nor the log: the single message
    // keeps its count of 3.
    tq::quelt::recordRuntimeAssert("d");
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
    EXPECT_EQ(log.count(), 1u) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Assertions: 3, 0: a, 1: b, 2: c, L: ")) << log.dump();

    // After a clear the record starts again and is reported again.
    tq::quelt::clearRuntimeAsserts();
    // The clear must also forget that a report was made, or the second message below would never
    // appear.
    EXPECT_FALSE(tq::quelt::runtimeAssertHasOccurred());
    LogCapture again;
    for (char const* text : {"one", "two", "three", "four", "five"})
        tq::quelt::recordRuntimeAssert(text);
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
    EXPECT_EQ(again.count(), 1u) << again.dump();
    // With five recorded, the first three are listed and L holds the latest, while "four" is not
    // shown. With exactly three, above, L stays blank.
    EXPECT_TRUE(again.has(LogType::Error, "Assertions: 5, 0: one, 1: two, 2: three, L: five")) << again.dump();
    tq::quelt::clearRuntimeAsserts();
}

// Recorded from many threads: an exact count, and one report however many
// threads ask at once.
TEST(RuntimeAsserts, ManyThreads)
{
    // Eight threads record 1000 assertions each, 8000 in all. With ask set, each also queries
    // after every record, so several can find the threshold reached together. Joining before the
    // return makes the record final for the caller.
    auto fromThreads = [](bool ask) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([ask] {
                for (int i = 0; i < 1000; ++i) {
                    tq::quelt::recordRuntimeAssert("worker");
                    if (ask)
                        tq::quelt::runtimeAssertHasOccurred();
                }
            });
        for (std::thread& t : threads)
            t.join();
    };
    tq::quelt::clearRuntimeAsserts();
    LogCapture counted;
    fromThreads(false);
    // The first query comes after the joins, so the one report carries the full 8000.
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
    EXPECT_TRUE(counted.has(LogType::Error, "Assertions: 8000, 0: worker, 1: worker, 2: worker, L: worker"))
        << counted.dump();

    tq::quelt::clearRuntimeAsserts();
    LogCapture reported;
    fromThreads(true);
    // Only the number of reports is checked; the count inside the message depends on which thread
    // asks first and when.
    EXPECT_EQ(reported.count(LogType::Error), 1u) << reported.dump();
    tq::quelt::clearRuntimeAsserts();
}
