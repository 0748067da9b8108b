// Progress reports: the fields each constructor sets and the status line of
// every kind at its boundaries.

#include "quelt_sdk/handles/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tq::String;
using tq::quelt_sdk::Progress;

// The mark for "no estimate". Its neighbours kNone - 1 and kNone + 1 are formatted as ordinary
// durations below, so code that tests for it has to use equality, not an ordering.
constexpr unsigned long long kNone = Progress::kNoEstimate;

// The text is copied into the returned std::string while the temporary String that owns the buffer
// is still alive.
std::string line(Progress const& p)
{
    return p.toString().buf();
}

TEST(ProgressReport, ConstructorsSetTheirKindAndFields)
{
    // A default report has kind 0, the same as a named fraction, and its empty name makes the
    // whole line empty.
    Progress const empty;
    EXPECT_EQ(empty.type(), 0u);
    EXPECT_EQ(empty.targetNoise(), -1);
    EXPECT_EQ(line(empty), "");

    // Five arguments select kind 2: name, fraction, elapsed seconds, benchmark, target noise. The
    // level is not among them and reads as 0.
    Progress const timed(String("Rireri"), 0.5, 61, 7, 3);
    EXPECT_EQ(timed.type(), 2u);
    EXPECT_EQ(timed.elapsed(), 61u);
    EXPECT_EQ(timed.benchmark(), 7u);
    EXPECT_EQ(timed.targetNoise(), 3);
    EXPECT_EQ(timed.level(), 0u);

    // Seven arguments select kind 1: name, fraction, level, elapsed, seconds to the next level,
    // seconds to the end, benchmark. The third argument is the level here but the elapsed time in
    // the five-argument form, so the two are easy to mix up.
    Progress const level(String("Atlas"), 0.25, 12, 3700, 5, 90, 44);
    EXPECT_EQ(level.type(), 1u);
    EXPECT_EQ(level.level(), 12u);
    EXPECT_EQ(level.remainingLevel(), 5u);
    EXPECT_EQ(level.remainingEnd(), 90u);
    EXPECT_EQ(level.targetNoise(), -1);
    // 3700 seconds are 3600 + 60 + 40.
    EXPECT_EQ(std::string(level.elapsedToString().buf()), "1h 1m 40s");
    EXPECT_EQ(std::string(level.remainingToString().buf()), "1m 30s");

    // Copies share the record.
    Progress const copy = level;
    EXPECT_EQ(copy.get(), level.get());
}

struct LineCase {
    Progress report;
    std::string expected;
};

