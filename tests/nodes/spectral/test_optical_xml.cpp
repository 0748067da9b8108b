/*
 * Checks the helpers for reading optical XML one at a time. findChild walks a dotted path to a
 * node, getElementText tidies an element's text, and parseGridCoefficientsNode turns a grid
 * element into points with a record of what was present and what went wrong. These work on nodes
 * of a parsed Document, which owns them and must outlive their use. xmlNestingBound takes the raw
 * text instead, so a depth can be judged before anything is parsed.
 */
#include "nodes/spectral/optical_xml.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

namespace {

using tq::String;
using tq::math::Vec2d;

// A parsed document that keeps its white space, as the loader parses one.
struct Document {
    explicit Document(std::string const& text)
    {
        // TinyXML keeps this setting in a static, so it has to be set before Parse and stays set
        // for later documents. With condensing on, line ends would turn into single spaces and the
        // rows of a grid would run together.
        TiXmlBase::SetCondenseWhiteSpace(false);
        document.Parse(text.c_str());
    }
    // The node belongs to the document member, so the pointer is good only as long as this
    // Document lives.
    TiXmlNode* at(char const* path) { return findChild(&document, String(path)); }

    TiXmlDocument document;
};

TEST(OpticalXml, FindChildFollowsFirstChildrenByName)
{
    Document doc("<a><b><c>x</c></b><b><d/></b></a>");
    TiXmlNode* const c = doc.at("a.b.c");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->Value(), "c");
    // Empty parts between, before or after the dots are skipped, so these four spellings all lead
    // to the same node.
    for (char const* path : {".a.b.c", "a.b.c.", "a..b...c", "..a.b.c.."})
        EXPECT_EQ(doc.at(path), c) << path;
    // A path without any name takes no step and gives back the node it started from.
    EXPECT_EQ(doc.at(""), &doc.document);
    EXPECT_EQ(doc.at("..."), &doc.document);
    EXPECT_EQ(doc.at("a.missing.c"), nullptr);
    EXPECT_EQ(doc.at("A.b.c"), nullptr) << "names keep their case";
    // Only the first of two same-named children is ever followed.
    EXPECT_EQ(doc.at("a.b.d"), nullptr);
    EXPECT_EQ(findChild(nullptr, String("a")), nullptr);
    EXPECT_EQ(findChild(nullptr, String()), nullptr);
}

TEST(OpticalXml, ElementTextIsNormalised)
{
    // Tab, CR LF and a blank line made of another CR LF, written as
    // character references so the parser hands them over as they are.
    Document doc("<r><v>&#9;1 2&#13;&#10;&#13;&#10;3 4&#10;</v><raw>\n\n  5\t6\r\n\r\n7  8 \n</raw><e/><t>text</t></r>");
    String text("unchanged");
    ASSERT_TRUE(getElementText(doc.at("r.v"), text));
    // The tab in front and the line end behind are trimmed, and the two CR LF pairs shrink to one
    // line feed.
    EXPECT_STREQ(text.buf(), "1 2\n3 4");
    ASSERT_TRUE(getElementText(doc.at("r.raw"), text));
    // The single tab becomes a space, but the two spaces between 7 and 8 stay: runs of blanks are
    // not collapsed.
    EXPECT_STREQ(text.buf(), "5 6\n7  8");
    // An element without text counts as read and empties the string, which tells it apart from the
    // failures below.
    ASSERT_TRUE(getElementText(doc.at("r.e"), text));
    EXPECT_STREQ(text.buf(), "");

    text = String("unchanged");
    TiXmlNode* const textNode = doc.at("r.t")->FirstChild();
    ASSERT_NE(textNode, nullptr);
    ASSERT_NE(textNode->ToText(), nullptr);
    // Neither a text node nor null is an element, and on failure the string is left as it was.
    EXPECT_FALSE(getElementText(textNode, text));
    EXPECT_FALSE(getElementText(nullptr, text));
    EXPECT_STREQ(text.buf(), "unchanged");
}

