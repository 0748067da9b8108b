/*
 * Checks where tq::fs locates the program's folders: the executable's own, the current, home and
 * temporary ones, and the quelt tree under home. The fixture points the environment and the
 * working directory at scratch folders, so expected paths can be written out in full. Calls that
 * fill an output string are checked for their result and mostly for the path too, while the short
 * forms that return a string give the current directory when the user or output folder is not
 * found. Log checks compare only the start of a message and leave the rest open.
 */
#include "core/system/tq_dirs.h"

#include "core/system/tq_os.h"
#include "sys_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using tq::LogType;
using tq::systest::CwdGuard;
using tq::systest::EnvGuard;
using tq::systest::LogCapture;
using tq::systest::putFile;
using tq_test::TempDir;
using tq::systest::str;
namespace stdfs = std::filesystem;

// The error_code overload turns a failed lookup into false; without it a path that cannot be
// examined would throw and end the test early.
bool isDir(std::string const& path)
{
    std::error_code ignored;
    return stdfs::is_directory(path, ignored);
}

// HOME points at a fresh folder, QUELT_USER_DIR and QUELT_NODES_DIR are unset
// and the working directory is a second fresh folder, so nothing of the
// machine's own account is seen or changed.
class Dirs : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on without its
    // scratch folders. The working directory changes last, once both folders are known to exist.
    void SetUp() override
    {
        ASSERT_TRUE(home.ok());
        ASSERT_TRUE(work.ok());
        cwd = std::make_unique<CwdGuard>(work.path());
    }
    // Ends the working-directory guard while the work folder still exists, as the TempDir members
    // go later, with the fixture. After a failed SetUp the pointer is null and reset() does
    // nothing.
    void TearDown() override { cwd.reset(); }

    TempDir home{"home"};
    TempDir work{"work"};
    // Reads home.path() in its initializer, so it must stay declared after home. Members are
    // destroyed in reverse order, which also ends the variable guards before the folders.
    EnvGuard homeVar{"HOME", home.path().c_str()};
    EnvGuard userVar{"QUELT_USER_DIR", nullptr};
    EnvGuard nodesVar{"QUELT_NODES_DIR", nullptr};
    std::unique_ptr<CwdGuard> cwd;
};

TEST_F(Dirs, ExecutableAndItsDirectories)
{
    // On Linux this link leads to the running binary; resolving it gives an expected value that
    // does not depend on how the test was started.
    std::string const exe = stdfs::canonical("/proc/self/exe").string();
    EXPECT_EQ(str(tq::fs::exePath()), exe);
    std::string const dir = stdfs::path(exe).parent_path().string();
    EXPECT_EQ(str(tq::fs::exeDir()), dir);
    EXPECT_EQ(str(tq::fs::appDir()), dir);
    EXPECT_EQ(str(tq::fs::resDir()), dir);
}

TEST_F(Dirs, CurrentAndHomeDirectories)
{
    tq::String out;
    EXPECT_TRUE(tq::fs::getCurrentDir(out));
    EXPECT_EQ(str(out), work.path());
    EXPECT_EQ(str(tq::fs::currentDir()), work.path());

    EXPECT_TRUE(tq::fs::getHomeDir(out));
    EXPECT_EQ(str(out), home.path());
}

TEST_F(Dirs, MissingHomeFallsBackToTheCurrentDirectory)
{
    // The cast is needed because a braced list mixing nullptr and a string literal has no common
    // element type to deduce.
    for (char const* value : {static_cast<char const*>(nullptr), "/no/such/home/dir"}) {
        EnvGuard unset("HOME", value);
        LogCapture log;
        tq::String out;
        // The fallback still counts as success, so the warning is the only sign that the home
        // folder was not used.
        EXPECT_TRUE(tq::fs::getHomeDir(out));
        EXPECT_EQ(str(out), work.path());
        EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Failed to find home dir: ")) << log.dump();
        EXPECT_EQ(str(tq::fs::queltUserDir(false)), work.path()); // not found: the current directory
        ASSERT_TRUE(tq::fs::getQueltUserDir(out, true));
        EXPECT_EQ(str(out), work / "quelt");
        // Clears the folder for the next pass. If it stayed, queltUserDir(false) would find it and
        // return work/quelt instead of the current directory.
        stdfs::remove_all(work / "quelt");
    }
}

TEST_F(Dirs, TemporaryDirectory)
{
    TempDir tmp{"tmp"};
    tq::String out;
    {
        // Taken in its canonical form: a trailing "/" and "." steps go.
        std::string const spelled = tmp.path() + "/./";
        EnvGuard var("TMPDIR", spelled.c_str());
        EXPECT_TRUE(tq::fs::getTempDir(out));
        // Equality with a canonical result also requires tmp.path() itself to be free of links and
        // redundant steps.
        EXPECT_EQ(str(out), tmp.path());
        EXPECT_EQ(str(tq::fs::tempDir()), tmp.path());
    }
    for (char const* value : {static_cast<char const*>(nullptr), "/no/such/tmp"}) {
        EnvGuard var("TMPDIR", value);
        // The expected fallback depends on the machine: /var/tmp if it is a folder, otherwise
        // /tmp, with links resolved as either may be one.
        std::string const expected = isDir("/var/tmp") ? stdfs::canonical("/var/tmp").string()
                                                       : stdfs::canonical("/tmp").string();
        EXPECT_TRUE(tq::fs::getTempDir(out));
        EXPECT_EQ(str(out), expected);
    }
}

