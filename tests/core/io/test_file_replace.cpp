/*
 * Exercises saving through a replacement: text is written via a handle that FileReplacement opens,
 * and the target changes only when commit is called. The tests look at the outcome from outside,
 * through file contents, permission bits and the number of directory entries. Most go through
 * save(), which runs open, write, close and commit in that order and stops at the first step that
 * fails.
 */
#include "core/io/tq_file_replace.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using tq::File;
using tq::FileReplacement;
using tq::String;
using tq::test::fileText;
using tq::test::putFile;
using tq_test::TempDir;

// The iterator skips "." and ".." and gives no fixed order, so the tests compare only the count.
std::vector<std::string> entries(std::string const& dir)
{
    std::vector<std::string> names;
    for (auto const& entry : stdfs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

unsigned modeOf(std::string const& path)
{
    // Zeroed first, so a failed stat yields mode 0 instead of stray stack data.
    struct stat status = {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Writes text through a replacement of path; commits when asked.
bool save(std::string const& path, std::string const& text, bool commit)
{
    FileReplacement replacement{String(path.c_str())};
    // Declared after the replacement, so it is destroyed before it on every return path.
    File file;
    if (!replacement.open(file, File::Format::Binary))
        return false;
    bool ok = file.write(text.data(), text.size(), tq::Compression::None) && file.close();
    // An uncommitted save returns false even when the write and close succeeded.
    return ok && commit && replacement.commit();
}

TEST(FileReplacement, ANewTargetAppearsOnlyOnCommitWithTheUsualPermissions)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const target = dir.file("scene.bin");
    std::string const plain = dir.file("plain.bin");
    putFile(plain, std::string("x"));

    {
        FileReplacement replacement{String(target.c_str())};
        File file;
        ASSERT_TRUE(replacement.open(file, File::Format::Binary));
        EXPECT_NE(std::string(replacement.path().buf()), target);
        EXPECT_FALSE(stdfs::exists(target)); // nothing under the target's name while writing
        ASSERT_TRUE(file.write(String("new")));
        ASSERT_TRUE(file.close());
        ASSERT_TRUE(replacement.commit());
    }
    // The binary String write puts eight bytes ahead of the characters, so the text starts at
    // offset 8.
    EXPECT_EQ(fileText(target).substr(8), "new");
    EXPECT_EQ(modeOf(target), modeOf(plain)); // what any new file gets
    EXPECT_EQ(entries(dir.file("")).size(), 2u);
}

TEST(FileReplacement, AnExistingFileKeepsItsBytesUntilCommitAndItsPermissionsAfter)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const target = dir.file("scene.bin");
    putFile(target, std::string("old bytes"));
    // Under the common umask 022 a new file would get 0644, so finding 0640 after the commit shows
    // that the mode was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    EXPECT_FALSE(save(target, "abandoned", false));
    EXPECT_EQ(fileText(target), "old bytes");
    EXPECT_EQ(entries(dir.file("")).size(), 1u) << "the abandoned file is removed";

    EXPECT_TRUE(save(target, "new bytes", true));
    EXPECT_EQ(fileText(target), "new bytes");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(entries(dir.file("")).size(), 1u);
}

TEST(FileReplacement, ALinkedTargetIsReplacedWhereTheLinkPoints)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const real = dir.file("real.bin");
    std::string const link = dir.file("link.bin");
    putFile(real, std::string("old"));
    stdfs::create_symlink(real, link);

    EXPECT_TRUE(save(link, "new", true));
    // Had the commit renamed over the link itself, a regular file would stand here and real.bin
    // would still hold "old".
    EXPECT_TRUE(stdfs::is_symlink(link));
    EXPECT_EQ(fileText(real), "new");
}

TEST(FileReplacement, ADeviceIsWrittenInPlace)
{
    EXPECT_TRUE(save("/dev/null", "discarded", true));
    EXPECT_TRUE(stdfs::is_character_file("/dev/null"));

    // The close reports the full device; the device itself stays.
    EXPECT_FALSE(save("/dev/full", "lost", true));
    EXPECT_TRUE(stdfs::is_character_file("/dev/full"));
}

TEST(FileReplacement, TargetsThatCannotBeWrittenAreRefusedAtOpen)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const blocker = dir.file("blocker");
    putFile(blocker, std::string("a file, not a folder"));

    // In turn: a directory, a path beneath a regular file, and an empty name. A commit after the
    // refused open must fail as well.
    for (std::string const& target : {dir.file(""), blocker + "/scene.bin", std::string()}) {
        FileReplacement replacement{String(target.c_str())};
        File file;
        EXPECT_FALSE(replacement.open(file, File::Format::Binary)) << target;
        EXPECT_FALSE(replacement.error().isEmpty()) << target;
        EXPECT_FALSE(replacement.commit()) << target;
    }
    EXPECT_EQ(fileText(blocker), "a file, not a folder");
    EXPECT_EQ(entries(dir.file("")).size(), 1u);
}

} // namespace
