/*
 * Exercises the file operations of tq::fs on real files: type tests, making and removing folders,
 * copying, moving, listing and the stdio wrappers. A test sets its scene with std::filesystem or
 * POSIX calls and mostly inspects the outcome the same way, so that tq::fs does not vouch for
 * itself. Besides the return value, the captured log and the current error record separate quiet
 * refusals from reported failures. Many cases also check that a refused or failed operation left
 * existing files and folders as they were.
 */
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// A std::string that also passes where a tq::String is taken.
struct Text : std::string {
    using std::string::string;
    // Inherited constructors do not include the base's copy and move, so this one is needed to
    // turn the std::string from a concatenation back into a Text. It is deliberately usable
    // without a cast.
    Text(std::string s) : std::string(std::move(s)) {}
    // Goes through c_str(), so text after an embedded null character would be lost.
    operator tq::String() const { return tq::String(c_str()); }
    // The cast to the base matters: given a Text, the path constructor could pick this very
    // operator again and recurse.
    operator stdfs::path() const { return stdfs::path(static_cast<std::string const&>(*this)); }
};

std::string str(tq::String const& s)
{
    return s.buf();
}

// Directory order is unspecified, so listings are sorted before they are compared. Duplicates are
// kept, which the extension test relies on.
std::vector<std::string> sortedTexts(tq::StringVector const& v)
{
    std::vector<std::string> out;
    for (tq::String const& s : v)
        out.push_back(str(s));
    std::sort(out.begin(), out.end());
    return out;
}

using tq_test::LogCapture;

// A fresh temporary folder per test, and the log.
class Fs : public ::testing::Test {
protected:
    // Joins without normalizing, so a trailing slash or backslash in the name reaches the function
    // under test unchanged.
    Text at(std::string const& name) const { return m_dir + "/" + name; }
    void write(std::string const& path, std::string const& bytes) const
    {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the next call looks at the file. An existing file is truncated; the parent folder
        // must already exist.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty content
    // also proves that the file exists.
    static std::string read(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    tq_test::TempDir m_tmp{"fs"};
    // Initialized from m_tmp, which must therefore stay declared before it.
    Text m_dir = m_tmp.path();
    LogCapture m_log;
};

} // namespace

// ---- Type tests -----------------------------------------------------------------------

TEST_F(Fs, TypeTestsFollowLinksAndNeverBothHold)
{
    stdfs::create_directory(at("d"));
    write(at("f.txt"), "x");
    stdfs::create_directory_symlink(at("d"), at("dlink"));
    stdfs::create_symlink(at("f.txt"), at("flink"));
    stdfs::create_symlink(at("gone"), at("dangling"));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    stdfs::create_symlink("/dev/zero", at("zero"));

    // Both dir and file may be false while exists is true, as for the pipe and the device, but no
    // row has both set.
    struct Case {
        Text path;
        bool dir, file, exists;
    };
    // A named pipe or a device exists without being a file: a reader would
    // wait on the one and never finish the other.
    Case const cases[] = {
        {"", false, false, false},           {at("d"), true, false, true},         {at("d/"), true, false, true},
        {at("f.txt"), false, true, true},    {at("dlink"), true, false, true},     {at("flink"), false, true, true},
        {at("dangling"), false, false, false}, {at("missing"), false, false, false},
        {Text("  " + at("f.txt") + " "), false, true, true},
        {at("pipe"), false, false, true},    {at("zero"), false, false, true},
    };
    // The rows also fix how paths are read: a trailing slash is accepted, surrounding blanks are
    // ignored, an empty path names nothing, and a link counts as its target, so a dangling one
    // does not exist.
    for (Case const& c : cases) {
        EXPECT_EQ(tq::fs::isDir(c.path), c.dir) << c.path;
        EXPECT_EQ(tq::fs::isFile(c.path), c.file) << c.path;
        EXPECT_EQ(tq::fs::exists(c.path), c.exists) << c.path;
    }
}

// A pipe or a link left where a file is removed or replaced is removed as a
// file would be; a folder is not a file to remove.
TEST_F(Fs, PipesAndLinksAreRemovedAndReplacedLikeFiles)
{
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    stdfs::create_symlink("/dev/zero", at("zero"));
    EXPECT_TRUE(tq::fs::rmFile(at("pipe")));
    EXPECT_TRUE(tq::fs::rmFile(at("zero")));
    // symlink_status examines the entry itself, so this asks whether the link is gone and not
    // whether its target exists.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("pipe"))));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("zero"))));

    write(at("f.txt"), "x");
    ASSERT_EQ(::mkfifo(at("target").c_str(), 0600), 0);
    // The pipe must be replaced, not opened: opening it for writing would block until a reader
    // came.
    EXPECT_TRUE(tq::fs::copyFile(at("f.txt"), at("target")));
    EXPECT_TRUE(stdfs::is_regular_file(at("target")));
    EXPECT_EQ(read(at("target")), "x");

    // A pipe is no source to copy or move: either would wait for a writer.
    ASSERT_EQ(::mkfifo(at("source").c_str(), 0600), 0);
    EXPECT_FALSE(tq::fs::copyFile(at("source"), at("copy")));
    EXPECT_FALSE(tq::fs::moveFile(at("source"), at("moved")));
    EXPECT_FALSE(stdfs::exists(at("copy")));

    EXPECT_FALSE(tq::fs::rmDir(at("source")));
    // The refusal must leave the pipe in place, as rmDir is not a general remove.
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(at("source"))));
}