std::string grid(std::string const& children)
{
    return "<grid>" + children + "</grid>";
}

std::string const kWavelengths = "<start_wavelength>4e-7</start_wavelength><end_wavelength>7e-7</end_wavelength>";

TEST(OpticalXml, GridRowsSpreadFromTheFirstWavelengthToTheLast)
{
    Document doc(grid(kWavelengths + "<values>\n  1 2\n\t3   4\n</values>"));
    GridCoefficients g;
    ASSERT_TRUE(parseGridCoefficientsNode(doc.at("grid"), g)) << g.error.buf();
    EXPECT_TRUE(g.valid);
    EXPECT_TRUE(g.error.isEmpty());
    EXPECT_EQ(g.numRows, 2u);
    EXPECT_EQ(g.numColumns, 2u);
    // The has flags say what the document gave, while numRows and numColumns hold the counts found
    // in the values. Hence the counts are 2 although their flags are false.
    EXPECT_TRUE(g.hasStartWavelength && g.hasEndWavelength && g.hasValues);
    EXPECT_FALSE(g.hasNumRows || g.hasNumColumns);
    // The record keeps the wavelength in metres as written; only the points are in nanometres.
    EXPECT_DOUBLE_EQ(g.startWavelength, 4e-7);
    EXPECT_STREQ(g.valuesText.buf(), "1 2\n 3   4");
    // The values of one row share its wavelength. Rows are spread over the span with both ends
    // included, unlike the absorption values of a medium, whose last sample stops short of the
    // end.
    Vec2d const expected[] = {{400, 1}, {400, 2}, {700, 3}, {700, 4}};
    ASSERT_EQ(g.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(g.points[i][0], expected[i][0]) << i;
        EXPECT_EQ(g.points[i][1], expected[i][1]) << i;
    }

    // Three rows: the middle one halfway; given counts that agree are kept.
    Document three(grid(kWavelengths + "<num_rows>3</num_rows><num_columns>1</num_columns>"
                                       "<values>1\n2\n3</values>"));
    ASSERT_TRUE(parseGridCoefficientsNode(three.at("grid"), g)) << g.error.buf();
    EXPECT_TRUE(g.hasNumRows && g.hasNumColumns);
    ASSERT_EQ(g.points.size(), 3u);
    // The row lies at 400 + 1 * (700 - 400) / 2 = 550.
    EXPECT_DOUBLE_EQ(g.points[1][0], 550.0);

    // Without wavelengths every point lies at 0.
    Document bare(grid("<values>1 2\n3 4</values>"));
    ASSERT_TRUE(parseGridCoefficientsNode(bare.at("grid"), g));
    for (Vec2d const& p : g.points)
        EXPECT_EQ(p[0], 0.0);
    EXPECT_FALSE(g.hasStartWavelength || g.hasEndWavelength);
}

