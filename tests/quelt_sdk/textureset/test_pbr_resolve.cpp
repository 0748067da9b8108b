// Texture-set resolution: the per-channel finder, prefixes and groups, the
// normal-map convention, the summary, and zipped sets unpacked once per
// process into folders of its own.

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/textureset/pbr_path_info.h"
#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "core/io/tq_archive.h"
#include "core/io/tq_zip.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace nodelib_test;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::PbrTextureSet;
namespace impl = tq::quelt_sdk::impl;

// A new set for each caller, so no earlier result carries over. The extensions decide which files
// count as images: because ".txt" is missing, readme.txt is neither resolved nor unpacked in the
// archive tests.
PbrTextureSet imageSet()
{
    return PbrTextureSet(new impl::PbrTextureSet(StringVector{".png", ".jpg", ".exr"}));
}

// Resolved paths come back in canonical form, so expected ones go through here too; otherwise a
// symbolic link in the temporary directory's path would make equal files compare unequal.
// fs::canonical throws when the file does not exist.
std::string canon(std::string const& path)
{
    return fs::canonical(path).string();
}

// Drops the folder, which differs from run to run because the files lie in temporary directories.
std::string name(String const& path)
{
    return fs::path(path.buf()).filename().string();
}

// The channels a resolution filled, by file name.
std::vector<std::string> resolvedNames(PbrTextureSet const& set)
{
    // Keeps the order of resolvedPaths, which is the channel order, and keeps duplicates: one file
    // that fills two channels is listed twice.
    std::vector<std::string> out;
    for (String const& p : set.resolvedPaths())
        out.push_back(name(p));
    return out;
}

// An archive whose entries carry the given names, whatever they say.
void craft(std::string const& archive, std::vector<std::pair<std::string, std::string>> const& entries,
           std::string const& scratch)
{
    // The single scratch file is rewritten for each entry, so this relies on addFile having read
    // it by the time it returns. The entry name is passed on unaltered, which lets a test store
    // names such as "../Bad_Color.png".
    tq::impl::ZipWriter zip;
    ASSERT_TRUE(zip.create(archive.c_str()));
    for (auto const& [entry, content] : entries) {
        writeFile(scratch, content);
        ASSERT_TRUE(zip.addFile(entry.c_str(), scratch.c_str()));
    }
    ASSERT_TRUE(zip.finalize());
}

std::size_t filesBelow(std::string const& dir)
{
    // The error_code overload turns a missing folder into an empty walk, so a target that was
    // never created counts as 0 files instead of throwing.
    std::size_t n = 0;
    std::error_code ignored;
    for (auto const& e : fs::recursive_directory_iterator(dir, ignored))
        n += e.is_regular_file(ignored) ? 1 : 0;
    return n;
}

} // namespace

TEST(PbrResolvePaths, FirstCandidateWithAKeywordAfterThePrefixWins)
{
    TempDir dir;
    // WOOD_RGH.PNG and Wood_Rgh.png differ in case alone, so they are two files only on a
    // case-sensitive file system.
    for (char const* f : {"Wood_Color.png", "WOOD_RGH.PNG", "Wood_Collection.png", "Wood_Roughness.png", "Wood_Rgh.png",
                          "Color_Wood_2K.png"})
        writeFile(dir / f, "x");
    // Keeps the row's order, because the finder's answer depends on which candidate comes first.
    auto paths = [&](std::vector<char const*> files) {
        tq::ds::Vector<tq::Path> v;
        for (char const* f : files)
            v.push_back(tq::Path(String((dir / f).c_str()), true));
        return v;
    };
    struct Row {
        char const* what;
        std::vector<char const*> candidates;
        char const* prefix;
        StringVector keywords;
        char const* expected; // file name, or "" for none
    };
    // Two rows worked out: with prefix "Wood", Wood_Color.png leaves "_Color", which does not
    // start with "color", so nothing is found. With keywords rgh, rough, the first candidate
    // Wood_Roughness.png matches the second keyword and still wins; a search that went through the
    // keywords first would return Wood_Rgh.png.
    Row const rows[] = {
        {"case ignored", {"Wood_Color.png", "WOOD_RGH.PNG"}, "Wood_", StringVector{"rough", "rgh"}, "WOOD_RGH.PNG"},
        {"prefix without its separator", {"Wood_Color.png"}, "Wood", StringVector{"color"}, ""},
        {"a keyword is a prefix of the word", {"Wood_Collection.png"}, "Wood_", StringVector{"col"},
         "Wood_Collection.png"},
        {"candidates before keywords", {"Wood_Roughness.png", "Wood_Rgh.png"}, "Wood_", StringVector{"rgh", "rough"},
         "Wood_Roughness.png"},
        {"prefix inside the name", {"Color_Wood_2K.png"}, "Wood_", StringVector{"color"}, "Color_Wood_2K.png"},
        {"empty keyword", {"Wood_Color.png"}, "Wood_", StringVector{""}, ""},
        {"no candidates", {}, "Wood_", StringVector{"color"}, ""},
    };
    for (Row const& row : rows) {
        // Filled beforehand, so that the rows without a match show the output being emptied and
        // not just left alone.
        String out("/stale/value.png");
        unsigned long long const found = impl::resolvePaths(paths(row.candidates), String(row.prefix), row.keywords, out);
        std::string const expected = row.expected;
        // The return value is a count of 0 or 1, even when several candidates would match.
        EXPECT_EQ(found, expected.empty() ? 0u : 1u) << row.what;
        EXPECT_EQ(std::string(out.buf()), expected.empty() ? std::string() : canon(dir / row.expected)) << row.what;
    }
}