// ---- mkDir ------------------------------------------------------------------------------

TEST_F(Fs, MkDirOnWhatExistsCreatesNothing)
{
    write(at("f.txt"), "x");
    // An existing folder counts as success. A file of that name or an empty path gives false, and
    // none of the three logs anything.
    EXPECT_TRUE(tq::fs::mkDir(m_dir));
    EXPECT_FALSE(tq::fs::mkDir(at("f.txt")));
    EXPECT_FALSE(tq::fs::mkDir(""));
    EXPECT_TRUE(m_log.empty()) << m_log.dump();
    EXPECT_TRUE(stdfs::is_regular_file(at("f.txt")));
}

TEST_F(Fs, MkDirCreatesEveryMissingParent)
{
    stdfs::create_directory(at("a"));
    EXPECT_TRUE(tq::fs::mkDir(at("a/b/c")));
    EXPECT_TRUE(stdfs::is_directory(at("a/b/c")));
    // Success is recorded too, with code 0, so an older error does not linger.
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "mkDir");
    EXPECT_EQ(tq::os::currentErrorCode(), 0);

    // Backslashes, a trailing separator and surrounding blanks are tolerated.
    Text const winStyle = at("w\\x\\y\\");
    EXPECT_TRUE(tq::fs::mkDir(Text("  " + winStyle + " ")));
    EXPECT_TRUE(stdfs::is_directory(at("w/x/y")));

    // Relative paths start at the current directory.
    stdfs::path const saved = stdfs::current_path();
    stdfs::current_path(m_dir);
    // The result is held until the old working directory is back, so the later checks and the
    // removal of the scratch folder do not run from inside it.
    bool const made = tq::fs::mkDir("rel/one/two");
    stdfs::current_path(saved);
    EXPECT_TRUE(made);
    EXPECT_TRUE(stdfs::is_directory(at("rel/one/two")));
    EXPECT_TRUE(m_log.empty()) << m_log.dump();
}

