#include "core/system/tq_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// A std::string that also passes where a tq::String is taken.
struct Text : std::string {
    using std::string::string;
    Text(std::string s) : std::string(std::move(s)) {}
    operator tq::String() const { return tq::String(c_str()); }
    operator stdfs::path() const { return stdfs::path(static_cast<std::string const&>(*this)); }
};

std::string str(tq::String const& s)
{
    return s.buf();
}

tq::StringVector vec(std::vector<char const*> const& items)
{
    tq::StringVector v;
    for (char const* s : items)
        v.push_back(s);
    return v;
}

class PathOpsFs : public ::testing::Test {
protected:
    Text at(std::string const& name) const { return m_dir + "/" + name; }

    tq_test::TempDir m_tmp{"pathops"};
    Text m_dir = m_tmp.path();
};

} // namespace

TEST(PathJoin, Table)
{
    struct Case {
        std::vector<char const*> parts;
        char const* expected;
    };
    Case const cases[] = {
        {{"/usr/", "/local/", "bin"}, "/usr/local/bin"},
        {{"", "a", "", "b"}, "a/b"},
        {{"a", "/b"}, "a/b"},
        {{"/", "etc"}, "/etc"},
        {{"C:\\dir", "x.txt"}, "C:/dir/x.txt"},
        {{" a ", " b "}, "a/b"},
        {{"a", "b/"}, "a/b/"},
        {{"a/"}, "a/"},
        {{}, ""},
        {{"", ""}, ""},
        {{"\\\\srv\\share", "x"}, "/srv/share/x"},
        {{"a//", "//b//", "c"}, "a/b/c"},
        {{"a", "   ", "b"}, "a/b"},
        {{"../x", "./y"}, "../x/./y"},
    };
    for (Case const& c : cases) {
        tq::String const result = tq::Path::join(vec(c.parts));
        EXPECT_EQ(str(result), c.expected) << "parts: " << c.parts.size();
    }
}

TEST(PathJoin, VariadicFormsMatchTheVectorForm)
{
    tq::String const dir("/base/");
    char name[] = "file.txt";
    char const* constName = "sub";
    EXPECT_EQ(str(tq::Path::join(dir, tq::String("x"))), "/base/x");
    EXPECT_EQ(str(tq::Path::join(dir, name)), "/base/file.txt");
    EXPECT_EQ(str(tq::Path::join(dir, constName)), "/base/sub");
    EXPECT_EQ(str(tq::Path::join(constName, dir)), "sub/base/");
    EXPECT_EQ(str(tq::Path::join(dir, constName, tq::String("f.png"))), "/base/sub/f.png");
    EXPECT_EQ(str(tq::Path::join()), "");
}

TEST(PathExt, StripExt)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    Case const cases[] = {
        {"/a/b.tar.gz", "/a/b.tar"}, {"b.txt", "b"},   {"/b.txt", "/b"},
        {"/a/b/", "/a/b"},           {"", ""},         {"\\\\srv\\share\\d\\f.txt", "/srv/share/d/f"},
        {".profile", ".profile"},    {"dir/name.", "dir/name"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(str(tq::Path::stripExt(c.text)), c.expected) << c.text;
        EXPECT_EQ(str(tq::Path(c.text, false).stripExt()), c.expected) << c.text;
    }
}

