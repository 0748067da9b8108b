#include "core/system/tq_process.h"

#include "core/system/tq_os.h"
#include "sys_test_util.h"
#include "tests/support/pipe_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tq::LogType;
using tq::systest::EnvGuard;
using tq::systest::fileText;
using tq::systest::LogCapture;
using tq_test::TempDir;
using tq::systest::str;
namespace stdfs = std::filesystem;

std::string const kChild = QUELT_TEST_CHILD;

tq::StringVector list(std::initializer_list<std::string> items)
{
    tq::StringVector out;
    for (std::string const& item : items)
        out.push_back(tq::String(item.c_str()));
    return out;
}

struct Report {
    std::vector<std::string> args;
    std::vector<std::string> env;

    bool hasEnv(std::string const& entry) const { return std::find(env.begin(), env.end(), entry) != env.end(); }
    bool hasEnvName(std::string const& name) const
    {
        return std::any_of(env.begin(), env.end(), [&](std::string const& e) { return e.rfind(name + "=", 0) == 0; });
    }
};

Report readReport(std::string const& path)
{
    Report report;
    std::istringstream in(fileText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ARG ", 0) == 0)
            report.args.push_back(line.substr(4));
        else if (line.rfind("ENV ", 0) == 0)
            report.env.push_back(line.substr(4));
    }
    return report;
}

// A start that is not awaited hands back no process to wait for: the child
// inherits standard output, and its end is that pipe's end. The report is
// complete by then (the child renames it into place before it exits).
constexpr std::chrono::seconds kChildLimit{60};

class Process : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }
    TempDir scratch{"proc"};
};

TEST_F(Process, ArgumentsAndEnvironmentReachingTheChild)
{
    EnvGuard lower("home", "/x");
    EnvGuard longer("HOMEDIR", "/x");
    EnvGuard agent("SSH_AUTH_SOCK", "/tmp/agent.sock");
    EnvGuard secret("QUELT_TEST_SECRET", "hidden");
    EnvGuard spaced(" USER", "padded");
    std::string const out = scratch / "report.txt";

    // The child exits with status 7: waiting still answers 0.
    EXPECT_EQ(tq::os::execV(kChild.c_str(), list({out, "a", "", "b"}), true, tq::StringVector()), 0);
    Report const report = readReport(out);
    EXPECT_EQ(report.args, (std::vector<std::string>{kChild, out, "a", "b"}));
    EXPECT_TRUE(report.hasEnv("home=/x"));
    EXPECT_TRUE(report.hasEnv(" USER=padded"));
    EXPECT_FALSE(report.hasEnvName("HOMEDIR"));
    EXPECT_FALSE(report.hasEnvName("SSH_AUTH_SOCK"));
    EXPECT_FALSE(report.hasEnvName("QUELT_TEST_SECRET"));
    if (char const* path = std::getenv("PATH")) {
        EXPECT_TRUE(report.hasEnv(std::string("PATH=") + path));
    }
    static char const* const kListed[] = {"COMMAND_MODE=", "HOME=", "LOGNAME=", "PATH=",
                                          "PWD=",          "SHELL=", "TMPDIR=",  "USER="};
    for (std::string const& entry : report.env) {
        std::string upper = entry.substr(entry.find_first_not_of(' '));
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        bool const listed = std::any_of(std::begin(kListed), std::end(kListed),
                                        [&](char const* name) { return upper.rfind(name, 0) == 0; });
        EXPECT_TRUE(listed) << entry;
    }

    // Names the caller lists are passed on as well, the agent socket among them.
    std::string const out2 = scratch / "report2.txt";
    EXPECT_EQ(tq::os::execV(kChild.c_str(), list({out2}), true, list({"ssh_auth_sock", "QUELT_TEST_SECRET"})), 0);
    Report const second = readReport(out2);
    EXPECT_TRUE(second.hasEnv("SSH_AUTH_SOCK=/tmp/agent.sock"));
    EXPECT_TRUE(second.hasEnv("QUELT_TEST_SECRET=hidden"));
}

TEST_F(Process, StartWithoutWaiting)
{
    std::string const out = scratch / "nowait.txt";
    tq_test::StdoutToPipe child;
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(tq::os::execV(kChild.c_str(), list({out}), false, tq::StringVector()), 0);
    ASSERT_TRUE(child.waitForChildren(kChildLimit)) << "the child did not end";
    ASSERT_TRUE(tq::systest::exists(out));
    EXPECT_EQ(readReport(out).args, (std::vector<std::string>{kChild, out}));
}

