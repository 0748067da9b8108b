/*
 * Checks the built-in SVG icons as text, without rendering them. A table gives the expected name,
 * size, view box and colours of each icon; expectDocument compares a document with one table row,
 * and the same check covers the fallback drawing. The remaining tests deal with the lookup: list
 * order, exact name matching, the fallback for unknown names, and the sharing of stored text.
 */
#include "core/system/tq_icons.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using tq::String;

namespace {

// Sizes are strings because they are compared character by character. The view box carries two
// decimals, so a height of 255.999 goes with 256.00 and a width of 33.7539 with 33.75.
struct IconForm {
    char const* name;
    char const* width;
    char const* height;
    char const* viewBox;
    std::set<std::string> colours;
};

// Must stay sorted by name, since the name test compares it with svgIconNames position by
// position. A new icon needs a row here at its sorted place.
std::vector<IconForm> const kIcons = {
    {"clone-all", "288", "288", "0 0 288.00 288.00", {"#888888", "#B4B4B4"}},
    {"clone-one", "288", "288", "0 0 288.00 288.00", {"#888888", "#B4B4B4"}},
    {"close", "224", "224", "0 0 224.00 224.00", {"#A10000"}},
    {"copy", "288", "288", "0 0 288.00 288.00", {"#888888", "#B4B4B4"}},
    {"export", "288", "288", "0 0 288.00 288.00", {"#888888", "#B4B4B4"}},
    {"help", "288", "288", "0 0 288.00 288.00", {"#A0A0A0"}},
    {"hidden", "256", "255.999", "0 0 256.00 256.00", {"#4D4D4D"}},
    {"import", "288", "288", "0 0 288.00 288.00", {"#888888", "#B4B4B4"}},
    {"info", "288", "288", "0 0 288.00 288.00", {"#A0A0A0"}},
    {"inherit", "256", "255.999", "0 0 256.00 256.00", {"#007ED8"}},
    {"misc", "288", "288", "0 0 288.00 288.00", {"#B4B4B4"}},
    {"node-help", "288", "288", "0 0 288.00 288.00", {"#A0A0A0"}},
    {"output-link", "224", "224", "0 0 224.00 224.00", {"#666666"}},
    {"quelt", "33.7539", "49.7734", "0 0 33.75 49.77", {"#007ED8"}},
    {"quelt-b", "288", "288", "0 0 288.00 288.00", {"#007ED8"}},
    {"remove", "224", "224", "0 0 224.00 224.00", {"#D50000"}},
    {"visible", "256", "255.999", "0 0 256.00 256.00", {"#F7DA6D"}},
    {"x", "224", "224", "0 0 224.00 224.00", {"#A10000"}},
};

// Kept out of kIcons because its drawing is not among the listed names.
IconForm const kFallback = {"", "288", "288", "0 0 288.00 288.00", {"#B6B6B6"}};

// Checks the document form every icon shares, and that it paints only with
// the given colours and uses each of them.
void expectDocument(std::string const& doc, IconForm const& form)
{
    SCOPED_TRACE(form.name);
    std::string const head = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
                                         "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
                                         "baseProfile=\"full\" width=\"") +
                             form.width + "\" height=\"" + form.height + "\" viewBox=\"" + form.viewBox +
                             "\" enable-background=\"new " + form.viewBox + "\" xml:space=\"preserve\">\n";
    // On a document shorter than head, substr just returns less, so the check fails without
    // throwing.
    EXPECT_EQ(doc.substr(0, head.size()), head);
    // Guards the subtraction below, which would wrap on a shorter document. A failed ASSERT leaves
    // this function only, so the caller's loop goes on to the next icon.
    ASSERT_GE(doc.size(), 7u);
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");

    for (char const* banned : {"<text", "<script", "href", "<image", "font", "<use", "url("})
        EXPECT_EQ(doc.find(banned), std::string::npos) << banned;

    std::set<std::string> used;
    // Only six-digit upper-case hex values in double quotes are collected. A colour written
    // another way is not seen here, and the set comparison fails only if a listed colour is then
    // missing.
    std::regex const paint("(?:fill|stroke)=\"(#[0-9A-F]{6})\"");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), paint); it != std::sregex_iterator(); ++it)
        used.insert((*it)[1].str());
    EXPECT_EQ(used, form.colours);

    // Elements nest properly: every opened element is closed in order.
    std::vector<std::string> open;
    // Group 1 is the slash of a closing tag, group 2 the name, group 3 the slash of a self-closing
    // one. The middle part is lazy so that it leaves that last slash to group 3; a greedy one
    // would swallow it and the element would count as opened.
    std::regex const tag("<(/?)([a-z]+)[^>]*?(/?)>");
    std::string const body = doc.substr(doc.find("<svg"));
    for (auto it = std::sregex_iterator(body.begin(), body.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string const name = (*it)[2].str();
        if ((*it)[3].length())
            continue; // self-closing
        if ((*it)[1].length()) {
            // Must stop here, as back and pop_back on an empty vector are undefined.
            ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
            EXPECT_EQ(open.back(), name);
            open.pop_back();
        } else {
            open.push_back(name);
        }
    }
    EXPECT_TRUE(open.empty());
}

} // namespace

TEST(Icons, NamesAreSortedAndComplete)
{
    tq::StringVector const names = tq::icons::svgIconNames();
    // An ASSERT, because the loop below indexes names by the table's size.
    ASSERT_EQ(names.size(), kIcons.size());
    for (size_t i = 0; i < kIcons.size(); ++i)
        EXPECT_EQ(names[i], kIcons[i].name) << i;

    // Every call builds its own list.
    tq::StringVector again = tq::icons::svgIconNames();
    again.push_back("extra");
    EXPECT_EQ(tq::icons::svgIconNames().size(), kIcons.size());
}

TEST(Icons, DocumentsKeepTheirForm)
{
    for (IconForm const& form : kIcons)
        expectDocument(tq::icons::svgIcon(form.name).buf(), form);
    expectDocument(tq::icons::impl::missingSvgIcon().buf(), kFallback);
}

TEST(Icons, DrawingElements)
{
    // Copied into a std::string, so the text outlives the String that svgIcon returns.
    std::string const copy = tq::icons::svgIcon("copy").buf();
    EXPECT_NE(copy.find("<ellipse"), std::string::npos);
    EXPECT_EQ(copy.find("<path"), std::string::npos);
    EXPECT_NE(std::string(tq::icons::svgIcon("clone-all").buf()).find("<line"), std::string::npos);
    EXPECT_NE(std::string(tq::icons::svgIcon("misc").buf()).find("<rect"), std::string::npos);
}

TEST(Icons, UnknownNamesGiveTheFallback)
{
    String const fallback = tq::icons::impl::missingSvgIcon();
    // The lookup is exact: a different case, a trailing blank or an empty name counts as unknown.
    for (char const* name : {"Close", "", "nonexistent", "close ", "CLOSE", "quelt-B"})
        EXPECT_EQ(tq::icons::svgIcon(name), fallback) << '"' << name << '"';
    // The fallback is none of the icons.
    for (IconForm const& form : kIcons)
        EXPECT_NE(tq::icons::svgIcon(form.name), fallback) << form.name;
}

TEST(Icons, HelpAndNodeHelpAreOneDrawing)
{
    EXPECT_EQ(tq::icons::svgIcon("help"), tq::icons::svgIcon("node-help"));
    // Both icons have the same size, view box and colour in the table, so this comparison is what
    // tells their drawings apart.
    EXPECT_NE(tq::icons::svgIcon("help"), tq::icons::svgIcon("info"));
}

TEST(Icons, LookUpSharesTheStoredText)
{
    String const a = tq::icons::svgIcon("close");
    String const b = tq::icons::svgIcon("close");
    // Compares the addresses, not the characters. Both Strings are still alive, so equal pointers
    // mean shared storage and not memory that was freed and reused.
    EXPECT_EQ(a.buf(), b.buf());
    // Two different unknown names must also lead to one stored fallback text.
    EXPECT_EQ(tq::icons::svgIcon("nope").buf(), tq::icons::svgIcon("other").buf());
}
