// How the host reads the values it is given: values outside an input's
// declared range, and a thread count of every processor the process may
// use. (Output names as given are QueltRenderOptions'.)

#include "host_run.h"
#include "render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using namespace host_test;

// A value outside the range its input declares is set as asked, with one
// warning that gives the range; a value inside, or an input without a
// range, says nothing.
TEST(QueltRenderValues, WarnsOfValuesOutsideTheDeclaredRange)
{
    struct Case {
        char const* set;
        char const* warning; // null: none
    };
    Case const cases[] = {
        {"camera.ev=1e9", "input 'ev' of node 'camera' takes -10 to 30; 1e+09 is set as it is"},
        {"camera.ev=-11", "input 'ev' of node 'camera' takes -10 to 30; -11 is set as it is"},
        {"camera.ev=30", nullptr},
        {"light.intensity=5e6", nullptr},
    };
    tq_test::TempDir const tmp("host-range");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.set);
        HostRun const run = runHost(dir, "'" + scene.string() + "' --info --set " + c.set);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.warning == nullptr) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.err, std::string("[WARN] quelt-render: --set ") + c.set + ": " + c.warning + "\n");
    }
}

// "--threads 0" counts the processors the process may run on, not the
// machine's: under a mask of two, two threads; a negative count leaves some
// of those free.
TEST(QueltRenderValues, ThreadsCountTheProcessorsTheProcessMayUse)
{
    struct Case {
        char const* threads;
        char const* shown;
    };
    // --set settings.threads counts as --threads does: it comes last and
    // must not hand the engine a 0 that it would count over the machine.
    Case const cases[] = {{"--threads 0", "2 (threads 2)"},
                          {"--threads -1", "1 (threads 1)"},
                          {"--threads 5", "5 (threads 5)"},
                          {"--set settings.threads=0", "2 (threads 2)"},
                          {"--threads 3 --set settings.threads=-1", "1 (threads 1)"}};
    tq_test::TempDir const tmp("host-threads");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.threads);
        HostRun const run =
            runHost(dir, "'" + scene.string() + "' --info " + c.threads, "taskset -c 0,1");
        ASSERT_EQ(run.status, 0) << run.err;
        std::string shown;
        for (std::string const& line : linesOf(run.out))
            if (line.rfind("threads ", 0) == 0)
                shown = line.substr(line.find_first_not_of(' ', 7));
        EXPECT_EQ(shown, c.shown) << run.out;
    }
}

} // namespace