TEST(ProgressReport, StatusLinesAtTheBoundaries)
{
    // The number of constructor arguments picks the kind: two for 0, seven for 1, five for 2.
    // Percentages are cut, not rounded, so 0.99999 reads 99.99%. In kind 2 the percentage starts
    // at 1e-8, exactly 1 reads "Complete", values above 1 up to 2 read "Post-processing...", and
    // 2.5 adds nothing. At 3.5 even the name and time drop out. A benchmark of 0 is printed in
    // kind 1 but left out in kind 2, and an empty name empties the line whatever the other fields
    // hold.
    LineCase const cases[] = {
        // Kind 0: the fraction is truncated.
        {Progress(String("Space Partition"), 0.999), "Space Partition: 99%"},
        {Progress(String("Space Partition"), 1.0), "Space Partition: 100%"},
        {Progress(String(), 0.5), ""},
        // Kind 1: "?" for no level estimate; Remaining left out only for exactly no estimate.
        {Progress(String("Atlas"), 0.1, 3, 65, kNone, kNone, 0),
         "Atlas | Level: 3 | Next: ? | Elapsed: 1m 5s | Bench: 0"},
        {Progress(String("Atlas"), 0.1, 3, 65, kNone - 1, kNone + 1, 12),
         "Atlas | Level: 3 | Next: " + std::string(String::formatSeconds(kNone - 1, false).buf()) +
             " | Elapsed: 1m 5s | Remaining: " + std::string(String::formatSeconds(kNone + 1, false).buf()) +
             " | Bench: 12"},
        {Progress(String("Atlas"), 0.1, 3, 0, 5, 0, 0),
         "Atlas | Level: 3 | Next: 5s | Elapsed: 0s | Remaining: 0s | Bench: 0"},
        // Kind 2 across its fraction ranges.
        {Progress(String("Rireri"), 0.0, 5, 0, -1), "Rireri | Elapsed: 5s"},
        {Progress(String("Rireri"), 0.000000009, 5, 0, -1), "Rireri | Elapsed: 5s"},
        {Progress(String("Rireri"), 0.00000001, 5, 0, -1), "Rireri | Elapsed: 5s | Progress: 0.00%"},
        {Progress(String("Rireri"), 0.5, 5, 0, -1), "Rireri | Elapsed: 5s | Progress: 50.00%"},
        {Progress(String("Rireri"), 0.99999, 5, 0, -1), "Rireri | Elapsed: 5s | Progress: 99.99%"},
        {Progress(String("Rireri"), 1.0, 5, 0, -1), "Rireri | Elapsed: 5s | Complete"},
        {Progress(String("Rireri"), 1.5, 5, 0, -1), "Rireri | Elapsed: 5s | Post-processing..."},
        {Progress(String("Rireri"), 2.0, 5, 0, -1), "Rireri | Elapsed: 5s | Post-processing..."},
        {Progress(String("Rireri"), 2.5, 5, 0, -1), "Rireri | Elapsed: 5s"},
        {Progress(String("Rireri"), 3.5, 5, 0, -1), ""},
        {Progress(String("Rireri"), 3.5, 5, 42, -1), " | Bench: 42"},
        {Progress(String("Rireri"), 0.5, 5, 42, -1), "Rireri | Elapsed: 5s | Progress: 50.00% | Bench: 42"},
        // A negated fraction carries frames per second only in the developer view.
        {Progress(String("Rireri"), -30.0, 5, 0, -1), "Rireri | Elapsed: 5s"},
        {Progress(String(), 0.5, 5, 42, -1), ""},
    };
    // Many rows share a name and elapsed time, so the fraction is printed to tell which one
    // failed.
    for (LineCase const& c : cases)
        EXPECT_EQ(line(c.report), c.expected) << "progress " << c.report.progress();
}

TEST(ProgressReport, DurationsInTheLineReadAsFormattedSeconds)
{
    // A fraction of 0 and a benchmark of 0 leave just the name and the time in the line. The
    // no-estimate value is included because it has no special meaning as an elapsed time: it is
    // formatted like its neighbours.
    for (unsigned long long seconds : {0ull, 1ull, 59ull, 60ull, 61ull, 3599ull, 3600ull, 3661ull, 86400ull * 400,
                                       kNone, kNone + 1, ~0ull}) {
        Progress const p(String("a"), 0.0, seconds, 0, -1);
        EXPECT_EQ(line(p), "a | Elapsed: " + std::string(String::formatSeconds(seconds, false).buf())) << seconds;
    }
}

TEST(ProgressReport, RemainingLevelText)
{
    // One below the mark must be formatted as a duration, while the mark itself, on the next line,
    // gives "?".
    EXPECT_EQ(std::string(Progress(String("a"), 0, 1, 0, kNone - 1, 0, 0).remainingLevelToString().buf()),
              std::string(String::formatSeconds(kNone - 1, false).buf()));
    EXPECT_EQ(std::string(Progress(String("a"), 0, 1, 0, kNone, 0, 0).remainingLevelToString().buf()), "?");
    // Zero minutes and seconds are kept once there is an hour in front of them.
    EXPECT_EQ(std::string(Progress(String("a"), 0, 1, 0, 3600, 0, 0).remainingLevelToString().buf()), "1h 0m 0s");
}

} // namespace