TEST(PbrResolvePaths, ACopiedGroupHoldsExactlyItsPaths)
{
    impl::PathInfo a;
    // An empty group holds no storage until something is added or reserved.
    EXPECT_EQ(a.paths.capacity(), 0u);
    a.name = String("A_Color");
    // Room for 8 but only 3 paths: a copy that took over the capacity as well would show 8 below,
    // where 3 is expected.
    a.paths.reserve(8);
    for (char const* p : {"/t/a.png", "/t/b.png", "/t/c.png"})
        a.paths.push_back(tq::Path(String(p), false));
    impl::PathInfo b;
    // Assignment to an existing object, on a line of its own: written as an initialiser it would
    // run the copy constructor instead.
    b = a;
    EXPECT_EQ(b.paths.size(), 3u);
    EXPECT_EQ(b.paths.capacity(), 3u);
    EXPECT_EQ(std::string(b.name.buf()), "A_Color");
    // Taking out index 1 of a, b, c returns b and moves c down to index 1. The size drops to 2
    // while the storage stays at 3.
    tq::Path const middle = b.paths.extract(1);
    EXPECT_EQ(std::string(middle.input().buf()), "/t/b.png");
    EXPECT_EQ(std::string(b.paths[1].input().buf()), "/t/c.png");
    EXPECT_EQ(b.paths.size(), 2u);
    EXPECT_EQ(b.paths.capacity(), 3u);
    EXPECT_EQ(a.paths.size(), 3u); // the source keeps its own list
}

