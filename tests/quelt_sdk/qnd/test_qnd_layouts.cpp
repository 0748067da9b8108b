// Layouts: items, groups, references into the layouts of base types, header
// labels, and the messages of a failure at every level.

#include "qnd_defs_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnd_test;

namespace {

using Lines = std::vector<std::string>;

// The errors of a log capture, in order, without the reader's frame.
Lines errors(LogCapture const& log)
{
    Lines lines;
    for (auto const& [type, line] : log.entries()) {
        // rfind with position 0 tests for the prefix. The frame is five characters in front and
        // one at the end, so a line of 20 characters gives the 14 from position 5 on; a line with
        // nothing between the two is left out. The type of the entry is not looked at.
        if (line.rfind("QND: ", 0) == 0 && line.size() > 6)
            lines.push_back(line.substr(5, line.size() - 6));
    }
    return lines;
}

// The inputs every layout below can name: two reals, an object with a nested
// object, and an array of objects.
constexpr char const* kInputs = R"("inputs": {
    "a": {"type": "real"}, "b": {"type": "real"},
    "obj": {"type": "object", "inputs": {"x": {"type": "real"},
                                         "inner": {"type": "object", "inputs": {"z": {"type": "real"}}}}},
    "list": {"type": "object[]", "inputs": {"m": {"type": "real"}, "n": {"type": "real"}}}
})";

// A document of one type "t" (on the fixture core) with the given layout.
std::string typeWithLayout(std::string const& layout)
{
    return std::string(R"({"t": {)") + kInputs + R"(, "layout": )" + layout + "}}";
}

// Runs each layout as part of a whole document: layoutOf defines the type 't' and returns either
// its dumped tree or the logged lines, so one string comparison covers both outcomes. The core
// definitions have to be in the scene before 't' is parsed.
struct QndLayout : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(defs.parse(core.get())); }

    // The layout tree of "t", or the error lines when the document fails.
    std::string layoutOf(std::string const& layout)
    {
        LogCapture log;
        if (!defs.parse(typeWithLayout(layout))) {
            // This path returns without clearing the scene. The tables of failing layouts run row
            // after row on it, so they rely on a failed document not hindering the next definition
            // of 't'.
            std::string out = "failed:\n";
            for (std::string const& line : errors(log))
                out += line + "\n";
            return out;
        }
        // The tree is copied into a string before the definitions are cleared, because the layout
        // is reached through the type that is about to go. The clearing takes the core types away
        // too, hence the second parse of them.
        std::string const tree = dumpLayout(defs.type("t")->layout());
        defs.scene->clearDefs(); // the next case defines "t" afresh
        EXPECT_TRUE(defs.parse(core.get()));
        return tree;
    }

    DefsScene defs;
    RefersTo<TestLibrary> core = coreLibrary();
};