TEST_F(Process, ProgramThatDoesNotExist)
{
    std::string const missing = scratch / "no-such-program";
    LogCapture log;
    int const result = tq::os::execV(missing.c_str(), list({"x"}), true, tq::StringVector());
    EXPECT_EQ(result, ENOENT);
    std::string const reason = "No such file or directory";
    EXPECT_TRUE(log.has(LogType::Error, "Failed to start process: " + reason + " (" + reason + ")"))
        << log.dump();
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "execV");
    // No search along PATH: a bare program name is not found there.
    EXPECT_GT(tq::os::execV("true", tq::StringVector(), true, tq::StringVector()), 0);
}

// A stand-in for the desktop's opener on PATH: the child program under the
// opener's name, reporting to the file that QUELT_CHILD_OUT names.
class OpenPath : public Process {
protected:
    void SetUp() override
    {
        Process::SetUp();
        stdfs::create_directories(scratch / "bin");
        stdfs::create_symlink(kChild, scratch / "bin/xdg-open");
    }
    std::string const bin = scratch / "bin";
    std::string const report = scratch / "open.txt";
    EnvGuard path{"PATH", bin.c_str()};
    EnvGuard out{"QUELT_CHILD_OUT", report.c_str()};
};

TEST_F(OpenPath, HandsThePathToTheOpenerAsOneArgument)
{
    struct Case {
        std::string given;
        std::string passed;
    };
    std::string const cwd = stdfs::current_path().string();
    std::vector<Case> const cases = {
        {"/tmp/a b;$(touch x).png", "/tmp/a b;$(touch x).png"},
        {"  /tmp//c\\d.png ", "/tmp/c/d.png"},
        {"-h", cwd + "/-h"},
        {"--version", cwd + "/--version"},
        {"https://example.invalid/a\\b?q=1", "https://example.invalid/a/b?q=1"},
    };
    for (Case const& c : cases) {
        stdfs::remove(report);
        tq::String error("unchanged");
        tq_test::StdoutToPipe opener;
        ASSERT_TRUE(opener.ok());
        ASSERT_TRUE(tq::os::openPath(c.given.c_str(), error)) << str(error);
        EXPECT_EQ(str(error), "unchanged");
        ASSERT_TRUE(opener.waitForChildren(kChildLimit)) << "the opener did not end: " << c.given;
        ASSERT_TRUE(tq::systest::exists(report)) << c.given;
        EXPECT_EQ(readReport(report).args, (std::vector<std::string>{"xdg-open", c.passed})) << c.given;
    }
}

TEST_F(OpenPath, FailsWithTheSystemsReason)
{
    stdfs::remove(scratch / "bin/xdg-open");
    tq::String error;
    EXPECT_FALSE(tq::os::openPath("/tmp/a.png", error));
    EXPECT_EQ(str(error), "No such file or directory");

    // A URL cannot begin with '-', and is refused rather than read as an option.
    EXPECT_FALSE(tq::os::openPath("-x://y", error));
    EXPECT_NE(str(error), "");
}

TEST(ProcessState, ThrottlingGuardAndPriority)
{
    EXPECT_EQ(tq::os::_activity, nullptr);
    tq::os::enableAppNap(); // without a prior disable: nothing
    EXPECT_EQ(tq::os::_activity, nullptr);
    tq::os::disableAppNap();
    void* const token = tq::os::_activity;
    EXPECT_NE(token, nullptr);
    tq::os::disableAppNap();
    EXPECT_EQ(tq::os::_activity, token);
    tq::os::enableAppNap();
    EXPECT_EQ(tq::os::_activity, nullptr);

    EXPECT_FALSE(tq::os::useHighPriority());
    tq::os::enableHighPriority();
    EXPECT_TRUE(tq::os::useHighPriority());
    tq::os::disableHighPriority();
    EXPECT_FALSE(tq::os::useHighPriority());
}

TEST(ProcessState, ProcessorQueries)
{
    EXPECT_EQ(tq::os::numProcessorGroups(), 1);
    EXPECT_GT(tq::os::numLogicalProcessors(0), 0);
    EXPECT_EQ(tq::os::numLogicalProcessors(5), tq::os::numLogicalProcessors(0));
    EXPECT_EQ(tq::os::numLogicalProcessors(0), static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_FALSE(tq::os::shouldSetThreadAffinity(1024));
    EXPECT_FALSE(tq::os::runningOnRosetta());
}

} // namespace