TEST(PbrTextureSetResolve, PrefixesGroupsAndConventions)
{
    // `from` is the file the resolution starts at. An empty `expected` means that nothing is
    // resolved and the count is 0.
    struct Row {
        char const* what;
        std::vector<char const*> files;
        char const* from;
        std::vector<std::string> expected; // resolved file names in channel order
    };
    // In the first row the shortest tail of T_Wood_BaseColor that starts with a keyword is
    // "Color", so the prefix is "T_Wood_Base" and T_Wood_Roughness.png falls outside it. In the
    // second the 2K group has three maps and the 4K group two, so the result leaves out the very
    // file it was asked from. In the aniso row one file fills both channels and is counted twice.
    // In the last row the keyword leaves no prefix to group by.
    Row const rows[] = {
        {"the shortest tail with a keyword ends the prefix",
         {"T_Wood_BaseColor.png", "T_Wood_BaseRoughness.png", "T_Wood_Roughness.png"},
         "T_Wood_BaseColor.png",
         {"T_Wood_BaseColor.png", "T_Wood_BaseRoughness.png"}},
        {"the larger of two resolutions wins",
         {"A_Color_2K.png", "A_Roughness_2K.png", "A_Normal_2K.png", "A_Color_4K.png", "A_Roughness_4K.png"},
         "A_Color_4K.png",
         {"A_Color_2K.png", "A_Roughness_2K.png", "A_Normal_2K.png"}},
        {"equal groups: the earlier candidate's",
         {"B_Color_2K.png", "B_Roughness_2K.png", "B_Color_4K.png", "B_Roughness_4K.png"},
         "B_Color_4K.png",
         {"B_Color_2K.png", "B_Roughness_2K.png"}},
        // By name, AnisoRotation comes first, and it starts with "aniso".
        {"aniso beside its rotation",
         {"C_Aniso_2K.png", "C_AnisoRotation_2K.png"},
         "C_Aniso_2K.png",
         {"C_AnisoRotation_2K.png", "C_AnisoRotation_2K.png"}},
        {"OpenGL map kept when resolved from it",
         {"D_Color_2K.png", "D_NormalGL_2K.png", "D_NormalDX_2K.png"},
         "D_NormalGL_2K.png",
         {"D_Color_2K.png", "D_NormalGL_2K.png"}},
        {"DirectX map kept otherwise",
         {"E_Color_2K.png", "E_NormalGL_2K.png", "E_NormalDX_2K.png"},
         "E_Color_2K.png",
         {"E_Color_2K.png", "E_NormalDX_2K.png"}},
        // "Gloss" carries "gl" too, but it is no normal map: it keeps its
        // channel, and the OpenGL normal map is the one that leaves.
        {"a glossiness map is no OpenGL normal map",
         {"F_Color_2K.png", "F_NormalGL_2K.png", "F_NormalDX_2K.png", "F_Gloss_2K.png"},
         "F_Color_2K.png",
         {"F_Color_2K.png", "F_Gloss_2K.png", "F_NormalDX_2K.png"}},
        {"a lone file", {"G_Color.png"}, "G_Color.png", {}},
        {"the keyword starts the name", {"color.png", "color_2.png"}, "color.png", {}},
    };
    for (Row const& row : rows) {
        // A folder for each row: files left from an earlier row would be candidates in the next
        // one.
        TempDir dir;
        for (char const* f : row.files)
            writeFile(dir / f, "x");
        PbrTextureSet set = imageSet();
        // The count is that of filled channels, not of different files, so it must equal the
        // length of the list checked next.
        EXPECT_EQ(set.resolve(String((dir / row.from).c_str()), Node()), row.expected.size()) << row.what;
        EXPECT_EQ(resolvedNames(set), row.expected) << row.what;
    }
}

TEST(PbrTextureSetResolve, ResultDoesNotDependOnTheOrderFilesWereMade)
{
    // Grouped by resolution, 1K has two maps (colour, metal) while 2K and 4K have three each.
    // Resolving from the 1K colour map therefore has to pass over its own group.
    std::vector<char const*> files{"H_Color_2K.png", "H_Roughness_2K.png", "H_Color_4K.png", "H_Roughness_4K.png",
                                   "H_Metal_1K.png", "H_Color_1K.png", "H_Normal_2K.png", "H_Normal_4K.png"};
    TempDir forward;
    TempDir backward;
    for (char const* f : files)
        writeFile(forward / f, "x");
    // The same files made in reverse. A directory listing may follow the order of creation, so a
    // resolver that took the entries as they came could answer differently for the two folders.
    for (auto f = files.rbegin(); f != files.rend(); ++f)
        writeFile(backward / *f, "x");
    PbrTextureSet a = imageSet();
    PbrTextureSet b = imageSet();
    a.resolve(String((forward / "H_Color_1K.png").c_str()), Node());
    b.resolve(String((backward / "H_Color_1K.png").c_str()), Node());
    // Names are compared, not paths, since the two folders differ. Equality alone would also hold
    // if both were wrong in the same way, hence the exact list after it.
    EXPECT_EQ(resolvedNames(a), resolvedNames(b));
    // Two groups of three: the one whose seed comes first by name wins.
    EXPECT_EQ(resolvedNames(a), (std::vector<std::string>{"H_Color_2K.png", "H_Roughness_2K.png", "H_Normal_2K.png"}));
}

