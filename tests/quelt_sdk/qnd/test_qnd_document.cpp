// The document reader: parsing, the "libInfo" header against the library,
// type names and "bases" against the scene, and reading a document whole or
// not at all.

#include "qnd_defs_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace qnd_test;

namespace {

struct QndReader : ::testing::Test {
    DefsScene defs;

    // Fails, logging the message, and defines nothing.
    void expectRefused(std::string const& text, std::string const& message, TestLibrary* lib = nullptr)
    {
        SCOPED_TRACE(text);
        Names const before = defs.defined();
        LogCapture log;
        bool const ok = lib ? defs.parse(lib) : defs.parse(text);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.has(LogType::Error, qndError(message))) << log.dump();
        EXPECT_EQ(defs.defined(), before);
    }
};

TEST_F(QndReader, ParseErrors)
{
    for (char const* text : {"", "// only a comment", "/* open", R"({"a": {},})", R"({"a": 1e999})"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        EXPECT_FALSE(defs.parse(text));
        // The wording after the prefix is the JSON library's own.
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "QND: [json.exception.")) << log.dump();
        EXPECT_EQ(log.count(LogType::Error), 1u);
    }
    expectRefused("[]", "input invalid (not a JSON object)");
    expectRefused("\"text\"", "input invalid (not a JSON object)");
    EXPECT_EQ(defs.scene->defCount(), 0u);
}

TEST_F(QndReader, CommentsAndMultiLineStrings)
{
    ASSERT_TRUE(defs.parse("// header\n{ /* the base */ \"node\": {\"bases\": [], \"help\": {\"en\": \"a // b /* c */\"},\n"
                           "\"svgIcon\": \"<svg>\nline two\r\nthree</svg>\"}}"));
    Node* const node = defs.type("node");
    EXPECT_EQ(std::string(node->m_helps.at(String("en")).buf()), "a // b /* c */");
    EXPECT_EQ(std::string(node->m_svgIcon.buf()), "<svg>\nline two\nthree</svg>");
}

TEST_F(QndReader, EmptyDocument)
{
    EXPECT_TRUE(defs.parse("{}"));
    RefersTo<TestLibrary> lib(new TestLibrary("/libs/a-1.qnd", "{}", "a", "1", "1"));
    expectRefused("", "Node library must provide a libInfo object: /libs/a-1.qnd", lib.get());
    // Without a library a malformed header is removed unread and names need no prefix.
    EXPECT_TRUE(defs.parse(R"({"libInfo": 5, "node": {"bases": []}, "free": {}})"));
    EXPECT_EQ(defs.defined(), (Names{"node", "free"}));
}

TEST_F(QndReader, LibraryHeader)
{
    struct Case {
        char const* info;    // the document's "libInfo" value
        char const* prefix;  // the record's
        char const* version; // the record's
        char const* message; // null: accepted
    } const cases[] = {
        {R"({"prefix": "my", "version": "1.0", "sdkVersion": "26.4"})", "my", "1.0", nullptr},
        {R"({"prefix": " my ", "version": "\t1.0\n", "sdkVersion": "26.4"})", "my", "1.0", nullptr},
        // The record's empty values are compared with nothing.
        {R"({"prefix": "my", "version": "7", "sdkVersion": "26.4"})", "my", "", nullptr},
        {R"({"version": "1.0", "sdkVersion": "26.4"})", "my", "1.0", "libInfo missing required prefix attr: /libs/my-1.qnd"},
        {R"({"prefix": "", "version": "1.0", "sdkVersion": "26.4"})", "my", "1.0",
         "libInfo missing required prefix attr: /libs/my-1.qnd"},
        {R"({"prefix": 5, "version": "1.0", "sdkVersion": "26.4"})", "my", "1.0",
         "libInfo missing required prefix attr: /libs/my-1.qnd"},
        {R"({"prefix": "my", "version": 2, "sdkVersion": "26.4"})", "my", "1.0",
         "libInfo missing required version attr: /libs/my-1.qnd"},
        {R"({"prefix": "my", "version": "1.0", "sdkVersion": "  "})", "my", "1.0",
         "libInfo missing required sdkVersion attr: /libs/my-1.qnd"},
        {"null", "my", "1.0", "libInfo missing required prefix attr: /libs/my-1.qnd"},
        {R"({"prefix": "yours", "version": "1.0", "sdkVersion": "26.4"})", "my", "1.0",
         "libInfo prefix mismatch (lib=my qnd=yours): /libs/my-1.qnd"},
        {R"({"prefix": "my", "version": "1.1", "sdkVersion": "26.4"})", "my", "1.0",
         "libInfo version mismatch (lib=1.0 qnd=1.1): /libs/my-1.qnd"},
        {R"({"prefix": "my", "version": "1.0", "sdkVersion": "26.5"})", "my", "1.0",
         "libInfo sdkVersion mismatch (lib=26.4 qnd=26.5): /libs/my-1.qnd"},
        {R"("my")", "my", "1.0", "expected object for libInfo, found string: /libs/my-1.qnd"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.info);
        DefsScene scene;
        std::string const text = std::string(R"({"libInfo": )") + c.info + R"(, "myType": {"bases": []}})";
        RefersTo<TestLibrary> lib(new TestLibrary("/libs/my-1.qnd", text, c.prefix, c.version, "26.4"));
        LogCapture log;
        bool const ok = scene.parse(lib.get());
        EXPECT_EQ(ok, c.message == nullptr) << log.dump();
        if (c.message) {
            EXPECT_TRUE(log.has(LogType::Error, qndError(c.message))) << log.dump();
            EXPECT_EQ(scene.scene->defCount(), 0u);
        } else {
            EXPECT_NE(scene.type("myType"), nullptr);
        }
    }
}