TEST_F(Fs, MkDirNamesTheComponentThatCouldNotBeMade)
{
    // A file stands where a directory is wanted.
    stdfs::create_directory(at("a"));
    write(at("a/file.txt"), "x");
    EXPECT_FALSE(tq::fs::mkDir(at("a/file.txt/c")));
    // The message names the component that failed, a/file.txt, and not the full path requested.
    // The code is EEXIST because something already holds that name, although it is no folder.
    EXPECT_TRUE(m_log.contains(tq::LogType::Error, "Failed to create dir: " + at("a/file.txt") + " [err: " +
                                                       std::strerror(EEXIST) + "]."))
        << m_log.dump();
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "mkDir");
    EXPECT_EQ(tq::os::currentErrorCode(), EEXIST);

    // A name longer than the system allows: b fails, c is never tried, a stays.
    std::string const longName(300, 'b');
    EXPECT_FALSE(tq::fs::mkDir(at("a/" + longName + "/c")));
    EXPECT_TRUE(m_log.contains(tq::LogType::Error, "Failed to create dir: " + at("a/" + longName) + " [err: " +
                                                       std::strerror(ENAMETOOLONG) + "]."))
        << m_log.dump();
    EXPECT_EQ(tq::os::currentErrorCode(), ENAMETOOLONG);
    EXPECT_TRUE(stdfs::is_directory(at("a")));
}

TEST_F(Fs, MkDirKeepsTheDirectoriesMadeBeforeAFailure)
{
    std::string const longName(300, 'n');
    EXPECT_FALSE(tq::fs::mkDir(at("p/q/" + longName)));
    // There is no rollback: p and p/q were made before the long name failed, and they stay.
    EXPECT_TRUE(stdfs::is_directory(at("p/q")));
}

// ---- rmDir and rmFile -----------------------------------------------------------------

TEST_F(Fs, RmDirRemovesOnlyEmptyDirectories)
{
    EXPECT_FALSE(tq::fs::rmDir(""));
    // A folder that is already gone counts as removed, whereas the empty path above is refused;
    // neither is logged.
    EXPECT_TRUE(tq::fs::rmDir(at("missing")));
    EXPECT_TRUE(m_log.empty()) << m_log.dump();

    write(at("f.txt"), "x");
    EXPECT_FALSE(tq::fs::rmDir(at("f.txt")));
    EXPECT_TRUE(m_log.contains(tq::LogType::Error, "rmDir called for file: " + at("f.txt") + "."));
    EXPECT_TRUE(stdfs::exists(at("f.txt")));

    stdfs::create_directory(at("full"));
    write(at("full/x"), "x");
    EXPECT_FALSE(tq::fs::rmDir(at("full")));
    // The failed removal is reported under the resolved path, unlike the message for a file, which
    // repeats the path as given.
    std::string const canonical = stdfs::canonical(at("full")).string();
    EXPECT_TRUE(m_log.contains(tq::LogType::Error, "Failed to remove dir: " + canonical + " [err: " +
                                                       std::strerror(ENOTEMPTY) + "]."))
        << m_log.dump();
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "rmDir");
    EXPECT_TRUE(stdfs::exists(at("full/x")));

    stdfs::create_directory(at("empty"));
    EXPECT_TRUE(tq::fs::rmDir(at("empty/")));
    EXPECT_FALSE(stdfs::exists(at("empty")));
}

TEST_F(Fs, RmFileLeavesDirectoriesAlone)
{
    EXPECT_TRUE(tq::fs::rmFile(at("missing.txt")));
    stdfs::create_directory(at("d"));
    // A folder gives true although nothing is removed, so success from rmFile does not prove that
    // the path is free.
    EXPECT_TRUE(tq::fs::rmFile(at("d")));
    EXPECT_TRUE(stdfs::is_directory(at("d")));
    write(at("f.txt"), "x");
    EXPECT_TRUE(tq::fs::rmFile(at("f.txt")));
    EXPECT_FALSE(stdfs::exists(at("f.txt")));
    EXPECT_TRUE(m_log.empty()) << m_log.dump();
}

// ---- copyFile ---------------------------------------------------------------------------

