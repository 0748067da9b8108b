// The HTML reference pages of node types: escaping, the page frame and its
// contents list, and the section of a node type with its attribute tables.
// Fixture types are built the way the definition reader builds prototypes.

#include "tests/quelt_sdk/node_test_support.h"

#include "core/system/tq_time.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/html/htmldoc.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/layout.h"
#include "quelt_sdk/interfaces/layout.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace node_test;
namespace sdk = tq::quelt_sdk;
using sdk::LayoutType;
using sdk::NodesByCategory;
using sdk::QndHtmlWriter;


namespace {

// Copies the text into a std::string, so the tests can use find, rfind and substr on it and a
// failed comparison prints the text.
std::string html(String const& s)
{
    return s.buf();
}

// Counts without overlap, since the search resumes behind each match: "aa" occurs twice in "aaaa".
// The part must not be empty, because an empty match would not move the search forward and the
// loop would never end.
size_t occurrences(std::string const& text, std::string const& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Collects six bits per character and writes a byte as soon as eight are there. For "TWFu", T is
// 19 and W is 22, so the value is 19 * 64 + 22 = 1238 with 12 bits; shifting right by 4 gives 77,
// the letter M, and 4 bits wait for the next character. The input may hold only characters of the
// alphabet and the closing padding, with no line breaks.
std::string decodeBase64(std::string const& text)
{
    static std::string const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        // Padding ends the data. Bits still waiting at this point are filler and are dropped.
        if (c == '=')
            break;
        // The value is never cleared. It is unsigned, so old bits simply fall off the top, and the
        // mask at the output keeps the eight bits that count.
        value = (value << 6) | static_cast<unsigned>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// The SVG documents of the <img> data icons of a page, in page order.
std::vector<std::string> embeddedIcons(std::string const& page)
{
    std::string const head = "<img src=\"data:image/svg+xml;base64,";
    std::vector<std::string> icons;
    // The data runs from behind the head to the next double quote, which closes the src attribute.
    // Base64 text has no quote in it, so the first one found is the right end.
    for (size_t at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) {
        size_t const start = at + head.size();
        icons.push_back(decodeBase64(page.substr(start, page.find('"', start) - start)));
    }
    return icons;
}

// ---- Building prototypes ----------------------------------------------------------------------------

// A typed input with its own metadata, as the reader declares one.
ifc::IInput* declare(ifc::IInputContainer* container, char const* name, AttrType type, char const* help = "",
                     char const* label = "")
{
    ifc::IInput* input = container->createInput(String(name), type);
    // The info is handed over to the input, and nothing here deletes it. Each input gets an object
    // of its own, so enum items added to one input do not show up on another.
    input->setInfo(new impl::AttrInfo(type));
    if (*help)
        input->setHelp(String(help), String("en"));
    if (*label)
        input->setLabel(String(label), String("en"));
    return input;
}

// An array of objects with its first element, as the reader declares one.
ifc::IInput* declareObjects(ifc::IInputContainer* container, char const* name, char const* help = "")
{
    // Array and element carry separate infos: the array's says Array with element type Object,
    // which the tables print as "object[]", and the element's says Object. Members are declared on
    // the element, so callers go through inputAt(0) to add them or to set the help that the
    // array's row shows.
    ifc::IInput* array = container->createArray(String(name), AttrType::Object);
    auto* info = new impl::AttrInfo();
    info->m_value = impl::AttrData::of(AttrType::Array);
    info->m_value.payload.children.elementType = AttrType::Object;
    array->setInfo(info);
    if (*help)
        array->setHelp(String(help), String("en"));
    // The element is made at once because a caller needs it to declare members. A test that wants
    // an empty array has to remove it again.
    ifc::IInput* element = array->appendElement();
    element->setInfo(new impl::AttrInfo(AttrType::Object));
    return array;
}

// Works as declare does, but takes a node, since outputs are not made on containers here, and has
// no label parameter. A test that needs a label sets it on the returned output.
ifc::IOutput* declareOutput(ifc::INode* node, char const* name, AttrType type, char const* help = "")
{
    ifc::IOutput* output = node->createOutput(String(name), type);
    output->setInfo(new impl::AttrInfo(type));
    if (*help)
        output->setHelp(String(help), String("en"));
    return output;
}

// A prototype: a node of a type with no scene and no name.
struct Prototype {
    // Owns the node for as long as the Prototype lives. Handles, inputs and layouts taken from it
    // belong to this same node, so a test keeps the Prototype in scope until the page text has
    // been made.
    Owned<impl::Node> node;
    explicit Prototype(char const* type, char const* name = "") : node(new impl::Node(nullptr, String(type), String(name)))
    {
    }
    // Gives the implementation object, not the public handle, so that tests can fill members such
    // as m_bases and m_helps directly.
    impl::Node* operator->() const { return node.get(); }
    sdk::Node handle() const { return sdk::Node(node.get()); }
    // Without the flag the result is just the section, as it stands inside the help pane of a
    // whole page. With it the section is wrapped into a page of its own with styles, symbols and
    // closing tags.
    std::string section(bool standalone = false) const { return html(QndHtmlWriter::nodeHtml(handle(), standalone)); }

    // A root layout whose first item is the "name" input, as every type has.
    impl::Layout* layoutWithName()
    {
        // The layout is attached to the node before it is filled. Items added later through the
        // returned pointer are therefore part of what the writer walks, and the caller need not
        // attach anything.
        impl::Layout* root = impl::Layout::createLayout();
        node->setLayout(root);
        // Takes the "name" input if the test has declared one already and declares it otherwise,
        // so the node never gets a second input of that name from here.
        root->addInput(node->hasInputNamed(String("name"), AttrType::Null)
                           ? node->inputNamed(String("name"))
                           : declare(node.get(), "name", AttrType::String));
        return root;
    }
};

// A layout item that can be of any kind, even one the reader never makes.
class FakeLayout final : public ifc::ILayout {
public:
    FakeLayout(LayoutType type, char const* name, char const* path = "", char const* label = "")
        : m_type(type), m_name(name), m_path(path), m_label(label)
    {
    }
    // Takes a reference for the parent, which the parent's destructor gives back. The child is
    // returned so that a test can go on filling it, as with a header inside a header.
    FakeLayout* add(FakeLayout* child)
    {
        child->incRef();
        m_children.push_back(child);
        return child;
    }

    void incRef() override { ++m_refs; }
    // The item deletes itself when the last reference goes, so nothing may touch it after a call
    // that could have been the last.
    void decRef() override
    {
        if (--m_refs == 0)
            delete this;
    }
    LayoutType type() const override { return m_type; }
    String name() const override { return m_name; }
    String path() const override { return m_path; }
    String label(String) const override { return m_label; }
    bool expand() const override { return true; }
    // The item tells no attribute type of its own. What ties it to an input of the node is its
    // path, so a path that leads nowhere gives a row with the texts of an empty handle.
    AttrType attrType() const override { return AttrType::Null; }
    AttrType arrayType() const override { return AttrType::Null; }
    unsigned long long layoutCount() const override { return m_children.size(); }
    // The index is not checked: it must be below layoutCount(). The pointer comes without an added
    // reference and stays valid while this item holds its child.
    ifc::ILayout* layout(unsigned long long index) const override { return m_children[index]; }
    // The is... questions all answer from the one stored type, so they cannot contradict type() or
    // one another.
    bool isInvalid() const override { return m_type == LayoutType::Invalid; }
    bool isLayout() const override { return m_type == LayoutType::Layout; }
    bool isHeader() const override { return m_type == LayoutType::Header; }
    bool isInput() const override { return m_type == LayoutType::Input; }
    bool isObject() const override { return m_type == LayoutType::Object; }
    bool isObjectArray() const override { return m_type == LayoutType::ObjectArray; }
    bool isSeparator() const override { return m_type == LayoutType::Separator; }

private:
    // Private, so an item can neither live on the stack nor be deleted from outside; decRef is the
    // way to end it. Releasing the children here takes the whole tree down with its root.
    ~FakeLayout() override
    {
        for (FakeLayout* child : m_children)
            child->decRef();
    }
    // Starts at zero: a new item belongs to nobody until add or another holder takes the first
    // reference.
    int m_refs = 0;
    LayoutType m_type;
    String m_name;
    String m_path;
    String m_label;
    std::vector<FakeLayout*> m_children;
};

// A node library that only knows its file.
class FakeLibrary final : public ifc::ILibInfo {
public:
    explicit FakeLibrary(std::string path) : m_path(path.c_str()) {}
    void incRef() override { ++m_refs; }
    void decRef() override
    {
        if (--m_refs == 0)
            delete this;
    }
    // The one answer that matters to the tests. The icon search starts from this path: for
    // "lib/mylib.so" it looks in the folder "lib/mylib". The other texts are empty or a fixed
    // "fake", so no icon can come from svgIcon().
    String libPath() const override { return m_path; }
    bool load(String) override { return false; }
    bool ok() const override { return true; }
    String status() const override { return String(); }
    String summary(ifc::IScene const*) const override { return String(); }
    String name() const override { return String("fake"); }
    String author() const override { return String(); }
    String description() const override { return String(); }
    String url() const override { return String(); }
    String prefix() const override { return String(); }
    String version() const override { return String(); }
    String sdkVersion() const override { return String(); }
    String id() const override { return String("fake"); }
    String file() const override { return String(); }
    String libHash() const override { return String(); }
    String qndText() const override { return String(); }
    String svgIcon() const override { return String(); }
    ifc::ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }

private:
    // Private for the same reason as in FakeLayout: the object must be made with new and goes away
    // with its last reference.
    ~FakeLibrary() override = default;
    int m_refs = 0;
    String m_path;
};

// The small type of the golden page: each input kind the tables know, enum
// items with and without help, hidden inputs, a header group placed before
// ungrouped inputs, a separator, a second "name" item and two outputs.
struct GoldenType : Prototype {
    // The page expected for this type is written out in full in kGoldenBody. A change to a name,
    // help, default or to the order of layout items here needs the matching change there.
    GoldenType() : Prototype("fixtureType")
    {
        node->m_bases.push_back(String("material"));
        node->m_bases.push_back(String("node"));
        // The label heads the first table, as "Fixture". The section's own title does not use it:
        // that is the type name in title case, "Fixture Type".
        node->m_labels.set(String("en"), String("Fixture"));
        node->m_helps.set(String("en"), String("A small type.\nSecond line."));

        impl::Layout* root = layoutWithName();
        ifc::IInput* color = declare(node.get(), "color", AttrType::Rgba, "Surface colour.", "Base Colour");
        color->setDefaultValRgba(tq::math::Rgbad{0.8, 0.5, 0.25, 1.0});
        ifc::IInput* mode = declare(node.get(), "mode", AttrType::String);
        mode->setDefaultValString(String("fast"));
        // The two items differ only in their help. "fast" has one and gets a row below its input,
        // while "slow" has none and must leave no trace in the table.
        mode->info()->addEnumItemString(String("fast"), String("Fast"), String("Quick and rough."), String("en"));
        mode->info()->addEnumItemString(String("slow"), String("Slow"), String(), String("en"));
        ifc::IInput* amount = declare(node.get(), "amount", AttrType::Real, "ToDo");
        amount->setDefaultValReal(0.5);
        amount->setHardMinReal(0.0);
        amount->setHardMaxReal(1.0);
        // The leading underscore keeps this input out of the table even though it has a help text
        // and is placed in the layout below.
        ifc::IInput* hidden = declare(node.get(), "_hidden", AttrType::Int, "Not for users.");
        ifc::IInput* layers = declareObjects(node.get(), "layers", "Not shown: the element's help is.");
        ifc::IInput* element = layers->inputAt(0);
        element->setHelp(String("One layer."), String("en"));
        ifc::IInput* weight = declare(element, "weight", AttrType::Real, "Layer weight.");
        weight->setDefaultValReal(1.0);

        impl::LabelMap advanced;
        advanced.set(String("en"), String("Advanced"));
        // The header is added right after "name", before the other inputs, on purpose for the
        // expected page: there the rows of color, mode and layers come first and the "Advanced"
        // group follows them. With the header added last, the test could not tell sorted rows from
        // rows in layout order.
        impl::Layout* header = root->addHeader(String("advanced"), advanced);
        header->addInput(amount);
        header->addSeparator();
        header->addInput(hidden);
        root->addInput(color);
        root->addSeparator();
        root->addInput(mode);
        // Adding an input gives back its layout item, and the member added to that item becomes
        // its child. That nesting is what moves the weight row in by 1.5em.
        impl::Layout* group = root->addInput(layers);
        group->addInput(weight);
        // Places "name" a second time, at the end. It gives no row either, so the rule goes by the
        // input and not by its place as the first item.
        root->addInput(node->inputNamed(String("name")));

        declareOutput(node.get(), "outColor", AttrType::Rgba, "The colour.");
        declareOutput(node.get(), "outValue", AttrType::Real);
    }
};

} // namespace

// ---- Escaping --------------------------------------------------------------------------------------------

TEST(HtmlEscape, ReplacesTheFiveCharactersAmpersandFirst)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    // The ampersand has to be replaced before the others. Were "<" done first, "a < b" would
    // become "a &lt; b" and then "a &amp;lt; b". Apostrophes and line breaks stay as they are, so
    // escaped text fits into double-quoted attributes but not into single-quoted ones, and turning
    // line breaks into tags is left to the caller.
    Case const cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a < b > c", "a &lt; b &gt; c"},
        {"salt & pepper", "salt &amp; pepper"},
        {"a\tb", "a&nbsp;b"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"&lt;", "&amp;lt;"}, // an entity in the input is escaped again
        {"it's", "it's"},
        {"line\nbreak", "line\nbreak"},
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"\t<&\">", "&nbsp;&lt;&amp;&quot;&gt;"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(html(sdk::escapeHtml(String(c.text))), c.expected) << c.text;
}