TEST(PbrTextureSetResolve, SummaryListsTheResolvedChannels)
{
    TempDir dir;
    writeFile(dir / "S_Color_2K.png", "x");
    writeFile(dir / "S_AO_2K.png", "x");
    PbrTextureSet set = imageSet();
    // Before a resolution there are no channels to list, and the summary is empty rather than a
    // row of bare labels.
    EXPECT_TRUE(set.summary().isEmpty());
    // Resolved from the ao map, yet colour is listed first: the summary follows the channel order,
    // not the starting file. Lines are joined by a newline, with none after the last.
    ASSERT_EQ(set.resolve(String((dir / "S_AO_2K.png").c_str()), Node()), 2u);
    EXPECT_EQ(std::string(set.summary().buf()),
              "color:\t\t" + canon(dir / "S_Color_2K.png") + "\nao:\t\t" + canon(dir / "S_AO_2K.png"));
}

// ---- Archives ----------------------------------------------------------------------------

class PbrTextureArchive : public ::testing::Test {
protected:
    // Must be declared before `tmp`, whose initialiser uses it. Members are destroyed in reverse,
    // so the override goes first and the folder it names after it.
    TempDir dir;
    // Each test its own temporary directory, so each gets its own private
    // root and starts with nothing extracted.
    EnvOverride tmp{"TMPDIR", dir.dir("tmp")};

    std::string archive(std::string const& at, std::vector<std::pair<std::string, std::string>> const& entries)
    {
        // `at` may name a subfolder, as "elsewhere/Stone.zip" does, so the parent is created
        // first. The scratch file stays in `dir`, outside "tmp", and so does not enter the counts
        // of unpacked files.
        std::string const path = dir / at;
        fs::create_directories(fs::path(path).parent_path());
        craft(path, entries, dir / "scratch.bin");
        return path;
    }
};

