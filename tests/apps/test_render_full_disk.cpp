// quelt-render on a disk that fills up while it saves: a small memory file
// system mounted in a user and mount namespace of the test's own, holding
// the earlier image (and render state) and room for little more. The render
// must say it failed, exit with a failure and leave the earlier files as
// they were. Where the system lets no user make such a namespace, the test
// is skipped.

#include "tests/apps/host_run.h"
#include "tests/apps/render_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace host_test;

// tmpfs counts whole pages.
constexpr std::uintmax_t kPage = 4096;

std::uintmax_t pagesFor(fs::path const& file)
{
    return (fs::file_size(file) + kPage - 1) / kPage * kPage;
}

bool namespacesAllowed()
{
    return std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
}

TEST(RenderFullDisk, AFullDiskFailsTheRenderAndKeepsTheEarlierFiles)
{
    if (!namespacesAllowed())
        GTEST_SKIP() << "this system lets no user mount a file system of its own";
    struct Case {
        char const* what;
        char const* image;
        std::string options; // of both renders, "{}" standing for the folder
        char const* more;    // of the one on the full disk
        bool state;          // a render state is kept beside the image
        char const* says;    // what the error names
        std::uintmax_t room = kPage; // free beside the earlier files
    };
    Case const cases[] = {
        {"path tracer", "cornell-box.png", "--output-dir '{}'", "", false, "No space left on device"},
        // TIFF's writer writes its file by name, not through the checked
        // writes; the disk's own answer is still the reason given, whether
        // it runs full during the image or at its first byte, and the file
        // is named, not the descriptor the writer opened.
        {"tiff", "cornell-box.tif", "-o '{}/cornell-box.tif'", "", false, "No space left on device"},
        {"tiff on a disk already full", "cornell-box.tif", "-o '{}/cornell-box.tif'", "", false,
         "No space left on device", 0},
        {"atlas", "cornell-box.png", "--output-dir '{}' --solver atlas", "--spp 6", true, "No space left on device"},
    };
    auto in = [](std::string text, fs::path const& folder) {
        for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}"))
            text.replace(at, 2, folder.string());
        return text;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        tq_test::TempDir const scratch("full-disk");
        fs::path const dir = scratch.path();
        fs::path const scene = smallCornellBox(dir);
        fs::path const earlier = dir / "earlier";
        fs::create_directories(earlier);
        HostRun const first =
            runHost(dir, "'" + scene.string() + "' " + in(c.options, earlier) + (c.state ? " --spp 2" : ""));
        ASSERT_EQ(first.status, 0) << first.err;
        fs::path const image = earlier / c.image;
        fs::path const state = earlier / "cornell-box.qsi";
        ASSERT_TRUE(fs::exists(image));
        ASSERT_EQ(fs::exists(state), c.state);
        std::string const imageBytes = slurp(image);
        std::string const stateBytes = c.state ? slurp(state) : std::string();

        // Room for the earlier files and at most one page: less than a new
        // image.
        std::uintmax_t const size = pagesFor(image) + (c.state ? pagesFor(state) : 0) + c.room;
        fs::path const disk = dir / "disk";
        fs::path const after = dir / "after";
        fs::create_directories(disk);
        fs::create_directories(after);
        std::string const inner = "mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs '" + disk.string() +
                                  "' && cp -p '" + earlier.string() + "'/* '" + disk.string() + "'/ && '" +
                                  QUELT_RENDER_EXE + "' '" + scene.string() + "' " + in(c.options, disk) + " " +
                                  c.more + " >'" + (dir / "out.txt").string() + "' 2>'" +
                                  (dir / "err.txt").string() + "'; status=\\$?; cp -a '" + disk.string() + "'/. '" +
                                  after.string() + "'/ && exit \\$status";
        std::string const command = "unshare --user --map-root-user --mount sh -c \"" + inner + "\"";
        int const raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << raw;
        std::string const err = slurp(dir / "err.txt");
        EXPECT_NE(WEXITSTATUS(raw), 0) << err;
        EXPECT_EQ(slurp(dir / "out.txt"), "") << "a path printed as written";
        EXPECT_EQ(err.find("Saved "), std::string::npos) << err;
        EXPECT_NE(err.find(std::string("OIIO failed to write output file: ")), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // The reason is the last line a failed run prints.
        std::string const last = err.substr(err.rfind('\n', err.size() - 2) + 1);
        EXPECT_NE(last.find(c.says), std::string::npos) << "the last line gives no reason: " << last;
        EXPECT_NE(err.find((disk / c.image).string()), std::string::npos) << "the file is not named: " << err;

        // The earlier files, byte for byte, and nothing else: the hidden
        // files the saves began were removed when they failed.
        EXPECT_EQ(slurp(after / c.image), imageBytes);
        EXPECT_EQ(render_test::imageFacts(after / c.image).width, 64);
        std::size_t files = 0;
        for (auto const& entry : fs::directory_iterator(after)) {
            ++files;
            EXPECT_TRUE(entry.path().filename() == c.image ||
                        (c.state && entry.path().filename() == "cornell-box.qsi"))
                << entry.path();
        }
        EXPECT_EQ(files, c.state ? 2u : 1u);
        if (c.state) {
            EXPECT_EQ(slurp(after / "cornell-box.qsi"), stateBytes);
        }
    }
}

} // namespace
