/*
 * Checks a path class in two modes, chosen by the second constructor argument. With false the text
 * is only taken apart, and nothing is known about the disk; with true the constructor also reads
 * the status and the canonical form, which then decide what is a file, a folder or absolute. The
 * outcome of that status read is kept in the path and also becomes the current error of the
 * process. The static functions come in between: many judge the text alone and can therefore
 * disagree with a resolved path.
 */
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;

// A std::string that also passes where a tq::String is taken.
struct Text : std::string {
    using std::string::string;
    // Joining strings yields a plain std::string; this conversion lets at() return such a result
    // as a Text.
    Text(std::string s) : std::string(std::move(s)) {}
    operator tq::String() const { return tq::String(c_str()); }
    operator stdfs::path() const { return stdfs::path(static_cast<std::string const&>(*this)); }
};

std::string str(tq::String const& s)
{
    return s.buf();
}

// An empty component at the front would leave no trace, since the bar is added only once some text
// is there: an empty name followed by "a" also reads "a".
std::string joined(tq::StringVector const& v)
{
    std::string out;
    for (tq::String const& s : v)
        out += (out.empty() ? "" : "|") + str(s);
    return out;
}

// A fresh temporary folder per test.
class PathFs : public ::testing::Test {
protected:
    Text at(std::string const& name) const { return m_dir + "/" + name; }
    void write(std::string const& name, std::string const& bytes) const
    {
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before a test reads its size.
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

    // Has to stand before m_dir, which is initialised from it; members are initialised in the
    // order of declaration.
    tq_test::TempDir m_tmp{"path"};
    Text m_dir = m_tmp.path();
};

} // namespace

// ---- Parsing without resolution ---------------------------------------------------

struct ParseCase {
    char const* text;
    // Outer blanks are cut, backslashes become slashes and runs of separators shrink to one. A
    // trailing slash and the components "." and ".." stay.
    char const* normalized;
    char const* components; // joined with '|'
    // Either "/" or empty. A drive such as "C:" is an ordinary first component and no root.
    char const* root;
    // For a text with two leading separators both come back here, although the normalized form
    // keeps only one: "//srv/share/docs" against "/srv/share/docs/a.txt".
    char const* dir;        // dir()
    // The last dot splits name and extension, but a dot at the very front does not, so ".profile"
    // is all name.
    char const* file;       // file(false)
    char const* ext;        // ext(false)
    bool unc;
    // True when there is a root and no component after it.
    bool isRoot;
    // Without the disk an extension is the only evidence, so "Makefile" and "name." do not count
    // as files.
    bool isFile;            // by the text alone
    // False in every row: the text alone never proves a folder, not even with a trailing slash or
    // for "/".
    bool isDir;             // by the text alone
};