// ---- Page frame ------------------------------------------------------------------------------------------

TEST(HtmlFrame, FixedTextsAreBuiltOnceAndShared)
{
    // Plain function pointers work here because these writer methods are static and take no
    // arguments.
    struct Fixed {
        String (*make)();
        char const* name;
    };
    Fixed const fixed[] = {{&QndHtmlWriter::cssBlock, "css"},
                           {&QndHtmlWriter::queltHeader, "header"},
                           {&QndHtmlWriter::defineQueltLogoSvg, "logo"},
                           {&QndHtmlWriter::defineMissingIconSvg, "missing"},
                           {&QndHtmlWriter::defineUpArrowSvg, "arrow"}};
    for (Fixed const& f : fixed) {
        String const first = f.make();
        String const second = f.make();
        EXPECT_FALSE(first.isEmpty()) << f.name;
        // Compares the buffers of two separate calls. Both strings are still alive at this point,
        // so a match cannot come from memory that was freed by the first and used again for the
        // second.
        EXPECT_EQ(first.buf(), second.buf()) << f.name << ": one shared text";
    }
}

TEST(HtmlFrame, StyleBlock)
{
    std::string const css = html(QndHtmlWriter::cssBlock());
    // Calling rfind with position 0 tests for a prefix: it can match only at the very start, so it
    // yields 0 or npos. The tests below use the same form throughout.
    EXPECT_EQ(css.rfind("\n<style type=\"text/css\">\n", 0), 0u);
    EXPECT_EQ(css.substr(css.size() - 9), "</style>\n");
    EXPECT_NE(css.find("html,body { margin: 0; padding: 0; }\n"), std::string::npos);
    EXPECT_NE(css.find("#help-pane { position: fixed; left: 300px;"), std::string::npos);
    EXPECT_NE(css.find(".quelt-up-arrow svg:hover { opacity: 0.75; }"), std::string::npos);
    // Icons are images: they take the size the symbol takes.
    EXPECT_NE(css.find(".quelt-node-header svg, .quelt-node-header img {"), std::string::npos);
    // A loose range on the size. It lets rules be edited, yet a block cut short falls below it,
    // and a block written twice would have more than 8000 characters and go above it.
    EXPECT_GT(css.size(), 4000u);
    EXPECT_LT(css.size(), 7000u);
}

