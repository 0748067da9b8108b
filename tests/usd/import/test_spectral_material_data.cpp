// The "kx:" tables of a preview surface: which kinds select a spectral
// material, the presence conditions, the eight checks with their messages,
// and the conversion of each table into (nanometre, value) points.

#include "spectral_test_support.h"

#include "tests/support/log_capture.h"
#include "usd/spectral_material.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using tq::LogType;
using tq::quelt_sdk::readSpectralMaterialData;
using tq::quelt_sdk::SpectralKind;
using tq::quelt_sdk::SpectralMaterialData;
using tq::quelt_sdk::SpectralSamples;

// 1 / (4 pi), the factor that turns an absorption coefficient into the extinction index: k = alpha
// * lambda / (4 pi), with lambda in metres.
constexpr double invFourPi = 0.07957747154594767;
// Wavelengths pass through single-precision attributes: about 1e-5 nm.
constexpr double nmTolerance = 1e-4;

// Each case is a shader written as attribute text and read back through the reader, so authored
// types and absent attributes are tested as they'd occur in a stage.
class SpectralMaterialTables : public ::testing::Test {
protected:
    std::optional<SpectralMaterialData> read(std::string const& attributes)
    {
        return readSpectralMaterialData(shaders.shader(attributes), tq::usd::UsdTimeCode::EarliestTime());
    }
    // A conductor with the attributes.
    SpectralMaterialData conductor(std::string const& attributes)
    {
        // The kind comes first on its own line, so callers pass just the attributes they're
        // testing.
        std::optional<SpectralMaterialData> data = read("token kx:type = \"conductor\"\n" + attributes);
        // An EXPECT and a default result, because gtest's ASSERT macros can't be used in a
        // function that returns a value.
        EXPECT_TRUE(data);
        return data ? *data : SpectralMaterialData();
    }

    usd_import_test::SpectralShaders shaders;
};

// The first component of a point is its wavelength in nanometres, the second its value.
std::vector<double> wavelengths(SpectralSamples const& samples)
{
    std::vector<double> out;
    for (tq::math::Vec2d const& p : samples.points)
        out.push_back(p[0]);
    return out;
}

void expectWavelengths(SpectralSamples const& samples, std::vector<double> const& expected)
{
    std::vector<double> const got = wavelengths(samples);
    // The sizes must match before the loop indexes both vectors. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], nmTolerance) << "point " << i;
}

// The one error logged, or silence for a null message.
void expectOnly(tq_test::LogCapture const& log, char const* message)
{
    if (message) {
        // The count matters as much as the text: a table that failed two checks at once would pass
        // a search for the message alone.
        EXPECT_EQ(log.count(), 1u) << log.all();
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.all();
    } else {
        EXPECT_TRUE(log.empty()) << log.all();
    }
}

// Writes the five attributes of a row-by-column table. The span is in metres, so the defaults mean
// 400 to 600 nm. Rows and columns aren't compared with the number of values, which lets callers
// author mismatched tables on purpose.
std::string grid(char const* table, int rows, int columns, std::string const& values, double start = 4e-7,
                 double end = 6e-7)
{
    std::string const t(table);
    char startText[32];
    char endText[32];
    // Nine significant digits are enough for a single-precision value to survive the trip through
    // text.
    std::snprintf(startText, sizeof startText, "%.9g", start);
    std::snprintf(endText, sizeof endText, "%.9g", end);
    return "float kx:" + t + "_start_wavelength = " + startText + "\nfloat kx:" + t + "_end_wavelength = " + endText +
           "\nint kx:" + t + "_num_rows = " + std::to_string(rows) + "\nint kx:" + t +
           "_num_columns = " + std::to_string(columns) + "\nfloat[] kx:" + t + "_spectral_values = " + values + "\n";
}

// The range 380 to 780 nm, without values. Alone it makes no table; callers append the samples.
std::string span(char const* table)
{
    return std::string("float kx:") + table + "_start_wavelength = 3.8e-7\nfloat kx:" + table +
           "_end_wavelength = 7.8e-7\n";
}

// Surrounding blanks and letter case don't matter, and the "inputs:" form works as well. An
// unknown, empty or absent kind gives no data at all and stops the reader before it looks at a
// table.
TEST_F(SpectralMaterialTables, TheKindIsATrimmedTokenOfEitherCase)
{
    struct Case {
        char const* line;
        std::optional<SpectralKind> kind;
    };
    Case const cases[] = {
        {"token kx:type = \" Conductor \"", SpectralKind::Conductor},
        {"token kx:type = \"DIELECTRIC\"", SpectralKind::Dielectric},
        {"token inputs:kx:type = \"dielectric\"", SpectralKind::Dielectric},
        {"token kx:type = \"metal\"", std::nullopt},
        {"token kx:type = \"\"", std::nullopt},
        {"", std::nullopt},
        // A string is not a token: the kind reads as empty.
        {"string kx:type = \"conductor\"", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        tq_test::LogCapture log;
        // Tables that would log if they were read.
        std::optional<SpectralMaterialData> const data = read(std::string(c.line) + "\n" + span("us") +
                                                              "float[] kx:us_spectral_values = [1, 2]\n");
        // Asserted because the branch below dereferences the optional.
        ASSERT_EQ(data.has_value(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(data->kind, *c.kind);
            // The same short table is in every case, so this error proves the tables were read,
            // and the silence in the other branch proves they weren't.
            EXPECT_TRUE(log.has(LogType::Error, "USD: us spectral values array must have at least 5 elements."));
        } else {
            EXPECT_TRUE(log.empty()) << log.all();
        }
    }
}

// Absent tables are an ordinary state: they're marked not present, hold no points and log nothing.
TEST_F(SpectralMaterialTables, AttributesFallBackToTheirDefaults)
{
    tq_test::LogCapture log;
    SpectralMaterialData const bare = conductor("");
    // The default index is the single-precision 1.5251, not 1.5.
    EXPECT_EQ(bare.ior, 1.5251f);
    for (SpectralSamples const* s : {&bare.us, &bare.n, &bare.k, &bare.erc, &bare.irc, &bare.tc}) {
        EXPECT_FALSE(s->present);
        EXPECT_EQ(s->points.size(), 0u);
    }
    EXPECT_EQ(bare.ercColumns, 0);
    // Another type than the schema's reads as missing; "inputs:" works too.
    SpectralMaterialData const typed = conductor("double kx:ior = 2.5\nint inputs:kx:tc_num_columns = 7\n");
    // The authored value is a double where a float is wanted, so 2.5 is passed over for the
    // default.
    EXPECT_EQ(typed.ior, 1.5251f);
    EXPECT_EQ(typed.tcColumns, 7);
    EXPECT_TRUE(log.empty()) << log.all();
}

// Five samples divide the range into four steps: (780 - 380) / 4 = 100 nm, and the last sample
// lies exactly on the end.
TEST_F(SpectralMaterialTables, UsSpansItsWholeRangeWithTheSamplesAsValues)
{
    tq_test::LogCapture log;
    SpectralMaterialData const data = conductor(span("us") + "float[] kx:us_spectral_values = [0.1, 0.2, 0.3, 0.4, 0.5]");
    ASSERT_TRUE(data.us.present);
    expectWavelengths(data.us, {380, 480, 580, 680, 780});
    // The sample went through a float, so the expected value has to as well; the double 0.1
    // wouldn't be equal.
    EXPECT_EQ(data.us.points[0][1], static_cast<double>(0.1f));
    EXPECT_EQ(data.us.points[4][1], static_cast<double>(0.5f));
    EXPECT_FALSE(data.n.present);
    EXPECT_TRUE(log.empty()) << log.all();
}

// Unlike us, these tables divide by the number of samples: (780 - 380) / 5 = 80 nm, so the last of
// five lies at 700 and not at 780. Using one spacing rule for both kinds of table would shift the
// points.
TEST_F(SpectralMaterialTables, NAndKStopOneStepShortOfTheEnd)
{
    tq_test::LogCapture log;
    // No rcs: N is "kx:ior" itself, unscaled; K is scaled by lambda / (4 pi).
    SpectralMaterialData const fromIor =
        conductor("float kx:ior = 1.5\n" + span("acs") + "float[] kx:acs_spectral_values = [1, 2, 3, 4, 5]");
    ASSERT_TRUE(fromIor.n.present);
    ASSERT_TRUE(fromIor.k.present);
    std::vector<double> const nm = {380, 460, 540, 620, 700};
    expectWavelengths(fromIor.k, nm);
    // N made from the plain index borrows K's wavelengths, so the two curves have a point for
    // every acs sample.
    expectWavelengths(fromIor.n, nm);
    for (std::size_t i = 0; i < nm.size(); ++i) {
        // Exact, since 1.5 has an exact float form and no scaling is applied.
        EXPECT_EQ(fromIor.n.points[i][1], 1.5);
        // For the first sample this is 1 * 380e-9 * 0.0795775, about 3.024e-8. The tolerance is
        // absolute and far below values of that size.
        EXPECT_NEAR(fromIor.k.points[i][1], (i + 1.0) * nm[i] * 1e-9 * invFourPi, 1e-14);
    }

    // Given rcs samples are scaled like acs, and may differ in number.
    SpectralMaterialData const given = conductor(span("acs") + "float[] kx:acs_spectral_values = " +
                                                 usd_import_test::floatArray(5) +
                                                 "\nfloat[] kx:rcs_spectral_values = " + usd_import_test::floatArray(8));
    ASSERT_TRUE(given.n.present);
    // N's step follows its own count: 400 / 8 = 50 nm, so the second point is at 430 while K's
    // five points keep their 80 nm step.
    ASSERT_EQ(given.n.points.size(), 8u);
    EXPECT_NEAR(given.n.points[0][0], 380.0, nmTolerance);
    // The value K would get for the same sample at 380 nm, which shows that authored rcs samples
    // are scaled where the plain index isn't.
    EXPECT_NEAR(given.n.points[0][1], 3.0239439e-8, 1e-14);
    EXPECT_NEAR(given.n.points[1][0], 430.0, nmTolerance);
    EXPECT_EQ(given.k.points.size(), 5u);
    EXPECT_TRUE(log.empty()) << log.all();
}

// Two kinds of absence are kept apart. A span with a zero, missing or nan end is treated as no
// table and passes in silence, while a usable span with one to four samples is an error. N and K
// stand or fall together: a short rcs also drops a good acs, and rcs without acs gives neither.
TEST_F(SpectralMaterialTables, PlainTablesReportShortArraysAndIgnoreMissingSpans)
{
    struct Case {
        char const* name;
        std::string attributes;
        char const* message; // nullptr: nothing logged
        bool us;
        bool nk;
    };
    std::string const five = usd_import_test::floatArray(5);
    // In "acs of 4" rcs is short too, yet just the acs message is expected, so a failed acs ends
    // the pair before rcs is checked.
    Case const cases[] = {
        {"us of 4", span("us") + "float[] kx:us_spectral_values = [1, 2, 3, 4]",
         "USD: us spectral values array must have at least 5 elements.", false, false},
        {"us starting at 0", "float kx:us_end_wavelength = 7.8e-7\nfloat[] kx:us_spectral_values = " +
                                 usd_import_test::floatArray(10),
         nullptr, false, false},
        {"us ending at nan", "float kx:us_start_wavelength = 3.8e-7\nfloat kx:us_end_wavelength = nan\n"
                             "float[] kx:us_spectral_values = " + five,
         nullptr, false, false},
        {"acs of 4", span("acs") + "float[] kx:acs_spectral_values = [1, 2, 3, 4]\nfloat[] kx:rcs_spectral_values = [1]",
         "USD: acs (K) spectral values array must have at least 5 elements.", false, false},
        {"rcs of 2", span("acs") + "float[] kx:acs_spectral_values = " + five + "\nfloat[] kx:rcs_spectral_values = [1, 2]",
         "USD: rcs (N) spectral values array must have at least 5 elements.", false, false},
        {"rcs without acs", span("acs") + "float[] kx:rcs_spectral_values = " + five, nullptr, false, false},
        {"acs starting at 0", "float kx:acs_end_wavelength = 7.8e-7\nfloat[] kx:acs_spectral_values = " + five +
                                  "\nfloat[] kx:rcs_spectral_values = " + five,
         nullptr, false, false},
        {"us and acs of 5", span("us") + span("acs") + "float[] kx:us_spectral_values = " + five +
                                "\nfloat[] kx:acs_spectral_values = " + five,
         nullptr, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        tq_test::LogCapture log;
        SpectralMaterialData const data = conductor(c.attributes);
        EXPECT_EQ(data.us.present, c.us);
        EXPECT_EQ(data.n.present, c.nk);
        EXPECT_EQ(data.k.present, c.nk);
        // An absent table keeps no half-made points.
        if (!c.nk) {
            // Guards the order of work: K's points mustn't be left behind when rcs fails after acs
            // has passed.
            EXPECT_EQ(data.n.points.size() + data.k.points.size(), 0u);
        }
        expectOnly(log, c.message);
    }
}

// Every column of a row shares that row's wavelength. Three rows over 400 to 600 nm step by 200 /
// (3 - 1) = 100, and two columns repeat each wavelength twice.
TEST_F(SpectralMaterialTables, GridsKeepTheStoredOrderRowByRow)
{
    tq_test::LogCapture log;
    SpectralMaterialData const data = conductor(grid("erc", 3, 2, "[1, 2, 3, 4, 5, 6]"));
    ASSERT_TRUE(data.erc.present);
    expectWavelengths(data.erc, {400, 400, 500, 500, 600, 600});
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(data.erc.points[i][1], i + 1.0);
    // The column count is kept beside the flat list, since the points alone don't say where a row
    // ends.
    EXPECT_EQ(data.ercColumns, 2);

    // One row spans nothing: all its points lie at the start wavelength.
    SpectralMaterialData const single = conductor(grid("tc", 1, 5, usd_import_test::floatArray(5)));
    // With one row the divisor rows - 1 would be zero, so this case needs the start wavelength
    // without a step.
    ASSERT_TRUE(single.tc.present);
    expectWavelengths(single.tc, {400, 400, 400, 400, 400});

    // A start above the end gives falling wavelengths, unsorted.
    SpectralMaterialData const falling = conductor(grid("irc", 3, 2, "[1, 2, 3, 4, 5, 6]", 6e-7, 4e-7));
    expectWavelengths(falling.irc, {600, 600, 500, 500, 400, 400});
    EXPECT_TRUE(log.empty()) << log.all();
}

// The erc, irc and tc tables share their checks but not their outcome: one that fails leaves its
// neighbours present. Zero or negative sizes, a zero end and an empty array count as no table and
// log nothing.
TEST_F(SpectralMaterialTables, GridChecksReportEachTableOnItsOwn)
{
    struct Case {
        char const* name;
        std::string attributes;
        char const* message; // nullptr: nothing logged
        bool erc;
        bool irc;
        bool tc;
    };
    std::string const six = usd_import_test::floatArray(6);
    // Two valid tables of six values, 3 x 2 and 2 x 3, placed around the failing irc to show that
    // they survive it.
    std::string const good = grid("erc", 3, 2, six) + grid("tc", 2, 3, six);
    // The count is compared before the minimum: 2 x 3 against 5 values reports the mismatch, while
    // 2 x 2 with 4 values agrees and then fails for having fewer than 5. In the wrapped case 65536
    // * 65537 is 2^32 + 65536, which a 32-bit product can't tell from 65536, so it takes a check
    // of its own.
    Case const cases[] = {
        {"count differs", grid("erc", 2, 3, usd_import_test::floatArray(5)),
         "USD: erc num_rows (2) x num_columns (3) != num spectral values (5)", false, false, false},
        {"tc count differs", grid("tc", 1, 1, six), "USD: tc num_rows (1) x num_columns (1) != num spectral values (6)",
         false, false, false},
        {"fewer than 5", grid("irc", 2, 2, "[1, 2, 3, 4]"),
         "USD: erc/irc/tc spectral values arrays must have at least 5 elements.", false, false, false},
        // 65536 x 65537 wraps to 65536 in 32 bits.
        {"wrapped product", grid("erc", 65536, 65537, usd_import_test::floatArray(65536)),
         "USD: erc/irc/tc row/col/spectral values mismatch (65536/65537/65536).", false, false, false},
        {"rows 0", grid("erc", 0, 6, six), nullptr, false, false, false},
        {"columns negative", grid("erc", 3, -2, six), nullptr, false, false, false},
        {"end 0", grid("erc", 3, 2, six, 4e-7, 0.0), nullptr, false, false, false},
        {"no values", grid("erc", 3, 2, "[]"), nullptr, false, false, false},
        {"irc failing alone", good + grid("irc", 3, 3, six),
         "USD: irc num_rows (3) x num_columns (3) != num spectral values (6)", true, false, true},
        {"exactly 5", grid("irc", 5, 1, usd_import_test::floatArray(5)), nullptr, false, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        tq_test::LogCapture log;
        SpectralMaterialData const data = conductor(c.attributes);
        EXPECT_EQ(data.erc.present, c.erc);
        EXPECT_EQ(data.irc.present, c.irc);
        EXPECT_EQ(data.tc.present, c.tc);
        if (!c.irc) {
            // A rejected table leaves no points behind, whether it was absent or failed a check.
            EXPECT_EQ(data.irc.points.size(), 0u);
        }
        expectOnly(log, c.message);
    }
}

// The counts are copied as authored, even from a table that was rejected or never given, and even
// when negative. Code that uses a column count must look at the table's present flag first.
TEST_F(SpectralMaterialTables, ColumnCountsAreKeptWhateverBecameOfTheirTables)
{
    tq_test::LogCapture log;
    SpectralMaterialData const data =
        conductor(grid("erc", 2, 3, "[1, 2]") + "int kx:irc_num_columns = -4\nint kx:tc_num_columns = 9\n");
    EXPECT_FALSE(data.erc.present);
    // 2 x 3 doesn't match the two values, so erc is dropped, but its 3 stays.
    EXPECT_EQ(data.ercColumns, 3);
    EXPECT_EQ(data.ircColumns, -4);
    EXPECT_EQ(data.tcColumns, 9);
}

// Four tables fail in one read and each reports once, so an early failure doesn't stop the later
// ones. The order is fixed: us, acs, erc, tc.
TEST_F(SpectralMaterialTables, MessagesFollowTheTableOrder)
{
    tq_test::LogCapture log;
    // The result isn't needed here, just what the read logs. The two grids hold a single value, so
    // they're also below the minimum of five, but the count mismatch is found first and is the one
    // message each gives.
    conductor(span("us") + "float[] kx:us_spectral_values = [1]\n" + span("acs") +
              "float[] kx:acs_spectral_values = [1]\n" + grid("erc", 1, 2, "[1]") + grid("tc", 3, 3, "[1]"));
    std::vector<std::string> messages;
    for (auto const& entry : log.entries())
        messages.push_back(entry.second);
    // Comparing the whole list checks order, wording and number together; an extra or repeated
    // message fails it too.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "USD: us spectral values array must have at least 5 elements.",
                            "USD: acs (K) spectral values array must have at least 5 elements.",
                            "USD: erc num_rows (1) x num_columns (2) != num spectral values (1)",
                            "USD: tc num_rows (3) x num_columns (3) != num spectral values (1)",
                        }));
}

} // namespace