TEST_F(QndReader, CoreLibraryNeedsNoPrefixAndReadsItsStoredText)
{
    RefersTo<TestLibrary> core = coreLibrary();
    ASSERT_TRUE(core.get()->qndText().isEmpty());
    LogCapture log;
    ASSERT_TRUE(defs.parse(core.get())) << log.dump();
    EXPECT_EQ(defs.defined(), (Names{"node", "material", "texture"}));

    // A core header without a version is still refused.
    std::string text = fixture("core.qnd");
    text.replace(text.find("\"version\""), 9, "\"versionX\"");
    RefersTo<TestLibrary> broken(new TestLibrary("quelt_nodes.qnd", text));
    DefsScene other;
    EXPECT_FALSE(other.parse(broken.get()));
    EXPECT_TRUE(log.has(LogType::Error, qndError("libInfo missing required version attr: quelt_nodes.qnd")));
}

TEST_F(QndReader, TypeNames)
{
    RefersTo<TestLibrary> core = coreLibrary();
    ASSERT_TRUE(defs.parse(core.get()));
    defs.bind(core.get(), defs.defined());

    // Names are tested before any bases list, in key order: "Bad" sorts before "myA".
    RefersTo<TestLibrary> lib(new TestLibrary("/libs/my-1.qnd", R"({"libInfo": {"prefix": "my", "version": "1", "sdkVersion": "1"},
        "myA": {"bases": 5}, "zz": {}, "Bad": {}, "note": "not a type", "count": 3})", "my", "1", "1"));
    expectRefused("", "node type 'Bad' must have prefix 'my' in /libs/my-1.qnd", lib.get());

    // The prefix itself is a valid name, a type with an existing name is not.
    RefersTo<TestLibrary> clash(new TestLibrary("/libs/my-1.qnd", R"({"libInfo": {"prefix": "my", "version": "1", "sdkVersion": "1"},
        "my": {}, "myTexture": {}, "texture": {}})", "", "", ""));
    expectRefused("", "duplicate definition of type 'texture' in /libs/my-1.qnd, already defined in quelt_nodes.qnd",
                  clash.get());

    // Types of a document read without a library have no library path.
    ASSERT_TRUE(defs.parse(R"({"loose": {}})"));
    expectRefused(R"({"loose": {}})", "duplicate definition of type 'loose' in , already defined in ");

    // Keys equal up to an escaped NUL are one name.
    expectRefused(R"({"dup": {}, "dup\u0000x": {}})", "duplicate definition of type 'dup' in ");
}

TEST_F(QndReader, DuplicateAgainstAnotherLibraryNamesBothPaths)
{
    RefersTo<TestLibrary> core = coreLibrary();
    ASSERT_TRUE(defs.parse(core.get()));
    RefersTo<TestLibrary> first(new TestLibrary("/libs/mylib-2.qnd", fixture("mylib-2.qnd"), "my", "2.1", "26.4.0.0"));
    ASSERT_TRUE(defs.parse(first.get()));
    defs.bind(first.get(), {"myChecker", "myMetal"});
    RefersTo<TestLibrary> second(new TestLibrary("/other/mylib-3.qnd", fixture("mylib-2.qnd"), "my", "2.1", "26.4.0.0"));
    expectRefused("", "duplicate definition of type 'myChecker' in /other/mylib-3.qnd, already defined in /libs/mylib-2.qnd",
                  second.get());
}

