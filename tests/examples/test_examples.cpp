// The example hosts run as a newcomer runs them: each must finish, print
// what it wrote and write what it printed, and show what it claims to show.

#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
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

ProgramRun runProgram(fs::path const& dir, char const* program, std::string const& arguments)
{
    fs::path const out = dir / "stdout.txt";
    fs::path const err = dir / "stderr.txt";
    std::string const command =
        std::string("'") + program + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int const raw = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

std::string quoted(fs::path const& path)
{
    return "'" + path.string() + "'";
}

// An 8-bit image as read from its file, channels 0-1 as stored.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> pixels;

    // The mean of one channel over a box of pixels.
    double mean(int channel, int x0, int y0, int x1, int y1) const
    {
        double sum = 0.0;
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++count)
                sum += pixels[(std::size_t(y) * width + x) * channels + channel];
        return count > 0 ? sum / count : 0.0;
    }
};

Picture readPicture(fs::path const& path)
{
    Picture picture;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return picture;
    OIIO::ImageSpec const& spec = in->spec();
    picture.pixels.resize(std::size_t(spec.width) * spec.height * spec.nchannels);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, picture.pixels.data()))
        return picture;
    picture.width = spec.width;
    picture.height = spec.height;
    picture.channels = spec.nchannels;
    return picture;
}

std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Examples, SceneInCodeRendersItsSpheresAndSavesAScene)
{
    tq_test::TempDir const tmp("example-code");
    fs::path const dir = tmp.path();
    fs::path const out = dir / "out";
    ProgramRun const run = runProgram(dir, QUELT_EXAMPLE_SCENE_IN_CODE, quoted(out) + " --size 64 --spp 8");
    ASSERT_EQ(run.status, 0) << run.err;
    fs::path const png = out / "scene-in-code.png";
    fs::path const qsa = out / "scene-in-code.qsa";
    EXPECT_EQ(run.out, png.string() + "\n" + qsa.string() + "\n");

    Picture const image = readPicture(png);
    ASSERT_EQ(image.width, 64) << run.err;
    ASSERT_EQ(image.height, 64);
    // The point light is exposed for, so the floor in front is lit, and the
    // red sphere stands left of the blue one (their middles at about 23 and
    // 41 across, 31 down).
    EXPECT_GT(image.mean(1, 0, 48, 64, 64), 0.1) << "the floor is dark";
    double const leftRed = image.mean(0, 19, 27, 27, 35), leftBlue = image.mean(2, 19, 27, 27, 35);
    double const rightRed = image.mean(0, 37, 27, 45, 35), rightBlue = image.mean(2, 37, 27, 45, 35);
    EXPECT_GT(leftRed, 1.5 * leftBlue);
    EXPECT_GT(rightBlue, 1.5 * rightRed);

    // The saved scene is a scene file like any other: the command-line host
    // renders it to the same picture.
    fs::path const again = dir / "again";
    ProgramRun const render = runProgram(dir, QUELT_RENDER_EXE, quoted(qsa) + " --output-dir " + quoted(again));
    ASSERT_EQ(render.status, 0) << render.err;
    Picture const second = readPicture(again / "scene-in-code.png");
    ASSERT_EQ(second.width, 64) << render.err;
    EXPECT_NEAR(second.mean(0, 19, 27, 27, 35), leftRed, 0.05);
    EXPECT_NEAR(second.mean(2, 37, 27, 45, 35), rightBlue, 0.05);
}

TEST(Examples, SceneInCodeRefusesAWrongCommandLine)
{
    tq_test::TempDir const tmp("example-code-usage");
    fs::path const dir = tmp.path();
    for (char const* arguments : {"", "--size", "out --size 0", "out --frobnicate"}) {
        ProgramRun const run = runProgram(dir, QUELT_EXAMPLE_SCENE_IN_CODE, arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_NE(run.err.find("usage: scene-in-code"), std::string::npos) << arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << arguments;
    }
}

// The Cornell box is rendered, then its first Lambert material (the white of
// floor, ceiling, back wall and blocks) turns blue while an interactive
// render runs: the live image after the edit is bluer and less red.
TEST(Examples, InteractiveEditShowsTheEditLiveAndUndoesIt)
{
    tq_test::TempDir const tmp("example-edit");
    fs::path const dir = tmp.path();
    fs::path const out = dir / "out";
    ProgramRun const run = runProgram(dir, QUELT_EXAMPLE_INTERACTIVE_EDIT,
                               quoted(fs::path(QUELT_SCENES_DIR) / "cornell-box.qsa") + " " + quoted(out) +
                                   " --size 64 --spp 4");
    ASSERT_EQ(run.status, 0) << run.err;
    fs::path const png = out / "cornell-box.png";
    fs::path const edited = out / "edited.qsa";
    EXPECT_EQ(run.out, png.string() + "\n" + edited.string() + "\n");
    EXPECT_EQ(readPicture(png).width, 64) << run.err;

    // Progress is reported and reaches the end.
    std::regex const progress(R"(progress +([0-9.]+)%, ([0-9.]+) spp)");
    double last = -1.0;
    for (std::string const& line : linesOf(run.err)) {
        std::smatch m;
        if (std::regex_search(line, m, progress))
            last = std::stod(m[1]);
    }
    EXPECT_DOUBLE_EQ(last, 100.0) << run.err;

    std::regex const live(R"(live image (before|after) the edit: mean colour ([0-9.]+) ([0-9.]+) ([0-9.]+))");
    double means[2][3] = {};
    int seen = 0;
    for (std::string const& line : linesOf(run.err)) {
        std::smatch m;
        if (!std::regex_search(line, m, live))
            continue;
        int const which = m[1] == "before" ? 0 : 1;
        for (int c = 0; c < 3; ++c)
            means[which][c] = std::stod(m[std::size_t(c) + 2]);
        seen |= 1 << which;
    }
    ASSERT_EQ(seen, 3) << run.err;
    EXPECT_GT(means[1][2] - means[1][0], means[0][2] - means[0][0] + 0.05) << run.err;

    // Saved with the edit; undone in memory afterwards.
    EXPECT_NE(slurp(edited).find("rgba(0.1 0.2 0.9 1)"), std::string::npos);
    EXPECT_NE(run.err.find("after undo, whiteMaterial reflects 1.00 1.00 1.00"), std::string::npos) << run.err;
}

} // namespace

namespace {

// The node reference the guides point to: written where asked, it documents
// the core types with the help texts a first scene needs.
TEST(Examples, NodeReferenceWritesThePageOfEveryType)
{
    tq_test::TempDir const tmp("example-reference");
    fs::path const dir = tmp.path();
    fs::path const page = dir / "nodes.html";
    ProgramRun const run = runProgram(dir, QUELT_EXAMPLE_NODE_REFERENCE, quoted(page));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, page.string() + "\n");
    std::string const html = slurp(page);
    for (char const* text : {"pointLight", "beautyPass", "thinLens", "checker", "samplesLimit",
                             "a relative number (no photometric unit)"})
        EXPECT_NE(html.find(text), std::string::npos) << text;

    ProgramRun const wrong = runProgram(dir, QUELT_EXAMPLE_NODE_REFERENCE, "--all");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("usage: node-reference"), std::string::npos) << wrong.err;
}

} // namespace