TEST_F(PbrTextureArchive, UnpacksOnceIntoAPrivateFolderAndKeepsSubfolders)
{
    std::string const zip = archive("Stone.zip", {{"maps/Stone_Color.png", "c"},
                                                  {"maps/Stone_Roughness.png", "r"},
                                                  {"maps/Stone_Normal.png", "n"},
                                                  {"readme.txt", "not an image"}});
    PbrTextureSet set = imageSet();
    ASSERT_EQ(set.resolve(String(zip.c_str()), Node()), 3u);
    // The input stays the archive itself, not one of the images unpacked from it.
    EXPECT_EQ(std::string(set.inputPath().buf()), canon(zip));
    fs::path const color(set.color().buf());
    EXPECT_EQ(color.parent_path().filename(), "maps");
    std::string const root = impl::textureArchiveRoot().buf();
    // The root is a direct child of the directory that TMPDIR names.
    EXPECT_EQ(canon(fs::path(root).parent_path()), canon(dir / "tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    // The mask strips the file-type bits from st_mode; what remains must give access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(filesBelow(root), 3u); // the text file is not written

    // Again: the same folder, nothing written anew.
    struct stat before {};
    // Inode and modification time are taken before the second resolution: replacing the file would
    // normally change the first, rewriting it in place the second.
    ASSERT_EQ(::stat(color.c_str(), &before), 0);
    ASSERT_EQ(set.resolve(String(zip.c_str()), Node()), 3u);
    EXPECT_EQ(fs::path(set.color().buf()), color);
    struct stat after {};
    ASSERT_EQ(::stat(color.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    // Another archive of the same name elsewhere gets a folder of its own.
    std::string const other = archive("elsewhere/Stone.zip", {{"Stone_Color.png", "c2"}, {"Stone_Metal.png", "m"}});
    // Both archives are called Stone.zip, so a folder chosen by name alone would be shared. The
    // content "c2" shows that the colour map comes from the second archive.
    ASSERT_EQ(set.resolve(String(other.c_str()), Node()), 2u);
    EXPECT_NE(fs::path(set.color().buf()).parent_path(), color.parent_path());
    EXPECT_EQ(readFile(set.color().buf()), "c2");
}

TEST_F(PbrTextureArchive, RefusesEntriesThatLeaveTheFolder)
{
    // Has to exist before the resolution, since it counts the messages logged while it is alive.
    LogCapture log;
    std::string const zip = archive("Bad.zip", {{"../Bad_Color.png", "x"},
                                                {"/abs/Bad_Color.png", "x"},
                                                {"Bad_Color.png", "c"},
                                                {"Bad_Roughness.png", "r"}});
    PbrTextureSet set = imageSet();
    // The two bad entries are skipped with a warning each and the other two still fill their
    // channels, unlike an archive over the limits, from which nothing is written.
    EXPECT_EQ(set.resolve(String(zip.c_str()), Node()), 2u);
    EXPECT_EQ(log.count(tq::LogType::Warning), 2u);
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Unsupported file in zip archive: ../Bad_Color.png"));
    EXPECT_FALSE(fs::exists(dir / "tmp/Bad_Color.png"));
    EXPECT_FALSE(fs::exists("/abs/Bad_Color.png"));
}

TEST_F(PbrTextureArchive, ArchivesOverTheLimitsAreRefusedWhole)
{
    std::string const zip = archive("Big.zip", {{"Big_Color.png", std::string(1000, 'c')},
                                                {"Big_Roughness.png", std::string(1000, 'r')},
                                                {"notes.txt", std::string(5000, 't')}});
    std::string const out = dir.dir("out");
    struct Row {
        // The archive has 3 entries and 2 * 1000 = 2000 image bytes. Limits of 3 and 2000 are met
        // exactly and pass; 2 entries or 1999 bytes is one too few and refuses everything. Were
        // the 5000 bytes of text counted, the first row would fail as well.
        unsigned long long entries, bytes;
        std::size_t written;
    };
    // The text file counts as an entry but not as image bytes.
    for (Row const row : {Row{3, 2000, 2}, Row{2, 2000, 0}, Row{3, 1999, 0}}) {
        LogCapture log;
        tq::fs::ZipSelection selection;
        selection.extensions = StringVector{".png"};
        selection.maxEntries = row.entries;
        selection.maxBytes = row.bytes;
        // The limits name the target, for example "3-2000", so the files counted below it come
        // from this pass alone.
        std::string const target = out + "/" + std::to_string(row.entries) + "-" + std::to_string(row.bytes);
        StringVector const images = tq::fs::readZipSelected(String(zip.c_str()), String(target.c_str()), selection);
        EXPECT_EQ(images.size(), row.written);
        // For a refused archive this must be 0: no image may remain from before the limit was
        // noticed.
        EXPECT_EQ(filesBelow(target), row.written);
        // One error for the archive as a whole, not one for each entry.
        EXPECT_EQ(log.count(tq::LogType::Error), row.written == 0 ? 1u : 0u);
    }
}

// Run by the test below in a process of its own: resolves an archive, writes
// the private root's path where it is told to and ends normally.
TEST_F(PbrTextureArchive, ChildProcessResolvesAnArchive)
{
    // In an ordinary run these variables are not set and the test skips itself; the parent test
    // sets both on the child's command line.
    char const* report = std::getenv("QUELT_TEST_ARCHIVE_REPORT");
    char const* zip = std::getenv("QUELT_TEST_ARCHIVE");
    if (!report || !zip)
        GTEST_SKIP() << "only run as the child of PrivateRootGoesWithTheProcess";
    PbrTextureSet set = imageSet();
    ASSERT_EQ(set.resolve(String(zip), Node()), 2u);
    // Written while the root is still in use, so the parent learns a path that it can look for
    // after the child has ended.
    writeFile(report, impl::textureArchiveRoot().buf());
}

TEST_F(PbrTextureArchive, PrivateRootGoesWithTheProcess)
{
    std::string const zip = archive("Gone.zip", {{"Gone_Color.png", "c"}, {"Gone_Roughness.png", "r"}});
    std::string const report = dir / "root.txt";
    // The link /proc/self/exe leads to the running test binary, so the child runs the same build
    // wherever it lies. This needs Linux.
    std::string const self = fs::read_symlink("/proc/self/exe").string();
    // The assignments in front of the command reach the child only, and the single quotes keep the
    // shell from splitting paths at spaces.
    std::string const command = "QUELT_TEST_ARCHIVE_REPORT='" + report + "' QUELT_TEST_ARCHIVE='" + zip + "' '" + self +
                                "' --gtest_filter=PbrTextureArchive.ChildProcessResolvesAnArchive > /dev/null 2>&1";
    // Returns after the child has ended, so its exit clean-up is over by the time the root is
    // looked for. Status 0 could also come from a skipped test, which is why the report must not
    // be empty.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string const root = readFile(report);
    ASSERT_FALSE(root.empty());
    EXPECT_FALSE(fs::exists(root)) << root;
}