TEST(HtmlFrame, SymbolDefinitions)
{
    struct Case {
        String text;
        char const* id;
        char const* viewBox;
        char const* drawing;
    };
    Case const cases[] = {
        {QndHtmlWriter::defineQueltLogoSvg(), "quelt-logo-svg", "0 0 33.75 49.77", "fill=\"#007ED8\""},
        {QndHtmlWriter::defineMissingIconSvg(), "quelt-missing-mat-svg", "0 0 288.00 288.00",
         "fill=\"#B6B6B6\" fill-opacity=\"1\" stroke-linejoin=\"round\""},
        {QndHtmlWriter::defineUpArrowSvg(), "quelt-up-arrow-svg", "0 0 160.00 128.00",
         "d=\"M 79.9995,-6.10352e-005L 0,127.999L 159.999,127.999L 79.9995,-6.10352e-005 Z \""},
    };
    for (Case const& c : cases) {
        std::string const text = html(c.text);
        // The outer svg is not displayed; it only carries the symbol. The id matters most, since
        // the sections and the header draw these pictures with "use" elements that refer to it,
        // and a renamed id would leave them blank.
        std::string const head =
            std::string("\n<svg style=\"display:none\">\n    <symbol id=\"") + c.id + "\" viewBox=\"" + c.viewBox + "\">\n";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_NE(text.find(c.drawing), std::string::npos) << c.id;
        EXPECT_EQ(text.substr(text.size() - 22), "\n    </symbol>\n</svg>\n") << c.id;
        EXPECT_EQ(occurrences(text, "<path "), 1u) << c.id;
    }
}

TEST(HtmlFrame, HeaderAndFooter)
{
    std::string const header = html(QndHtmlWriter::queltHeader());
    // The header begins with the three symbol definitions, each followed by one more line break,
    // so that they are in the page before the header's logo and the sections refer to them.
    std::string const defs = html(QndHtmlWriter::defineQueltLogoSvg()) + "\n" +
                             html(QndHtmlWriter::defineMissingIconSvg()) + "\n" +
                             html(QndHtmlWriter::defineUpArrowSvg()) + "\n";
    // Must stop the test on failure: the substr that follows cuts by the length of the definitions
    // and would give a meaningless rest, or throw if the header were shorter.
    ASSERT_EQ(header.rfind(defs, 0), 0u);
    std::string const rest = header.substr(defs.size());
    EXPECT_EQ(rest.rfind("<div id=\"quelt-header\">\n<div id=\"quelt-logo\"><a href='", 0), 0u) << rest;
    EXPECT_NE(rest.find("'><svg><use xlink:href=\"#quelt-logo-svg\" /></svg></a></div>\n<div id=\"quelt-app-info\"><a href='"),
              std::string::npos);
    EXPECT_NE(rest.find("/builds'>\nQuelt " + html(tq::queltSdkVersion().toString(true)) + "\n</a></div>\n</div>\n"),
              std::string::npos)
        << rest;

    std::string const footer = html(QndHtmlWriter::queltFooter());
    EXPECT_EQ(footer.rfind("<div id=\"quelt-footer\">", 0), 0u);
    // The year is read when the test runs, so the expectation does not age.
    EXPECT_NE(footer.find(std::to_string(tq::sys::Time::year())), std::string::npos);
    EXPECT_EQ(footer.substr(footer.size() - 7), "</div>\n");
    // Together with the check of the ending, this says that the whole footer is a single line
    // closed by its line break.
    EXPECT_EQ(occurrences(footer, "\n"), 1u);
}

namespace {

std::string const kSideBarHead = "<div id=\"side-bar\">\n<div id=\"quelt-toc-header\">Node Definitions</div>\n";

// The side bar of a contents text: what follows the menu.
std::string sideBar(std::string const& toc)
{
    // Without the head the result is empty, so the comparison in the test fails with readable
    // text. Passing npos on to substr would throw instead.
    size_t const at = toc.find(kSideBarHead);
    return at == std::string::npos ? std::string() : toc.substr(at);
}

} // namespace

TEST(HtmlFrame, ContentsWithNothingToListHasTheMenuAndAnEmptySideBar)
{
    std::string const toc = html(QndHtmlWriter::tocHtml(StringVector(), NodesByCategory()));
    EXPECT_EQ(toc.rfind("<div id=\"jump-to\">\n    <span>Jump to: </span>\n"
                        "    <select onchange=\"window.location.href=this.value\">\n",
                        0),
              0u)
        << toc;
    EXPECT_NE(toc.find("/doc/nodes/index.html\" selected=\"selected\">Node Definitions</option>\n"
                       "    </select>\n</div>\n"),
              std::string::npos)
        << toc;
    // Nothing may stand between the heading and the closing tag: with no categories there is
    // neither a category heading nor an empty list.
    EXPECT_EQ(sideBar(toc), kSideBarHead + "</div>\n");

    // Listed categories that the map lacks, or holds empty, write nothing.
    Prototype unlisted("unlistedType");
    NodesByCategory map;
    map.set(String("material"), sdk::NodeVector());
    // This category has a node but is missing from the list below. The list decides what is shown,
    // so the node must not appear in the side bar.
    map.set(String("abstract nodes"), sdk::NodeVector{unlisted.handle()});
    StringVector categories;
    categories.push_back(String("environment"));
    categories.push_back(String("material"));
    EXPECT_EQ(sideBar(html(QndHtmlWriter::tocHtml(categories, map))), kSideBarHead + "</div>\n");
}

TEST(HtmlFrame, ContentsListsCategoriesInListOrder)
{
    Prototype sky("skyDome");
    sky->m_labels.set(String("en"), String("Sky"));
    Prototype glass("glass");
    glass->m_labels.set(String("en"), String("Glass"));
    Prototype metal("metal");
    metal->m_labels.set(String("en"), String("Metal"));
    Prototype note("noteType");
    note->m_labels.set(String("en"), String("Note"));

    // The map is filled in another order than the list of categories, so the expected text can
    // only come out right if the writer follows the list.
    NodesByCategory map;
    map.set(String("misc."), sdk::NodeVector{note.handle()});
    // Metal stands before Glass, and the side bar must keep that: nodes appear in the order of
    // their vector, not sorted by label.
    map.set(String("material"), sdk::NodeVector{metal.handle(), glass.handle()});
    map.set(String("environment"), sdk::NodeVector{sky.handle()});
    StringVector categories;
    // "camera" has no entry in the map and so gets no heading. The others are shown with a capital
    // first letter, as "misc." becomes "Misc.".
    for (char const* name : {"environment", "camera", "material", "misc."})
        categories.push_back(String(name));

    EXPECT_EQ(sideBar(html(QndHtmlWriter::tocHtml(categories, map))),
              kSideBarHead +
                  "<div class=\"quelt-toc-cat-header\">Environment</div>\n"
                  "<ul class=\"quelt-toc-cat-list\">\n"
                  "<li><a href=\"#skyDome\">Sky</a></li>\n"
                  "</ul>\n"
                  "<div class=\"quelt-toc-cat-header\">Material</div>\n"
                  "<ul class=\"quelt-toc-cat-list\">\n"
                  "<li><a href=\"#metal\">Metal</a></li>\n"
                  "<li><a href=\"#glass\">Glass</a></li>\n"
                  "</ul>\n"
                  "<div class=\"quelt-toc-cat-header\">Misc.</div>\n"
                  "<ul class=\"quelt-toc-cat-list\">\n"
                  "<li><a href=\"#noteType\">Note</a></li>\n"
                  "</ul>\n"
                  "</div>\n");
}

TEST(HtmlFrame, ContentsEscapeCategoryTypeAndLabel)
{
    // The double quote comes first in the hostile part of the name because the type goes into an
    // href attribute. Left as it is, it would end the attribute and the rest would be read as
    // markup.
    Prototype odd("x\"><script>alert(1)</script>");
    odd->m_labels.set(String("en"), String("<img src=x onerror=alert(1)>"));
    NodesByCategory map;
    map.set(String("<b>bold</b>"), sdk::NodeVector{odd.handle()});
    StringVector categories;
    categories.push_back(String("<b>bold</b>"));

    std::string const toc = html(QndHtmlWriter::tocHtml(categories, map));
    EXPECT_EQ(toc.find("<script"), std::string::npos) << toc;
    EXPECT_EQ(toc.find("<img"), std::string::npos) << toc;
    EXPECT_EQ(toc.find("<b>"), std::string::npos) << toc;
    // The link must be the escaped type name. The section uses the same escaped text as its id, so
    // the link still finds its target.
    EXPECT_NE(toc.find("<a href=\"#x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"), std::string::npos) << toc;
}

TEST(HtmlFrame, WholePageHoldsTheListedSectionsInOrder)
{
    Prototype sky("skyDome");
    Prototype glass("glass");
    Prototype hiddenBase("hiddenBase");
    NodesByCategory map;
    map.set(String("material"), sdk::NodeVector{glass.handle()});
    map.set(String("environment"), sdk::NodeVector{sky.handle()});
    // The node is in the map, but its category is not in the list, so it must show up neither in
    // the contents nor as a section.
    map.set(String("abstract nodes"), sdk::NodeVector{hiddenBase.handle()});
    StringVector categories;
    categories.push_back(String("environment"));
    categories.push_back(String("material"));

    std::string const page = html(QndHtmlWriter::pageHtml(categories, map));
    // Puts the page together from the writer's own parts, so this test is about their order and
    // the text between them, while the content of each part is checked elsewhere. The sky section
    // comes first, as its category is listed first, although the map was given glass before it.
    std::string const expected = "<html><head>\n" + html(QndHtmlWriter::cssBlock()) + "</head><body>\n" +
                                 html(QndHtmlWriter::queltHeader()) +
                                 html(QndHtmlWriter::tocHtml(categories, map)) + "<div id=\"help-pane\">\n" +
                                 sky.section() + glass.section() + "</div>\n" +
                                 html(QndHtmlWriter::queltFooter()) + "</body></html>\n";
    EXPECT_EQ(page, expected);
    EXPECT_EQ(page.find("hiddenBase"), std::string::npos);
}

// ---- Node sections ---------------------------------------------------------------------------------------