TEST(OpticalXml, GridFailuresSayWhatStoppedTheReading)
{
    struct Case {
        char const* what;
        std::string children;
        char const* error;
        // Points left after the failure. Row and column counts are checked before any value is
        // converted, so only the case with an x keeps some: the two points of row 0.
        unsigned pointsKept;
    };
    // The element named in a parse error is given as column, then row: "0,1" is the x at the start
    // of the second row. A missing values element leaves the error empty, whereas a blank one has
    // a message.
    Case const cases[] = {
        {"one row", "<values>1 2</values>", "need at least 2 rows <values> data.", 0},
        {"rows against num_rows", "<num_rows>3</num_rows><values>1 2\n3 4</values>",
         "Mismatch between num_rows and <values> data: expected 3, found 2", 0},
        {"columns against the first row", "<values>1 2\n3</values>",
         "Mismatch in column counts for <values> data at row 1: expected 2, found 1", 0},
        {"columns against num_columns", "<num_columns>2</num_columns><values>1 2\n3</values>",
         "Mismatch between num_columns and <values> data at row 1: expected 2, found 1", 0},
        {"num_columns against row 0", "<num_columns>3</num_columns><values>1 2\n3 4</values>",
         "Mismatch between num_columns and <values> data at row 0: expected 3, found 2", 0},
        {"no number", "<values>1 2\nx 4</values>", "Unable to parse <values> element 0,1: x", 2},
        {"no values", "<num_rows>2</num_rows>", "", 0},
        {"blank values", "<values> \n\t \n</values>", "invalid <values> data.", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc(grid(kWavelengths + c.children));
        GridCoefficients g;
        EXPECT_FALSE(parseGridCoefficientsNode(doc.at("grid"), g));
        EXPECT_FALSE(g.valid);
        EXPECT_STREQ(g.error.buf(), c.error);
        EXPECT_EQ(g.points.size(), c.pointsKept);
    }
    Document doc(grid(kWavelengths + "<values>1 2\nx 4</values>"));
    GridCoefficients g;
    parseGridCoefficientsNode(doc.at("grid"), g);
    ASSERT_EQ(g.points.size(), 2u);
    EXPECT_EQ(g.points[1][1], 2.0) << "row 0 stays";
    // The flag means that the element was there, not that its values could be read.
    EXPECT_TRUE(g.hasValues);

    Document noValues(grid("<start_wavelength>4e-7</start_wavelength>"));
    parseGridCoefficientsNode(noValues.at("grid"), g);
    EXPECT_FALSE(g.hasValues);
}

// Every reading starts from a default record, so nothing of an earlier one
// stays; a null element gives the default record and false.
TEST(OpticalXml, GridReadTwiceHoldsOnlyTheSecondReading)
{
    Document doc(grid(kWavelengths + "<num_rows>2</num_rows><values>1 2\n3 4</values>"));
    GridCoefficients g;
    ASSERT_TRUE(parseGridCoefficientsNode(doc.at("grid"), g));
    Document single(grid("<values>5</values>"));
    EXPECT_FALSE(parseGridCoefficientsNode(single.at("grid"), g));
    EXPECT_TRUE(g.points.empty());
    EXPECT_FALSE(g.hasNumRows || g.hasStartWavelength);
    // The count comes from the single row of the new text, not from the 2 read before, and it is
    // set even though one row is too few.
    EXPECT_EQ(g.numRows, 1u);

    EXPECT_FALSE(parseGridCoefficientsNode(nullptr, g));
    EXPECT_EQ(g.numRows, 0u);
    EXPECT_TRUE(g.valuesText.isEmpty() && g.error.isEmpty());
    EXPECT_FALSE(g.hasValues || g.valid);
}

} // namespace

namespace {

std::string repeated(char const* piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(OpticalXml, NestingBoundNeverFallsBelowTheDepth)
{
    struct Case {
        char const* what;
        std::string text;
        // The greatest depth expected of the text, not a count of its tags: the case with three
        // start tags, one of them closed before the others open, gives 2.
        uint64_t bound;
    };
    // An empty element counts as a level, so "flat" gives 1. A tag cut off at the end of the text
    // counts as well, and the end tags inside a comment and character data must not lower the
    // result.
    Case const cases[] = {
        {"flat", "<a/><b></b><c x='1'/>", 1},
        {"nested", "<?xml version=\"1.0\"?><a><b><c/></b><b>t</b></a>", 3},
        {"closed and reopened", "<a></a><a><b></b></a>", 2},
        {"quoted '/>' opens", repeated("<a x=\"/>\">", 50), 50},
        {"quoted '>' opens", repeated("<a x='>'>", 40), 40},
        {"comments, declarations and character data hide nothing", "<!-- </a> --><![CDATA[</a>]]><!DOCTYPE x><a>", 1},
        {"a tag left open at the end", "<a><b x=\"", 2},
        {"no tags", "wl\tn\n0.5\t1.5", 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(xmlNestingBound(String(c.text.c_str())), c.bound) << c.what;
}

} // namespace
