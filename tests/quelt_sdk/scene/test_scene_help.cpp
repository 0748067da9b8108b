// The reference page of the scene's node types: which types it documents,
// that their texts arrive escaped, and the page written to the user
// directory and handed to the desktop's opener as one argument.

#include "core/system/tq_dirs.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/support/pipe_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

namespace impl = tq::quelt_sdk::impl;
using nodelib_test::EnvOverride;
using nodelib_test::TempDir;
using tq::String;

char const* const kTypes = R"({
    "libInfo": { "name": "Help test", "prefix": "", "version": "1.0", "sdkVersion": "26.4.0.0" },
    "node": { "inputs": { "name": { "type": "string" } } },
    "material": { "abstract": true },
    "glass": { "bases": [ "material" ], "help": { "en": "Clear <script>alert(1)</script> glass." } },
    "secret": { "internal": true },
    "lamp": {},
    "oddity": {}
})";

class SceneHelp : public ::testing::Test {
protected:
    static bool documents(std::string const& page, std::string const& type)
    {
        return page.find("id=\"" + type + "\"") != std::string::npos;
    }
    static bool listed(std::string const& page, std::string const& type)
    {
        return page.find("href=\"#" + type + "\"") != std::string::npos;
    }
    std::string page() const { return scene->htmlHelp(String("auto")).buf(); }

    TempDir dir;
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user dir 'x'")};
    EnvOverride nodes{"QUELT_NODES_DIR", dir.dir("nodes")};
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

TEST_F(SceneHelp, EveryUserTypeEscaped)
{
    ASSERT_TRUE(scene->parseDefs(kTypes));
    std::string const text = page();
    for (char const* type : {"glass", "lamp", "oddity"}) {
        EXPECT_TRUE(documents(text, type)) << type;
        EXPECT_TRUE(listed(text, type)) << type;
    }
    for (char const* type : {"material", "secret"}) {
        EXPECT_FALSE(documents(text, type)) << type;
        EXPECT_FALSE(listed(text, type)) << type;
    }
    EXPECT_EQ(text.find("<script>alert"), std::string::npos);
    EXPECT_NE(text.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(scene->htmlHelp(String("de")), scene->htmlHelp(String()));
}

TEST_F(SceneHelp, EmptySceneGivesTheFrame)
{
    std::string const text = page();
    EXPECT_EQ(text.rfind("<html><head>", 0), 0u);
    EXPECT_NE(text.find("help-pane"), std::string::npos);
    EXPECT_EQ(text.find("class=\"quelt-node-header\""), std::string::npos);
    EXPECT_NE(text.find("</body></html>"), std::string::npos);
}

// A scene without definitions loads them first; the file is replaced by
// each write.
TEST_F(SceneHelp, WriteLoadsDefinitionsAndReplaces)
{
    String error("untouched");
    String const path = scene->writeHtmlHelp(error, String());
    ASSERT_FALSE(path.isEmpty()) << error.buf();
    EXPECT_EQ(std::string(error.buf()), "untouched");
    EXPECT_EQ(std::string(path.buf()), std::string(tq::fs::queltNodeHelpPath(false).buf()));
    EXPECT_GT(scene->defCount(), 0u);
    std::string const first = nodelib_test::readFile(path.buf());
    EXPECT_EQ(first, page());
    EXPECT_TRUE(documents(first, "camera"));
    EXPECT_FALSE(documents(first, "global"));

    nodelib_test::writeFile(path.buf(), "stale and much longer than nothing at all");
    EXPECT_EQ(scene->writeHtmlHelp(error, String()), path);
    EXPECT_EQ(nodelib_test::readFile(path.buf()), first);
}

// A directory where the page should go cannot be written over (whoever runs
// the test); showing the page fails with the same words.
TEST_F(SceneHelp, UnwritablePageReportsThePath)
{
    ASSERT_TRUE(scene->parseDefs(kTypes));
    std::string const path = tq::fs::queltNodeHelpPath(false).buf();
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    String error;
    EXPECT_TRUE(scene->writeHtmlHelp(error, String()).isEmpty());
    EXPECT_EQ(std::string(error.buf()), "Failed to open help file [" + path + "] for writing.");
    String shown;
    EXPECT_FALSE(scene->showHtmlHelp(shown, String()));
    EXPECT_EQ(shown, error);
}

// The opener gets the page's path as one argument, spaces and quotes and
// all: a stand-in opener first on the search path records what it was given.
TEST_F(SceneHelp, ShowHandsThePathOverWhole)
{
    ASSERT_TRUE(scene->parseDefs(kTypes));
    std::string const bin = dir.dir("bin");
    std::string const record = dir / "opened.txt";
    nodelib_test::writeFile(bin + "/xdg-open",
                            "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record + ".tmp\"\nmv \"" + record +
                                ".tmp\" \"" + record + "\"\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    char const* oldPath = std::getenv("PATH");
    EnvOverride path{"PATH", bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin")};

    // The opener is not awaited by the scene: its end is that of the
    // standard output it inherits.
    String error;
    tq_test::StdoutToPipe opener;
    ASSERT_TRUE(opener.ok());
    ASSERT_TRUE(scene->showHtmlHelp(error, String())) << error.buf();
    ASSERT_TRUE(opener.waitForChildren(std::chrono::seconds(60))) << "the opener did not end";
    EXPECT_EQ(nodelib_test::readFile(record), "1|" + std::string(tq::fs::queltNodeHelpPath(false).buf()));
}

} // namespace
