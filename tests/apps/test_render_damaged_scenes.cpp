// Scene files made to hurt the reader, given to the command-line host: it
// must say what is wrong, exit non-zero, and leave the image an earlier
// render wrote where it was.

#include "core/io/tq_zip.h"
#include "core/system/available_memory.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Cornell box at 16 x 16 pixels and a few samples, with more text
// after its world's last child when given.
std::string smallBox(std::string const& moreChildren = "")
{
    std::string text = slurp(QUELT_SCENES_DIR "/cornell-box.qsa");
    auto replace = [&text](std::string const& from, std::string const& to) {
        std::size_t const at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    replace(".resolution = vec2(512 512);", ".resolution = vec2(16 16);");
    replace(".samplesLimit = 0.064;", ".samplesLimit = 0.001;");
    replace("  .children[*] = lightXform;\n", "  .children[*] = lightXform;\n" + moreChildren);
    return text;
}

// A chain of xforms below the world, each the only child of the one before.
std::string deepChain(int depth)
{
    std::string text = smallBox("  .children[*] = chain0;\n");
    for (int i = 0; i < depth; ++i) {
        text += "\nxform chain" + std::to_string(i) + ":\n";
        if (i + 1 < depth)
            text += "  .children[*] = chain" + std::to_string(i + 1) + ";\n";
    }
    return text;
}

// An archive of the given entries, deflated as the library writes them.
void writeArchive(fs::path const& archive, std::vector<std::pair<std::string, std::string>> const& entries,
                  fs::path const& scratch)
{
    tq::impl::ZipWriter zip;
    ASSERT_TRUE(zip.create(archive.c_str()));
    for (auto const& [name, content] : entries) {
        std::ofstream(scratch, std::ios::binary) << content;
        ASSERT_TRUE(zip.addFile(name.c_str(), scratch.c_str()));
    }
    ASSERT_TRUE(zip.finalize());
    fs::remove(scratch);
}

// Makes the archive's entry `index` claim `bytes` in its central record, the
// size the reader bounds an archive by, whatever its data inflates to.
void claimSize(fs::path const& archive, std::size_t index, std::uint32_t bytes)
{
    std::string data = slurp(archive);
    std::string const signature("PK\x01\x02", 4);
    std::size_t at = data.find(signature);
    for (std::size_t i = 0; i < index && at != std::string::npos; ++i)
        at = data.find(signature, at + 1);
    ASSERT_NE(at, std::string::npos);
    constexpr std::size_t kUncompressedSize = 24;
    for (int i = 0; i < 4; ++i)
        data[at + kUncompressedSize + i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << data;
}

struct HostRun {
    int status = -1;
    std::string err;
};

HostRun runHost(fs::path const& dir, fs::path const& scene, fs::path const& images)
{
    fs::path const out = dir / "stdout.txt";
    fs::path const err = dir / "stderr.txt";
    std::string const command = std::string("'") + QUELT_RENDER_EXE + "' '" + scene.string() + "' --output-dir '" +
                                images.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    int const raw = std::system(command.c_str());
    HostRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = slurp(err);
    return run;
}

TEST(RenderDamagedScenes, RefusedWithTheReasonAndTheEarlierImageKept)
{
    tq_test::TempDir const tmp("host-damaged");
    fs::path const dir = tmp.path();

    std::ofstream(dir / "deep.qsa") << deepChain(100000);
    // A mebibyte of zeros deflates to some 4.6 KB and is made to claim 64 MiB,
    // more than deflate can give from so little: a bomb on a small scale, as
    // a resource beside a good scene and as the scene itself. (Honestly
    // packed flat data, some 230 to 1 here, is read.)
    constexpr std::uint32_t kClaimed = std::uint32_t(64) << 20;
    std::string const zeros(std::size_t(1) << 20, '\0');
    writeArchive(dir / "resource-bomb.qsz", {{"resource-bomb.qsx", smallBox()}, {"res/zeros.exr", zeros}},
                 dir / "entry.tmp");
    claimSize(dir / "resource-bomb.qsz", 1, kClaimed);
    writeArchive(dir / "scene-bomb.qsz", {{"scene-bomb.qsx", smallBox() + "\n#" + zeros}}, dir / "entry.tmp");
    claimSize(dir / "scene-bomb.qsz", 0, kClaimed);

    struct Case {
        char const* scene;
        char const* says;
    };
    Case const cases[] = {
        {"deep.qsa", "nested deeper than"},
        {"resource-bomb.qsz", "its entry res/zeros.exr states 67108864 bytes from"},
        {"scene-bomb.qsz", "its entry scene-bomb.qsx states"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.scene);
        fs::path const images = dir / (std::string(c.scene) + "-images");
        fs::create_directories(images);
        std::ofstream(images / "cornell-box.png") << "an earlier render";
        HostRun const run = runHost(dir, dir / c.scene, images);
        EXPECT_NE(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(slurp(images / "cornell-box.png"), "an earlier render");
        // Nothing of a refused archive is unpacked beside it.
        EXPECT_FALSE(fs::exists(dir / "res" / "zeros.exr"));
    }
}

// A resolution whose images the machine cannot hold is refused with the
// figures before they are made: made on promise, they would have ended the
// process without a word once written (a 20000 x 20000 render grew to all
// 23 GB of its machine and was killed).
TEST(RenderDamagedScenes, AResolutionBeyondTheMachinesMemoryIsRefusedWithTheFigures)
{
    // 32767 x 32767 pixels need some 180 GiB of the path tracer's images.
    constexpr std::uint64_t kNeeded = std::uint64_t(180) << 30;
    std::uint64_t const available = tq::os::availableMemoryBytes();
    if (available == 0 || available >= kNeeded)
        GTEST_SKIP() << "this machine can give " << available << " bytes";
    tq_test::TempDir const tmp("host-huge");
    fs::path const dir = tmp.path();
    std::string text = smallBox();
    std::size_t const at = text.find("vec2(16 16)");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "vec2(32767 32767)");
    std::ofstream(dir / "huge.qsa") << text;
    fs::path const images = dir / "images";
    fs::create_directories(images);
    std::ofstream(images / "cornell-box.png") << "an earlier render";
    HostRun const run = runHost(dir, dir / "huge.qsa", images);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Out of memory for the path tracer's images: 32767 x 32767 pixels need"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(slurp(images / "cornell-box.png"), "an earlier render");
}

} // namespace