TEST_F(Dirs, UserDirectoryOverride)
{
    TempDir user{"user"};
    // The slash tells a verbatim result from a normalized one, which would equal user.path().
    // TMPDIR, by contrast, is normalized.
    std::string const withSlash = user.path() + "/";
    {
        EnvGuard var("QUELT_USER_DIR", withSlash.c_str());
        tq::String out;
        EXPECT_TRUE(tq::fs::getQueltUserDir(out, true));
        EXPECT_EQ(str(out), withSlash); // exactly as written
    }
    {
        // Naming a missing folder: ignored without a message, never created.
        std::string const missing = user / "missing";
        EnvGuard var("QUELT_USER_DIR", missing.c_str());
        LogCapture log;
        tq::String out;
        EXPECT_TRUE(tq::fs::getQueltUserDir(out, true));
        EXPECT_EQ(str(out), home / "quelt");
        EXPECT_FALSE(tq::systest::exists(missing));
        EXPECT_EQ(log.count(), 0u) << log.dump();
    }
}

TEST_F(Dirs, UserTreeIsFoundOrCreatedOnRequest)
{
    std::string const user = home / "quelt";
    tq::String out;
    {
        LogCapture log;
        EXPECT_FALSE(tq::fs::getQueltUserDir(out, false));
        // Even on failure the output holds the path that was looked for, so a caller can name it.
        EXPECT_EQ(str(out), user);
        EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Failed to find quelt user dir: " + user + " (")) << log.dump();
        EXPECT_FALSE(isDir(user));
    }

    // A fresh account: asking for the preview folder with create makes the
    // user folder and then the preview folder.
    EXPECT_TRUE(tq::fs::getQueltPreviewDir(out, true));
    EXPECT_EQ(str(out), user + "/preview");
    EXPECT_TRUE(isDir(user + "/preview"));
    // Found without create only because the call before it made the folder.
    EXPECT_EQ(str(tq::fs::queltPreviewDir(false)), user + "/preview");

    {
        LogCapture log;
        // The user folder exists by now, so this failure concerns the output folder alone. It is
        // logged as an error, where a missing user or config folder gives a warning.
        EXPECT_FALSE(tq::fs::getQueltOutputDir(out, false));
        EXPECT_EQ(str(out), user + "/output");
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Failed to find quelt output dir: " + user + "/output ("))
            << log.dump();
        EXPECT_EQ(str(tq::fs::queltOutputDir(false)), work.path());
    }
    {
        LogCapture log;
        EXPECT_FALSE(tq::fs::getQueltConfigDir(out, false));
        EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Failed to find quelt config dir: " + user + "/config ("))
            << log.dump();
    }
    EXPECT_EQ(str(tq::fs::queltConfigDir(true)), user + "/config");
    EXPECT_EQ(str(tq::fs::queltOutputDir(true)), user + "/output");
    EXPECT_EQ(str(tq::fs::queltUserDir(false)), user);
}

TEST_F(Dirs, SubdirectoryThatCannotBeCreated)
{
    std::string const user = home / "quelt";
    // A plain file holds the folder's name, so the request must fail instead of accepting whatever
    // exists there.
    putFile(user + "/output", "a file where the folder should be");
    LogCapture log;
    tq::String out;
    EXPECT_FALSE(tq::fs::getQueltOutputDir(out, true));
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "Failed to create quelt output dir: " + user + "/output ("))
        << log.dump();
}

TEST_F(Dirs, NodesDirectory)
{
    std::string const user = home / "quelt";
    tq::String out;
    {
        // A first run, before the user tree exists: still quiet.
        LogCapture log;
        EXPECT_FALSE(tq::fs::getQueltNodesDir(out, false));
        EXPECT_EQ(str(out), user + "/nodes");
        EXPECT_FALSE(isDir(user));
        EXPECT_EQ(log.count(), 0u) << log.dump();
    }
    {
        LogCapture log;
        stdfs::create_directories(user);
        EXPECT_FALSE(tq::fs::getQueltNodesDir(out, false));
        EXPECT_EQ(str(out), user + "/nodes");
        EXPECT_EQ(log.count(), 0u) << log.dump(); // quiet when not asked to create
    }
    {
        // The silence ends once creation is requested: a failure is then logged as an error.
        putFile(user + "/nodes", "a file where the folder should be");
        LogCapture log;
        EXPECT_FALSE(tq::fs::getQueltNodesDir(out, true));
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Failed to create quelt nodes dir: " + user + "/nodes ("))
            << log.dump();
        // Frees the name, otherwise the create request below would fail the same way.
        stdfs::remove(user + "/nodes");
    }
    EXPECT_TRUE(tq::fs::getQueltNodesDir(out, true));
    EXPECT_TRUE(isDir(user + "/nodes"));

    TempDir nodes{"nodes"};
    // The variable must win although user/nodes now exists as well.
    EnvGuard var("QUELT_NODES_DIR", nodes.path().c_str());
    EXPECT_TRUE(tq::fs::getQueltNodesDir(out, false));
    EXPECT_EQ(str(out), nodes.path());
}

TEST_F(Dirs, NodeHelpPage)
{
    std::string const user = home / "quelt";
    // No page is written in this test, so the path is returned without the file having to exist.
    EXPECT_EQ(str(tq::fs::queltNodeHelpPath(false)), user + "/nodehelp.html");
    EXPECT_TRUE(isDir(user)); // the user folder is always asked for with create
    EXPECT_EQ(str(tq::fs::queltNodeHelpPath(true)), "file://" + user + "/nodehelp.html");
}

} // namespace
