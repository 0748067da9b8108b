// The command-line host run as a user runs it: what it prints, where it
// writes, and how it fails.

#include "host_run.h"
#include "core/io/tq_zip.h"
#include "render_support.h"
#include "tests/support/pipe_wait.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace host_test;

// The files a folder holds, as the paths the host would print.
std::set<std::string> filesIn(fs::path const& dir)
{
    std::set<std::string> files;
    for (fs::directory_entry const& entry : fs::directory_iterator(dir))
        files.insert(entry.path().string());
    return files;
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
    // What it printed is what it wrote, and nothing else is on standard output.
    std::vector<std::string> const printed = linesOf(run.out);
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()), filesIn(images));
    EXPECT_FALSE(fs::exists(dir / "cornell-box.png")) << "written beside the scene as well";
    EXPECT_EQ(render_test::readLinear(png).width, 64);
    // Standard error is a file here: no colour, no cursor control.
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
}

// Standard output is what a script takes the results from. When it cannot
// take them (a full disk, a descriptor the caller closed), the run did not
// deliver what it was asked for and says so, whatever it printed: the list
// of images written, the scene's facts, the help or the version.
TEST(QueltRenderHost, StandardOutputThatTakesNothingFailsTheRun)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    tq_test::TempDir const tmp("host-stdout");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    std::string const quoted = "'" + scene.string() + "' --output-dir '" + (dir / "out").string() + "'";
    struct Case {
        char const* what;
        std::string arguments;
        char const* standardOutput;
        char const* says;
    };
    Case const cases[] = {
        {"a render's paths", quoted, ">/dev/full", "No space left on device"},
        {"a list", quoted + " --list nodes", ">/dev/full", "No space left on device"},
        {"the facts", quoted + " --info", ">/dev/full", "No space left on device"},
        {"the help", "--help", ">/dev/full", "No space left on device"},
        {"the version", "--version", ">/dev/full", "No space left on device"},
        {"a closed descriptor", quoted + " --list cameras", ">&-", "Bad file descriptor"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path const err = dir / "stderr.txt";
        std::string const command = std::string("'") + QUELT_RENDER_EXE + "' " + c.arguments + " " +
                                    c.standardOutput + " 2>'" + err.string() + "'";
        int const raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << raw;
        std::string const text = slurp(err);
        EXPECT_EQ(WEXITSTATUS(raw), 1) << text;
        EXPECT_NE(text.find(std::string("quelt-render: cannot write to standard output: ") + c.says),
                  std::string::npos)
            << text;
    }
    // The render itself was done: only its report was lost.
    EXPECT_TRUE(fs::exists(dir / "out" / "cornell-box.png"));
}