TEST(PathParse, Table)
{
    // In a text with two leading separators the first two names are server and share, not folder
    // and file. "\\srv\share" therefore has no file name and its dir is the whole "//srv/share",
    // while "/usr/local/" splits into "/usr" and "local".
    ParseCase const cases[] = {
        {"", "", "", "", "", "", "", false, false, false, false},
        {"   ", "", "", "", "", "", "", false, false, false, false},
        {"/", "/", "", "/", "", "", "", false, true, false, false},
        {"C:\\Users\\me\\pic.PNG", "C:/Users/me/pic.PNG", "C:|Users|me|pic.PNG", "", "C:/Users/me", "pic", "PNG",
         false, false, true, false},
        {"/usr/local/", "/usr/local/", "usr|local", "/", "/usr", "local", "", false, false, false, false},
        {"/a/./b/../c.txt", "/a/./b/../c.txt", "a|.|b|..|c.txt", "/", "/a/./b/..", "c", "txt", false, false, true,
         false},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar.gz", "", "", "archive.tar", "gz", false, false, true, false},
        {".profile", ".profile", ".profile", "", "", ".profile", "", false, false, false, false},
        {"name.", "name.", "name.", "", "", "name", "", false, false, false, false},
        {"Makefile", "Makefile", "Makefile", "", "", "Makefile", "", false, false, false, false},
        {"/b.txt", "/b.txt", "b.txt", "/", "/", "b", "txt", false, false, true, false},
        {"\\\\srv\\share\\docs\\a.txt", "/srv/share/docs/a.txt", "srv|share|docs|a.txt", "/", "//srv/share/docs",
         "a", "txt", true, false, true, false},
        {"\\\\srv\\share", "/srv/share", "srv|share", "/", "//srv/share", "", "", true, false, false, false},
        {"//", "/", "", "/", "//", "", "", true, true, false, false},
        {"\\\\", "/", "", "/", "//", "", "", true, true, false, false},
        {"  my docs//notes\\\\draft 1.md  ", "my docs/notes/draft 1.md", "my docs|notes|draft 1.md", "", "my docs/notes",
         "draft 1", "md", false, false, true, false},
        {"../up/x", "../up/x", "..|up|x", "", "../up", "x", "", false, false, false, false},
    };
    for (ParseCase const& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        tq::Path const p(c.text, false);
        EXPECT_EQ(str(p.input()), c.text);
        EXPECT_EQ(str(p.normalized()), c.normalized);
        EXPECT_EQ(joined(p.components()), c.components);
        EXPECT_EQ(str(p.root()), c.root);
        EXPECT_EQ(p.hasRoot(), *c.root != '\0');
        EXPECT_EQ(str(p.dir()), c.dir);
        EXPECT_EQ(str(p.file(false)), c.file);
        EXPECT_EQ(str(p.ext(false)), c.ext);
        EXPECT_EQ(p.isUnc(), c.unc);
        EXPECT_EQ(p.isRoot(), c.isRoot);
        EXPECT_EQ(p.isFile(), c.isFile);
        EXPECT_EQ(p.isDir(), c.isDir);
        // Without resolution the canonical form, the status and the type stay at their empty
        // values, whatever exists on this machine.
        EXPECT_TRUE(p.canonical().isEmpty());
        EXPECT_FALSE(p.statOK());
        EXPECT_FALSE(p.exists());
        EXPECT_EQ(p.type(), 0u);
    }
}

TEST(PathParse, DottedFileAndExtensionForms)
{
    tq::Path const tarball("/a/b.tar.gz", false);
    EXPECT_EQ(str(tarball.file(true)), "b.tar.gz");
    EXPECT_EQ(str(tarball.file(false)), "b.tar");
    EXPECT_EQ(str(tarball.ext(false)), "gz");
    EXPECT_EQ(str(tarball.ext(true)), ".gz");

    tq::Path const trailingDot("name.", false);
    // The trailing dot is dropped even in the form that includes the extension, because there is
    // no extension to attach.
    EXPECT_EQ(str(trailingDot.file(true)), "name");
    EXPECT_EQ(str(trailingDot.ext(true)), "");

    tq::Path const unc("\\\\srv\\share\\docs\\a.txt", false);
    EXPECT_EQ(str(unc.server()), "srv");
    EXPECT_EQ(str(unc.share()), "share");
    EXPECT_EQ(str(unc.toWin32()), "\\srv\\share\\docs\\a.txt");
    EXPECT_EQ(str(unc.toPosix()), "/srv/share/docs/a.txt");
}

TEST(PathParse, EmptyAndBlankTexts)
{
    // The default, unresolved and resolved forms of an empty path have to agree; asking for
    // resolution changes nothing.
    for (tq::Path const& p : {tq::Path(), tq::Path("", false), tq::Path("", true)}) {
        EXPECT_TRUE(p.isEmpty());
        // The results in these tests fit one rule: a path is absolute when its canonical and
        // normalized texts are equal. Here both are empty, hence equal.
        EXPECT_TRUE(p.isAbs());
        EXPECT_FALSE(p.isRel());
        EXPECT_FALSE(p.exists());
        EXPECT_FALSE(p.statOK());
        EXPECT_FALSE(p.isDir());
        EXPECT_FALSE(p.isFile());
        EXPECT_TRUE(p.normalized().isEmpty());
    }
    tq::Path const blank("   ", false);
    // Emptiness is judged by the text as given, so three blanks are not empty although nothing is
    // left of them after normalizing.
    EXPECT_FALSE(blank.isEmpty());
    EXPECT_TRUE(blank.normalized().isEmpty());
    EXPECT_TRUE(blank.components().empty());
    EXPECT_TRUE(blank.isAbs());
}

TEST(PathParse, UnresolvedPathsAreNeverAbsolute)
{
    // Only resolution can prove a text canonical.
    tq::Path const p("/usr", false);
    // The canonical text is empty without resolution and so differs from "/usr", in spite of the
    // leading slash.
    EXPECT_FALSE(p.isAbs());
    EXPECT_TRUE(p.isRel());
}

