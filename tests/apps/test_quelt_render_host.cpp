// The command-line host run as a user runs it: what it prints, where it
// writes, and how it fails.

#include "render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(fs::path const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs quelt-render with the given arguments (already quoted).
HostRun runHost(fs::path const& dir, std::string const& arguments)
{
    fs::path const out = dir / "stdout.txt";
    fs::path const err = dir / "stderr.txt";
    std::string const command = std::string("'") + QUELT_RENDER_EXE + "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    int const raw = std::system(command.c_str());
    HostRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

// The Cornell box at 64 x 64 pixels and 4 samples, as a scene file of its own.
fs::path smallCornellBox(fs::path const& dir)
{
    std::string text = slurp(QUELT_SCENES_DIR "/cornell-box.qsa");
    auto replace = [&text](std::string const& from, std::string const& to) {
        std::size_t const at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(".resolution = vec2(512 512);", ".resolution = vec2(64 64);");
    replace(".samplesLimit = 0.064;", ".samplesLimit = 0.004;");
    fs::path const path = dir / "small-box.qsa";
    std::ofstream(path) << text;
    return path;
}

TEST(QueltRenderHost, RendersIntoTheOutputFolderAndPrintsOnlyThePath)
{
    tq_test::TempDir const tmp("host-ok");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    fs::path const images = dir / "images" / "nested";
    HostRun const run = runHost(dir, "'" + scene.string() + "' --output-dir '" + images.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    fs::path const png = images / "cornell-box.png";
    EXPECT_EQ(run.out, png.string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(png));
    EXPECT_FALSE(fs::exists(dir / "cornell-box.png")) << "written beside the scene as well";
    EXPECT_EQ(render_test::readLinear(png).width, 64);
}

// Ctrl-C ends the render early and still writes what was rendered.
TEST(QueltRenderHost, InterruptWritesWhatWasRendered)
{
    tq_test::TempDir const tmp("host-interrupt");
    fs::path const dir = tmp.path();
    fs::path const out = dir / "stdout.txt";
    fs::path const err = dir / "stderr.txt";
    // The full-size box: far longer than the wait for its first progress.
    std::string const scene = QUELT_SCENES_DIR "/cornell-box.qsa";
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int const o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int const e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execl(QUELT_RENDER_EXE, QUELT_RENDER_EXE, scene.c_str(), "--output-dir", dir.c_str(), nullptr);
        ::_exit(127);
    }
    // Wait until samples are being taken, then interrupt.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slurp(err).find(" spp |") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(err);
    EXPECT_NE(slurp(err).find("stopped; writing what was rendered"), std::string::npos);
    EXPECT_EQ(slurp(out), (dir / "cornell-box.png").string() + "\n");
    EXPECT_EQ(render_test::readLinear(dir / "cornell-box.png").width, 512);
}

TEST(QueltRenderHost, FailuresPrintOneLineAndExitNonZero)
{
    tq_test::TempDir const tmp("host-fail");
    fs::path const dir = tmp.path();
    std::ofstream(dir / "no-camera.qsa") << "# quelt scene\n# version: 20260424\n\n"
                                            "global global:\n  .states[*] = state;\n\n"
                                            "state state:\n  .settings = settings;\n  .world = world;\n\n"
                                            "settings settings;\nxform world;\n";
    std::ofstream(dir / "a-file") << "not a folder";
    fs::path const scene = smallCornellBox(dir);

    struct Case {
        char const* what;
        std::string arguments;
        char const* says;
    };
    Case const cases[] = {
        {"missing scene", "'" + (dir / "absent.qsa").string() + "'", "no such file"},
        {"no camera", "'" + (dir / "no-camera.qsa").string() + "'", "has no camera"},
        {"unwritable output", "'" + scene.string() + "' --output-dir '" + (dir / "a-file" / "out").string() + "'",
         "cannot create output folder"},
        {"no scene", "", "no scene given"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HostRun const run = runHost(dir, c.arguments);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("quelt-render: "), 0u) << run.err;
    }
}

} // namespace