namespace {

// The section of GoldenType as checked by hand: the header group comes after
// the ungrouped inputs, "_hidden", the separators and the second "name" item
// give no rows, only the enum item with help has a row, the array of objects
// shows its element's help and its member one level deeper, and the output
// without help reads TODO.
std::string const kGoldenBody = R"html(<div class="quelt-node-header" id="fixtureType">
<svg><use xlink:href="#quelt-missing-mat-svg" /></svg>
<div class="quelt-node-info">[material, node]</div>
<div class='quelt-node-label'>Fixture Type</div><br />
<div class="quelt-node-name">(fixtureType)</div>
</div>
<p class="quelt-node-help">A small type.<br />Second line.</p>
<table>
<tr>
<th class="quelt-layout-header" colspan="2">Fixture</th>
<th class="quelt-layout-header-type">Type</th>
<th class="quelt-layout-header-def">Default</th>
</tr>
<tr><td class="quelt-td-name"><div style='padding-left:0.000000em'>Base Colour<br /><span>(color)</span></div></td><td class="quelt-td-info">Surface colour.</td><td class="quelt-td-type">rgba</td><td class="quelt-td-def" title="rgba(0.8 0.5 0.25 1)">rgba(0.8 0.5 0.25 1)</td></tr><tr><td class="quelt-td-name"><div style='padding-left:0.000000em'>Mode<br /><span>(mode)</span></div></td><td class="quelt-td-info"><span class="quelt-todo">TODO</span></td><td class="quelt-td-type">string</td><td class="quelt-td-def" title="&quot;fast&quot;">&quot;fast&quot;</td></tr><tr class="quelt-tr-enum-row"><td class="quelt-td-enum-name"><div style='padding-left:1.500000em'>Fast</div></td><td class="quelt-td-enum-info">Quick and rough.</td><td class="quelt-td-enum-value" title="fast">value = &quot;fast&quot;</td></tr><tr><td class="quelt-td-name"><div style='padding-left:0.000000em'>Layers<br /><span>(layers)</span></div></td><td class="quelt-td-info">One layer.</td><td class="quelt-td-type">object[]</td><td class="quelt-td-def" title="null">null</td></tr><tr><td class="quelt-td-name"><div style='padding-left:1.500000em'>Weight<br /><span>(weight)</span></div></td><td class="quelt-td-info">Layer weight.</td><td class="quelt-td-type">real</td><td class="quelt-td-def" title="1f">1f</td></tr><tr>
<th class="quelt-layout-header" colspan="4">Advanced</th>
</tr>
<tr><td class="quelt-td-name"><div style='padding-left:0.000000em'>Amount<br /><span>(amount)</span></div></td><td class="quelt-td-info"><span class="quelt-todo">ToDo</span></td><td class="quelt-td-type">real</td><td class="quelt-td-def" title="0.5f">0.5f</td></tr></table>
<table>
<tr>
<th class="quelt-layout-header" colspan="2">Outputs</th>
<th class="quelt-layout-header-type">Type</th>
</tr>
<tr><td class="quelt-td-name"><div>Out Color<br /><span>(outColor)</span></div></td><td class="quelt-td-info">The colour.</td><td class="quelt-td-type">rgba</td><td class="quelt-td-def" title="n/a"><span class="quelt-italic">n/a</span></td></tr>
<tr><td class="quelt-td-name"><div>Out Value<br /><span>(outValue)</span></div></td><td class="quelt-td-info"><span class="quelt-todo">TODO</span></td><td class="quelt-td-type">real</td><td class="quelt-td-def" title="n/a"><span class="quelt-italic">n/a</span></td></tr>
</table>
</body></html>)html";

} // namespace

TEST(HtmlNode, GoldenStandalonePage)
{
    GoldenType type;
    std::string const page = type.section(true);
    // A standalone page brings the styles and the three symbols along but not the header bar, the
    // contents or the footer. Its opening tags also have no line breaks between them, unlike those
    // of the whole page.
    std::string const prefix = "<html><head>" + html(QndHtmlWriter::cssBlock()) + "</head><body>" +
                               html(QndHtmlWriter::defineQueltLogoSvg()) + "\n" +
                               html(QndHtmlWriter::defineMissingIconSvg()) + "\n" +
                               html(QndHtmlWriter::defineUpArrowSvg()) + "\n";
    // Ends the test early, as the body is cut off by the length of this prefix and would otherwise
    // be compared from a wrong position.
    ASSERT_EQ(page.rfind(prefix, 0), 0u);
    std::string const body = page.substr(prefix.size());
    EXPECT_EQ(body, kGoldenBody);
}

TEST(HtmlNode, EveryTextFieldIsEscaped)
{
    Prototype type("evil\"Type");
    type->m_bases.push_back(String("<base>"));
    type->m_labels.set(String("en"), String("<script>alert('label')</script>"));
    type->m_helps.set(String("en"), String("Help <script>x</script> & \"quotes\"\ttab\nnext"));
    impl::Layout* root = type.layoutWithName();
    // Help and label hold texts that look like the marks of a row template. If a row were filled
    // by replacing one mark after another, "[HELP]" inside the label would be replaced by the help
    // text, so the values must not be searched again once they are in place.
    ifc::IInput* text = declare(type.node.get(), "text", AttrType::String, "Help with \"[LABEL]\" <i>",
                                "<script>alert(1)</script> [HELP]");
    text->setDefaultValString(String("say \"hi\" <b>"));
    text->info()->addEnumItemString(String("a\"b"), String("<em>label</em>"), String("enum <help> & \"more\""),
                                    String("en"));
    root->addInput(text);
    impl::LabelMap labels;
    labels.set(String("en"), String("<h1>Group</h1>"));
    root->addHeader(String("group"), labels);
    ifc::IOutput* output = declareOutput(type.node.get(), "out", AttrType::Real, "<out> \"help\"");
    output->setLabel(String("<u>Out</u>"), String("en"));

    std::string const section = type.section();
    // None of these may appear in raw form anywhere in the section. Each stands for at least one
    // field, for instance "<em>" for the enum label and "<u>" for the output label, so the message
    // names the field that slipped through.
    for (char const* raw : {"<script", "<i>", "<b>", "<em>", "<help>", "<h1>", "<u>", "<out>", "<base>", "\"hi\""})
        EXPECT_EQ(section.find(raw), std::string::npos) << raw << "\n" << section;

    // Type name in the anchor, label and name; node help with its line break.
    EXPECT_NE(section.find("<div class=\"quelt-node-header\" id=\"evil&quot;Type\">"), std::string::npos);
    EXPECT_NE(section.find("[&lt;base&gt;]"), std::string::npos);
    EXPECT_NE(section.find("<p class=\"quelt-node-help\">Help &lt;script&gt;x&lt;/script&gt; &amp; "
                           "&quot;quotes&quot;&nbsp;tab<br />next</p>"),
              std::string::npos);
    // The layout heading holds the node's label, the header its label.
    EXPECT_NE(section.find("colspan=\"2\">&lt;script&gt;alert('label')&lt;/script&gt;</th>"), std::string::npos)
        << section;
    // The group has no items at all, yet its heading row is written.
    EXPECT_NE(section.find("colspan=\"4\">&lt;h1&gt;Group&lt;/h1&gt;</th>"), std::string::npos);
    // Input texts: placeholders inside values stay as written.
    EXPECT_NE(section.find(">&lt;script&gt;alert(1)&lt;/script&gt; [HELP]<br /><span>(text)</span>"),
              std::string::npos)
        << section;
    EXPECT_NE(section.find("<td class=\"quelt-td-info\">Help with &quot;[LABEL]&quot; &lt;i&gt;</td>"),
              std::string::npos);
    // A string default is escaped twice, in this order: defaultToString puts it in quotes with
    // backslashes before the inner quotes, and the HTML escaping then turns each quote into an
    // entity. So "hi" in quotes ends up as a backslash and &quot; on both sides. The result
    // appears twice, in the cell and in its title.
    std::string const def = html(sdk::escapeHtml(text->defaultToString()));
    EXPECT_NE(def.find("\\&quot;hi\\&quot; &lt;b&gt;"), std::string::npos) << def;
    EXPECT_NE(section.find("<td class=\"quelt-td-def\" title=\"" + def + "\">" + def + "</td>"), std::string::npos);
    // Enum row texts, the value inside its title attribute too.
    EXPECT_NE(section.find("<td class=\"quelt-td-enum-info\">enum &lt;help&gt; &amp; &quot;more&quot;</td>"),
              std::string::npos)
        << section;
    // Unlike a default, an enum value gets no backslashes. Plain quotes are put around the value
    // a"b, and then all three quotes are escaped alike.
    EXPECT_NE(section.find("title=\"a&quot;b\">value = &quot;a&quot;b&quot;</td>"), std::string::npos) << section;
    // Output texts.
    EXPECT_NE(section.find("<div>&lt;u&gt;Out&lt;/u&gt;<br /><span>(out)</span></div>"), std::string::npos);
    EXPECT_NE(section.find("<td class=\"quelt-td-info\">&lt;out&gt; &quot;help&quot;</td>"), std::string::npos);
}