// A USD stage renders as a scene file does: the sample chair, at 64 x 64
// pixels and 4 samples per pixel (set by a post-processing text of the stage,
// which the import applies last).
TEST(QueltRenderHost, RendersTheUsdChair)
{
    tq_test::TempDir const tmp("host-usd");
    fs::path const dir = tmp.path();
    fs::path const stage = dir / "chair.usda";
    std::ofstream(stage) << slurp(QUELT_SCENES_DIR "/usd/chair.usda")
                         << "\ndef Xform \"quelt_postprocess_data\"\n{\n"
                            "    custom string quelt_qsa = \"settings nnsettings:\\n  .outputName = \\\"chair\\\";\\n"
                            "beautyPass nnbeautyPass:\\n  .samplesLimit = 0.004;\\n"
                            "camera nncamera:\\n  .resolution = vec2(64 64);\\n\"\n}\n";
    HostRun const run = runHost(dir, "'" + stage.string() + "' --output-dir '" + dir.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    fs::path const png = dir / "chair.png";
    EXPECT_EQ(run.out, png.string() + "\n") << run.err;
    render_test::LinearImage const image = render_test::readLinear(png);
    ASSERT_EQ(image.width, 64) << run.err;
    ASSERT_EQ(image.height, 64);
    // The lit chair fills the middle; no sky is added beside its own light,
    // so the corners stay dark.
    double const middle = image.meanAround(32, 32, 3);
    double const corner = image.meanAround(2, 2, 2);
    EXPECT_GT(middle, 0.02);
    EXPECT_GT(middle, 4.0 * corner);
}

// A usdz archive is unpacked so that its textures can be read while it
// renders; once the host has ended, nothing of it is left in the temporary
// folder (the host ends without the process's exit handlers).
TEST(QueltRenderHost, AUsdzLeavesNoUnpackedFolderBehind)
{
    tq_test::TempDir const tmp("host-usdz");
    fs::path const dir = tmp.path();
    fs::path const temp = dir / "temp";
    fs::create_directory(temp);
    fs::path const archive = dir / "table.usdz";
    {
        tq::impl::ZipWriter zip;
        ASSERT_TRUE(zip.create(tq::String(archive.c_str())));
        for (char const* entry : {"table.usda", "textures/wood.png", "textures/stripes.png"})
            ASSERT_TRUE(zip.addFile(tq::String(entry), tq::String((QUELT_SCENES_DIR "/usd/" + std::string(entry)).c_str())));
        ASSERT_TRUE(zip.finalize());
    }
    HostRun const run = runHost(dir,
                                "'" + archive.string() + "' --size 96x64 --spp 4 --verbose --output-dir '" +
                                    dir.string() + "' -o table.png",
                                "TMPDIR='" + temp.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // It did unpack there, and its textures were read from there.
    EXPECT_NE(run.err.find("USD: Unzipping to " + fs::canonical(temp).string() + "/table.usdz."), std::string::npos)
        << run.err;
    render_test::LinearImage const image = render_test::readLinear(dir / "table.png");
    ASSERT_EQ(image.width, 96) << run.err;
    EXPECT_EQ(run.err.find("[WARN]"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("[ERROR]"), std::string::npos) << run.err;
    std::vector<std::string> left;
    for (fs::directory_entry const& entry : fs::directory_iterator(temp))
        if (entry.path().filename().string().rfind("table.usdz.", 0) == 0)
            left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// The progress line never goes backwards, shows the samples the film holds
// and ends at the limit, or says why the render stopped short of it.
TEST(QueltRenderHost, ProgressRisesToTheLimitOrSaysWhyNot)
{
    struct Case {
        char const* what;
        // The pass's sample limit, and what else the pass sets.
        char const* samplesLimit;
        double limit;
        bool stopsShort;
    };
    // Four samples end in the uniform start; sixty-four reach the adaptive
    // phase; with the loosest noise target every pixel stops long before 512.
    Case const cases[] = {{"uniform", "0.004", 4, false},
                          {"adaptive", "0.064", 64, false},
                          {"noise", "0.512;\n  .targetNoise = 10", 512, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        tq_test::TempDir const scratch((std::string("host-progress-") + c.what).c_str());
        fs::path const dir = scratch.path();
        HostRun const run =
            runHost(dir, "'" + smallCornellBox(dir, c.samplesLimit).string() + "' --output-dir '" + dir.string() + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<ProgressLine> const lines = progressLines(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_GE(lines[i].percent, lines[i - 1].percent) << run.err;
            EXPECT_GE(lines[i].samples, lines[i - 1].samples) << run.err;
        }
        for (ProgressLine const& p : lines) {
            EXPECT_LE(p.samples, c.limit) << run.err;
            EXPECT_EQ(p.limit, std::to_string(int(c.limit))) << run.err;
        }
        ProgressLine const& last = lines.back();
        EXPECT_EQ(last.percent, 100.0) << run.err;
        bool const explained = run.err.find("met the noise target before the limit") != std::string::npos;
        EXPECT_TRUE(last.samples == c.limit || explained) << run.err;
        EXPECT_EQ(explained, last.samples < c.limit) << run.err;
        EXPECT_TRUE(explained || !c.stopsShort) << run.err;
    }
}

// The log is the host's to show: colour tags on a terminal, plain text when
// NO_COLOR is set or standard error is not a terminal.
TEST(QueltRenderHost, LogColourOnlyOnATerminalWithoutNoColor)
{
    tq_test::TempDir const scratch("host-colour");
    fs::path const dir = scratch.path();
    // A lens given as a material is ignored with a warning: a log line to
    // show.
    fs::path const scene =
        smallCornellBox(dir, "0.001", "\nxform oddXform:\n  .children[*] = green;\n  .material = lens;\n");
    std::string text = slurp(scene);
    std::string const last = ".children[*] = lightXform;";
    text.replace(text.find(last) + last.size(), 0, "\n  .children[*] = oddXform;");
    std::ofstream(scene) << text;
    std::string const args = "'" + scene.string() + "' --output-dir '" + dir.string() + "'";

    HostRun const redirected = runHost(dir, args);
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_NE(redirected.err.find("[WARN] Ignoring 'thinLens' node 'lens'"), std::string::npos) << redirected.err;
    EXPECT_EQ(redirected.err.find('\033'), std::string::npos);

    // On a terminal (both streams), with NO_COLOR unset and set.
    auto onTerminal = [&](bool noColor) {
        int master = -1;
        pid_t const child = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            if (noColor)
                ::setenv("NO_COLOR", "1", 1);
            else
                ::unsetenv("NO_COLOR");
            ::execl(QUELT_RENDER_EXE, QUELT_RENDER_EXE, scene.c_str(), "--output-dir", dir.c_str(), nullptr);
            ::_exit(127);
        }
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t const n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the child closed the terminal
            text.append(buffer, std::size_t(n));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        return text;
    };
    std::string const coloured = onTerminal(false);
    EXPECT_NE(coloured.find("\033[93m[WARN]\033[0m Ignoring"), std::string::npos) << coloured;
    std::string const plain = onTerminal(true);
    EXPECT_NE(plain.find("[WARN] Ignoring"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("\033[9"), std::string::npos) << plain;
}

// A render through the Atlas integrator, which ends by level, not by the
// samples limit: a low target level ends it, and its image is written.
TEST(QueltRenderHost, AnAtlasRenderEndsAtItsLevelAndWritesItsImage)
{
    tq_test::TempDir const scratch("host-atlas");
    fs::path const dir = scratch.path();
    fs::path const scene = smallCornellBox(dir, "0.004", "\n");
    std::string text = slurp(scene);
    text.replace(text.find(".samplesLimit"), 0, ".solver = \"atlas\";\n  .targetLevel = 1;\n  ");
    std::ofstream(scene) << text;
    fs::path const images = dir / "images";
    HostRun const run = runHost(dir, "'" + scene.string() + "' --output-dir '" + images.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    bool png = false;
    for (auto const& f : filesIn(images))
        png = png || fs::path(f).extension() == ".png";
    EXPECT_TRUE(png) << run.err;
}

// The image library and its long chain of codecs are bound only when an
// image or a colour configuration is needed: the dynamic loader's report
// (glibc's LD_DEBUG, written to files named after the report and the
// process) names every library a run loads.
TEST(QueltRenderHost, ImageLibraryIsBoundOnlyWhenNeeded)
{
    tq_test::TempDir const tmp("host-image-module");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    struct Case {
        char const* what;
        std::string arguments;
        bool bound;
    };
    for (Case const& c : {
             Case{"help", "--help", false},
             Case{"a failure before any scene", "'" + (dir / "absent.qsa").string() + "'", false},
             Case{"a render", "'" + scene.string() + "' --output-dir '" + dir.string() + "'", true},
         }) {
        SCOPED_TRACE(c.what);
        fs::path const reports = dir / "loader";
        fs::remove_all(reports);
        fs::create_directories(reports);
        std::string const command = "LD_DEBUG=files LD_DEBUG_OUTPUT='" + (reports / "report").string() + "' '" +
                                    QUELT_RENDER_EXE + "' " + c.arguments + " >/dev/null 2>&1";
        int const raw = std::system(command.c_str());
        std::string loaded;
        for (fs::directory_entry const& e : fs::directory_iterator(reports))
            loaded += slurp(e.path());
        ASSERT_NE(loaded.find("libquelt.so"), std::string::npos) << "the loader wrote no report";
        EXPECT_EQ(loaded.find("libOpenImageIO.so") != std::string::npos, c.bound);
        EXPECT_EQ(loaded.find("libquelt_imageio.so") != std::string::npos, c.bound);
        if (c.bound) {
            EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
            EXPECT_TRUE(fs::is_regular_file(dir / "cornell-box.png"));
        }
    }
}

// A library installed without its image module still renders; what needs
// images or colour conversions fails with the reason, and the host says it
// could not write.
TEST(QueltRenderHost, MissingImageModuleIsReported)
{
    tq_test::TempDir const tmp("host-no-image-module");
    fs::path const dir = tmp.path();
    fs::path const scene = smallCornellBox(dir);
    fs::path const libs = dir / "lib";
    fs::create_directories(libs);
    fs::path const built = fs::path(QUELT_RENDER_EXE).parent_path().parent_path();
    for (fs::directory_entry const& e : fs::directory_iterator(built))
        if (e.path().filename().string().rfind("libquelt.so", 0) == 0)
            fs::create_symlink(fs::absolute(e.path()), libs / e.path().filename());
    ASSERT_FALSE(fs::exists(libs / "libquelt_imageio.so"));
    std::string const command = "LD_LIBRARY_PATH='" + libs.string() + "' '" + QUELT_RENDER_EXE + "' '" +
                                scene.string() + "' --output-dir '" + dir.string() + "' >'" +
                                (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    int const raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_NE(WEXITSTATUS(raw), 0);
    std::string const err = slurp(dir / "err.txt");
    EXPECT_NE(err.find("Cannot load the image module: "), std::string::npos) << err;
    EXPECT_NE(err.find("quelt-render: cannot write"), std::string::npos) << err;
    EXPECT_EQ(slurp(dir / "out.txt"), "");
}

// Ctrl-C ends the render early, still writes what was rendered and exits
// with 130, as a shell reports a program that Ctrl-C ended. The stop comes
// once a progress line reports samples, so the image must hold their light:
// a stop path that wrote a black image, or one of the wrong size, fails.
TEST(QueltRenderHost, InterruptWritesWhatWasRendered)
{
    tq_test::TempDir const tmp("host-interrupt");
    fs::path const dir = tmp.path();
    // The full-size box: far longer than the wait for its first samples.
    HostChild host({QUELT_SCENES_DIR "/cornell-box.qsa", "--output-dir", dir.string()}, dir / "stdout.txt");
    ASSERT_TRUE(host.started());
    tq_test::PipeRead const sampled = host.awaitSamples(std::chrono::seconds(120));
    ASSERT_EQ(sampled, tq_test::PipeRead::Marker) << tq_test::describe(sampled) << ": " << host.err();
    ::kill(host.pid(), SIGINT);
    tq_test::PipeRead const end = host.awaitText(std::string(), std::chrono::seconds(120));
    ASSERT_EQ(end, tq_test::PipeRead::End) << tq_test::describe(end) << " before the host ended: " << host.err();
    EXPECT_EQ(host.exitStatus(), 130) << host.err();
    std::string const& err = host.err();
    EXPECT_NE(err.find("quelt-render: SIGINT: stopping; writing what was rendered"), std::string::npos) << err;
    // The last progress line says where the render stood, not "100.0%", and
    // it comes before the line of the file written.
    EXPECT_EQ(err.find("100.0%"), std::string::npos) << err;
    std::size_t const stopped = err.find("\nstopped at ");
    EXPECT_NE(stopped, std::string::npos) << err;
    EXPECT_NE(err.find(" %) | elapsed "), std::string::npos) << err;
    std::size_t const saved = err.find("Saved PNG");
    ASSERT_NE(saved, std::string::npos) << err;
    EXPECT_LT(stopped, saved) << err;
    EXPECT_EQ(slurp(dir / "stdout.txt"), (dir / "cornell-box.png").string() + "\n");
    render_test::LinearImage const image = render_test::readLinear(dir / "cornell-box.png");
    ASSERT_EQ(image.width, 512);
    // The lit back wall and floor fill the middle of the box.
    EXPECT_GT(image.meanAround(256, 256, 40), 0.02) << "the stopped render wrote no light";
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
    fs::create_directory(dir / "taken.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    fs::create_symlink("loop.png", dir / "loop.png");
    fs::create_symlink(dir / "gone" / "box.png", dir / "dangling.png");
    fs::create_symlink("/proc/box.png", dir / "to-proc.png");
    fs::create_directory(dir / "out");
    std::ofstream(dir / "out" / "small-box.png") << "the user's own file";
    fs::path const scene = smallCornellBox(dir);
    // 256 bytes with the extension, one past what a file name may have.
    std::string const longName = std::string(252, 'x') + ".png";
    // Fits, but the pass named after it, or the render state's temporary
    // beside it, does not.
    std::string const nearlyLong = std::string(250, 'y') + ".exr";

    struct Case {
        char const* what;
        std::string arguments;
        std::string says;
    };
    Case const cases[] = {
        {"missing scene", "'" + (dir / "absent.qsa").string() + "'", "no such file"},
        {"no camera", "'" + (dir / "no-camera.qsa").string() + "'", "has no camera"},
        {"unwritable output", "'" + scene.string() + "' --output-dir '" + (dir / "a-file" / "out").string() + "'",
         "cannot create output folder"},
        {"no scene", "", "no scene given"},
        {"a folder as the scene", "'" + dir.string() + "'", "it is a folder, not a scene file"},
        // Found before the first sample, not after the render.
        {"output under /proc", "'" + scene.string() + "' -o /proc/box.png",
         "cannot write '/proc/box.png': its folder takes no new file"},
        {"output where a folder is", "'" + scene.string() + "' -o '" + (dir / "taken.png").string() + "'",
         "a folder of that name is in the way"},
        {"scaled past the largest side", "'" + scene.string() + "' --scale 2000", "larger than 100000 pixels"},
        // Each found before the first sample, where the image writer would
        // only refuse it after the whole render.
        {"a named pipe at the output", "'" + scene.string() + "' -o '" + (dir / "pipe.png").string() + "'",
         "a named pipe is in its place"},
        {"an output name too long", "'" + scene.string() + "' --output-dir '" + dir.string() + "' -o " + longName,
         "its name is 256 bytes, longer than the 255 a file name may have here"},
        {"an extra pass's name too long",
         "'" + scene.string() + "' --output-dir '" + dir.string() + "' -o " + nearlyLong + " --pass zPass",
         "_z.exr': its name is 256 bytes"},
        {"the render state's name too long",
         "'" + scene.string() + "' --solver atlas --output-dir '" + dir.string() + "' -o " + nearlyLong,
         ".qsi.tmp': its name is 258 bytes"},
        // Standard output gives each image written as one line.
        {"a line break in the output name",
         "'" + scene.string() + "' --output-dir '" + dir.string() + "' -o 'box\nend.png'",
         "its path holds a line break"},
        // A link that leads nowhere the writer could put the file.
        {"a link loop at the output", "'" + scene.string() + "' -o '" + (dir / "loop.png").string() + "'",
         "loop.png': it cannot be reached (Too many levels of symbolic links)"},
        {"a link into a missing folder", "'" + scene.string() + "' -o '" + (dir / "dangling.png").string() + "'",
         "dangling.png': it is a link to '" + (dir / "gone" / "box.png").string() + "', whose folder does not exist"},
        {"a link into a folder that takes no file",
         "'" + scene.string() + "' -o '" + (dir / "to-proc.png").string() + "'",
         "to-proc.png': it is a link to '/proc/box.png', and its folder takes no new file"},
        // The image writer reads no extension from a name that starts with
        // a dot: refused before the render, not after it.
        {"a name that starts with a dot", "'" + scene.string() + "' --output-dir '" + dir.string() + "' -o .box.png",
         "/.box.png': a name that starts with a dot has no extension"},
        {"an output name of the scene's that starts with a dot",
         "'" + scene.string() + "' --output-dir '" + dir.string() + "' --set settings.outputName=.box",
         "/.box.png': a name that starts with a dot has no extension"},
        // Only a dot before the extension: never written as another name.
        {"a name of only a dot", "'" + scene.string() + "' --output-dir '" + (dir / "out").string() + "' -o ..png",
         "the name before the extension is '.'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HostRun const run = runHost(dir, c.arguments);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("quelt-render: "), 0u) << run.err;
        EXPECT_EQ(run.err.find(" spp |"), std::string::npos) << "refused only once the render ran: " << run.err;
    }
    EXPECT_EQ(slurp(dir / "out" / "small-box.png"), "the user's own file");
    // A file this process may not write is kept, as the writer keeps it;
    // root may write any file, so only another user sees the refusal.
    if (::geteuid() != 0) {
        std::ofstream(dir / "kept.png") << "read only";
        fs::permissions(dir / "kept.png", fs::perms::owner_read);
        HostRun const run = runHost(dir, "'" + scene.string() + "' -o '" + (dir / "kept.png").string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("the file there may not be written (Permission denied)"), std::string::npos)
            << run.err;
        EXPECT_EQ(slurp(dir / "kept.png"), "read only");
    }
}

} // namespace