TEST_F(Fs, CopyOntoTheSameFileIsRefusedAndKeepsTheSource)
{
    Text const source = at("a.txt");
    write(source, "precious");
    stdfs::create_symlink(source, at("link.txt"));
    stdfs::create_hard_link(source, at("hard.txt"));

    // Two spellings differ only in redundant steps, and the links have names of their own, so
    // comparing path text would not be enough to recognize the same file. Opening such a
    // destination for writing would empty the source before it was read.
    for (Text const& same : {source, Text(m_dir + "/./a.txt"), Text(m_dir + "//a.txt"), at("link.txt"), at("hard.txt")}) {
        SCOPED_TRACE(same);
        tq::logNewLine();
        EXPECT_FALSE(tq::fs::copyFile(source, same));
        // The message quotes the source and not the other spelling, so the same text is expected
        // in all passes.
        EXPECT_TRUE(m_log.contains(tq::LogType::Warning, "Cannot copy '" + source + "' to itself."));
        EXPECT_EQ(read(source), "precious");
    }
}

TEST_F(Fs, CopyReplacesTheDestinationWithACompleteCopy)
{
    // More than one transfer chunk, and a longer old destination to truncate.
    std::string payload;
    // The repeating alphabet makes misplaced data visible. A chunk of 65536 bytes, for example, is
    // 16 letters off a multiple of 26, so swapped or repeated chunks would not match.
    for (int i = 0; i < 200000; ++i)
        payload += static_cast<char>('a' + i % 26);
    write(at("src.bin"), payload);
    // 300000 bytes against 200000 new ones: if the old file were overwritten without being
    // shortened, 100000 '#' characters would remain at the end.
    write(at("dst.bin"), std::string(300000, '#'));

    EXPECT_TRUE(tq::fs::copyFile(at("src.bin"), at("dst.bin")));
    EXPECT_EQ(read(at("dst.bin")), payload);
    EXPECT_EQ(read(at("src.bin")), payload);

    // Names differing only in case are different files here.
    write(at("case.txt"), "lower");
    EXPECT_TRUE(tq::fs::copyFile(at("case.txt"), at("CASE.TXT")));
    EXPECT_EQ(read(at("CASE.TXT")), "lower");
    EXPECT_TRUE(m_log.empty()) << m_log.dump();
}

TEST_F(Fs, CopyFailuresLeaveNoFalseDestination)
{
    // Missing source: the destination is untouched.
    write(at("dst.txt"), "old");
    EXPECT_FALSE(tq::fs::copyFile(at("missing.txt"), at("dst.txt")));
    // The source has to be checked before the destination is opened or removed, or the old content
    // would be lost here.
    EXPECT_EQ(read(at("dst.txt")), "old");

    // A directory in the way is neither removed nor reported as copied.
    write(at("src.txt"), "new");
    stdfs::create_directory(at("dir"));
    EXPECT_FALSE(tq::fs::copyFile(at("src.txt"), at("dir")));
    EXPECT_TRUE(stdfs::is_directory(at("dir")));

    // A source that opens but cannot be read: no partial copy counts as success.
    if (!tq::fs::isFile("/proc/self/mem"))
        GTEST_SKIP() << "no /proc/self/mem to provoke a read error";
    // Opening this file works, but reading from its start fails because address zero is normally
    // not mapped. The error must make the copy fail, and the destination begun for it must not
    // remain. This part comes last because a skip leaves the test.
    EXPECT_FALSE(tq::fs::copyFile("/proc/self/mem", at("short.bin")));
    EXPECT_FALSE(stdfs::exists(at("short.bin")));
}

// ---- moveFile ---------------------------------------------------------------------------