TEST(HtmlNode, MarksBasesAndHelp)
{
    struct Case {
        char const* type;
        bool abstract;
        bool internal;
        std::vector<char const*> bases;
        char const* help;
        char const* info;
        char const* helpParagraph;
    };
    // Stands in place of the help when a type merely carries the text of the base type.
    char const* const todoNote = "<strong class=\"quelt-todo\">TODO:</strong> there is not yet help for this node.";
    // The text "Node is the base type." counts as real help only for the type "node"; on
    // "internalOnly" it is replaced by the note above. The lower-case case shows that a similar
    // text in other spelling is left alone. A type with no help at all gets an empty paragraph,
    // not the note. When both marks are set, abstract comes before internal, and the brackets for
    // the bases are there even when empty.
    Case const cases[] = {
        {"plainType", false, false, {}, "", "[]", ""},
        {"bothMarks", true, true, {"material", "node"}, "Some help.",
         "[<span class=\"quelt-abstract\">abstract</span>][<span class=\"quelt-internal\">internal</span>]"
         "[material, node]",
         "Some help."},
        {"internalOnly", false, true, {"node"}, "Node is the base type.",
         "[<span class=\"quelt-internal\">internal</span>][node]", todoNote},
        {"node", true, false, {}, "Node is the base type.", "[<span class=\"quelt-abstract\">abstract</span>][]",
         "Node is the base type."},
        {"lowerCase", false, false, {}, "node is lower case.", "[]", "node is lower case."},
    };
    for (Case const& c : cases) {
        Prototype type(c.type);
        type->m_abstract = c.abstract;
        type->m_internal = c.internal;
        for (char const* base : c.bases)
            type->m_bases.push_back(String(base));
        // No entry is made for an empty help, so the first case tests a type without any help.
        if (*c.help)
            type->m_helps.set(String("en"), String(c.help));
        std::string const expected = std::string("<div class=\"quelt-node-header\" id=\"") + c.type + "\">\n" +
                                     "<svg><use xlink:href=\"#quelt-missing-mat-svg\" /></svg>\n" +
                                     "<div class=\"quelt-node-info\">" + c.info + "</div>\n" +
                                     "<div class='quelt-node-label'>" + html(String(c.type).titleCased(true)) +
                                     "</div><br />\n" + "<div class=\"quelt-node-name\">(" + c.type + ")</div>\n" +
                                     "</div>\n" + "<p class=\"quelt-node-help\">" + c.helpParagraph + "</p>\n";
        // No inputs, no outputs: no tables.
        EXPECT_EQ(type.section(), expected) << c.type;
    }
    // The loop builds its expected titles with the same titleCased call, so a change in that
    // function would go unnoticed there. This line fixes one result by hand.
    EXPECT_EQ(html(String("bothMarks").titleCased(true)), "Both Marks");
}

TEST(HtmlNode, LayoutOfOnlyTheNameGivesAnEmptyTable)
{
    Prototype type("onlyName");
    type.layoutWithName();
    std::string const section = type.section();
    // The 5 is the length of the closing paragraph tag with its line break. The table tags are
    // written because there is a layout, but the heading row is missing because no item gives a
    // row.
    EXPECT_EQ(section.substr(section.find("</p>\n") + 5), "<table>\n</table>\n");
}

TEST(HtmlNode, WithoutLayoutEveryInputAndItsMembersAreRows)
{
    Prototype type("noLayout");
    // The underscore hides an input at the top level only. The member "_y" of the object below has
    // one too and is expected as a row.
    declare(type.node.get(), "_hidden", AttrType::Int);
    ifc::IInput* obj = declare(type.node.get(), "obj", AttrType::Object, "An object.");
    declare(obj, "x", AttrType::Real, "X.");
    declare(obj, "_y", AttrType::Real, "Shown as a member.");
    ifc::IInput* inner = declare(obj, "inner", AttrType::Object, "Inner.");
    declare(inner, "deep", AttrType::Int, "Deep.");
    ifc::IInput* list = declareObjects(type.node.get(), "list", "Array help.");
    declare(list->inputAt(0), "member", AttrType::Bool, "Member.");
    declareObjects(type.node.get(), "none");
    type->m_svgIcon = String(); // no icon of its own

    // The element of "none" is removed: an empty array of objects.
    ifc::IInput* none = type->inputNamed(String("none"));
    none->removeInputAt(0);
    ASSERT_EQ(none->inputCount(), 0u);

    std::string const section = type.section();
    size_t const table = section.find("<table>\n");
    ASSERT_NE(table, std::string::npos);
    std::string const rows = section.substr(table);
    // Without a layout the table has this general heading in place of one with the node's label.
    EXPECT_EQ(rows.rfind("<table>\n" + html(QndHtmlWriter::attrTableHeader(true)) + "\n", 0), 0u);
    EXPECT_EQ(html(QndHtmlWriter::attrTableHeader(true)),
              "<tr><th class=\"quelt-th-name\">Input</th><th class=\"quelt-th-info\">Info</th>"
              "<th class=\"quelt-th-type\">Type</th><th class=\"quelt-th-def\">Default</th></tr>");
    EXPECT_NE(html(QndHtmlWriter::attrTableHeader(false)).find(">Output</th>"), std::string::npos);

    EXPECT_EQ(rows.find("(_hidden)"), std::string::npos);
    struct Row {
        char const* name;
        char const* indent;
        char const* help;
    };
    Row const expected[] = {
        {"obj", "0.000000", "An object."},    {"x", "1.500000", "X."},
        {"_y", "1.500000", "Shown as a member."}, {"inner", "1.500000", "Inner."},
        {"deep", "3.000000", "Deep."},        {"list", "0.000000", "TODO"}, // the element has no help
        {"member", "1.500000", "Member."},    {"none", "0.000000", "(no help available)"},
    };
    // Each search starts at the row found before, so the loop checks the order of the rows as well
    // as their presence.
    size_t at = 0;
    for (Row const& row : expected) {
        std::string const name = std::string("<span>(") + row.name + ")</span>";
        size_t const found = rows.find(name, at);
        ASSERT_NE(found, std::string::npos) << row.name << "\n" << rows;
        // The name lies in the middle of its row. Going back to the nearest row tag and on to the
        // next closing tag cuts out just this row, so a neighbour's indent or help cannot satisfy
        // the checks.
        size_t const rowStart = rows.rfind("<tr>", found);
        std::string const text = rows.substr(rowStart, rows.find("</tr>", found) - rowStart);
        EXPECT_NE(text.find(std::string("padding-left:") + row.indent + "em"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(">") + row.help + "</"), std::string::npos) << text;
        at = found;
    }
    // Makes the list complete: no row beyond the expected eight. The heading row is not counted,
    // because its tag is followed by a heading cell.
    EXPECT_EQ(occurrences(rows, "<tr><td"), std::size(expected));
    EXPECT_EQ(rows.substr(rows.size() - 9), "</table>\n");
}