TEST(PathParse, ComponentsShareTheStoredVector)
{
    tq::Path const p("/a/b", false);
    tq::Path const copy = p;
    // Copies of a path share one component vector, and the accessor hands out that vector itself.
    // A caller who wants to edit the list for its own use has to copy it first.
    p.components().push_back("c");
    EXPECT_EQ(joined(copy.components()), "a|b|c");
    // The names parsed at construction stay as they were.
    EXPECT_EQ(str(copy.file(false)), "b");
}

TEST(PathParse, StaticTextRules)
{
    EXPECT_FALSE(tq::Path::isRel(""));
    EXPECT_TRUE(tq::Path::isAbs(""));
    EXPECT_TRUE(tq::Path::isAbs("   "));
    EXPECT_TRUE(tq::Path::isRel("a/b"));
    // The static test looks only for a leading slash after trimming, so a drive path counts as
    // relative and a blank text as absolute.
    EXPECT_TRUE(tq::Path::isRel("C:/x"));
    EXPECT_TRUE(tq::Path::isAbs(" /x"));
    EXPECT_TRUE(tq::Path::isRoot(" / "));
    EXPECT_FALSE(tq::Path::isRoot("\\"));
    // Stricter than the member function: a Path made from "//" reports itself as a root, while
    // this text test accepts just a single slash.
    EXPECT_FALSE(tq::Path::isRoot("//"));
    // Any two leading separators will do, even one of each kind.
    EXPECT_TRUE(tq::Path::isUnc("/\\x"));
    EXPECT_TRUE(tq::Path::isUnc("  \\\\srv"));
    EXPECT_FALSE(tq::Path::isUnc("/"));
    EXPECT_FALSE(tq::Path::hasRoot("C:/x"));
    EXPECT_TRUE(tq::Path::hasRoot(" /x"));
    EXPECT_EQ(str(tq::Path::root("/x")), "/");
    EXPECT_EQ(str(tq::Path::root("x")), "");
    // Two, three and two separators in a row each become one slash, and the single one at the end
    // is kept.
    EXPECT_EQ(str(tq::Path::normalize(" \\\\a\\\\\\b//c/ ")), "/a/b/c/");
    EXPECT_TRUE(tq::Path::canonical("").isEmpty());
    EXPECT_TRUE(tq::Path::canonical("   ").isEmpty());
}

// ---- Resolution ---------------------------------------------------------------------

TEST_F(PathFs, ResolvedDirectoryKeepsItsLastComponent)
{
    stdfs::create_directories(at("x/y"));
    tq::Path const p(at("x/y"), true);
    EXPECT_TRUE(p.statOK());
    EXPECT_EQ(p.type(), 2u);
    EXPECT_TRUE(p.isDir());
    EXPECT_FALSE(p.isFile());
    EXPECT_TRUE(p.exists());
    // Once the disk says folder, the last component belongs to the directory: file() is empty and
    // dir() is the full path. Without resolution "y" would have been the file name.
    EXPECT_TRUE(p.file(true).isEmpty());
    EXPECT_EQ(str(p.dir()), at("x/y"));
    EXPECT_EQ(p.size(), 0);
    EXPECT_TRUE(p.dirExists());
    EXPECT_EQ(str(p.canonical()), stdfs::canonical(at("x/y")).string());
    EXPECT_EQ(str(p.info().caller), "Path");
    EXPECT_EQ(p.info().code, 0);

    // A trailing separator does not change what resolution finds.
    EXPECT_TRUE(tq::Path(at("x/y/"), true).isDir());
}

TEST_F(PathFs, ResolvedFileHasSizeAndTimes)
{
    write("data.bin", std::string(1234, 'q'));
    struct stat status = {};
    // Read separately from the path under test, as the reference for the three times. Reading a
    // status does not itself change the access time.
    ASSERT_EQ(::stat(at("data.bin").c_str(), &status), 0);

    tq::Path const p(at("data.bin"), true);
    EXPECT_EQ(p.type(), 1u);
    EXPECT_TRUE(p.isFile());
    EXPECT_FALSE(p.isDir());
    EXPECT_EQ(p.size(), 1234);
    EXPECT_EQ(p.mtime(), status.st_mtim.tv_sec);
    EXPECT_EQ(p.ctime(), status.st_ctim.tv_sec);
    EXPECT_EQ(p.atime(), status.st_atim.tv_sec);
    EXPECT_EQ(str(p.file(true)), "data.bin");
    EXPECT_EQ(str(p.dir()), m_dir);
    EXPECT_TRUE(p.dirExists());

    // A file without extension is a file once resolved.
    write("Makefile", "all:");
    // The extension rule applies only to unresolved paths; here the status decides.
    EXPECT_TRUE(tq::Path(at("Makefile"), true).isFile());
}

