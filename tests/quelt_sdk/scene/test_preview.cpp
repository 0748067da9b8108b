// Film-fit names and finding the preview scene in the user directory.

#include "quelt_sdk/scene/preview.h"
#include "quelt_sdk/film_fit.h"

#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::FilmFit;
using tq::quelt_sdk::filmFitFromString;
using tq::quelt_sdk::filmFitToString;
using tq::quelt_sdk::previewPath;

namespace {

TEST(FilmFit, FromString)
{
    struct Case {
        char const* text;
        FilmFit fit;
    };
    Case const cases[] = {
        {"  Fill\n", FilmFit::Fill},          {"OVERSCAN", FilmFit::Overscan}, {"vertical", FilmFit::Vertical},
        {"\tVertical ", FilmFit::Vertical},   {"horizontal", FilmFit::Horizontal}, {"vert", FilmFit::Horizontal},
        {"fit", FilmFit::Horizontal},         {"", FilmFit::Horizontal},
    };
    for (Case const& c : cases)
        EXPECT_EQ(filmFitFromString(c.text), c.fit) << '"' << c.text << '"';
}

TEST(FilmFit, ToString)
{
    EXPECT_EQ(str(filmFitToString(FilmFit::Horizontal)), "horizontal");
    EXPECT_EQ(str(filmFitToString(FilmFit::Vertical)), "vertical");
    EXPECT_EQ(str(filmFitToString(FilmFit::Fill)), "fill");
    EXPECT_EQ(str(filmFitToString(FilmFit::Overscan)), "overscan");
    EXPECT_EQ(str(filmFitToString(static_cast<FilmFit>(7))), "horizontal");
    EXPECT_EQ(str(filmFitToString(static_cast<FilmFit>(-1))), "horizontal");
}

struct Preview : ::testing::Test {
    TempDir dir;
    std::string user = dir.dir("user");
    EnvOverride userEnv{"QUELT_USER_DIR", user};
    std::string const version = tq::queltSdkVersion().toString(true).buf();
    std::string archive() const { return user + "/preview/preview-" + version + ".qsz"; }
    std::string scene() const { return user + "/preview/preview-" + version + ".qsx"; }
};

TEST_F(Preview, AnUnpackedSceneIsFoundAsItIs)
{
    fs::create_directories(user + "/preview");
    writeFile(scene(), "unpacked before");
    LogCapture log;
    EXPECT_EQ(str(previewPath()), scene());
    EXPECT_FALSE(fs::exists(archive())); // nothing written
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST_F(Preview, ADamagedArchiveIsReported)
{
    fs::create_directories(user + "/preview");
    writeFile(archive(), "not a zip archive");
    LogCapture log;
    EXPECT_TRUE(previewPath().isEmpty());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Unable to find preview QSZ: failed to read '" + archive() + "'."))
        << log.dump();
    EXPECT_EQ(readFile(archive()), "not a zip archive"); // never rewritten
}

// No archive is built in yet: nothing is written, and no partial or empty
// archive is left behind for later calls to stumble over.
TEST_F(Preview, NoArchiveIsLeftWhenItCannotBeWritten)
{
    if (!impl_previewQsz().empty())
        GTEST_SKIP() << "the archive is built in";
    LogCapture log;
    EXPECT_TRUE(previewPath().isEmpty());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Unable to find preview QSZ: failed to write data to '" + archive() + "'."))
        << log.dump();
    EXPECT_TRUE(fs::is_directory(user + "/preview"));
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(archive() + ".part"));
}

TEST_F(Preview, NoUserDirectory)
{
    // The user directory would be "quelt" in the home directory, where a
    // file of that name stands in the way.
    std::string const home = dir.dir("home");
    writeFile(home + "/quelt", "a file");
    EnvOverride noUser("QUELT_USER_DIR", std::nullopt);
    EnvOverride homeEnv("HOME", home);
    LogCapture log;
    EXPECT_TRUE(previewPath().isEmpty());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Unable to find preview QSZ: failed to find/create preview directory."))
        << log.dump();
}

} // namespace
