#include "core/system/tq_resolve.h"

#include "sys_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tq::systest::CwdGuard;
using tq::systest::putFile;
using tq_test::TempDir;
using tq::systest::str;

tq::StringVector list(std::vector<std::string> const& items)
{
    tq::StringVector out;
    for (std::string const& item : items)
        out.push_back(tq::String(item.c_str()));
    return out;
}

std::string resolve(std::string const& name, std::vector<std::string> const& dirs, std::vector<std::string> const& exts)
{
    return str(tq::fs::resolvePath(tq::String(name.c_str()), list(dirs), list(exts)));
}

class Resolve : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }
    std::string at(std::string const& relative) const { return scratch / relative; }
    void touch(std::string const& relative) const { putFile(at(relative), relative); }

    TempDir scratch{"resolve"};
};

// Every candidate of the order exists at first; each resolution must find the
// next one, which is then removed, until none is left.
TEST_F(Resolve, CandidatesComeInTheDocumentedOrder)
{
    std::vector<std::string> const order = {
        "work/dir/wood.png",         // the name itself
        "d1/wood.png",               // D1/file
        "d1/dir/wood.png",           // D1/name (relative name)
        "d2/wood.png",               // D2/file
        "d2/dir/wood.png",           // D2/name
        "work/dir/wood.png.x1",      // open extension: name's dir, then D1, per extension
        "d1/wood.png.x1",
        "work/dir/wood.png.x2",
        "d1/wood.png.x2",
        "d2/wood.png.x1",            // name's dir was removed already for x1 and x2
        "d2/wood.png.x2",
    };
    for (std::string const& file : order)
        touch(file);
    CwdGuard cwd(at("work"));

    for (std::string const& expected : order) {
        std::string const found = resolve("dir/wood.png", {at("d1"), at("d2")}, {"x1", ".x2"});
        ASSERT_EQ(found, at(expected));
        std::filesystem::remove(found);
    }
    EXPECT_EQ(resolve("dir/wood.png", {at("d1"), at("d2")}, {"x1", ".x2"}), "");
}

TEST_F(Resolve, ExistingNamesResolveToTheirCanonicalPath)
{
    touch("work/tex/a.png");
    touch("elsewhere/a.png");
    std::filesystem::create_directories(at("work/folder.d"));
    CwdGuard cwd(at("work"));

    // Relative, with "." and ".." folded, whatever the search directories say.
    EXPECT_EQ(resolve("./tex/../tex/a.png", {at("elsewhere")}, {"jpg"}), at("work/tex/a.png"));
    // Only the name itself is tried without search directories.
    EXPECT_EQ(resolve("a.png", {}, {"png"}), "");
    // A directory is no file; an empty name finds nothing.
    EXPECT_EQ(resolve("folder.d", {at("work")}, {"d"}), "");
    EXPECT_EQ(resolve("", {at("elsewhere")}, {"png"}), "");
}

TEST_F(Resolve, MissingAbsoluteNameIsAlsoLookedForBelowEachDirectory)
{
    std::string const old = "/quelt-nowhere-" + std::to_string(::getpid()) + "/tex/wood.png";
    touch("scenes/res" + old);
    EXPECT_EQ(resolve(old, {at("scenes/res")}, {}), at("scenes/res" + old));

    touch("scenes/res/wood.png");
    EXPECT_EQ(resolve(old, {at("scenes/res")}, {}), at("scenes/res/wood.png"));
}

TEST_F(Resolve, SearchEntryStandsForItsDirectoryWhenMissingOrAFile)
{
    touch("scenes/wood.png");
    touch("other/scene.qsx");
    touch("other/bark.png");
    // scenes/res does not exist: its parent is searched instead.
    EXPECT_EQ(resolve("/gone/wood.png", {at("scenes/res")}, {}), at("scenes/wood.png"));
    // A file entry contributes its folder.
    EXPECT_EQ(resolve("bark.png", {at("other/scene.qsx")}, {}), at("other/bark.png"));
    // A missing relative entry without a parent text contributes nothing.
    CwdGuard cwd(scratch.path());
    EXPECT_EQ(resolve("/gone/wood.png", {"no-such-dir"}, {}), "");
}

TEST_F(Resolve, OpenExtensionTriesTheListedExtensionsPerDirectory)
{
    touch("d1/wood.jpg");
    touch("d2/wood.png");
    touch("work/wood.png");
    CwdGuard cwd(at("work"));

    std::vector<std::string> const dirs = {at("d1"), at("d2")};
    // "*" is skipped; per directory png comes before jpg, but d1 comes first.
    EXPECT_EQ(resolve("wood.*", dirs, {"*", "png", ".jpg"}), at("d1/wood.jpg"));
    EXPECT_EQ(resolve("wood.*", {at("d2")}, {"png", ".jpg"}), at("d2/wood.png"));
    // Without search directories nothing at all is tried, not even the
    // current directory; nor without extensions.
    EXPECT_EQ(resolve("wood.*", {}, {"png"}), "");
    EXPECT_EQ(resolve("wood.*", dirs, {}), "");
    // A directory part of the name is tried before the search directory.
    touch("work/sub/wood.tif");
    touch("d1/wood.tif");
    EXPECT_EQ(resolve("sub/wood.*", {at("d1")}, {"tif"}), at("work/sub/wood.tif"));
}

TEST_F(Resolve, MissingFileFallsBackToAppendedExtensionsOnly)
{
    touch("d/wood.tx");
    EXPECT_EQ(resolve("/gone/wood.png", {at("d")}, {"tx"}), "");
    touch("d/wood.png.tx");
    EXPECT_EQ(resolve("/gone/wood.png", {at("d")}, {"tx"}), at("d/wood.png.tx"));
    // No fallback without extensions.
    EXPECT_EQ(resolve("/gone/wood.png", {at("d")}, {}), "");
}

// A name without an extension is looked for as its stem followed by a lone
// '.', and gets no extension fallback.
TEST_F(Resolve, NameWithoutExtensionIsLookedForWithALoneDot)
{
    touch("d/LICENSE");
    EXPECT_EQ(resolve("/gone/LICENSE", {at("d")}, {"txt"}), "");
    touch("d/LICENSE.");
    EXPECT_EQ(resolve("/gone/LICENSE", {at("d")}, {"txt"}), at("d/LICENSE."));
}

TEST_F(Resolve, CandidateStepAddsTheDotAndSkipsTheWildcard)
{
    touch("a/wood.png");
    touch("b/bark.jpg");
    tq::String out("stale");
    EXPECT_TRUE(tq::fs::resolvePath(tq::String(at("a").c_str()), "wood", "png", tq::String(at("b").c_str()), out));
    EXPECT_EQ(str(out), at("a/wood.png"));
    EXPECT_TRUE(tq::fs::resolvePath(tq::String(), "bark", ".jpg", tq::String(at("b").c_str()), out));
    EXPECT_EQ(str(out), at("b/bark.jpg"));
    EXPECT_FALSE(tq::fs::resolvePath(tq::String(at("a").c_str()), "wood", "*", tq::String(), out));
    EXPECT_EQ(str(out), "");
}

} // namespace