TEST(HtmlNode, RowsOfArraysOfObjectsTakeTheirElementsHelp)
{
    Prototype type("arrays");
    ifc::IInput* list = declareObjects(type.node.get(), "list", "The array's own help.");
    // Help that consists of the to-do word is marked as such and shown in the spelling given, here
    // in lower case.
    list->inputAt(0)->setHelp(String("todo"), String("en"));
    // The second argument is the depth, so 2 gives an indent of 2 * 1.5 = 3em.
    std::string const row = html(QndHtmlWriter::attrTableRow(sdk::Input(list), 2));
    EXPECT_NE(row.find("padding-left:3.000000em"), std::string::npos) << row;
    EXPECT_NE(row.find("<td class=\"quelt-td-info\"><span class=\"quelt-todo\">todo</span></td>"), std::string::npos)
        << row;
    EXPECT_NE(row.find("<td class=\"quelt-td-type\">object[]</td>"), std::string::npos) << row;

    // An empty handle shows the empty-handle texts.
    EXPECT_EQ(html(QndHtmlWriter::attrTableRow(sdk::Input(), 0)),
              "<tr><td class=\"quelt-td-name\"><div style='padding-left:0.000000em'><br /><span>()</span></div></td>"
              "<td class=\"quelt-td-info\">(no help available)</td><td class=\"quelt-td-type\">null</td>"
              "<td class=\"quelt-td-def\" title=\"\"></td></tr>");
    // An output row takes no depth, so its name has no padding, and its default cell reads n/a.
    EXPECT_EQ(html(QndHtmlWriter::attrTableRow(sdk::Output())),
              "<tr><td class=\"quelt-td-name\"><div><br /><span>()</span></div></td>"
              "<td class=\"quelt-td-info\">(no help available)</td><td class=\"quelt-td-type\">null</td>"
              "<td class=\"quelt-td-def\" title=\"n/a\"><span class=\"quelt-italic\">n/a</span></td></tr>");
}

TEST(HtmlNode, LayoutKindsHeadersAndInvalidItems)
{
    Prototype type("fakeLayout");
    declare(type.node.get(), "name", AttrType::String);
    declare(type.node.get(), "a", AttrType::Int, "A.");
    declare(type.node.get(), "b", AttrType::Int, "B.");
    ifc::IInput* obj = declare(type.node.get(), "obj", AttrType::Object, "Obj.");
    declare(obj, "m", AttrType::Int, "M.");

    // Built from fakes because the test needs items such as an invalid one and a layout inside a
    // layout. The pointer is used further after setLayout, which works because the node holds the
    // layout by then.
    auto* root = new FakeLayout(LayoutType::Layout, "layout");
    type->setLayout(root);
    root->add(new FakeLayout(LayoutType::Input, "name", ".name"));
    // Placed near the front but expected last, as in the golden page. Its inner header is to give
    // a heading too, without moving the input "b" further in.
    FakeLayout* outer = root->add(new FakeLayout(LayoutType::Header, "outer", "", "Outer"));
    FakeLayout* inner = outer->add(new FakeLayout(LayoutType::Header, "inner", "", "Inner"));
    inner->add(new FakeLayout(LayoutType::Input, "b", ".b"));
    outer->add(new FakeLayout(LayoutType::Separator, ""));
    root->add(new FakeLayout(LayoutType::Invalid, "bad"));
    // A layout within the layout is expected to give no row, just like the invalid item before it.
    root->add(new FakeLayout(LayoutType::Layout, "nested"));
    FakeLayout* group = root->add(new FakeLayout(LayoutType::Object, "obj", ".obj"));
    group->add(new FakeLayout(LayoutType::Input, "m", ".obj.m"));
    // The path names a member that the object does not have. The row must still be written, with
    // empty name and type, and the lookup must not create the member.
    group->add(new FakeLayout(LayoutType::Input, "missing", ".obj.missing"));
    root->add(new FakeLayout(LayoutType::Input, "a", ".a"));
    root->add(new FakeLayout(LayoutType::Input, "notThere", ".notThere"));

    std::string section;
    {
        // The capture lives just for this block, so it sees the messages of this one call, while
        // the section text is declared outside to be used afterwards.
        LogCapture log;
        section = type.section();
        EXPECT_TRUE(log.has(LogType::Error, "Invalid layout type.")) << log.dump();
    }
    std::string const rows = section.substr(section.find("<table>\n"));
    // Ungrouped items in order, then the header group: its nested header
    // writes a second heading row at the same depth.
    std::vector<std::string> const order = {"(obj)", "(m)", "()", "(a)", "()", ">Outer</th>", ">Inner</th>", "(b)"};
    // The "()" entries belong to the two paths that lead nowhere. Since the search goes on one
    // character behind each find, the second "()" has to be another row behind "(a)".
    size_t at = 0;
    for (std::string const& part : order) {
        size_t const found = rows.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << rows;
        at = found + 1;
    }
    EXPECT_NE(rows.find("padding-left:1.500000em'>m<br /><span>(m)"), std::string::npos) << rows;
    // "b" sits inside two headers and is still not indented. Depth comes from objects and arrays,
    // as the row of "m" shows, not from header groups.
    EXPECT_NE(rows.find("padding-left:0.000000em'>b<br /><span>(b)"), std::string::npos) << rows;
    EXPECT_EQ(occurrences(rows, "(no help available)"), 2u) << rows; // "missing" and "notThere"
    // A missing member is looked up, never made.
    EXPECT_EQ(obj->inputCount(), 1u);
    EXPECT_FALSE(obj->hasInputNamed(String("missing"), AttrType::Null));
}

