// quelt-render when the image can be written but the render state cannot:
// files are limited in size (as a disk with room for the image only would
// have them) for the render alone. The samples since the last save would be
// lost to the next run, so the render fails, says what the system said and
// leaves the earlier state as it was.

#include "tests/apps/host_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

using namespace host_test;

// A write past the limit kills the writer unless the signal is ignored; an
// ignored signal stays ignored in every child.
class IgnoredFileSizeSignal {
public:
    IgnoredFileSizeSignal() : m_saved(std::signal(SIGXFSZ, SIG_IGN)) {}
    ~IgnoredFileSizeSignal() { std::signal(SIGXFSZ, m_saved); }
    IgnoredFileSizeSignal(IgnoredFileSizeSignal const&) = delete;
    IgnoredFileSizeSignal& operator=(IgnoredFileSizeSignal const&) = delete;

private:
    void (*m_saved)(int);
};

TEST(RenderStateSave, AStateThatCannotBeSavedFailsTheRenderAndKeepsTheEarlierState)
{
    tq_test::TempDir const scratch("state-save");
    fs::path const dir = scratch.path();
    fs::path const scene = smallCornellBox(dir);
    fs::path const out = dir / "out";
    std::string const common = "'" + scene.string() + "' --output-dir '" + out.string() + "' --solver atlas";
    HostRun const first = runHost(dir, common + " --spp 2");
    ASSERT_EQ(first.status, 0) << first.err;
    fs::path const image = out / "cornell-box.png";
    fs::path const state = out / "cornell-box.qsi";
    ASSERT_TRUE(fs::exists(image) && fs::exists(state));
    std::uintmax_t const imageBytes = fs::file_size(image);
    std::uintmax_t const stateBytes = fs::file_size(state);
    ASSERT_GT(stateBytes, 4 * imageBytes) << "the limit must fit the image and not the state";
    std::string const earlier = slurp(state);

    IgnoredFileSizeSignal const ignored;
    std::uintmax_t const limit = 2 * imageBytes;
    HostRun const second = runHost(dir, common + " --spp 6", "prlimit --fsize=" + std::to_string(limit));
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("Failed to save QSI: "), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("File too large"), std::string::npos) << second.err;
    EXPECT_EQ(slurp(state), earlier);
    // Nothing else beside them: the hidden files of the failed saves went.
    std::size_t files = 0;
    for (auto const& entry : fs::directory_iterator(out)) {
        ++files;
        EXPECT_TRUE(entry.path() == image || entry.path() == state) << entry.path();
    }
    EXPECT_EQ(files, 2u);
}

} // namespace
