// The host's progress line and its signals, run as a user runs them: the
// estimate of the time left early in a render, the share done under a time
// limit, and a render stopped by SIGINT or SIGTERM, which still writes what
// it rendered and ends with the status a shell expects.

#include "host_run.h"
#include "quelt-render/remaining_time.h"
#include "render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace host_test;
using Clock = std::chrono::steady_clock;

// Seconds of a "1m 05s" or "12s" field; nothing for "?".
std::optional<double> secondsOf(std::string const& text)
{
    if (text.empty() || text[0] == '?')
        return std::nullopt;
    double total = 0.0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t used = 0;
        double const n = std::stod(text.substr(at), &used);
        at += used;
        char const unit = at < text.size() ? text[at] : 's';
        total += n * (unit == 'h' ? 3600.0 : unit == 'm' ? 60.0 : 1.0);
        at = text.find_first_not_of("hms ", at);
        if (at == std::string::npos)
            break;
    }
    return total;
}

// The value of the "| left X" field of a progress line.
std::optional<double> leftOf(std::string const& line)
{
    std::size_t const at = line.find("| left ");
    if (at == std::string::npos)
        return std::nullopt;
    return secondsOf(line.substr(at + 7));
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A render of several seconds says early how long it has left: within its
// first quarter an estimate appears, and the latest one there lies within a
// factor of two of the time the render then really took. The README's box
// at its own 64 samples per pixel, on one thread: its pace is the steadiest
// on a shared machine, and on an idle one the render still lasts several of
// the estimator's half-second windows (on three it took 2.4 s, so the first
// quarter ended before the first window did). The estimate can only
// foresee the pace it has seen: a burst of load from other processes after
// it stretches the real time, so a render whose estimate misses is rendered
// again, up to three times; an estimate that is wrong misses every time.
std::string estimateMiss(fs::path const& dir)
{
    // A quarter of it holds two of the estimator's windows.
    constexpr double kShortestRender = 8.0 * quelt_render::RemainingTime::kWindowSeconds;
    HostChild host({QUELT_SCENES_DIR "/cornell-box.qsa", "--size", "320x320", "--threads", "1", "--output-dir",
                    dir.string()},
                   dir / "stdout.txt");
    if (!host.started())
        return "the host did not start";
    std::vector<HostChild::Line> const lines = host.timedLines(std::chrono::seconds(300));
    if (host.exitStatus() != 0)
        return "the host failed: " + host.err();
    std::optional<Clock::time_point> first;
    Clock::time_point end{};
    for (HostChild::Line const& line : lines) {
        if (line.text.find(" spp |") == std::string::npos)
            continue;
        if (!first)
            first = line.at;
        end = line.at;
    }
    if (!first)
        return "no progress line: " + host.err();
    double const took = seconds(end - *first);
    if (took < kShortestRender)
        return "the render must last long enough to estimate: " + std::to_string(took) + " s";
    std::optional<HostChild::Line> early;
    for (HostChild::Line const& line : lines)
        if (leftOf(line.text) && seconds(line.at - *first) <= took / 4.0)
            early = line;
    if (!early)
        return "no estimate in the first quarter of " + std::to_string(took) + " s:\n" + host.err();
    double const left = *leftOf(early->text);
    double const real = seconds(end - early->at);
    // The line shows whole seconds.
    if (left > 2.0 * real + 0.5 || left < real / 2.0 - 0.5)
        return early->text + ": " + std::to_string(real) + " s were left";
    return std::string();
}

TEST(QueltRenderProgress, EstimatesTheTimeLeftEarly)
{
    constexpr int kAttempts = 3;
    std::vector<std::string> misses;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        tq_test::TempDir const tmp("host-estimate");
        std::string const miss = estimateMiss(tmp.path());
        if (miss.empty())
            return;
        misses.push_back(miss);
    }
    std::string all;
    for (std::string const& miss : misses)
        all += miss + "\n";
    ADD_FAILURE() << "every render's early estimate missed:\n" << all;
}

// Under a time limit that ends the render before its samples, the share done
// follows the time: it rises through the render instead of staying at 0, and
// the last line before the end is close to the limit's share.
TEST(QueltRenderProgress, ShareFollowsABindingTimeLimit)
{
    tq_test::TempDir const tmp("host-time-share");
    fs::path const dir = tmp.path();
    // The strictest noise target keeps every pixel sampling: only the time
    // limit can end the render.
    fs::path const scene = smallCornellBox(dir, "99999;\n  .targetNoise = 0");
    HostRun const run =
        runHost(dir, "'" + scene.string() + "' --time 3 --threads 2 --output-dir '" + dir.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ProgressLine> const lines = progressLines(run.err);
    ASSERT_GE(lines.size(), 3u) << run.err;
    double highest = 0.0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LT(lines[i].percent, 100.0) << run.err;
        highest = std::max(highest, lines[i].percent);
    }
    EXPECT_GT(highest, 50.0) << run.err;
    EXPECT_EQ(lines.back().percent, 100.0) << run.err;
    EXPECT_NE(run.err.find("the time limit ended the render"), std::string::npos) << run.err;
}