TEST_F(PathFs, MissingPathKeepsTheStatusReadError)
{
    tq::Path const p(at("missing.txt"), true);
    EXPECT_FALSE(p.statOK());
    EXPECT_EQ(p.type(), 0u);
    EXPECT_TRUE(p.canonical().isEmpty());
    EXPECT_FALSE(p.isFile());
    EXPECT_FALSE(p.isDir());
    EXPECT_FALSE(p.exists());
    EXPECT_EQ(p.size(), 0);
    EXPECT_EQ(p.mtime(), 0);
    EXPECT_EQ(p.info().code, ENOENT);
    EXPECT_EQ(str(p.info().caller), "Path");
    EXPECT_EQ(str(p.info().message), std::strerror(ENOENT));
    // The same record is the process-wide current error.
    EXPECT_EQ(tq::os::currentErrorCode(), ENOENT);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "Path");
    // The question is about the directory holding the file, so it can be true while the file
    // itself is missing.
    EXPECT_TRUE(p.dirExists());

    // Below a file: ENOTDIR, and the directory of it is no directory either.
    write("plain.txt", "x");
    tq::Path const underFile(at("plain.txt/inner"), true);
    EXPECT_EQ(underFile.info().code, ENOTDIR);
    // The parent here is plain.txt, which exists but is a regular file, so existence alone is not
    // enough.
    EXPECT_FALSE(underFile.dirExists());
}

TEST_F(PathFs, SymlinkedPathIsNotCanonical)
{
    stdfs::create_directories(at("real/sub"));
    stdfs::create_directory_symlink(at("real"), at("link"));
    write("real/sub/f.txt", "abc");

    tq::Path const viaLink(at("link/sub/f.txt"), true);
    EXPECT_TRUE(viaLink.isFile());
    EXPECT_EQ(viaLink.size(), 3);
    EXPECT_EQ(str(viaLink.canonical()), stdfs::canonical(at("real/sub/f.txt")).string());
    EXPECT_NE(str(viaLink.canonical()), str(viaLink.normalized()));
    // The canonical text names "real" where the normalized one names "link". They differ, so the
    // path is not absolute, even though it starts with a slash and the file was found.
    EXPECT_FALSE(viaLink.isAbs());
    EXPECT_TRUE(viaLink.isRel());
    EXPECT_TRUE(tq::Path::isAbs(viaLink.input())); // the text test only sees the leading "/"

    // Taken from the canonical form because the temporary folder may itself lie behind a link; a
    // text built by hand could then fail the check below.
    Text const real = stdfs::canonical(at("real/sub/f.txt")).string();
    tq::Path const direct(real, true);
    EXPECT_TRUE(direct.isAbs());

    // "." and ".." are folded by resolution only.
    tq::Path const dotted(at("real/./sub/../sub/f.txt"), true);
    EXPECT_TRUE(dotted.isFile());
    EXPECT_FALSE(dotted.isAbs());
    EXPECT_EQ(str(dotted.canonical()), real);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "Path"); // the status read comes last

    // A dangling link resolves to nothing.
    stdfs::create_symlink(at("gone"), at("dangling"));
    EXPECT_FALSE(tq::Path(at("dangling"), true).exists());
}