TEST_F(Fs, MoveReplacesTheDestinationAndTouchesNoOtherFile)
{
    write(at("s.txt"), "source");
    write(at("d.txt"), "old destination");
    // Stands where a move might set the old destination aside, so such a backup name would destroy
    // an unrelated file.
    write(at("d.bak"), "unrelated backup");

    EXPECT_TRUE(tq::fs::moveFile(at("s.txt"), at("d.txt")));
    EXPECT_FALSE(stdfs::exists(at("s.txt")));
    EXPECT_EQ(read(at("d.txt")), "source");
    EXPECT_EQ(read(at("d.bak")), "unrelated backup");

    // Onto a missing destination, and onto the source itself (nothing to do).
    EXPECT_TRUE(tq::fs::moveFile(at("d.txt"), at("e.txt")));
    EXPECT_EQ(read(at("e.txt")), "source");
    // Moving a file onto itself succeeds, while copyFile refuses the same request. The file must
    // survive, so source and destination have to be recognized as one before anything is removed.
    EXPECT_TRUE(tq::fs::moveFile(at("e.txt"), Text(m_dir + "/./e.txt")));
    EXPECT_EQ(read(at("e.txt")), "source");
    EXPECT_EQ(sortedTexts(tq::fs::listFiles(m_dir, {"txt", "bak"})),
              (std::vector<std::string>{at("d.bak"), at("e.txt")}));
}

TEST_F(Fs, FailedMoveChangesNothing)
{
    write(at("d.txt"), "keep");
    EXPECT_FALSE(tq::fs::moveFile(at("missing.txt"), at("d.txt")));
    EXPECT_EQ(read(at("d.txt")), "keep");

    write(at("s.txt"), "stay");
    // The missing parent folders are not created for the move; it fails and the source stays.
    EXPECT_FALSE(tq::fs::moveFile(at("s.txt"), at("no/such/dir/d.txt")));
    EXPECT_EQ(read(at("s.txt")), "stay");

    stdfs::create_directory(at("dir"));
    EXPECT_FALSE(tq::fs::moveFile(at("s.txt"), at("dir")));
    EXPECT_EQ(read(at("s.txt")), "stay");
    EXPECT_TRUE(stdfs::is_directory(at("dir")));
}