// SIGTERM stops a render as SIGINT does: the host writes what was
// rendered, says where the render stood, and exits with 128 plus the
// signal, as a shell reports it. An Atlas render with no limit says at the
// start that only a stop ends it, and its last line has no share to give.
TEST(QueltRenderProgress, StopSignalsWriteWhatWasRendered)
{
    struct Case {
        char const* what;
        int signal;
        int status;
        std::vector<std::string> extra;
        bool endless;
    };
    Case const cases[] = {
        // SIGINT, the same but for its status 130, is QueltRenderHost.InterruptWritesWhatWasRendered.
        {"SIGTERM", SIGTERM, 143, {}, false},
        {"endless Atlas", SIGTERM, 143, {"--solver", "atlas", "--size", "128x128"}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        tq_test::TempDir const tmp("host-signal");
        fs::path const dir = tmp.path();
        // The full-size box: far longer than the wait for its first progress.
        std::vector<std::string> arguments = {QUELT_SCENES_DIR "/cornell-box.qsa", "--output-dir", dir.string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        HostChild host(arguments, dir / "stdout.txt");
        ASSERT_TRUE(host.started());
        // Once the film holds samples, so that the image must show them.
        tq_test::PipeRead const progress = host.awaitSamples(std::chrono::seconds(120));
        ASSERT_EQ(progress, tq_test::PipeRead::Marker) << tq_test::describe(progress) << ": " << host.err();
        ::kill(host.pid(), c.signal);
        tq_test::PipeRead const end = host.awaitText(std::string(), std::chrono::seconds(120));
        ASSERT_EQ(end, tq_test::PipeRead::End) << tq_test::describe(end) << ": " << host.err();
        EXPECT_EQ(host.exitStatus(), c.status) << host.err();
        std::string const& err = host.err();
        EXPECT_NE(err.find("quelt-render: SIGTERM: stopping; writing what was rendered"), std::string::npos) << err;
        EXPECT_EQ(err.find("100.0%"), std::string::npos) << err;
        std::vector<std::string> const lines = linesOf(err);
        std::string stopped;
        for (std::string const& line : lines)
            if (line.rfind("stopped at ", 0) == 0)
                stopped = line;
        ASSERT_FALSE(stopped.empty()) << err;
        EXPECT_NE(stopped.find(" spp"), std::string::npos) << stopped;
        EXPECT_EQ(stopped.find(" %)") != std::string::npos, !c.endless) << stopped;
        bool const warned = err.find("[WARN] quelt-render: the Atlas integrator has neither a sample nor a time "
                                     "limit") != std::string::npos;
        EXPECT_EQ(warned, c.endless) << err;
        fs::path const image = dir / "cornell-box.png";
        EXPECT_EQ(slurp(dir / "stdout.txt"), image.string() + "\n") << err;
        render_test::LinearImage const written = render_test::readLinear(image);
        int const side = c.endless ? 128 : 512;
        ASSERT_EQ(written.width, side) << err;
        EXPECT_GT(written.meanAround(side / 2, side / 2, side / 12), 0.02) << "the stopped render wrote no light";
    }
}

// A render that has reached its sample limit is finished: its closing line
// comes before the lines of the files it writes, and a signal that comes
// while they are written (a batch system's stop arriving late) changes
// nothing: every file is written, and the status is 0, not 143.
TEST(QueltRenderProgress, ASignalAfterTheLastSampleLeavesAFinishedRender)
{
    tq_test::TempDir const tmp("host-signal-late");
    fs::path const dir = tmp.path();
    // Three files to write after the last sample: the signal lands among them.
    HostChild host({QUELT_SCENES_DIR "/cornell-box.qsa", "--spp", "2", "--pass", "zPass,normalPass", "--output-dir",
                    dir.string()},
                   dir / "stdout.txt");
    ASSERT_TRUE(host.started());
    tq_test::PipeRead const closed = host.awaitText("100.0%", std::chrono::seconds(120));
    ASSERT_EQ(closed, tq_test::PipeRead::Marker) << tq_test::describe(closed) << ": " << host.err();
    ::kill(host.pid(), SIGTERM);
    tq_test::PipeRead const end = host.awaitText(std::string(), std::chrono::seconds(120));
    ASSERT_EQ(end, tq_test::PipeRead::End) << tq_test::describe(end) << ": " << host.err();
    EXPECT_EQ(host.exitStatus(), 0) << host.err();
    std::string const& err = host.err();
    EXPECT_EQ(err.find("stopping"), std::string::npos) << err;
    std::size_t const saved = err.find("Saved PNG");
    ASSERT_NE(saved, std::string::npos) << err;
    EXPECT_LT(err.find("100.0%"), saved) << "the closing line came after the files: " << err;
    std::vector<std::string> const printed = linesOf(slurp(dir / "stdout.txt"));
    EXPECT_EQ(printed.size(), 3u) << slurp(dir / "stdout.txt");
    for (std::string const& path : printed)
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

} // namespace