// Only a regular file is a file: a named pipe would hold its reader until
// a writer came and /dev/zero never ends. Links count as what they point
// to; what is neither a file nor a folder still exists, and says what it is.
TEST_F(PathFs, OnlyARegularFileIsAFile)
{
    write("f.txt", "abc");
    stdfs::create_directory(at("d"));
    // The pipe is never opened, here or by the class: opening it to read would wait for a writer
    // and hang the test.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    stdfs::create_symlink(at("pipe"), at("pipelink"));
    stdfs::create_symlink("/dev/zero", at("zero"));
    stdfs::create_symlink(at("gone"), at("dangling"));
    struct Case {
        Text path;
        bool file, dir, exists;
        // 0 is nothing found, 1 a regular file, 2 a folder and 3 anything else that exists.
        std::uint32_t type;
        char const* why;
    };
    // Links are judged by their target, so a link to a pipe gives type 3 and a dangling one gives
    // 0. A path below a regular file fails with a different system error than a missing one, yet
    // both read "no such file"; only the empty text gets wording of its own.
    Case const cases[] = {
        {at("f.txt"), true, false, true, 1, ""},
        {at("d"), false, true, true, 2, "a folder, not a regular file"},
        {at("pipe"), false, false, true, 3, "a named pipe, not a regular file"},
        {at("pipelink"), false, false, true, 3, "a named pipe, not a regular file"},
        {at("zero"), false, false, true, 3, "a device, not a regular file"},
        {Text("/dev/zero"), false, false, true, 3, "a device, not a regular file"},
        {at("dangling"), false, false, false, 0, "no such file"},
        {at("missing/f.txt"), false, false, false, 0, "no such file"},
        {at("f.txt/below"), false, false, false, 0, "no such file"},
        {Text(""), false, false, false, 0, "no file is named"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        tq::Path const p(c.path, true);
        EXPECT_EQ(p.isFile(), c.file);
        EXPECT_EQ(p.isDir(), c.dir);
        EXPECT_EQ(p.exists(), c.exists);
        EXPECT_EQ(p.type(), c.type);
        EXPECT_EQ(str(p.whyNotFile()), c.why);
        // The one regular file holds "abc", three bytes. Everything else reports 0, including
        // folders and devices.
        EXPECT_EQ(p.size(), c.file ? 3 : 0);
        EXPECT_EQ(tq::Path::isFile(c.path, true), c.file);
        EXPECT_EQ(tq::Path::exists(c.path), c.exists);
        EXPECT_EQ(str(tq::Path::whyNotFile(c.path)), c.why);
        // An unresolved path reads the status for the answer.
        EXPECT_EQ(str(tq::Path(c.path, false).whyNotFile()), c.why);
    }
}

TEST_F(PathFs, RootResolvesToADirectory)
{
    EXPECT_FALSE(tq::Path("/", false).isDir());
    tq::Path const root("/", true);
    EXPECT_TRUE(root.isDir());
    EXPECT_TRUE(root.exists());
    EXPECT_TRUE(root.isAbs());
    // The root is the exception among resolved folders: its dir() is empty instead of being the
    // path itself.
    EXPECT_TRUE(root.dir().isEmpty());
}

TEST_F(PathFs, RelativeTextsResolveAgainstTheCurrentDirectory)
{
    stdfs::create_directories(at("cwd/inner"));
    // The current directory belongs to the whole process, so it is put back before the checks.
    stdfs::path const saved = stdfs::current_path();
    stdfs::current_path(at("cwd"));
    // Has to be built while the directory is changed. Resolution happens in the constructor, so
    // the checks still hold after the directory is restored.
    tq::Path const p("inner", true);
    std::string const expected = stdfs::canonical(".").string() + "/inner";
    stdfs::current_path(saved);
    EXPECT_TRUE(p.isDir());
    EXPECT_EQ(str(p.canonical()), expected);
    EXPECT_EQ(str(tq::Path::canonical(at("cwd/inner/../inner"))), expected);
}

TEST_F(PathFs, EachResolutionKeepsItsOwnStatusOutcome)
{
    // Threads overwrite the shared current error all the time; the record a
    // path keeps must still be the one its own status read produced.
    write("here.txt", "x");
    Text const present = at("here.txt");
    Text const absent = at("absent.txt");
    // Each counter is written by one thread only and read after both have been joined, so plain
    // integers are enough.
    int wrongPresent = 0;
    int wrongAbsent = 0;
    std::thread presentThread([&] {
        for (int i = 0; i < 2000; ++i) {
            // The path is a temporary, so its record is copied out before the path is destroyed.
            tq::os::ErrorInfo const info = tq::Path(present, true).info();
            // A path that fetched its record from the shared current error could find ENOENT here,
            // left by the other thread. One thread expects only success and the other only
            // failure, so any mix-up is counted.
            wrongPresent += info.code != 0 || str(info.caller) != "Path";
        }
    });
    std::thread absentThread([&] {
        for (int i = 0; i < 2000; ++i) {
            tq::os::ErrorInfo const info = tq::Path(absent, true).info();
            wrongAbsent += info.code != ENOENT || str(info.caller) != "Path";
        }
    });
    presentThread.join();
    absentThread.join();
    EXPECT_EQ(wrongPresent, 0);
    EXPECT_EQ(wrongAbsent, 0);
}