TEST_F(Fs, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    struct stat here = {};
    struct stat shm = {};
    ASSERT_EQ(::stat(m_dir.c_str(), &here), 0);
    // The device number tells whether the two folders are on different file systems. On a shared
    // one a plain rename would do, and the copying path would not be tested. stat comes first, so
    // shm is only read once it has been filled.
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";

    Text pattern("/dev/shm/quelt-move-XXXXXX");
    // mkstemp replaces the X characters in place, so from here on pattern holds the real file
    // name. It also creates the file, with mode 0600.
    int const fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    write(pattern, "crossing");
    // Differs from the 0600 of mkstemp and from the common default of 0644, so finding it on the
    // destination shows that the copy carried the mode over.
    ASSERT_EQ(::chmod(pattern.c_str(), 0640), 0);
    write(at("d.txt"), "old");

    bool const moved = tq::fs::moveFile(pattern, at("d.txt"));
    bool const sourceLeft = stdfs::exists(pattern);
    // The fixture does not clean up /dev/shm, so the source is removed before any check can end
    // the test. Removing a path that is already gone is no error.
    stdfs::remove(pattern);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(sourceLeft);
    EXPECT_EQ(read(at("d.txt")), "crossing");
    struct stat moved_status = {};
    ASSERT_EQ(::stat(at("d.txt").c_str(), &moved_status), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(moved_status.st_mode & 07777, 0640u);
    // No temporary file is left beside the destination.
    EXPECT_EQ(sortedTexts(tq::fs::listFiles(m_dir, {"txt"})), std::vector<std::string>{at("d.txt")});
    // Counts all entries whatever their extension, which the filtered listing above cannot do.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(m_dir), stdfs::directory_iterator()), 1);
}

// ---- Listings ---------------------------------------------------------------------------

TEST_F(Fs, ListFilesMatchesExtensionsWithOrWithoutDot)
{
    for (char const* name : {"a.PNG", "b.png", "c.jpg", ".hidden.png", "noext"})
        write(at(name), "x");
    // A folder with a matching extension, which must not turn up among the files.
    stdfs::create_directory(at("s.png"));

    // Already in sorted order: the dot comes before the letters. Hidden files are included and
    // case is ignored.
    std::vector<std::string> const pngs{at(".hidden.png"), at("a.PNG"), at("b.png")};
    EXPECT_EQ(sortedTexts(tq::fs::listFiles(m_dir, {"png"})), pngs);
    EXPECT_EQ(sortedTexts(tq::fs::listFiles(m_dir, {".PNG"})), pngs);

    // Two spellings of one extension list a file once for each, so callers must not pass
    // duplicates if they need unique names. After sorting, the copies stand side by side.
    std::vector<std::string> twice;
    for (std::string const& p : pngs)
        twice.insert(twice.end(), 2, p);
    EXPECT_EQ(sortedTexts(tq::fs::listFiles(m_dir, {"png", ".png"})), twice);

    EXPECT_EQ(sortedTexts(tq::fs::listFiles(m_dir, {"jpg", "qnd"})), std::vector<std::string>{at("c.jpg")});
    // An empty extension list matches nothing; it does not mean all files.
    EXPECT_TRUE(tq::fs::listFiles(m_dir, tq::StringVector()).empty());
    EXPECT_TRUE(tq::fs::listFiles(at("missing"), {"png"}).empty());
    // A trailing separator on the folder does not double up.
    EXPECT_EQ(sortedTexts(tq::fs::listFiles(Text(m_dir + "/"), {"jpg"})), std::vector<std::string>{at("c.jpg")});
}

TEST_F(Fs, ListDirsListsOnlyDirectoriesOneLevelDeep)
{
    stdfs::create_directories(at("one/deeper"));
    stdfs::create_directory(at(".dot"));
    stdfs::create_directory_symlink(at("one"), at("linked"));
    write(at("file.txt"), "x");

    // The link to a folder is listed under its own name, and one/deeper is absent because the
    // search does not descend.
    EXPECT_EQ(sortedTexts(tq::fs::listDirs(m_dir)),
              (std::vector<std::string>{at(".dot"), at("linked"), at("one")}));
    EXPECT_TRUE(tq::fs::listDirs(at("file.txt")).empty());
    EXPECT_TRUE(tq::fs::listDirs(at("missing")).empty());
    EXPECT_TRUE(tq::fs::listDirs("").empty());
}

// ---- stdio wrappers ---------------------------------------------------------------------

TEST_F(Fs, StdioWrappersPassThrough)
{
    Text const path = at("io.bin");
    FILE* out = tq::fs::Fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    int const values[3] = {7, 8, 9};
    // The result counts items, not bytes, as with fwrite.
    EXPECT_EQ(tq::fs::Fwrite(values, sizeof(int), 3, out), 3u);
    EXPECT_EQ(tq::fs::Fflush(out), 0);
    // The position is in bytes: with a 4-byte int, three items give 12.
    EXPECT_EQ(tq::fs::Ftell(out), static_cast<long long>(3 * sizeof(int)));
    EXPECT_EQ(tq::fs::Fclose(out), 0);

    FILE* in = tq::fs::Fopen(path, "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(tq::fs::Fseek(in, static_cast<long long>(sizeof(int)), SEEK_SET), 0);
    int back[2] = {};
    EXPECT_EQ(tq::fs::Fread(back, sizeof(int), 3, in), 2u);
    EXPECT_EQ(back[0], 8);
    EXPECT_EQ(back[1], 9);
    in = tq::fs::Freopen(path, "rb", in);
    // Reopening closes the old stream, so only the returned pointer may be used from here, and
    // reading starts at the beginning again.
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(tq::fs::Ftell(in), 0);
    EXPECT_EQ(tq::fs::Fclose(in), 0);

    EXPECT_EQ(tq::fs::Fopen(at("missing/x"), "rb"), nullptr);
    EXPECT_EQ(tq::fs::Frename(path, at("renamed.bin")), 0);
    // The first rename already took the file away, so the second finds no source.
    EXPECT_NE(tq::fs::Frename(path, at("again.bin")), 0);
    // Fremove reports success as true, while Frename returns 0 for it like the C function, so the
    // two results must not be tested alike.
    EXPECT_TRUE(tq::fs::Fremove(at("renamed.bin")));
    EXPECT_FALSE(tq::fs::Fremove(at("renamed.bin")));
}