TEST_F(QndLayout, Items)
{
    // Each level of nesting is indented by two spaces, and every tree opens with the input 'name',
    // which kInputs does not declare. A text that starts with a dash is a separator whatever
    // follows, so '-a' is not the input 'a'. Of the 'expand' values, the boolean false closes a
    // group, while "no" and 0 leave it open.
    struct Case {
        char const* layout;
        char const* tree;
    } const cases[] = {
        {"[]", "layout layout\n  input name\n"},
        {R"(["-", "----", "-a", "a"])",
         "layout layout\n  input name\n  separator\n  separator\n  separator\n  input a\n"},
        // One input under two headers gets two items.
        {R"([{"header": {"en": "One"}, "layout": ["a"]}, {"header": {"en": "Two"}, "layout": ["a", "b"]}])",
         "layout layout\n  input name\n  header One\n    input a\n  header Two\n    input a\n    input b\n"},
        // A name the type lacks as a child is tried as an input path.
        {R"(["obj.x"])", "layout layout\n  input name\n  input x\n"},
        {R"([{"object": "obj", "expand": "no", "layout": ["x", {"object": "inner", "expand": false, "layout": ["z"]}]}])",
         "layout layout\n  input name\n  object obj\n    input x\n    object inner (closed)\n      input z\n"},
        // "object" wins over "header"; an own "layout" over "base".
        {R"([{"object": "obj", "header": {"en": "H"}, "base": "nobody", "layout": ["x"]}])",
         "layout layout\n  input name\n  object obj\n    input x\n"},
        // An array of objects is laid out by its first element.
        {R"([{"object": "list", "layout": ["m", "-", "n"]}])",
         "layout layout\n  input name\n  objects list\n    input m\n    separator\n    input n\n"},
        {R"([{"header": {"es": "Canales", "en": "Channels"}, "expand": false, "layout": []}])",
         "layout layout\n  input name\n  header Channels (closed)\n"},
        {R"([{"header": {"es": "Canales"}, "expand": 0, "layout": ["b"]}])",
         "layout layout\n  input name\n  header Canales\n    input b\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(layoutOf(c.layout), c.tree);
    }
}

TEST_F(QndLayout, HeaderItemsCarryEveryLanguage)
{
    ASSERT_TRUE(defs.parse(typeWithLayout(R"([{"header": {"es": "Canales", "en": "Channels"}, "layout": []}])")));
    // Index 0 is the item for 'name', so the first item of the document is at 1.
    ifc::ILayout* const header = defs.type("t")->layout()->layout(1);
    EXPECT_EQ(std::string(header->label("es").buf()), "Canales");
    EXPECT_EQ(std::string(header->label("en").buf()), "Channels");
}

TEST_F(QndLayout, EachFailingLevelLogsItsLine)
{
    // The lines run from the innermost failure outwards. A bad item inside an object inside a
    // header logs its own line with the path 't.obj', then one for the object and one for the
    // header, both at 't'. Elements of an object array are named by index, as in 't.list[0]'. A
    // null 'object' counts as missing, while 3 fails as the wrong kind.
    struct Case {
        char const* layout;
        Lines lines; // the type-level line follows
    } const cases[] = {
        {"[3]", {"expected 'layout' item to be string or object in 't', found number"}},
        {"[true]", {"expected 'layout' item to be string or object in 't', found boolean"}},
        {"[[]]", {"expected 'layout' item to be string or object in 't', found array"}},
        {"[null]", {"expected 'layout' item to be string or object in 't', found null"}},
        {R"({"a": 1})", {"expected 'layout' to be array, found object in 't'"}},
        {R"(["nope"])", {"could not find attribute 'nope' for layout in 't'"}},
        {R"([{"expand": false}])", {"missing 'object' or 'header' element in layout for 't'"}},
        {R"([{"object": null}])", {"missing 'object' or 'header' element in layout for 't'"}},
        {R"([{"object": 3, "layout": []}])", {"expected string at 't', found number"}},
        {R"([{"object": "obj"}])", {"expected array 'layout' or string 'base' at 't', found null"}},
        {R"([{"object": "obj", "layout": 5}])", {"expected array 'layout' or string 'base' at 't', found number"}},
        // Object items look at direct children only.
        {R"([{"object": "obj.inner", "layout": []}])", {"could not find attribute 'obj.inner' for layout in 't'"}},
        {R"([{"header": "Mapping"}])", {"expected string 'base' at layout header reference 't', found 'null'"}},
        {R"([{"header": 5, "layout": []}])", {"expected object or string at 't', found number"}},
        {R"([{"header": {}, "layout": []}])", {"'header' cannot be empty at 't'", "failed to parse layout header at 't'"}},
        {R"([{"header": "M", "base": "zz"}])",
         {"attempting to reference layout header for 'zz' from 't', but that is not a base node"}},
        {R"([{"object": "obj", "base": "zz"}])",
         {"attempting to reference layout object for 'zz' from 't', but that is not a base node"}},
        {R"([{"header": {"en": "H"}}])",
         {"expected 'layout' to be array, found null in 't'", "failed to parse layout at 't'"}},
        {R"([{"header": {"en": "H"}, "layout": [{"object": "obj", "layout": ["nope"]}]}])",
         {"could not find attribute 'nope' for layout in 't.obj'", "failed to parse 'object' layout at 't'",
          "failed to parse layout at 't'"}},
        {R"([{"object": "list", "layout": ["zz"]}])",
         {"could not find attribute 'zz' for layout in 't.list[0]'", "failed to parse 'object' layout at 't'"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        std::string expected = "failed:\n";
        for (std::string const& line : c.lines)
            expected += line + "\n";
        // Comparing the complete text makes a missing, additional or reordered line fail the row.
        expected += "failed to parse 'layout' for node type 't'\n";
        EXPECT_EQ(layoutOf(c.layout), expected);
    }
}

// Direct calls: what a failing layout leaves behind, and the null context.
struct QndLayoutDirect : QndLayout {
    // Defines 't' without a layout, after the core. The tests then fill root through lay, which
    // lets them inspect what is in it after a failure.
    void SetUp() override
    {
        QndLayout::SetUp();
        ASSERT_TRUE(defs.parse(std::string(R"({"t": {)") + kInputs + "}}"));
        t = defs.type("t");
    }
    // 't' serves both as the type and as the context whose inputs the items name. The JSON object
    // is left empty; none of the layouts passed through here names a 'base'.
    bool lay(char const* layout) { return QndParser::parseLayout(t, t, root.get(), doc(layout), json::object(), t->bases()); }

    Node* t = nullptr;
    RefersTo<Layout> root{Layout::createLayout()};
};

TEST_F(QndLayoutDirect, AFailureKeepsTheItemsBeforeIt)
{
    LogCapture log;
    EXPECT_FALSE(lay(R"(["a", "b", 3, "obj"])"));
    // The item 'obj' after the 3 is not reached. The tree has no 'name' line, as root was created
    // empty and holds what this call added.
    EXPECT_EQ(dumpLayout(root.get()), "layout layout\n  input a\n  input b\n");
    EXPECT_EQ(errors(log), (Lines{"expected 'layout' item to be string or object in 't', found number"}));
}

TEST_F(QndLayoutDirect, AnEmptyArrayOfObjectsFailsWithoutAMessageOfItsOwn)
{
    ifc::IInput* const list = t->findInput("list");
    // The declaration gave the list one element, and the items of an object array are resolved
    // against it. Taking it away leaves nothing to look 'm' up in.
    ASSERT_TRUE(list->removeInputAt(0));
    ASSERT_EQ(list->inputCount(), 0u);
    LogCapture log;
    EXPECT_FALSE(lay(R"([{"object": "list", "layout": ["m"]}])"));
    EXPECT_EQ(errors(log), Lines{});
    // The group was added to root before its contents were tried, so it stays although the call
    // returned false.
    EXPECT_EQ(dumpLayout(root.get()), "layout layout\n  objects list\n");
}

TEST_F(QndLayoutDirect, NullContext)
{
    LogCapture log;
    // The cast gives the null a pointer type for the context parameter. '[]' passes the check for
    // an array and then fails on the null context; '{}' fails on its kind first, which is why that
    // message has to print '(null)' for the path.
    EXPECT_FALSE(QndParser::parseLayout(t, static_cast<Node*>(nullptr), root.get(), doc("[]"), json::object(),
                                        t->bases()));
    EXPECT_FALSE(QndParser::parseLayout(t, static_cast<Node*>(nullptr), root.get(), doc("{}"), json::object(),
                                        t->bases()));
    EXPECT_EQ(errors(log), (Lines{"expected 'context' to be IInputContainer, found null",
                                  "expected 'layout' to be array, found object in '(null)'"}));
}

TEST_F(QndLayoutDirect, NestingIsBounded)
{
    std::string layout = R"(["a"])";
    // Each turn wraps the text in one more header, which makes 200 levels around ["a"], well past
    // the limit of 64. The check looks for the one line about the depth, since enclosing levels
    // log lines of their own.
    for (int i = 0; i < 200; ++i)
        layout = R"([{"header": {"en": "H"}, "layout": )" + layout + "}]";
    LogCapture log;
    EXPECT_FALSE(lay(layout.c_str()));
    EXPECT_TRUE(log.has(LogType::Error, qndError("layout nested more than 64 levels deep in 't'"))) << log.dump();
}

// ---- References into the layout of a base type ---------------------------------------------------

constexpr char const* kBase = R"("b": {
    "inputs": {"uv": {"type": "vec2"}, "scale": {"type": "real"},
               "obj": {"type": "object", "inputs": {"x": {"type": "real"}, "y": {"type": "real"}}},
               "hidden": {"type": "object"}},
    "layout": [{"header": {"en": "Mapping", "es": "Mapeo"}, "expand": false, "layout": ["uv", "scale"]},
               {"object": "obj", "layout": ["y", "x"]},
               {"header": {"en": "Outer"}, "layout": [{"header": {"en": "Inner"}, "layout": ["uv"]},
                                                    {"object": "hidden", "layout": []}]}]
}, "c": {})";

// Its layoutOf hides the one of QndLayout and does not override it: the function is not virtual,
// so a call through a QndLayout would still build the other document. The steps are the same, with
// the definitions cleared and the core parsed again after a success.
struct QndLayoutReference : QndLayout {
    // A document of the base "b", a base "c" without layout and "t" extending both.
    std::string layoutOf(std::string const& layout)
    {
        LogCapture log;
        std::string const text = std::string("{") + kBase + R"(, "t": {"bases": ["b", "c"], "layout": )" + layout + "}}";
        if (!defs.parse(text)) {
            std::string out = "failed:\n";
            for (std::string const& line : errors(log))
                out += line + "\n";
            return out;
        }
        std::string const tree = dumpLayout(defs.type("t")->layout());
        defs.scene->clearDefs();
        EXPECT_TRUE(defs.parse(core.get()));
        return tree;
    }
};

TEST_F(QndLayoutReference, ReferencesBorrowTheBaseGroups)
{
    // The first row asks for true and still gets a closed group, because the false of the base's
    // header wins. An object reference differs: its own 'expand' of false closes the group, and
    // the base supplies the items in its order, y before x.
    struct Case {
        char const* layout;
        char const* tree;
    } const cases[] = {
        // Title, texts and expanded state from the base's header; items against the type's own inputs.
        {R"([{"header": "Mapping", "base": "b", "expand": true}])",
         "layout layout\n  input name\n  header Mapping (closed)\n    input uv\n    input scale\n"},
        // Nested headers are found; "Mapping" passed on the way left its "expand" behind.
        {R"([{"header": "Inner", "base": "b"}])", "layout layout\n  input name\n  header Inner (closed)\n    input uv\n"},
        {R"([{"object": "obj", "base": "b", "expand": false}])",
         "layout layout\n  input name\n  object obj (closed)\n    input y\n    input x\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(layoutOf(c.layout), c.tree);
    }
    // The last layoutOf call cleared the scene and parsed the core again, so 'b' and 't' can be
    // defined once more. The Spanish text shows that a reference brings the other languages along
    // with the title.
    ASSERT_TRUE(defs.parse(std::string("{") + kBase + R"(, "t": {"bases": ["b"], "layout": [{"header": "Mapping", "base": "b"}]}})"));
    EXPECT_EQ(std::string(defs.type("t")->layout()->layout(1)->label("es").buf()), "Mapeo");
}

TEST_F(QndLayoutReference, FailedReferences)
{
    // Header titles match by case, so 'mapping' fails. An unknown object name is reported before
    // the base's layout is searched, which gives 'nope' the same message as an item without
    // 'base'. 'node' is accepted as a base although 't' does not list it, and fails for lack of a
    // layout.
    struct Case {
        char const* layout;
        Lines lines;
    } const cases[] = {
        {R"([{"header": "mapping", "base": "b"}])", {"failed to find layout header reference 'mapping' for 'b' in 't'"}},
        {R"([{"header": "Mapping", "base": "c"}])",
         {"cannot reference layout header 'Mapping' for 'c' from 't', as it has no layout"}},
        {R"([{"object": "obj", "base": "c"}])",
         {"cannot reference layout object 'obj' for 'c' from 't', as it has no layout"}},
        {R"([{"object": "nope", "base": "b"}])", {"could not find attribute 'nope' for layout in 't'"}},
        // Object groups are looked for at the top of the base layout only.
        {R"([{"object": "uv", "base": "b"}])", {"failed to find layout object reference 'uv' for 'b' in 't'"}},
        {R"([{"header": "Mapping", "base": "node"}])",
         {"cannot reference layout header 'Mapping' for 'node' from 't', as it has no layout"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        std::string expected = "failed:\n";
        for (std::string const& line : c.lines)
            expected += line + "\n";
        expected += "failed to parse 'layout' for node type 't'\n";
        EXPECT_EQ(layoutOf(c.layout), expected);
    }
}

// ---- Header labels and the two searches ----------------------------------------------------------

TEST(QndLayoutHeaders, ArrayHeaders)
{
    // The parser is called without a scene here. An accepted header has a text under 'en' in each
    // row, since another language fills in when English is absent: 'Canales' is then found under
    // 'en'. A plain string is refused, although a layout item may have one as a reference to a
    // base.
    struct Case {
        char const* header;
        char const* en;      // null: refused
        char const* message; // when refused
    } const cases[] = {
        {R"({"es": "Canales", "en": "Channels"})", "Channels", nullptr},
        {R"({"es": "Canales"})", "Canales", nullptr},
        {"{}", nullptr, "'header' cannot be empty at 'ctx'"},
        {R"({"en": 3})", nullptr, "expected string in header at 'ctx', found number"},
        {R"("Mapping")", nullptr, "expected 'header' to be an object at 'ctx', found string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.header);
        tq::os::LanguageTexts labels;
        LogCapture log;
        bool const ok = QndParser::parseArrayHeader(doc(c.header), String("ctx"), labels);
        EXPECT_EQ(ok, c.en != nullptr);
        if (c.en) {
            EXPECT_EQ(std::string(labels.at(String("en")).buf()), c.en);
        } else {
            EXPECT_EQ(errors(log), (Lines{c.message}));
        }
    }
}

TEST(QndLayoutHeaders, WithoutEnglishTheFirstTextOfTheFullMapOrderNamesTheHeader)
{
    // Documents have always been read with a 256-bucket map: the header's
    // English title is the first text in that order, whatever order the label
    // map keeps now. The languages are chosen so that the two orders differ.
    tq::ds::HashMap<String, String> full;
    tq::os::LanguageTexts small;
    for (char const* lang : {"es", "fr", "de", "it", "pt"}) {
        full.set(String(lang), String(lang));
        small.set(String(lang), String(lang));
    }
    std::string const expected = full.keys()[0].buf();
    // If both orders began with the same language, the check at the end would pass for either map
    // and prove nothing.
    ASSERT_NE(std::string(small.keys()[0].buf()), expected);
    tq::os::LanguageTexts labels;
    // Each text equals its language code, so the title tells which entry was picked.
    ASSERT_TRUE(QndParser::parseArrayHeader(doc(R"({"es": "es", "fr": "fr", "de": "de", "it": "it", "pt": "pt"})"),
                                            String("ctx"), labels));
    EXPECT_EQ(std::string(labels.at(String("en")).buf()), expected);
}

TEST(QndLayoutHeaders, HeaderSearch)
{
    // The search goes through the items in order, into groups as well, and takes the first header
    // with the title: of two named 'A' the one with ["a"] wins. Success does not mean a silent
    // log, as the row with 'Ref' finds its header after two logged lines. A header without
    // 'layout' ends the search with false.
    struct Case {
        char const* layout;
        char const* header;
        char const* found; // the content found, or null
        bool expand;       // the flag afterwards (it starts true)
        Lines lines;
    } const cases[] = {
        {R"([{"header": {"en": "A"}, "layout": ["a"]}, {"header": {"en": "A"}, "layout": ["second"]}])", "A", R"(["a"])",
         true, {}},
        {R"([{"object": "o", "layout": [{"header": {"en": "Deep"}, "layout": ["d"]}]}])", "Deep", R"(["d"])", true, {}},
        // The flag of an earlier item stays when the header has none.
        {R"([{"header": {"en": "X"}, "expand": false, "layout": []}, {"header": {"en": "Y"}, "layout": ["y"]}])", "Y",
         R"(["y"])", false, {}},
        // A reference in the searched layout is not followed, and the search goes on.
        {R"([{"header": "Ref", "base": "z"}, {"header": {"en": "Y"}, "layout": ["y"]}])", "Y", R"(["y"])", true,
         {"expected 'header' to be an object at 'ctx', found string",
          "expected 'layout' to be array, found null in 'b' header 'Y', referenced from 'ctx'"}},
        {"[]", "A", nullptr, true, {}},
        {R"("A")", "A", nullptr, true, {"expected 'layout' to be array, found string in 'b' header 'A', referenced from 'ctx'"}},
        {R"([{"header": {"en": "A"}}])", "A", nullptr, true, {"missing 'layout' for 'b' header 'A', referenced from 'ctx'"}},
        {R"([{"header": {"en": "A"}, "layout": {}}])", "A", nullptr, true,
         {"expected 'layout' to be array, found object in 'b' header 'A', referenced from 'ctx'"}},
        {R"([{"expand": true}])", "A", nullptr, true,
         {"missing 'object' or 'header' element in layout for 'b' header 'A', referenced from 'ctx'"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        tq::os::LanguageTexts labels;
        // Starts as true so that a false afterwards has to come from an 'expand' read during the
        // search.
        bool expand = true;
        // A string cannot be mistaken for the array a search returns: if it is still there after a
        // failure, out was not written.
        json out = "untouched";
        LogCapture log;
        bool const ok = QndParser::parseHeaderReference(String("b"), String(c.header), doc(c.layout), String("ctx"),
                                                         labels, expand, out);
        EXPECT_EQ(ok, c.found != nullptr);
        EXPECT_EQ(out, c.found ? doc(c.found) : json("untouched"));
        EXPECT_EQ(expand, c.expand);
        EXPECT_EQ(errors(log), c.lines);
    }
}

TEST(QndLayoutHeaders, ObjectSearch)
{
    // Unlike the header search, this one does not descend: an 'o' inside a header gives false
    // without a message. Items passed on the way are still checked, so a header without 'layout'
    // ends the search before the 'o' behind it is reached, and an object 'p' whose layout is a
    // number fails it too. Messages about single items say 'header' even here; the one about the
    // whole layout says 'object'.
    struct Case {
        char const* layout;
        char const* found;
        Lines lines;
    } const cases[] = {
        {R"([{"header": {"en": "H"}, "layout": []}, {"object": "o", "layout": ["x"]}])", R"(["x"])", {}},
        {R"([{"header": {"en": "H"}, "layout": [{"object": "o", "layout": ["x"]}]}])", nullptr, {}},
        {"[]", nullptr, {}},
        {R"("o")", nullptr, {"expected 'layout' to be array, found string in 'b' object 'o', referenced from 'ctx'"}},
        {R"([{"header": {"en": "H"}}, {"object": "o", "layout": []}])", nullptr,
         {"missing 'layout' for 'b' header 'o', referenced from 'ctx'"}},
        {R"([{"object": "p", "layout": 1}])", nullptr,
         {"expected 'layout' to be array, found number in 'b' header 'o', referenced from 'ctx'"}},
        {R"([{"layout": []}])", nullptr,
         {"missing 'object' or 'header' element in layout for 'b' header 'o', referenced from 'ctx'"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        json out = "untouched";
        LogCapture log;
        bool const ok = QndParser::parseObjectReference(String("b"), String("o"), doc(c.layout), String("ctx"), out);
        EXPECT_EQ(ok, c.found != nullptr);
        EXPECT_EQ(out, c.found ? doc(c.found) : json("untouched"));
        // Two rows return false with no line at all, so an empty log does not mean success. In a
        // document it is the 'failed to find layout object reference' line that reports such a
        // miss.
        EXPECT_EQ(errors(log), c.lines);
    }
}

} // namespace
