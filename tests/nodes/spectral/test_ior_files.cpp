/*
 * Checks two loaders that fill the same ComplexIorData: loadComplexIorData reads plain-text
 * tables, loadIgmData reads XML. Most cases hand in a record already filled by used(), so whatever
 * a load fails to reset shows up in expectRows or expectReset. The XML comes from medium() for an
 * index with absorption values and from material() for three coefficient grids. A LogCapture is
 * made before the load it watches, since some failures are expected in the log and others only in
 * the result or in a grid's own error text.
 */
#include "nodes/spectral/ior_files.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::LogType;
using tq::ds::Vector;
using tq::math::Vec2d;

// A size mismatch leaves only this helper, before the loop can index past the shorter table; the
// calling test runs on. Wavelengths are compared with EXPECT_DOUBLE_EQ because they come out of a
// scaling, such as 0.6 in the text to 600 in the table.
void expectRows(Vector<Vec2d> const& table, std::vector<Vec2d> const& rows)
{
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_DOUBLE_EQ(table[i][0], rows[i][0]) << "row " << i;
        EXPECT_DOUBLE_EQ(table[i][1], rows[i][1]) << "row " << i;
    }
}

// A record that holds something of everything, to show that a load starts
// from a reset one.
ComplexIorData used()
{
    ComplexIorData data;
    // Each value here must differ from what expectReset looks for, 2.0 against 1.5 and red against
    // grey, or a missing reset would pass unnoticed.
    data.ior = 2.0;
    data.iorN.push_back(Vec2d{1.0, 2.0});
    data.iorK.push_back(Vec2d{1.0, 2.0});
    data.color = tq::math::Rgbad{1.0, 0.0, 0.0, 1.0};
    data.erc.valid = true;
    data.tc.points.push_back(Vec2d{1.0, 2.0});
    return data;
}

// Looks at the same fields that used() fills, so a field added to one belongs in the other as
// well.
void expectReset(ComplexIorData const& data)
{
    EXPECT_EQ(data.ior, 1.5);
    EXPECT_TRUE(data.iorN.empty() && data.iorK.empty());
    EXPECT_EQ(data.color, tq::math::Rgbad::grey);
    EXPECT_FALSE(data.erc.valid);
    EXPECT_TRUE(data.tc.points.empty());
}

// One text carries an n table and a k table, each under its own header. They have two rows and one
// row, so the test also shows that the tables need not be equally long.
TEST(IorFiles, TwoColumnTablesWithEitherLineEnd)
{
    for (char const* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        std::string const text = std::string("wl\tn") + end + "0.5\t1.5" + end + "0.6\t1.4" + end + "wl\tk" + end +
                                 "0.5\t0.1" + end;
        ComplexIorData data = used();
        EXPECT_TRUE(loadComplexIorData(String(text.c_str()), data));
        expectRows(data.iorN, {{500, 1.5}, {600, 1.4}});
        expectRows(data.iorK, {{500, 0.1}});
        // The n rows average 1.45 and used() left 2.0, so 1.5 can only be the reset value.
        EXPECT_EQ(data.ior, 1.5) << "the loader leaves the mean to the node";
        EXPECT_FALSE(data.erc.valid);
    }
}