TEST_F(QndReader, Bases)
{
    ASSERT_TRUE(defs.parse(R"({"node": {}, "a": {}, "b": {"bases": null}, "c": {"bases": []},
                               "d": {"bases": ["node", ""]}, "e": {"bases": ["later"]}, "later": {}})"));
    EXPECT_EQ(strings(defs.type("node")->bases()), (Names{"node"})); // the registry's own entry
    EXPECT_EQ(strings(defs.type("a")->bases()), (Names{"node"}));
    EXPECT_EQ(strings(defs.type("b")->bases()), (Names{"node"}));
    EXPECT_EQ(strings(defs.type("c")->bases()), (Names{"node"}));
    EXPECT_EQ(strings(defs.type("d")->bases()), (Names{"node"}));
    EXPECT_EQ(strings(defs.type("e")->bases()), (Names{"node", "later"}));
    // "e" needs "later", defined further down: it comes first.
    EXPECT_EQ(defs.defined(), (Names{"node", "a", "b", "c", "d", "later", "e"}));

    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        {R"({"x": {"bases": "node"}})", "expected array for bases element, found string"},
        {R"({"x": {"bases": {}}})", "expected array for bases element, found object"},
        {R"({"x": {"bases": [5]}})", "expected string for bases child-element, found number"},
        {R"({"x": {"bases": [null]}})", "expected string for bases child-element, found null"},
        {R"({"x": {"bases": ["x"]}})", "type 'x' cannot have itself as a base"},
        {R"({"x": {"bases": ["a", "a"]}})", "node base 'a' specified more than once"},
        {R"({"x": {"bases": ["nobody"]}})", "unknown base node type 'nobody'"},
        // Names that are no identifiers are refused only when types are defined.
        {R"({"a1": {"bases": 5}, "b-1": {}})", "expected array for bases element, found number"},
        // Bases may be types of the same document; the first faulty list in key order is reported.
        {R"({"y": {"bases": ["a"]}, "z": {"bases": ["y"]}, "w": {"bases": ["y", "z", "y"]}})",
         "node base 'y' specified more than once"},
    };
    for (auto const& c : cases)
        expectRefused(c.text, c.message);

    DefsScene bare;
    LogCapture log;
    EXPECT_FALSE(bare.parse(R"({"x": {}})"));
    EXPECT_TRUE(log.has(LogType::Error, qndError("unknown base node type 'node'")));
}

TEST_F(QndReader, DocumentIsReadWholeOrNotAtAll)
{
    RefersTo<TestLibrary> core = coreLibrary();
    ASSERT_TRUE(defs.parse(core.get()));
    Names const before = defs.defined();
    ifc::ILayout* const textureLayout = defs.type("texture")->layout();

    // A cycle: nothing is defined.
    expectRefused(R"({"p": {"bases": ["q"]}, "q": {"bases": ["p"]}})", "dependency cycle detected");

    // A failure after several types were defined and laid out takes them all back.
    expectRefused(R"({"early": {"bases": ["texture"], "layout": []},
                      "late": {"bases": ["early"], "layout": ["nope"]}})",
                  "failed to parse 'layout' for node type 'late'");
    EXPECT_EQ(defs.type("early"), nullptr);
    EXPECT_EQ(defs.type("texture")->layout(), textureLayout);
    EXPECT_EQ(defs.defined(), before);
    EXPECT_EQ(strings(defs.scene->nodeTypes()).size(), before.size());

    // The names are free again.
    EXPECT_TRUE(defs.parse(R"({"early": {"bases": ["texture"]}})"));
    EXPECT_EQ(defs.type("early")->layout(), textureLayout);
}

TEST_F(QndReader, NullScene)
{
    LogCapture log;
    EXPECT_FALSE(QndParser::parseDefs(nullptr, String("{}"), nullptr));
    EXPECT_TRUE(log.has(LogType::Error, qndError("input scene is null")));
    EXPECT_FALSE(tq::quelt_sdk::impl::parseDefsImpl(nullptr, String("{}"), nullptr));
}

} // namespace