TEST(HtmlNode, LayoutPathsIntoEmptyArraysAddNothing)
{
    Prototype type("emptyArrays");
    impl::Layout* root = type.layoutWithName();
    ifc::IInput* layers = declareObjects(type.node.get(), "layers", "Layers.");
    ifc::IInput* weight = declare(layers->inputAt(0), "weight", AttrType::Real, "Weight.");
    // The layout is built while the element still exists, because its items are made from the
    // inputs themselves. Once the element is gone, the items are left with paths into an empty
    // array.
    impl::Layout* group = root->addInput(layers);
    group->addInput(weight);
    impl::LabelMap labels;
    labels.set(String("en"), String("Elements"));
    root->addHeader(String("elements"), labels)->addInput(weight); // path ".layers[*].weight"
    layers->removeInputAt(0); // clearing would keep the first element as a template
    ASSERT_EQ(layers->inputCount(), 0u);

    std::string const section = type.section();
    EXPECT_EQ(layers->inputCount(), 0u) << "writing documentation appended an element";
    // The three rows are the array, its "weight" member and "weight" again in the header group.
    // None of them finds an element, so each one shows the text of an empty handle.
    EXPECT_EQ(occurrences(section, "(no help available)"), 3u) << section;
}

TEST(HtmlNode, OwnIconIsEmbeddedAsDataImage)
{
    String const icon("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n"
                      "<svg viewBox=\"0 0 10 10\"><script>alert(1)</script>"
                      "<linearGradient id=\"SVGID_1_\"/><rect fill=\"url(#SVGID_1_)\" width=\"10\" height=\"10\"/>"
                      "<use xlink:href=\"#SVGID_1_\"/></svg>");
    // Same type and same icon, different node names. The name becomes part of the ids inside the
    // icon, so "SVGID_1_" turns into "SVGID_first1_" here and "SVGID_second1_" in the other
    // section.
    Prototype first("iconType", "first");
    first->m_svgIcon = icon;
    Prototype second("iconType", "second");
    second->m_svgIcon = icon;

    std::string const a = first.section();
    std::string const b = second.section();
    EXPECT_EQ(a.find("<script"), std::string::npos);
    EXPECT_EQ(a.find("<svg"), std::string::npos) << "the icon is not inline";
    std::vector<std::string> const iconsA = embeddedIcons(a);
    std::vector<std::string> const iconsB = embeddedIcons(b);
    // The checks below index the first icon, so the test must end here if there is none.
    ASSERT_EQ(iconsA.size(), 1u);
    ASSERT_EQ(iconsB.size(), 1u);
    // The byte order mark, the XML declaration and the comment in front are gone. Both namespaces
    // have been added, which a standalone image needs: inside an HTML page svg works without them,
    // but as an image file it does not.
    EXPECT_EQ(iconsA[0].rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 10 10\">",
                              0),
              0u)
        << iconsA[0];
    EXPECT_NE(iconsA[0].find("id=\"SVGID_first1_\""), std::string::npos) << iconsA[0];
    EXPECT_NE(iconsA[0].find("url(#SVGID_first1_)"), std::string::npos);
    EXPECT_NE(iconsB[0].find("id=\"SVGID_second1_\""), std::string::npos) << iconsB[0];
    // The old id must be gone from all three places, the definition, the fill and the "use" link.
    // A reference left behind would point at nothing.
    EXPECT_EQ(iconsA[0].find("SVGID_1_"), std::string::npos);

    // Namespaces already declared are not repeated.
    first->m_svgIcon = String("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
    // The icon comes back unchanged. It uses no xlink prefix, and no declaration for that one is
    // added either.
    EXPECT_EQ(embeddedIcons(first.section()).at(0), "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
}

namespace {

// A node library file with an icon folder beside it, in a fresh directory.
struct LibraryFolder {
    // Must stay the first member: members are initialised in the order of declaration, and dir is
    // read from it. It also owns the directory in which the other paths lie.
    tq_test::TempDir tmp{"htmldoc"};
    std::filesystem::path dir = tmp.path();
    std::filesystem::path lib;
    std::filesystem::path icons;
    LibraryFolder()
    {
        // The icon folder has the name of the library file without its extension and lies in the
        // same directory.
        lib = dir / "lib" / "mylib.so";
        icons = dir / "lib" / "mylib";
        std::filesystem::create_directories(icons);
        // The file only has to exist; its content is never loaded by these tests. The stream is a
        // temporary, so the text is written and the file closed by the end of the statement.
        std::ofstream(lib) << "not a library";
    }
    // Takes a full path rather than a name, so that a test can also put a file outside the icon
    // folder.
    void icon(std::filesystem::path const& file, char const* svg) const { std::ofstream(file) << svg; }
    void bind(Prototype& type) const
    {
        // The fake starts with no references, and the member it is stored in becomes its holder,
        // so the test has nothing to delete.
        type->m_libInfo = tq::RefersTo<ifc::ILibInfo>(new FakeLibrary(lib.string()));
    }
};

} // namespace

TEST(HtmlNode, IconFileBesideTheLibrary)
{
    LibraryFolder folder;
    folder.icon(folder.icons / "baseB.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"2\"/></svg>");
    folder.icon(folder.icons / "baseA.txt", "not an icon");

    Prototype type("derived");
    // The bases are tried in this order. For "baseA" there is a file, but with another extension,
    // so the search has to go on to "baseB".
    type->m_bases.push_back(String("baseA"));
    type->m_bases.push_back(String("baseB"));
    folder.bind(type);
    std::vector<std::string> icons = embeddedIcons(type.section());
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0], "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"2\"/></svg>");

    // The type's own file comes first.
    folder.icon(folder.icons / "derived.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
    // The section is made anew after the file was added and has to show it. A result remembered
    // from the first call, whether the icon found or the file missed, would fail here.
    icons = embeddedIcons(type.section());
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0], "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");

    // An icon text of the type itself wins over any file.
    type->m_svgIcon = String("<svg xmlns=\"http://www.w3.org/2000/svg\"><path/></svg>");
    EXPECT_EQ(embeddedIcons(type.section()).at(0), "<svg xmlns=\"http://www.w3.org/2000/svg\"><path/></svg>");
}

TEST(HtmlNode, IconFileNamesDoNotLeaveTheIconFolder)
{
    LibraryFolder folder;
    // Lies one level above the icon folder, exactly where the name "../secret" would lead if it
    // were joined to the folder's path.
    folder.icon(folder.dir / "lib" / "secret.svg", "<svg><text>secret</text></svg>");
    Prototype type("../secret");
    // The name is used as a base too, since file names are made from the type and from its bases,
    // and both ways must refuse it.
    type->m_bases.push_back(String("../secret"));
    folder.bind(type);
    std::string const section = type.section();
    EXPECT_TRUE(embeddedIcons(section).empty());
    // With no icon accepted, the section falls back to the symbol for a missing one, as for a type
    // without a library.
    EXPECT_NE(section.find("<svg><use xlink:href=\"#quelt-missing-mat-svg\" /></svg>"), std::string::npos);

    // A library path that is no file (a directory) gives no icon either.
    Prototype other("other");
    other->m_libInfo = tq::RefersTo<ifc::ILibInfo>(new FakeLibrary(folder.icons.string()));
    // The name fits the type, and the file lies in the very directory given as the library path.
    // It still must not be used, because that path is not a file.
    folder.icon(folder.icons / "other.svg", "<svg/>");
    EXPECT_TRUE(embeddedIcons(other.section()).empty());
}
