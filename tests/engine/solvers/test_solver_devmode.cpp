// The solver in developer mode, each case in a child process of its own
// (the switches are read once per process): a production host of id 0, no
// resuming, and developer names for output files in the user's folder.

#include "tests/engine/solver_test_support.h"

#include "tests/support/log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace solver_test;
using tq::LogType;

// Runs solver code in child processes and turns the outcome into an exit status. A child body sets
// the environment before it builds a solver, gathers problems through check() and ends in
// finish(), which exits with 0 only if none were found. NamedSolver returns a fixed text so that
// the test can recognise it in the name of a written file.
class NamedSolver : public TestSolver {
public:
    using TestSolver::TestSolver;
    String onComputeDevRenderInfoString(bool) const override { return String("_r7"); }
};

// The parent judges the child by its exit status, so the details go to stderr. std::exit does not
// unwind the stack: the caller's solver and log capture are not destroyed.
[[noreturn]] void finish(std::vector<std::string> const& failures)
{
    for (std::string const& f : failures)
        std::fprintf(stderr, "%s\n", f.c_str());
    std::fflush(stderr);
    std::exit(failures.empty() ? 0 : 1);
}

// Records a failure and carries on, so one run lists them all. The message is built even when the
// check passes, so its expression must be valid in both cases.
void check(std::vector<std::string>& failures, bool ok, std::string const& what)
{
    if (!ok)
        failures.push_back(what);
}

class SolverDevMode : public SolverScene {
protected:
    void developerChild()
    {
        std::string const user = tmp.dir("user");
        ::setenv("QUELT_USER_DIR", user.c_str(), 1);
        ::setenv("QUELT_DEV", "1", 1);
        ::setenv("QUELT_VANTRY", "1", 1);
        std::vector<std::string> failures;

        tq_test::LogCapture log;
        NamedSolver solver(beauty, true);
        solver.initialize(scene->view());
        check(failures, solver.hostId == 0, "host id 0");
        check(failures, log.has(LogType::Warning, "Forcing SolverOld iHost to 0."), "host warning");

        solver.loadQsi(4242);
        check(failures, solver.stateFilePath.isEmpty() && solver.sceneHash == 0, "no resuming");

        String image;
        String qsi;
        // With includeRenderInfo off the "_info" suffix is left out, and "f" becomes a folder
        // below output. The second call turns the option on and passes no folder, which gives
        // output_info.png directly in output.
        solver.computeDevOutputPath(image, qsi, String("f"), String("_info"), false);
        check(failures, str(image) == user + "/output/f/output.png", "image path " + str(image));
        check(failures, str(qsi) == user + "/output/f/output.qsi", "qsi path " + str(qsi));
        solver.parameters.includeRenderInfo = true;
        solver.computeDevOutputPath(image, qsi, String(), String("_info"), false);
        check(failures, str(image) == user + "/output/output_info.png", "with info " + str(image));
        solver.parameters.includeRenderInfo = false;

        check(failures, solver.writeImage(true, nullptr, String(), String("_alpha")), "write");
        // rfind with position 0 tests for a prefix. The space at its end closes the file name, as
        // depth and colour space follow the path in a recorded write.
        check(failures, !solver.writes.empty() && solver.writes.back().rfind(user + "/output/output_r7_alpha.png ", 0) == 0,
              "developer name " + (solver.writes.empty() ? std::string() : solver.writes.back()));
        check(failures, log.count(LogType::Error) == 0, "no release-mode error");
        finish(failures);
    }

    // QUELT_DEV is removed explicitly because a child inherits the environment of whoever runs the
    // tests.
    void releaseChild()
    {
        std::string const user = tmp.dir("user");
        ::setenv("QUELT_USER_DIR", user.c_str(), 1);
        ::unsetenv("QUELT_DEV");
        std::vector<std::string> failures;
        tq_test::LogCapture log;
        TestSolver solver(beauty);
        String image;
        String qsi;
        // The error does not stop the call: the path is still filled in, and it carries "_info"
        // although this test never sets includeRenderInfo.
        solver.computeDevOutputPath(image, qsi, String(), String("_info"), true);
        check(failures, log.has(LogType::Error, "SolverOld::computeDevOutputPath used in release mode."), "error");
        check(failures, str(image) == user + "/output/output_info.png", "final names carry the info");
        finish(failures);
    }
};

TEST_F(SolverDevMode, DeveloperNamesAndNoResume)
{
    // This style runs the test binary afresh for the child, so switches already read in the parent
    // are not carried over, as they would be after a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(developerChild(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SolverDevMode, DeveloperNamesOutsideDeveloperModeAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(releaseChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace
