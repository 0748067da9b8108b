/*
 * Packs small files with the library's zip writers, opens or unpacks the results, and compares
 * entry names, bytes, progress records and log text with exact expectations. Archives that the
 * writers would not produce themselves are made by giving ZipWriter odd names, or by reading a
 * finished archive into a string, patching header fields and writing it back. Everything is
 * written below a scratch directory belonging to the running test, and listing that directory
 * afterwards shows whether anything stray was left. A LogCapture has to exist before the call
 * whose messages it checks. Tests that change process-wide state, such as the file-size limit, a
 * signal handler or an alarm, put it back themselves.
 */
#include "core/io/tq_archive.h"
#include "core/io/tq_zip.h"

#include "tests/core/system/sys_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tq::LogType;
using tq::systest::fileText;
using tq::systest::LogCapture;
using tq::systest::putFile;
using tq_test::TempDir;
using tq::systest::str;
namespace stdfs = std::filesystem;

// Keeps the given order, which the expected entry order and the progress fractions depend on.
tq::StringVector list(std::vector<std::string> const& items)
{
    tq::StringVector out;
    for (std::string const& item : items)
        out.push_back(tq::String(item.c_str()));
    return out;
}

// Keeps the order too, so comparing the result also checks the sequence in which the reader
// returned its files.
std::vector<std::string> texts(tq::StringVector const& v)
{
    std::vector<std::string> out;
    for (tq::String const& s : v)
        out.push_back(str(s));
    return out;
}

// The entry names as the library's own reader sees them.
std::vector<std::string> entryNames(std::string const& archive)
{
    tq::impl::ZipReader zip;
    std::vector<std::string> names;
    // A failed open gives one impossible name instead of an empty list; otherwise a broken archive
    // would pass for a valid one without entries.
    if (!zip.open(archive.c_str()))
        return {"<not an archive>"};
    for (uint64_t i = 0; i < zip.count(); ++i) {
        // The vector starts zeroed and is one byte longer than the name, so building a std::string
        // from its data stops at the name's end.
        std::vector<char> buffer(zip.nameLength(i) + 1);
        zip.readName(i, buffer.data(), buffer.size());
        names.emplace_back(buffer.data());
    }
    return names;
}

// An archive whose entries carry the given names, whatever they say.
void craft(std::string const& archive, std::vector<std::pair<std::string, std::string>> const& entries,
           std::string const& scratchFile)
{
    // ZipWriter stores names as given, without the res/ prefix writeZip adds, so names such as
    // ../evil.txt reach the archive unchanged. An ASSERT that fails here returns from this helper
    // only; the calling test runs on and fails at its later checks.
    tq::impl::ZipWriter zip;
    ASSERT_TRUE(zip.create(archive.c_str())) << str(zip.error());
    for (auto const& [name, content] : entries) {
        // The same scratch file is overwritten for each entry, so this relies on addFile having
        // taken in the bytes before it returns. The file stays on disk afterwards, which is why
        // src.tmp shows up when a test lists its scratch directory.
        putFile(scratchFile, content);
        ASSERT_TRUE(zip.addFile(name.c_str(), scratchFile.c_str())) << str(zip.error());
    }
    ASSERT_TRUE(zip.finalize()) << str(zip.error());
}

// Lists direct children only, hidden files included. The names are sorted because directory
// iteration has no defined order. A folder that doesn't exist makes the iterator throw, so an
// expectation of "empty" also requires that the folder is there.
std::vector<std::string> folderEntries(std::string const& dir)
{
    std::vector<std::string> names;
    for (auto const& entry : stdfs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for every test, so tests can reuse names such as src.tmp without
// meeting each other's files.
class Zip : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // scratch directory.
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }
    std::string at(std::string const& relative) const { return scratch / relative; }
    // Returns the full path, so an input can be created in the middle of an argument list. Missing
    // parent folders are created on the way: w/scene.qsx needs no create_directories first,
    // whereas a folder meant for writeZip's output does.
    std::string file(std::string const& relative, std::string const& content) const
    {
        putFile(at(relative), content);
        return at(relative);
    }

    TempDir scratch{"zip"};
};

// The archive is scene.qsz, so inputs with the stem "scene" go to the top, compared without regard
// to case: scene.qsx and Scene.PNG. Any other input, here tex.png, goes under res/. The source
// folders w/, a/ and b/ are dropped from the names.
TEST_F(Zip, WritingPutsTheSceneAtTheTopAndTheRestUnderRes)
{
    std::vector<std::string> const files = {file("w/scene.qsx", "scene"), file("a/tex.png", "texture"),
                                            file("b/Scene.PNG", "matches the archive's name")};
    std::string const archive = at("out/scene.qsz");
    stdfs::create_directories(at("out"));
    ASSERT_TRUE(tq::fs::writeZip(archive.c_str(), list(files), nullptr));

    EXPECT_EQ(entryNames(archive), (std::vector<std::string>{"scene.qsx", "res/tex.png", "Scene.PNG"}));
    // Nothing but the archive is left beside it.
    EXPECT_EQ(folderEntries(at("out")), std::vector<std::string>{"scene.qsz"});

    // An independent reader agrees, when one is installed.
    if (!tq::systest::findProgram("python3").empty()) {
        // Each line of the listing is an entry's name, a tab and its unpacked size: "scene" is 5
        // bytes, "texture" 7 and the third text 26. The last line is the checksum verdict.
        std::string listing;
        ASSERT_TRUE(tq::systest::pythonZipListing(archive, at("listing.txt"), listing));
        EXPECT_EQ(listing, "scene.qsx\t5\nres/tex.png\t7\nScene.PNG\t26\ncrc ok\n");
    }
}

// For each input the first record names the file and the second the entry it became. Both carry
// index divided by count, so with two files the values are 0/2 = 0.0 and 1/2 = 0.5, and 1.0 is
// never reported. Both values are exact in binary, so comparing doubles with == is sound here.
TEST_F(Zip, WritingReportsEachFileTwice)
{
    std::vector<std::string> const files = {file("a.qsx", "s"), file("t.png", "t")};
    std::vector<std::pair<std::string, double>> records;
    ASSERT_TRUE(tq::fs::writeZip(at("a.qsz").c_str(), list(files), [&](tq::fs::ZipProgress p) {
        records.emplace_back(str(p.message), p.progress);
    }));
    std::vector<std::pair<std::string, double>> const expected = {
        {"Zipping a.qsx", 0.0}, {"a.qsx", 0.0}, {"Zipping t.png", 0.5}, {"res/t.png", 0.5}};
    EXPECT_EQ(records, expected);

    // The scene-archive form passes the same records on.
    std::vector<std::pair<std::string, double>> sceneRecords;
    ASSERT_TRUE(tq::fs::writeQsz(at("a.qsz").c_str(), list(files), [&](tq::fs::QszProgress p) {
        sceneRecords.emplace_back(str(p.message), p.progress);
    }));
    EXPECT_EQ(sceneRecords, expected);
    // The callback is optional in this form as well.
    EXPECT_TRUE(tq::fs::writeQsz(at("a.qsz").c_str(), list(files), nullptr));
}

// An input that doesn't exist is logged as an error and skipped, yet the write succeeds with the
// remaining files. An input that exists but can't be read makes the whole write fail instead, as
// FailedWriteKeepsThePreviousArchive checks.
TEST_F(Zip, MissingInputFileIsLeftOut)
{
    std::string const missing = at("gone/x.png");
    LogCapture log;
    ASSERT_TRUE(tq::fs::writeZip(at("m.qsz").c_str(), list({file("m.qsx", "s"), missing}), nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot add non-existent file to archive: " + missing)) << log.dump();
    EXPECT_EQ(entryNames(at("m.qsz")), std::vector<std::string>{"m.qsx"});
}

TEST_F(Zip, EmptyListGivesAValidEmptyArchive)
{
    std::string const archive = at("empty.qsz");
    ASSERT_TRUE(tq::fs::writeZip(archive.c_str(), tq::StringVector(), nullptr));
    // readZip returns an empty list both for an archive without entries and for one it could not
    // open, so this check by name is what proves the archive valid.
    EXPECT_EQ(entryNames(archive), std::vector<std::string>{});

    int calls = 0;
    EXPECT_TRUE(tq::fs::readZip(archive.c_str(), at("x").c_str(), [&](tq::fs::ZipProgress) { ++calls; }).empty());
    EXPECT_EQ(calls, 0);
    // For readQsz an archive with no entries is a failure, although the same archive opens without
    // error.
    EXPECT_FALSE(tq::fs::readQsz(archive.c_str(), nullptr));

    if (!tq::systest::findProgram("python3").empty()) {
        std::string listing;
        ASSERT_TRUE(tq::systest::pythonZipListing(archive, at("listing.txt"), listing));
        EXPECT_EQ(listing, "crc ok\n");
    }
}

TEST_F(Zip, ReadingExtractsEveryEntryWithProgress)
{
    std::string const archive = at("pack.zip");
    craft(archive,
          {{"one.txt", "1"}, {"sub/two.txt", "22"}, {"sub/deeper/", ""}, {"three.bin", std::string(100000, 'x')}},
          at("src.tmp"));
    std::string const out = at("out");
    // Puts a file in the way of the first entry, and creates the output folder as a side effect.
    putFile(out + "/one.txt", "an older file, to be replaced");

    std::vector<std::pair<std::string, double>> records;
    tq::StringVector const result = tq::fs::readZip(archive.c_str(), out.c_str(), [&](tq::fs::ZipProgress p) {
        records.emplace_back(str(p.message), p.progress);
    });

    EXPECT_EQ(texts(result), (std::vector<std::string>{out + "/one.txt", out + "/sub/two.txt", out + "/three.bin"}));
    // Reading sends one record per entry, with index divided by count: the fourth of four gives
    // 3/4 = 0.75. The folder entry sub/deeper/ counts as a step and gets its record, but it is
    // absent from the returned list, which holds files only.
    std::vector<std::pair<std::string, double>> const expected = {
        {"Unzipping one.txt", 0.0},
        {"Unzipping sub/two.txt", 0.25},
        {"Unzipping sub/deeper/", 0.5},
        {"Unzipping three.bin", 0.75}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(fileText(out + "/one.txt"), "1");
    EXPECT_EQ(fileText(out + "/sub/two.txt"), "22");
    EXPECT_EQ(fileText(out + "/three.bin"), std::string(100000, 'x'));
    EXPECT_TRUE(stdfs::is_directory(out + "/sub/deeper"));
    // No temporary file is left behind.
    EXPECT_EQ(folderEntries(out), (std::vector<std::string>{"one.txt", "sub", "three.bin"}));
}

// The scratch file is kept outside here/, so the only file that can appear beside the archive is
// the unpacked entry.
TEST_F(Zip, EmptyOutputDirectoryMeansTheArchivesOwn)
{
    std::string const archive = at("here/pack.zip");
    stdfs::create_directories(at("here"));
    craft(archive, {{"a.txt", "a"}}, at("src.tmp"));
    tq::StringVector const result = tq::fs::readZip(archive.c_str(), tq::String(), nullptr);
    EXPECT_EQ(texts(result), std::vector<std::string>{at("here/a.txt")});
}

// readQsz unpacks beside the archive and gives the top-level scene the archive's stem, so a.qsx in
// b.qsz becomes b.qsx. The entry of the same name under res/ is a resource and keeps its name. A
// backslash in an entry name separates folders just as a slash does.
TEST_F(Zip, SceneEntryIsNamedAfterTheArchiveOnlyForSceneArchives)
{
    std::string const archive = at("x/b.qsz");
    stdfs::create_directories(at("x"));
    craft(archive, {{"a.qsx", "scene"}, {"res/a.qsx", "a resource"}, {"res\\tex.png", "t"}}, at("src.tmp"));

    ASSERT_TRUE(tq::fs::readQsz(archive.c_str(), nullptr));
    EXPECT_EQ(fileText(at("x/b.qsx")), "scene");
    EXPECT_EQ(fileText(at("x/res/a.qsx")), "a resource");
    EXPECT_EQ(fileText(at("x/res/tex.png")), "t");
    EXPECT_FALSE(tq::systest::exists(at("x/a.qsx")));

    // A plain zip read keeps the names inside.
    tq::StringVector const plain = tq::fs::readZip(archive.c_str(), at("plain").c_str(), nullptr);
    EXPECT_EQ(texts(plain),
              (std::vector<std::string>{at("plain/a.qsx"), at("plain/res/a.qsx"), at("plain/res/tex.png")}));
}

TEST_F(Zip, EntriesThatWouldLeaveTheOutputDirectoryAreRefused)
{
    std::string const archive = at("evil.zip");
    struct Case {
        std::string name;
        std::string landsAt; // "" when refused
    };
    // Names are judged by whole path components, with both kinds of slash as separators.
    // a/../../up.txt goes one folder down and two up, which ends above the output directory, so it
    // is refused. A "." component is dropped, and ..dots.txt is an ordinary name because the two
    // dots are only part of its component.
    std::vector<Case> const cases = {
        {"../evil.txt", ""},
        {"/etc/x", ""},
        {"\\abs.txt", ""},
        {"a/../../up.txt", ""},
        {"a\\..\\..\\back.txt", ""},
        {"..", ""},
        {"res\\img.png", "res/img.png"},
        {"a/./fine.txt", "a/fine.txt"},
        {"..dots.txt", "..dots.txt"},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    // Each file's content repeats its entry name, so a file found at some path can be traced to
    // the entry that wrote it.
    for (Case const& c : cases)
        entries.emplace_back(c.name, "content of " + c.name);
    craft(archive, entries, at("src.tmp"));

    std::string const out = at("deep/out");
    LogCapture log;
    tq::StringVector const result = tq::fs::readZip(archive.c_str(), out.c_str(), nullptr);
    for (Case const& c : cases) {
        if (c.landsAt.empty()) {
            EXPECT_TRUE(log.has(LogType::Warning, "Unaupported file in archive: " + c.name)) << c.name << "\n"
                << log.dump();
        } else {
            EXPECT_EQ(fileText(out + "/" + c.landsAt), "content of " + c.name) << c.name;
        }
    }
    EXPECT_EQ(result.size(), 3u);
    // Nothing appeared anywhere but in the output directory.
    EXPECT_EQ(folderEntries(scratch.path()), (std::vector<std::string>{"deep", "evil.zip", "src.tmp"}));
    EXPECT_EQ(folderEntries(at("deep")), std::vector<std::string>{"out"});
    // A machine may have a file of its own at this path, so only one holding this entry's content
    // counts as a failure. The && keeps a path that doesn't exist from being read.
    EXPECT_FALSE(tq::systest::exists("/etc/x") && fileText("/etc/x") == "content of /etc/x");
}

TEST_F(Zip, LinksAreNeitherFollowedNorMade)
{
    std::string const out = at("out");
    std::string const outside = at("outside");
    stdfs::create_directories(out);
    stdfs::create_directories(outside);
    putFile(outside + "/target.txt", "precious");
    // Two kinds of link wait in the output folder: one that stands for a parent folder of entries,
    // and one at the very path of an entry. Entries below the first are refused, while the second
    // is replaced by the unpacked file.
    stdfs::create_directory_symlink(outside, out + "/link");
    stdfs::create_symlink(outside + "/target.txt", out + "/f.txt");

    std::string const archive = at("links.zip");
    craft(archive, {{"link/x.txt", "through a link"}, {"link/sub/y.txt", "deeper"}, {"f.txt", "replaces the link"}},
          at("src.tmp"));
    LogCapture log;
    tq::StringVector const result = tq::fs::readZip(archive.c_str(), out.c_str(), nullptr);

    EXPECT_TRUE(log.has(LogType::Warning, "Unaupported file in archive: link/x.txt")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Warning, "Unaupported file in archive: link/sub/y.txt")) << log.dump();
    // link/sub/y.txt has the link two levels above the file, so looking at the immediate parent
    // alone would not be enough. The missing "sub" also shows that no folder was created through
    // the link.
    EXPECT_EQ(folderEntries(outside), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(fileText(outside + "/target.txt"), "precious");
    // The entry replaced the link itself with a plain file.
    EXPECT_FALSE(stdfs::is_symlink(out + "/f.txt"));
    EXPECT_EQ(fileText(out + "/f.txt"), "replaces the link");
    EXPECT_EQ(texts(result), std::vector<std::string>{out + "/f.txt"});
}

TEST_F(Zip, SymbolicLinkEntriesAreRefused)
{
    std::string const python = tq::systest::findProgram("python3");
    if (python.empty())
        GTEST_SKIP() << "python3 is needed to make a link entry";
    std::string const archive = at("link-entry.zip");
    // In a zip entry made on Unix (create_system 3) the upper 16 bits of the external attributes
    // hold the file mode, and 0o120000 is the type of a symbolic link. The entry's content is then
    // the path the link leads to. The plain entry after it must still come out, since refusing one
    // entry doesn't end the run.
    char const* script = "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    i = zipfile.ZipInfo('lnk')\n"
                         "    i.create_system = 3\n"
                         "    i.external_attr = 0o120777 << 16\n"
                         "    z.writestr(i, '/etc/passwd')\n"
                         "    z.writestr('plain.txt', 'plain')\n";
    ASSERT_EQ(tq::systest::runProgram(python, {"-c", script, archive}, at("py.out")), 0);

    LogCapture log;
    tq::StringVector const result = tq::fs::readZip(archive.c_str(), at("out").c_str(), nullptr);
    EXPECT_TRUE(log.has(LogType::Warning, "Unaupported file in archive: lnk")) << log.dump();
    EXPECT_FALSE(tq::systest::exists(at("out/lnk")));
    EXPECT_EQ(texts(result), std::vector<std::string>{at("out/plain.txt")});
}

TEST_F(Zip, FailedWriteKeepsThePreviousArchive)
{
    std::string const archive = at("keep.qsz");
    ASSERT_TRUE(tq::fs::writeZip(archive.c_str(), list({file("keep.qsx", "first save")}), nullptr));
    std::string const before = fileText(archive);

    // A socket counts as an existing file but cannot be opened for reading.
    std::string const socketPath = at("sock.png");
    int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than the array, so that at least one of the zero bytes
    // from the initialiser is left to end it. The bind below then creates the socket's file at
    // that path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    LogCapture log;
    // The readable scene comes first, so the failure happens when the new archive already has an
    // entry. The old bytes can survive only because the new ones are not written over them in
    // place.
    EXPECT_FALSE(tq::fs::writeZip(archive.c_str(), list({file("keep.qsx", "second save"), socketPath}), nullptr));
    ::close(fd);
    EXPECT_TRUE(log.has(LogType::Error, "Failed to add file to archive: " + socketPath)) << log.dump();
    EXPECT_EQ(fileText(archive), before);
    EXPECT_EQ(folderEntries(scratch.path()), (std::vector<std::string>{"keep.qsx", "keep.qsz", "sock.png"}));

    // A first save that fails leaves no archive at all.
    EXPECT_FALSE(tq::fs::writeZip(at("new.qsz").c_str(), list({socketPath}), nullptr));
    EXPECT_FALSE(tq::systest::exists(at("new.qsz")));
}

// An archive that cannot grow (a full disk, here the file-size limit) fails
// naming the file it was adding, and keeps the old one.
TEST_F(Zip, AnArchiveThatCannotGrowFailsAndKeepsThePreviousOne)
{
    std::string const archive = at("grow.qsz");
    ASSERT_TRUE(tq::fs::writeZip(archive.c_str(), list({file("grow.qsx", "first save")}), nullptr));
    std::string const before = fileText(archive);
    // Bytes that deflate cannot shrink, more than the limit below.
    std::string noise(256 * 1024, '\0');
    // A fixed start value gives the same bytes on each run. The state wraps modulo 2^32 and its
    // top byte is the one taken. All of big.bin has to be written before the limit is lowered,
    // since 256 KiB would not fit under 64 KiB.
    std::uint32_t state = 12345;
    for (char& c : noise)
        c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    std::string const big = file("big.bin", noise);

    // By default SIGXFSZ ends the process when a write passes the file-size limit. Ignored, it
    // lets the write fail with an error that the library can report.
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process can raise the soft one
    // again afterwards.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    LogCapture log;
    // The result is kept and checked only after limit and handler are restored, so the rest of the
    // test, and those after it, don't run under the small limit. The scene made in this call is a
    // few bytes and fits.
    bool const written = tq::fs::writeZip(archive.c_str(), list({file("grow.qsx", "second save"), big}), nullptr);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(log.contains("Failed to add file to archive: ")) << log.dump();
    EXPECT_TRUE(log.contains("big.bin")) << log.dump();
    EXPECT_EQ(fileText(archive), before);
}

TEST_F(Zip, WriteFailsForAMissingFolderOrAFolderInTheWay)
{
    LogCapture log;
    // Writing doesn't create missing parent folders, whereas reading creates its output directory.
    // The system's reason is passed on in the parentheses.
    std::string const inMissing = at("no/such/dir/a.qsz");
    EXPECT_FALSE(tq::fs::writeZip(inMissing.c_str(), list({file("a.qsx", "s")}), nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to initialize archive: " + inMissing + " (cannot create a file beside " +
                                            inMissing + ": No such file or directory)"))
        << log.dump();

    stdfs::create_directories(at("folder.qsz"));
    EXPECT_FALSE(tq::fs::writeZip(at("folder.qsz").c_str(), list({file("a.qsx", "s")}), nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to initialize archive: " + at("folder.qsz") + " (" + at("folder.qsz") +
                                            ": it is a folder)"))
        << log.dump();
    EXPECT_TRUE(stdfs::is_directory(at("folder.qsz")));
}

// The link and its target share the stem "scene", so scene.qsx belongs at the top whichever of the
// two paths the naming uses. The new entries must be found at the real path while the link remains
// a link.
TEST_F(Zip, ResavingThroughALinkReplacesItsTarget)
{
    stdfs::create_directories(at("real"));
    std::string const real = at("real/scene.qsz");
    ASSERT_TRUE(tq::fs::writeZip(real.c_str(), list({file("scene.qsx", "one")}), nullptr));
    stdfs::create_symlink(real, at("scene.qsz"));
    std::vector<std::string> const second = {file("scene.qsx", "two"), file("t.png", "t")};
    ASSERT_TRUE(tq::fs::writeZip(at("scene.qsz").c_str(), list(second), nullptr));
    EXPECT_TRUE(stdfs::is_symlink(at("scene.qsz")));
    EXPECT_EQ(entryNames(real), (std::vector<std::string>{"scene.qsx", "res/t.png"}));
}

TEST_F(Zip, ReadFailuresAreLogged)
{
    {
        LogCapture log;
        std::string const missing = at("none.zip");
        EXPECT_TRUE(tq::fs::readZip(missing.c_str(), at("never").c_str(), nullptr).empty());
        EXPECT_TRUE(log.has(LogType::Error, "Cannot expand non-existent archive: " + missing)) << log.dump();
        // A missing archive is noticed before the output directory is made, so nothing is created
        // for it.
        EXPECT_FALSE(tq::systest::exists(at("never")));
    }
    {
        LogCapture log;
        std::string const notZip = file("not.zip", "this is no zip archive at all");
        EXPECT_TRUE(tq::fs::readZip(notZip.c_str(), at("o").c_str(), nullptr).empty());
        EXPECT_TRUE(log.has(LogType::Error, "Failed to initialize archive: " + notZip)) << log.dump();
    }
    {
        // One damaged byte in the packed data: the entry fails, the file that
        // stood at its path stays as it was, and the other entry still comes out.
        std::string const archive = at("bad.zip");
        craft(archive, {{"bad.txt", std::string(4000, 'q')}, {"good.txt", "fine"}}, at("src.tmp"));
        std::string bytes = fileText(archive);
        size_t const dataStart = 30 + 7; // local header, name "bad.txt", no extra field
        // These two checks hold the layout the offset relies on: the name follows the 30-byte
        // local header directly, and byte 28, the low byte of the extra field's length, is zero.
        // The packed data then starts at 37 and the damaged byte is at 40.
        ASSERT_EQ(bytes.substr(30, 7), "bad.txt");
        ASSERT_EQ(bytes[28], 0);
        bytes[dataStart + 3] = static_cast<char>(bytes[dataStart + 3] ^ 0x55);
        putFile(archive, bytes);
        putFile(at("o2/bad.txt"), "old");

        LogCapture log;
        tq::StringVector const result = tq::fs::readZip(archive.c_str(), at("o2").c_str(), nullptr);
        EXPECT_TRUE(log.has(LogType::Error, "Failed to extract file " + at("o2/bad.txt") + " from archive."))
            << log.dump();
        EXPECT_EQ(fileText(at("o2/bad.txt")), "old");
        EXPECT_EQ(texts(result), std::vector<std::string>{at("o2/good.txt")});
        EXPECT_EQ(folderEntries(at("o2")), (std::vector<std::string>{"bad.txt", "good.txt"}));
    }
}

// Archives past the limits are refused whole, naming the entry, before any
// entry is written; the limits are scaled down here so that a few hundred
// kilobytes stand for the gigabytes of a real bomb.
TEST_F(Zip, ArchivesPastTheLimitsAreRefusedBeforeAnythingIsWritten)
{
    // The ratio limits apply only past their floors. 40000 zeros stay under the floor of 50000 and
    // pass at any ratio, while 100000 zeros are held to 100 to 1. Two entries of 40000 zeros pass
    // singly, but their sum of 80000 is over the floor for the whole archive.
    tq::fs::ZipLimits limits;
    limits.maxEntries = 3;
    limits.maxEntryBytes = 200000;
    limits.maxTotalBytes = 250000;
    limits.maxRatio = 100;
    limits.ratioFloorBytes = 50000;
    limits.maxTotalRatio = 100;
    limits.totalRatioFloorBytes = 50000;
    std::string const noise = [] {
        std::string text;
        uint32_t x = 12345;
        for (int i = 0; i < 150000; ++i) {
            x = x * 1664525u + 1013904223u;
            text.push_back(static_cast<char>(x >> 24));
        }
        return text;
    }();
    struct Case {
        char const* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string says; // empty when the archive is accepted
    };
    // The expected texts also fix which check speaks first. noise + noise is 300000 bytes, over
    // both the entry limit and the total limit, and the entry limit is the one reported. Its
    // second half can't be packed as a repeat of the first, because 150000 bytes is further back
    // than deflate's 32 KiB window. In "too much in all" each entry is within its own limit, and
    // the one that takes the running sum past 250000 is named.
    std::vector<Case> const cases = {
        {"within every limit", {{"a.qsx", "scene"}, {"res/noise.bin", noise}}, ""},
        {"a small entry of any ratio", {{"res/zeros.bin", std::string(40000, '\0')}}, ""},
        {"an entry too large", {{"a.qsx", "scene"}, {"res/big.bin", noise + noise}},
         "its entry res/big.bin states 300000 bytes, more than 200000."},
        {"an entry that compresses too well", {{"res/zeros.bin", std::string(100000, '\0')}},
         "its entry res/zeros.bin states 100000 bytes from"},
        {"too much in all", {{"one.bin", noise}, {"two.bin", noise}},
         "with its entry two.bin it states 300000 bytes in all, more than 250000."},
        {"too many entries", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}},
         "it holds 4 entries, more than 3."},
        // Each under the entry check's floor, too much together for what
        // the archive holds.
        {"small entries that compress too well together",
         {{"a.bin", std::string(40000, '\0')}, {"b.bin", std::string(40000, '\0')}},
         "its entries state 80000 bytes in all from"},
        {"small entries of noise together", {{"a.bin", noise.substr(0, 40000)}, {"b.bin", noise.substr(0, 40000)}},
         ""},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const archive = at("limits" + std::to_string(n) + ".zip");
        // n is raised here, after the archive's name has used it, so both names of a case carry
        // the same number.
        std::string const out = at("limits-out" + std::to_string(n++));
        craft(archive, c.entries, at("src.tmp"));
        LogCapture log;
        tq::StringVector const result = tq::fs::readZip(archive.c_str(), out.c_str(), nullptr, false, limits);
        if (c.says.empty()) {
            EXPECT_EQ(result.size(), c.entries.size()) << log.dump();
            continue;
        }
        EXPECT_TRUE(result.empty());
        // Only the start of the message is compared, because what follows "from" depends on how
        // many bytes the compressor produced.
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Refusing archive " + archive + ": " + c.says)) << log.dump();
        EXPECT_TRUE(folderEntries(out).empty());
    }

    // An entry that inflates past what its caller allows stops there: the
    // extraction fails and leaves no file, partial or whole.
    std::string const archive = at("cut.zip");
    craft(archive, {{"zeros.bin", std::string(300000, '\0')}}, at("src.tmp"));
    tq::impl::ZipReader zip;
    ASSERT_TRUE(zip.open(archive.c_str())) << str(zip.error());
    // The third argument bounds the unpacked bytes. The limit is inclusive: 100000 stops this
    // entry of 300000, and the later call with exactly 300000 succeeds.
    EXPECT_FALSE(zip.extract(0, at("cut.bin").c_str(), 100000));
    EXPECT_NE(str(zip.error()).find("past the limit of 100000 bytes"), std::string::npos) << str(zip.error());
    std::vector<std::string> const left = folderEntries(scratch.path());
    // Matches any name that contains cut.bin, so a temporary file named after the target would be
    // counted too. cut.zip doesn't match.
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](std::string const& name) { return name.find("cut.bin") != std::string::npos; }),
              0);
    EXPECT_TRUE(zip.extract(0, at("whole.bin").c_str(), 300000)) << str(zip.error());
    EXPECT_EQ(fileText(at("whole.bin")).size(), 300000u);
}

namespace {

// The central directory records of a crafted archive, as offsets of their
// signatures.
std::vector<size_t> centralRecords(std::string const& bytes)
{
    // This is a plain byte search, not a parse, so packed data that happened to hold the signature
    // would be counted as well. Callers therefore compare the number of hits with the number of
    // entries before patching at these offsets.
    std::vector<size_t> at;
    std::string const signature("PK\x01\x02", 4);
    for (size_t p = bytes.find(signature); p != std::string::npos; p = bytes.find(signature, p + 1))
        at.push_back(p);
    return at;
}

// Overwrites four bytes in place, lowest first, so no other offset moves: 1000 (0x3E8) becomes E8
// 03 00 00. The caller makes sure that at + 4 lies within the string.
void putLE32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An archive of `count` entries, each `size` bytes of zeros: deflated to a
// thousandth, each entry is too small for the entry check's floor.
void zeroEntries(std::string const& archive, int count, size_t size, std::string const& scratchFile)
{
    // One file of zeros serves for all the entries. It is left on disk, and the caller deletes it
    // where the folder is listed later.
    putFile(scratchFile, std::string(size, '\0'));
    tq::impl::ZipWriter zip;
    ASSERT_TRUE(zip.create(archive.c_str())) << str(zip.error());
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(zip.addFile(("res/zeros" + std::to_string(i) + ".bin").c_str(), scratchFile.c_str()))
            << str(zip.error());
    ASSERT_TRUE(zip.finalize()) << str(zip.error());
}

} // namespace

// A bomb split into entries of exactly the entry check's floor, each stating
// 16 MiB over 1 MiB of packed zeros: more than deflate can give in all, at
// the limits every reader uses. The archive is refused whole before
// anything is unpacked, as a scene archive too, and also when its entries
// claim packed sizes larger than the archive itself. An archive that packs
// as much flat data honestly (zeros deflate some 230 to 1 here, a flat
// uncompressed image about as well) opens, as does one of real data.
TEST_F(Zip, ASplitBombIsRefusedWholeAtTheDefaultLimits)
{
    constexpr size_t floor = size_t(16) << 20;
    constexpr size_t packed = size_t(1) << 20;
    std::string const bomb = at("bomb.qsz");
    zeroEntries(bomb, 8, packed, at("zeros.tmp"));
    ::unlink(at("zeros.tmp").c_str());
    std::string bytes = fileText(bomb);
    std::vector<size_t> const records = centralRecords(bytes);
    ASSERT_EQ(records.size(), 8u);
    // Only the central records are changed; the local headers still state 1 MiB. Each entry now
    // states exactly 16 MiB, which the entry check lets through, so the refusal has to come from
    // the sum of 8 * 16 MiB = 134217728 bytes.
    for (size_t record : records)
        putLE32(bytes, record + 24, uint32_t(floor)); // the uncompressed size field
    putFile(bomb, bytes);
    // Confirms the premise: at 1032 to 1 that sum needs about 130000 bytes of archive, and this
    // one must be smaller for the check to apply.
    ASSERT_GT(8 * floor / bytes.size(), tq::fs::ZipLimits::kDeflateMostRatio);
    {
        LogCapture log;
        EXPECT_TRUE(tq::fs::readZip(bomb.c_str(), at("out").c_str(), nullptr).empty());
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Refusing archive " + bomb + ": its entries state " +
                                                      std::to_string(8 * floor) + " bytes in all from "))
            << log.dump();
        EXPECT_TRUE(log.contains("more than 1032 to 1.")) << log.dump();
        EXPECT_TRUE(folderEntries(at("out")).empty());
    }
    {
        LogCapture log;
        EXPECT_FALSE(tq::fs::readQsz(bomb.c_str(), nullptr));
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Refusing archive " + bomb + ": its entries state ")) << log.dump();
        // readQsz has no output argument and unpacks beside the archive, so the scratch directory
        // itself is listed. "out" is the empty folder left by the readZip call above.
        EXPECT_EQ(folderEntries(scratch.path()), (std::vector<std::string>{"bomb.qsz", "out"}));
    }

    // Packed sizes claimed far past what the file holds buy no room.
    for (size_t record : records)
        putLE32(bytes, record + 20, 0x7FFFFFFFu); // the compressed size field
    std::string const liar = at("liar.zip");
    putFile(liar, bytes);
    {
        LogCapture log;
        EXPECT_TRUE(tq::fs::readZip(liar.c_str(), at("out2").c_str(), nullptr).empty());
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Refusing archive " + liar + ": its entries state " +
                                                      std::to_string(8 * floor) + " bytes in all from " +
                                                      std::to_string(bytes.size()) + " compressed"))
            << log.dump();
        EXPECT_TRUE(folderEntries(at("out2")).empty());
    }

    // One entry that states more than its own packed bytes can give.
    std::string one = fileText(bomb);
    putLE32(one, centralRecords(one)[0] + 24, uint32_t(64) << 20);
    std::string const greedy = at("greedy.zip");
    putFile(greedy, one);
    {
        LogCapture log;
        EXPECT_TRUE(tq::fs::readZip(greedy.c_str(), at("out3").c_str(), nullptr).empty());
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Refusing archive " + greedy + ": its entry res/zeros0.bin states " +
                                                      std::to_string(uint32_t(64) << 20) + " bytes from "))
            << log.dump();
    }

    // The same bytes packed honestly: far past a hundred to one, and read.
    std::string const flat = at("flat.zip");
    zeroEntries(flat, 8, floor, at("zeros.tmp"));
    ::unlink(at("zeros.tmp").c_str());
    // Makes sure that the archive really is a highly compressed one; if it packed less well,
    // accepting it would prove little.
    ASSERT_GT(8 * floor / stdfs::file_size(flat), 100u);
    {
        LogCapture log;
        tq::StringVector const result = tq::fs::readZip(flat.c_str(), at("flat").c_str(), nullptr);
        EXPECT_EQ(result.size(), 8u) << log.dump();
        EXPECT_EQ(stdfs::file_size(at("flat/res/zeros7.bin")), floor);
    }

    // Past the floor in all, but data that does not compress: it opens.
    std::string noise(floor + 4096, '\0');
    // The start value must not be zero, because shifts and exclusive ors would then give zero for
    // ever. The 4096 bytes beyond the floor bring this entry under the ratio check, which it meets
    // since noise barely shrinks.
    uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::string const real = at("real.zip");
    craft(real, {{"a.qsx", "scene"}, {"res/noise.bin", noise}, {"res/zeros.bin", std::string(1 << 20, '\0')}},
          at("src.tmp"));
    LogCapture log;
    tq::StringVector const result = tq::fs::readZip(real.c_str(), at("real").c_str(), nullptr);
    EXPECT_EQ(result.size(), 3u) << log.dump();
    EXPECT_EQ(stdfs::file_size(at("real/res/noise.bin")), noise.size());
}

// A selective extraction never writes an entry past the size it states,
// which is what its bound counted: a lying entry fails and leaves nothing,
// the honest one beside it is extracted.
TEST_F(Zip, ASelectedEntryThatInflatesPastItsStatedSizeFails)
{
    std::string const archive = at("set.zip");
    craft(archive, {{"base_color.png", std::string(300000, 'c')}, {"roughness.png", "honest"}}, at("src.tmp"));
    std::string bytes = fileText(archive);
    std::vector<size_t> const records = centralRecords(bytes);
    ASSERT_EQ(records.size(), 2u);
    putLE32(bytes, records[0] + 24, 1000); // the uncompressed size field of the central record
    // Shows that the first local header belongs to the entry being patched, so offset 22 is its
    // uncompressed size. Both headers must state the same 1000 bytes, leaving the 300000 bytes
    // that really come out as the only contradiction.
    ASSERT_EQ(bytes.substr(30, 14), "base_color.png");
    putLE32(bytes, 22, 1000); // and of the local header
    putFile(archive, bytes);

    tq::fs::ZipSelection selection;
    selection.extensions = list({".png"});
    LogCapture log;
    tq::StringVector const result = tq::fs::readZipSelected(archive.c_str(), at("set").c_str(), selection);
    EXPECT_EQ(texts(result), std::vector<std::string>{at("set/roughness.png")}) << log.dump();
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "Failed to extract file " + at("set/base_color.png") + " from archive: "))
        << log.dump();
    EXPECT_EQ(folderEntries(at("set")), std::vector<std::string>{"roughness.png"});
}

// Entries read into memory, from an archive on disk or held in memory: the
// bytes as written, a limit below the stated size refused before reading,
// damage refused, and no file but a regular one opened, without blocking.
TEST_F(Zip, EntriesReadIntoMemory)
{
    std::string const archive = at("m.zip");
    std::string const big(70000, 'z'); // several inflate chunks
    craft(archive, {{"a.txt", "alpha"}, {"dir/big.txt", big}}, at("src.tmp"));

    tq::impl::ZipReader onDisk;
    ASSERT_TRUE(onDisk.open(archive.c_str())) << str(onDisk.error());
    tq::impl::ZipReader inMemory;
    ASSERT_TRUE(inMemory.openMemory(fileText(archive))) << str(inMemory.error());
    tq::impl::ZipReader streaming;
    ASSERT_TRUE(streaming.openStreaming(archive.c_str())) << str(streaming.error());
    // The three ways of opening must behave alike. A limit equal to the entry's size is enough (5
    // for "alpha"), one byte less is refused and leaves the output empty, and index 2, just past
    // the last entry, fails.
    for (tq::impl::ZipReader* zip : {&onDisk, &inMemory, &streaming}) {
        std::string out;
        ASSERT_EQ(zip->count(), 2u);
        EXPECT_TRUE(zip->readEntry(0, out, 5)) << str(zip->error());
        EXPECT_EQ(out, "alpha");
        EXPECT_TRUE(zip->readEntry(1, out, big.size()));
        EXPECT_EQ(out, big);
        EXPECT_FALSE(zip->readEntry(1, out, big.size() - 1));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(str(zip->error()).find("above the limit"), std::string::npos) << str(zip->error());
        EXPECT_FALSE(zip->readEntry(2, out, 100));
    }

    // Past the size read into memory the archive streams from the
    // descriptor that was checked; a sparse lead-in (as a self-extracting
    // archive has) makes it that large without writing it.
    std::string const large = at("large.zip");
    {
        // The inner block closes the stream, so the bytes are on disk before the archive is
        // opened. The offsets inside the copied archive still count from its own first byte, so
        // the reader also has to allow for the 65 MiB in front.
        std::ofstream out(large, std::ios::binary);
        out.seekp(std::streamoff(65) << 20);
        out << fileText(archive);
    }
    tq::impl::ZipReader streamed;
    ASSERT_TRUE(streamed.open(large.c_str())) << str(streamed.error());
    std::string streamedBig;
    EXPECT_TRUE(streamed.readEntry(1, streamedBig, big.size()));
    EXPECT_EQ(streamedBig, big);

    std::string damaged = fileText(archive);
    // Local header of 30 bytes, a name of 5, then the third packed byte. The directory at the end
    // is untouched, so the archive still opens and the damage is noticed only when the entry is
    // read.
    damaged[30 + 5 + 2] = static_cast<char>(damaged[30 + 5 + 2] ^ 0x55); // inside a.txt's packed bytes
    tq::impl::ZipReader zip;
    ASSERT_TRUE(zip.openMemory(damaged));
    std::string out;
    EXPECT_FALSE(zip.readEntry(0, out, 100));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(zip.openMemory("no zip archive at all"));
    // An end record alone is the smallest valid archive: the 4-byte signature and 18 zero bytes,
    // which state no entries and no comment. The same reader object is reused here after a failed
    // open.
    std::string const empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    EXPECT_TRUE(zip.openMemory(empty));
    EXPECT_EQ(zip.count(), 0u);
    putFile(at("empty.zip"), empty);
    EXPECT_TRUE(zip.openStreaming(at("empty.zip").c_str()));
    EXPECT_EQ(zip.count(), 0u);
    putFile(at("junk.zip"), "no zip archive at all");
    EXPECT_FALSE(zip.openStreaming(at("junk.zip").c_str()));

    std::string const fifo = at("fifo.zip");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(1); // a blocking open would end the test
    // With no writer at the other end, a plain open of a fifo for reading would wait for ever; the
    // pending alarm would then end the process after a second. The next call tries a folder, the
    // scratch directory itself, and the error compared at the end is the one it leaves.
    EXPECT_FALSE(zip.open(fifo.c_str()));
    EXPECT_FALSE(zip.open(at("").c_str()));
    ::alarm(0);
    EXPECT_EQ(str(zip.error()), "not a regular file");
}

} // namespace