TEST(PathExt, ChangeExt)
{
    struct Case {
        char const* text;
        char const* ext;
        char const* expected;
    };
    Case const cases[] = {
        {"a/b.txt", "png", "a/b.png"},
        {"a/b.txt", ".png", "a/b.png"},
        {"a/b", "png", "a/b.png"},
        {"/a/b.tar.gz", "zip", "/a/b.tar.zip"},
        {".profile", "bak", ".profile.bak"},
        {"", "png", ".png"},
        {"a/b.txt", "", "a/b."},
        {"\\\\srv\\share\\f.txt", "md", "/srv/share/f.md"},
        {" C:\\dir\\pic.PNG ", "jpg", "C:/dir/pic.jpg"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(str(tq::Path::changeExt(c.text, c.ext)), c.expected) << c.text << " + " << c.ext;
}

TEST(PathExt, HasExt)
{
    struct Case {
        char const* path;
        char const* ext;
        bool expected;
    };
    Case const cases[] = {
        {"a.PNG", "png", true},      {"a.PNG", ".png", true},       {"a.PNG", " PNG ", true},
        {"a.PNG", ".Png", true},     {"a.PNG", "jpg", false},       {"a.PNG", "", false},
        {"noext", "", true},         {"noext", ".", false},         {"noext", "x", false},
        {"a.png", ".", false},       {"a.tar.gz", "tar.gz", false}, {"a.tar.gz", "gz", true},
        {".profile", "profile", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::Path(c.path, false).hasExt(c.ext), c.expected) << c.path << " has '" << c.ext << "'";
}

// The extension of a text is found without parsing the whole path: it must
// be what the parse gives, separators, white space, UNC names and dots
// included.
TEST(PathShortcuts, ExtOfATextIsTheParsedOne)
{
    char const* const texts[] = {"", " ", "/", "//", "a", "a.b", " a/b.qsa\t", ".hidden", "dir/.qsa", "x/y.",
                                 "x.y/", "x.y//", "x\\y.qsa", "C:\\dir\\f.EXR", "a/b.tar.gz", "/x/.y.z", "x/y z.q s",
                                 "..", "a/..", "./a.b", "//server", "//server/share.qsa", "\\\\srv\\sh\\a.b.c",
                                 "//server/share/f.qsa", "///three//names.x", "/.", "a./b"};
    for (char const* text : texts) {
        for (bool dotted : {false, true}) {
            EXPECT_EQ(str(tq::Path::ext(text, dotted)), str(tq::Path(text, false).ext(dotted)))
                << "'" << text << "' dotted " << dotted;
        }
    }
}

TEST(PathShortcuts, ExtFileAndDirOfTexts)
{
    EXPECT_EQ(str(tq::Path::ext("/x/y.TXT", true)), ".TXT");
    EXPECT_EQ(str(tq::Path::ext("/x/y.TXT", false)), "TXT");
    EXPECT_EQ(str(tq::Path::ext("/x/y", true)), "");
    EXPECT_EQ(str(tq::Path::file("/x/y.tar.gz", false, true)), "y.tar.gz");
    EXPECT_EQ(str(tq::Path::file("/x/y.tar.gz", false, false)), "y.tar");
    EXPECT_EQ(str(tq::Path::dir("/a/b", false)), "/a");
    EXPECT_TRUE(tq::Path::dir("", false).isEmpty());
    EXPECT_TRUE(tq::Path::file("", true, true).isEmpty());
    EXPECT_FALSE(tq::Path::isFile("", true));
    EXPECT_FALSE(tq::Path::isDir("", false));
    EXPECT_FALSE(tq::Path::exists(""));
}

TEST_F(PathOpsFs, ResolutionDecidesWhetherTheLastComponentIsADirectory)
{
    stdfs::create_directories(at("a/b"));
    EXPECT_EQ(str(tq::Path::dir(at("a/b"), true)), at("a/b"));
    EXPECT_TRUE(tq::Path::file(at("a/b"), true, true).isEmpty());
    EXPECT_EQ(str(tq::Path::dir(at("a/b"), false)), at("a"));
    EXPECT_EQ(str(tq::Path::file(at("a/b"), false, true)), "b");
    EXPECT_TRUE(tq::Path::isDir(at("a/b"), true));
    EXPECT_FALSE(tq::Path::isDir(at("a/b"), false));
    EXPECT_TRUE(tq::Path::exists(at("a/b")));
    EXPECT_EQ(tq::Path::size(at("a/b")), 0);
    EXPECT_GT(tq::Path::mtime(at("a/b")), 0);
}

TEST_F(PathOpsFs, SizeAndTimesOfFilesAndMissingPaths)
{
    std::ofstream(at("f.dat"), std::ios::binary) << std::string(77, 'z');
    EXPECT_TRUE(tq::Path::isFile(at("f.dat"), true));
    EXPECT_TRUE(tq::Path::isFile(at("f.dat"), false));
    EXPECT_EQ(tq::Path::size(at("f.dat")), 77);
    EXPECT_GT(tq::Path::mtime(at("f.dat")), 0);
    EXPECT_GT(tq::Path::ctime(at("f.dat")), 0);
    EXPECT_GT(tq::Path::atime(at("f.dat")), 0);

    Text const missing = at("nope.dat");
    EXPECT_FALSE(tq::Path::exists(missing));
    EXPECT_FALSE(tq::Path::isFile(missing, true));
    EXPECT_TRUE(tq::Path::isFile(missing, false)); // the text alone looks like a file
    EXPECT_EQ(tq::Path::size(missing), 0);
    EXPECT_EQ(tq::Path::mtime(missing), 0);
    EXPECT_EQ(tq::Path::ctime(missing), 0);
    EXPECT_EQ(tq::Path::atime(missing), 0);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "Path");
    EXPECT_EQ(tq::os::currentErrorCode(), ENOENT);
}

TEST(PathQuote, QuoteAndUnquote)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    Case const quoted[] = {
        {"abc", "'abc'"}, {"'abc'", "'abc'"}, {"abc'", "'abc'"}, {"'abc", "'abc'"},
        {"", "''"},       {"a'b", "'a'b'"},   {"a b", "'a b'"},
    };
    for (Case const& c : quoted) {
        EXPECT_EQ(str(tq::Path::quote(c.text, true)), c.expected) << c.text;
        EXPECT_EQ(str(tq::Path::quote(c.text, false)), c.text);
    }

    Case const unquoted[] = {
        {"'\"'a b\"'", "a b"}, {"'abc'", "abc"}, {"\"abc\"", "abc"}, {"a'b\"c", "a'b\"c"},
        {"'\"'\"", ""},        {"", ""},         {"abc", "abc"},
    };
    for (Case const& c : unquoted)
        EXPECT_EQ(str(tq::Path::unquote(c.text)), c.expected) << c.text;
}