TEST(IorFiles, TwoColumnRowsNeedAHeaderBeforeThem)
{
    struct Case {
        char const* what;
        char const* text;
        bool loaded;
        // The rows expected afterwards. Failing cases leave both lists empty, which also proves
        // that the row used() put in each table is gone.
        std::vector<Vec2d> n;
        std::vector<Vec2d> k;
    };
    // In the second case 0.4 comes before the header, "x" is no number, 0.6 has a third field and
    // one line is blank. What remains is 0.5 and 0.7, stored as 500 and 700.
    Case const cases[] = {
        {"n only", "wl\tn\n0.5\t1.5\n", true, {{500, 1.5}}, {}},
        {"rows before the header and rows that are no numbers",
         "0.4\t9\nwl\tn\n0.5\t1.5\nx\t1\n0.6\t1.4\t7\n\n0.7\t1.3\n", true, {{500, 1.5}, {700, 1.3}}, {}},
        {"spaces around the lines", "  wl n  \n   0.5    1.5 \n", true, {{500, 1.5}}, {}},
        // The form is chosen ignoring case; its headers are not.
        {"upper-case header", "WL\tN\n0.5\t1.5\n", false, {}, {}},
        {"no known form", "0.5 1.5\n0.6 1.4\n", false, {}, {}},
        {"empty", "", false, {}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ComplexIorData data = used();
        EXPECT_EQ(loadComplexIorData(String(c.text), data), c.loaded);
        expectRows(data.iorN, c.n);
        expectRows(data.iorK, c.k);
    }
}

// Each row of three fields feeds both tables: the first field is the wavelength for both, the
// second goes to iorN and the third to iorK.
TEST(IorFiles, TabulatedNkRowsFollowTheDataKey)
{
    char const* const document = "# a page of the database\n"
                                 "REFERENCES: \"a paper\"\n"
                                 "DATA:\n"
                                 "  - type: tabulated nk\n"
                                 "    data: |\n"
                                 "        0.3 1.5 0.01\r\n"
                                 "        0.4 1.4 0.02 0.5\n"
                                 "        0.5\t1.3\t0.03\n"
                                 "SPECS:\n"
                                 "    temperature: 20 1 2\n";
    // The row at 0.4 has four fields and is dropped, and so is the temperature line after the
    // block, although it holds numbers. The rows kept cover a CR LF end, an LF end and tabs
    // between fields.
    ComplexIorData data = used();
    EXPECT_TRUE(loadComplexIorData(String(document), data));
    expectRows(data.iorN, {{300, 1.5}, {500, 1.3}});
    expectRows(data.iorK, {{300, 0.01}, {500, 0.03}});

    // The only numeric row stands above the key, so reading from the key onward finds nothing.
    char const* const before = "0.3 1.5 0.01\n"
                               "type: tabulated nk\n"
                               "data: |\n";
    // The record is not refilled here: it still holds the two rows of the load before, which a
    // failing load has to clear as well.
    EXPECT_FALSE(loadComplexIorData(String(before), data)) << "\"data:\" is the key, case ignored, and nothing follows";
    char const* const none = "0.3 1.5 0.01\ntype: tabulated nk\n";
    EXPECT_FALSE(loadComplexIorData(String(none), data));
    expectReset(data);
}

// Builds a medium document around the given children. The whole ior element is a parameter, so
// that a case can misname it or give it a text that is no number.
std::string medium(std::string const& absorptionChildren, char const* ior = "<ior>1.5</ior>",
                   char const* path = "absorption_coefficient_spectrum")
{
    std::string open = std::string("<") + path + ">";
    std::string close = std::string("</") + path + ">";
    // This form has one more level, a constant element between the coefficient and its table. Its
    // end tag goes in front of the outer one to keep the nesting well formed.
    if (std::string(path) == "absorption_coefficient") {
        open += "<constant>";
        close = "</constant>" + close;
    }
    return "<?xml version=\"1.0\"?>\n<scenedata>\n  <medium>\n    <basic>\n      " + std::string(ior) + "\n      " +
           open + "<regular_tabulated>\n" + absorptionChildren + "\n</regular_tabulated>" + close +
           "\n    </basic>\n  </medium>\n</scenedata>\n";
}

// The span is written in metres and read back in nanometres: 4e-7 becomes 400 and 8e-7 becomes
// 800.
std::string const kSpan = "<start_wavelength>4e-7</start_wavelength>\n<end_wavelength>8e-7</end_wavelength>\n";

// The values are parted by spaces, a line end and a tab, and must still be read as one run of
// five. Both element paths have to give the same tables.
TEST(IorFiles, MediumGivesAConstantIndexOverItsAbsorptionSpectrum)
{
    double const alpha[] = {100, 200, 300, 400, 500};
    for (char const* path : {"absorption_coefficient_spectrum", "absorption_coefficient"}) {
        SCOPED_TRACE(path);
        ComplexIorData data = used();
        tq_test::LogCapture log;
        ASSERT_TRUE(loadIgmData(String(medium(kSpan + "<values>100 200\n300\t400 500</values>", "<ior>1.5</ior>",
                                              path)
                                           .c_str()),
                                data))
            << log.all();
        EXPECT_TRUE(log.empty()) << log.all();
        // The step divides the span by the number of values, so the last
        // sample lies one step short of the end.
        double const wavelengths[] = {400, 480, 560, 640, 720};
        // With five values the step is (800 - 400) / 5 = 80, which gives 400, 480, 560, 640 and
        // 720. The sizes are asserted first because the loop below indexes both tables.
        ASSERT_EQ(data.iorN.size(), 5u);
        ASSERT_EQ(data.iorK.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(data.iorN[i][0], wavelengths[i], 1e-9) << i;
            EXPECT_EQ(data.iorN[i][1], 1.5) << i;
            EXPECT_EQ(data.iorK[i][0], data.iorN[i][0]) << i;
            // The extinction is k = alpha * wavelength / (4 pi), with the wavelength taken back to
            // metres by 1e-9. For the first sample that is 100 * 4e-7 / 12.566, about 3.18e-6.
            double const k = alpha[i] * wavelengths[i] * 1e-9 / (4.0 * M_PI);
            EXPECT_NEAR(data.iorK[i][1], k, 1e-15) << i;
        }
        EXPECT_FALSE(data.erc.valid || data.irc.valid || data.tc.valid);
    }
}

// Each document has one defect, and the exact message tells which check stopped the load.
TEST(IorFiles, MediumFailuresAreLoggedAndKeepWhatWasRead)
{
    struct Case {
        char const* what;
        std::string text;
        char const* error;
        // Rows expected in both tables after the failure. Values are converted and stored one by
        // one, so "1 2 x 4 5" leaves the two rows before the x, while the other defects are met
        // before any row is stored.
        unsigned rowsKept;
    };
    Case const cases[] = {
        {"four values", medium(kSpan + "<values>1 2 3 4</values>"), "Need at least 5 absorption values (found 4)", 0},
        {"num_values above the count", medium(kSpan + "<num_values>6</num_values><values>1 2 3 4 5</values>"),
         "Expected 6 absorption values, found 5.", 0},
        {"no ior", medium(kSpan + "<values>1 2 3 4 5</values>", "<iorx>1.5</iorx>"), "Failed to find/parse ior.", 0},
        {"an ior that is no number", medium(kSpan + "<values>1 2 3 4 5</values>", "<ior>glass</ior>"),
         "Failed to find/parse ior.", 0},
        {"no start", medium("<end_wavelength>8e-7</end_wavelength><values>1 2 3 4 5</values>"),
         "Failed to find/parse start_wavelength.", 0},
        {"no end", medium("<start_wavelength>4e-7</start_wavelength><values>1 2 3 4 5</values>"),
         "Failed to find/parse end_wavelength.", 0},
        {"no values", medium(kSpan), "Failed to find absorption values.", 0},
        {"blank values", medium(kSpan + "<values>\n \n</values>"), "Failed to parse absorption values.", 0},
        {"a value that is no number", medium(kSpan + "<values>1 2 x 4 5</values>"),
         "Failed to parse absorption value 2: x", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ComplexIorData data = used();
        tq_test::LogCapture log;
        EXPECT_FALSE(loadIgmData(String(c.text.c_str()), data));
        // A single message means that the load stops at its first failure instead of reporting the
        // ones that follow from it.
        EXPECT_EQ(log.count(), 1u) << log.all();
        EXPECT_TRUE(log.has(LogType::Error, c.error)) << log.all();
        EXPECT_EQ(data.iorN.size(), c.rowsKept);
        EXPECT_EQ(data.iorK.size(), c.rowsKept);
        // used() made the colour red, so grey shows that the reset comes before the reading and
        // holds for a failed load too.
        EXPECT_EQ(data.color, tq::math::Rgbad::grey);
    }
    // A readable num_values equal to the count is no failure.
    ComplexIorData data;
    EXPECT_TRUE(loadIgmData(String(medium(kSpan + "<num_values>5</num_values><values>1 2 3 4 5</values>").c_str()),
                            data));
}

// Only the transmission values vary. The external grid is fixed at two rows of four and the
// internal one at three rows of four, so their counts cannot be mixed up unnoticed.
std::string material(char const* transmissionValues)
{
    // The three grids get the same span, 400 to 700 nm, so a difference in their wavelengths comes
    // from the number of rows alone.
    auto const gridOf = [](char const* name, char const* values) {
        return std::string("<") + name + ">\n  <start_wavelength>4e-7</start_wavelength>\n" +
               "  <end_wavelength>7e-7</end_wavelength>\n  <values>\n" + values + "\n  </values>\n</" + name + ">\n";
    };
    return "<scenedata><material><specular>\n" +
           gridOf("tabulated_external_reflection_coefficient", "0.1 0.2 0.3 0.4\n0.5 0.6 0.7 0.8") +
           gridOf("tabulated_internal_reflection_coefficient", "1 2 3 4\n5 6 7 8\n9 10 11 12") +
           gridOf("tabulated_transmission_coefficient", transmissionValues) +
           "</specular></material></scenedata>";
}

TEST(IorFiles, MaterialNeedsAllThreeGrids)
{
    ComplexIorData data = used();
    tq_test::LogCapture log;
    ASSERT_TRUE(loadIgmData(String(material("0.9 0.8 0.7 0.6\n0.5 0.4 0.3 0.2").c_str()), data));
    EXPECT_TRUE(data.erc.valid && data.irc.valid && data.tc.valid);
    EXPECT_EQ(data.erc.numColumns, 4u);
    EXPECT_EQ(data.irc.numRows, 3u);
    ASSERT_EQ(data.irc.points.size(), 12u);
    // Points are stored row by row. With four columns, index 4 is the first value of the second
    // row, and the second of three rows lies halfway between 400 and 700.
    EXPECT_DOUBLE_EQ(data.irc.points[4][0], 550.0);
    EXPECT_EQ(data.irc.points[4][1], 5.0);
    EXPECT_TRUE(data.iorN.empty() && data.iorK.empty());

    // One row of transmission: false, and the other two grids are kept whole.
    data = used();
    EXPECT_FALSE(loadIgmData(String(material("0.9 0.8 0.7 0.6").c_str()), data));
    EXPECT_TRUE(data.erc.valid);
    EXPECT_TRUE(data.irc.valid);
    EXPECT_EQ(data.irc.points.size(), 12u);
    EXPECT_FALSE(data.tc.valid);
    // The reason for the failure is kept in the grid's own record, where a caller has to look for
    // it, as the log gets nothing.
    EXPECT_STREQ(data.tc.error.buf(), "need at least 2 rows <values> data.");
    EXPECT_TRUE(log.empty()) << "grid failures are not logged: " << log.all();
}

// Unlike a medium with a defect, a document without the expected elements fails silently. The
// texts include an empty one, one left unclosed, a plain table and a wrong root element.
TEST(IorFiles, OtherDocumentsReadNothing)
{
    for (char const* text : {"", "<scenedata><material/></scenedata>", "<scenedata><medium><basic/></medium>",
                             "<<<>>>", "wl\tn\n0.5\t1.5\n", "<other><material><specular/></material></other>"}) {
        SCOPED_TRACE(text);
        ComplexIorData data = used();
        tq_test::LogCapture log;
        EXPECT_FALSE(loadIgmData(String(text), data));
        EXPECT_TRUE(log.empty()) << log.all();
        expectReset(data);
    }
}

} // namespace

namespace {

// Deep enough to overflow the stack of a recursive parse on any thread.
TEST(IorFiles, DeeplyNestedDocumentsAreRefusedUnparsed)
{
    // The second form has "/>" inside a quoted attribute. A count that took it for the end of an
    // empty element would miss the nesting and let the document through to the parser.
    for (char const* level : {"<a>", "<a x=\"/>\">"}) {
        std::string text = "<scenedata><material><specular>";
        for (int i = 0; i < 200000; ++i)
            text += level;
        ComplexIorData data;
        tq_test::LogCapture log;
        EXPECT_FALSE(loadIgmData(String(text.c_str()), data));
        // The elements are never closed, so the message also shows that the depth check comes
        // before any complaint about malformed XML.
        EXPECT_TRUE(log.has(LogType::Error, "Optical-material document nested deeper than 256 elements: not read."))
            << log.all();
    }
}

} // namespace
