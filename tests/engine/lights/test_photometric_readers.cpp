// The IES LM-63 and EULUMDAT readers: the tables they deliver from the
// fixtures (absolute candela, even grids, the EULUMDAT symmetries expanded
// to the circle), what they refuse and why, and what they only warn about.

#include "engine/lights/photometric_readers.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;

std::string fixture(char const* name)
{
    return std::string(QUELT_TEST_DATA_DIR "/photometric/") + name;
}

// A small valid IES text: three vertical angles on one horizontal angle.
std::string const iesBase = "IESNA:LM-63-2002\n[TEST] t\nTILT=NONE\n"
                            "1 -1 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n0\n30 20 10\n";

// Swaps the first occurrence only. If `from` is absent the test fails, so that a case cannot
// quietly run on the unchanged base text.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    std::size_t const at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace throws when the position is npos; with this guard the failure is
    // recorded and the text comes back as it was.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A EULUMDAT text in the fixtures' layout; the fields are lines as written.
struct Ldt {
    // Counts and lists are separate fields, so a case can make them disagree, for example by
    // dropping a value while gammaCount stays 3. A case that adds planes has to extend planes,
    // cAngles and values together.
    std::string symmetry = "1";
    std::string planes = "1";
    std::string gammaCount = "3";
    // With 1000 lm the values per kilolumen equal the delivered candela, so expected numbers can
    // be read straight from `values`.
    std::string flux = "1000";
    std::vector<std::string> cAngles{"0"};
    std::vector<std::string> gammas{"0", "90", "180"};
    std::vector<std::string> values{"300", "200", "100"};
    // Appended after the last intensity; it stays empty unless a case wants surplus lines.
    std::string tail;

    // The format has no keywords: a field is known by its line number alone, so the order and
    // number of lines here must not change. The 18 "x" lines fill fields whose content the reader
    // does not need, since texts with them are read successfully below.
    std::string text() const
    {
        std::string t = "test\n1\n" + symmetry + "\n" + planes + "\n0\n" + gammaCount + "\n0\n";
        for (int i = 0; i < 5 + 13; ++i)
            t += "x\n";
        // One lamp set of one lamp, whose flux follows the type line. After the lamp's other
        // fields come ten ratios, then the angles.
        t += "1\n1\nlamp\n" + flux + "\n3000\n1B\n20\n";
        for (int i = 0; i < 10; ++i)
            t += "0.5\n";
        // C angles, gamma angles and intensities follow in this order, one number to a line.
        for (auto const* list : {&cAngles, &gammas, &values})
            for (std::string const& line : *list)
                t += line + "\n";
        return t + tail;
    }
};

// What the reader of the text's format says, and the values it delivers.
struct Parsed {
    bool read = false;
    std::string error, warning;
    std::vector<float> values;
};

// Gives both formats one shape so that a single table of cases can mix them. Just the record of
// the chosen format is filled, and its values are copied out, since both records end with the
// function.
Parsed parseEither(std::string const& text, bool eulumdat)
{
    Parsed out;
    IesLightRecord ies;
    LdtLightRecord ldt;
    out.read = eulumdat ? parseLdt(text, out.error, out.warning, ldt) : parseIes(text, out.error, out.warning, ies);
    out.values = eulumdat ? ldt.intensity : ies.candela;
    return out;
}

// Angles stay in degrees here. The readers accept ranges that a light may not: uplight.ies, from
// 90 to 180 degrees, is delivered like the rest.
TEST(PhotometricReaders, IesFixturesDeliverAbsoluteCandela)
{
    struct Case {
        char const* file;
        std::uint32_t vertical, horizontal;
        float vMin, vMax, hMax;
        // Values are stored plane by plane, so the index is plane · vertical count + vertical
        // index. In quadrant.ies, 8 = 2 · 3 + 2 is the last angle of the last plane; in full.ies,
        // 9 = 3 · 3 is the start of plane 270, whose 100 times 0.5 gives 50.
        std::size_t index;
        float candela; // the file's value times its multiplier
    } const cases[] = {
        {"rotational.ies", 5, 1, 0.f, 90.f, 0.f, 0, 200.f},
        {"rotational.ies", 5, 1, 0.f, 90.f, 0.f, 4, 20.f},
        {"quadrant.ies", 3, 3, 0.f, 90.f, 90.f, 3, 200.f},
        {"quadrant.ies", 3, 3, 0.f, 90.f, 90.f, 8, 180.f},
        {"bilateral.ies", 3, 3, 0.f, 180.f, 180.f, 5, 60.f},
        {"full.ies", 3, 5, 0.f, 180.f, 360.f, 9, 50.f},
        {"full.ies", 3, 5, 0.f, 180.f, 360.f, 12, 5.f},
        // The tilt table is read past; the photometry after it is intact.
        {"tilt_include.ies", 3, 1, 0.f, 90.f, 0.f, 1, 120.f},
        {"uplight.ies", 3, 1, 90.f, 180.f, 0.f, 2, 7.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.index));
        // Both strings start filled to show that a successful load clears what an earlier one
        // left.
        std::string error = "stale", warning = "stale";
        IesLightRecord light;
        ASSERT_TRUE(loadIes(tq::String(fixture(c.file).c_str()), error, warning, light)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(warning, "");
        EXPECT_EQ(light.verticalCount, c.vertical);
        EXPECT_EQ(light.horizontalCount, c.horizontal);
        EXPECT_EQ(light.verticalMin, c.vMin);
        EXPECT_EQ(light.verticalMax, c.vMax);
        EXPECT_EQ(light.horizontalMin, 0.f);
        EXPECT_EQ(light.horizontalMax, c.hMax);
        // Must hold before the next line, which indexes the vector without a bounds check.
        ASSERT_EQ(light.candela.size(), std::size_t(c.vertical) * c.horizontal);
        EXPECT_FLOAT_EQ(light.candela[c.index], c.candela);
    }
}

// The even step is fine enough to hit the file's own angles: gaps of 10, 20 and 60 degrees share a
// step of 10, and 90 / 10 + 1 gives ten samples. Resampling is reported as a warning and the load
// succeeds.
TEST(PhotometricReaders, UnevenAnglesAreResampledOverTheSameRange)
{
    // Vertical angles 0, 10, 30, 90 with 100, 80, 60, 0: ten even steps of
    // 10 degrees, the file's values at its own angles, linear between.
    std::string error, warning;
    IesLightRecord light;
    ASSERT_TRUE(loadIes(tq::String(fixture("uneven.ies").c_str()), error, warning, light)) << error;
    EXPECT_NE(warning.find("resampled to 10 even steps"), std::string::npos) << warning;
    ASSERT_EQ(light.verticalCount, 10u);
    EXPECT_EQ(light.verticalMin, 0.f);
    EXPECT_EQ(light.verticalMax, 90.f);
    // At 20 degrees the value is midway between 80 and 60. From 30 to 90 degrees it falls from 60
    // to 0, thus 10 for each step.
    float const expected[] = {100.f, 80.f, 70.f, 60.f, 50.f, 40.f, 30.f, 20.f, 10.f, 0.f};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(light.candela[std::size_t(i)], expected[i], 1e-4f) << i;

    // Uneven horizontal angles are resampled the same way, plane by plane.
    std::string const text = replaced(replaced(iesBase, "3 1 1 2", "3 3 1 2"), "\n0\n30 20 10\n",
                                      "\n0 30 90\n30 20 10\n60 50 40\n120 110 100\n");
    // Horizontal angles 0, 30, 90 have gaps of 30 and 60, so the step is 30 and a plane is added
    // at 60 degrees. The record still holds the previous table, which this parse has to replace.
    ASSERT_TRUE(parseIes(text, error, warning, light)) << error;
    ASSERT_EQ(light.horizontalCount, 4u);
    EXPECT_EQ(light.horizontalMax, 90.f);
    EXPECT_FLOAT_EQ(light.candela[1 * 3 + 0], 60.f);  // 30 degrees: the file's plane
    // The last vertical angle has 40 in plane 30 and 100 in plane 90, so the new plane gets 70.
    EXPECT_FLOAT_EQ(light.candela[2 * 3 + 2], 70.f);  // 60 degrees: halfway
}

TEST(PhotometricReaders, EulumdatSymmetriesFillTheWholeCircle)
{
    // Stored planes hold 100·(plane + 1) + gamma index cd/klm, the lamp
    // gives 2000 lm; the circle is C0, C90, C180, C270 and the closing C360.
    struct Case {
        char const* file;
        // The value at the second gamma angle, 45 degrees, for each of the five planes. C0 stores
        // 101 cd/klm and 2000 lm doubles it to 202; C90 stores 201 and gives 402.
        float atGamma1[5];
    } const cases[] = {
        {"ldt_sym0.ldt", {202.f, 402.f, 602.f, 802.f, 202.f}},
        {"ldt_sym2.ldt", {202.f, 402.f, 602.f, 402.f, 202.f}}, // C270 mirrors C90
        {"ldt_sym3.ldt", {202.f, 402.f, 202.f, 802.f, 202.f}}, // C180 mirrors C0
        {"ldt_sym4.ldt", {202.f, 402.f, 202.f, 402.f, 202.f}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error, warning;
        LdtLightRecord light;
        ASSERT_TRUE(loadLdt(tq::String(fixture(c.file).c_str()), error, warning, light)) << error;
        EXPECT_EQ(warning, "");
        ASSERT_EQ(light.planeCount, 5u);
        ASSERT_EQ(light.gammaCount, 5u);
        EXPECT_EQ(light.gammaMin, 0.f);
        EXPECT_EQ(light.gammaMax, 180.f);
        ASSERT_EQ(light.intensity.size(), 25u);
        // One sample per plane is enough to tell the planes apart, because their stored values
        // differ by 100.
        for (int plane = 0; plane < 5; ++plane)
            EXPECT_FLOAT_EQ(light.intensity[std::size_t(plane) * 5 + 1], c.atGamma1[plane]) << plane;
    }

    std::string error, warning;
    LdtLightRecord light;
    ASSERT_TRUE(loadLdt(tq::String(fixture("ldt_sym1.ldt").c_str()), error, warning, light)) << error;
    // Symmetry 1 is the exception: its single plane is delivered as it is and not repeated around
    // the circle. The doubling by the flux still applies, 1000 to 2000 and 20 to 40.
    EXPECT_EQ(light.symmetry, 1u);
    ASSERT_EQ(light.planeCount, 1u);
    ASSERT_EQ(light.intensity.size(), 5u);
    EXPECT_FLOAT_EQ(light.intensity[0], 2000.f);
    EXPECT_FLOAT_EQ(light.intensity[4], 40.f);
}

// Each text differs from a valid one in a single respect, so the error can be traced to that
// change. The expected text is a fragment that may stand anywhere in the message.
TEST(PhotometricReaders, RefuseWhatTheyCannotVouchFor)
{
    struct Case {
        char const* what;
        std::string text;
        bool eulumdat;
        char const* says;
    };
    Ldt const ldt;
    // Works on a copy of the valid text's fields, so no change leaks into the next case.
    auto ldtWith = [&](auto change) {
        Ldt l = ldt;
        change(l);
        return l.text();
    };
    // Counts are checked before the data is read: 4096 · 1025 = 4,198,400 passes the limit of
    // 4,194,304 and is refused for that, although the text holds just three values. In the
    // overflow case the multiplier 1e38 fits a float, but 30 times it does not. Six planes fail
    // under symmetry 4 because 6 is not a multiple of 4.
    Case const cases[] = {
        {"IES counts", replaced(iesBase, "30 20 10", "30 20"), false, "the file ends before a candela value"},
        {"type B", replaced(iesBase, "3 1 1 2", "3 1 2 2"), false, "type B photometry is not supported"},
        {"type A", replaced(iesBase, "3 1 1 2", "3 1 3 2"), false, "type A photometry is not supported"},
        {"not finite", replaced(iesBase, "30 20 10", "30 nan 10"), false, "not a finite number: a candela value"},
        {"angles decrease", replaced(iesBase, "0 45 90", "0 50 45"), false, "vertical angles decrease"},
        {"too many angles", replaced(iesBase, "1 -1 1 3", "1 -1 1 4097"), false, "out of range: the vertical"},
        {"too many values", replaced(iesBase, "1 -1 1 3 1", "1 -1 1 4096 1025"), false, "more than 4,194,304"},
        {"no tilt line", replaced(iesBase, "TILT=NONE", "TILT NONE"), false, "no TILT line"},
        {"tilt table", replaced(iesBase, "TILT=NONE\n", "TILT=INCLUDE\n1 4097\n"), false,
         "out of range: the tilt angle count"},
        {"overflow", replaced(iesBase, "1 -1 1 3", "1 -1 1e38 3"), false, "an intensity is out of range"},
        {"LDT symmetry", ldtWith([](Ldt& l) { l.symmetry = "5"; }), true, "out of range: the symmetry indicator"},
        {"LDT planes", ldtWith([](Ldt& l) { l.symmetry = "4"; l.planes = "6"; }), true, "does not divide"},
        {"LDT counts", ldtWith([](Ldt& l) { l.values.pop_back(); }), true, "the file ends before an intensity"},
        {"LDT flux", ldtWith([](Ldt& l) { l.flux = "0"; }), true, "the lamp flux is not positive"},
        {"LDT C angles", ldtWith([](Ldt& l) {
             l.symmetry = "0";
             l.planes = "2";
             l.cAngles = {"10", "190"};
             // The second plane gets its own three intensities, so that the counts agree and the
             // first angle, 10 instead of 0, is what remains to be refused.
             l.values.insert(l.values.end(), {"3", "2", "1"});
         }),
         true, "C angles must run from 0"},
        {"LDT gamma", ldtWith([](Ldt& l) { l.gammas = {"0", "90", "inf"}; }), true, "not a finite number"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed const p = parseEither(c.text, c.eulumdat);
        EXPECT_FALSE(p.read);
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
    }

    // Files: none given, none there, and one past the size limit (sparse).
    tq_test::TempDir const tmp("photometric");
    ASSERT_TRUE(tmp.ok());
    std::filesystem::path const dir(tmp.path());
    std::filesystem::path const large = dir / "large.ies";
    { std::ofstream(large) << iesBase; }
    // The block above has closed the stream, so the text is on disk before the size changes.
    // Growing the file to one byte past the limit appends zeros, and without the size check the
    // valid text at its start would be reached.
    std::filesystem::resize_file(large, photometricMaxFileBytes + 1);
    struct FileCase {
        std::string path;
        char const* says;
    } const files[] = {
        {"", "no .ies or .ldt profile file found"},
        {(dir / "absent.ies").string(), "cannot open"},
        {large.string(), "larger than 16 MiB"},
    };
    // Both loaders get the same paths and must give the same reason, as opening and measuring the
    // file do not depend on the format.
    for (FileCase const& f : files) {
        SCOPED_TRACE(f.path);
        std::string error, warning;
        IesLightRecord light;
        EXPECT_FALSE(loadIes(tq::String(f.path.c_str()), error, warning, light));
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
        LdtLightRecord eulumdat;
        EXPECT_FALSE(loadLdt(tq::String(f.path.c_str()), error, warning, eulumdat));
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
    }
}

// These inputs are read in spite of their oddities. The first delivered value shows whether the
// oddity altered the data: a negative becomes 0, while an unread tilt file leaves 30 as it was.
TEST(PhotometricReaders, WarnAndGoOn)
{
    struct Case {
        char const* what;
        std::string text;
        bool eulumdat;
        char const* says;
        float first; // the first delivered value
    };
    Ldt commaDecimal;
    // In EULUMDAT a comma is the decimal sign, so "300,5" is 300.5. In the IES case below, commas
    // separate numbers. Neither use causes a warning.
    commaDecimal.values = {"300,5", "200", "100"};
    Ldt trailing;
    trailing.tail = "extra line\n";
    Ldt negative;
    // Two of the three values are negative, which is the count the warning has to state.
    negative.values = {"-3", "200", "-1"};
    Case const cases[] = {
        {"negative", replaced(iesBase, "30 20 10", "-30 20 -10"), false, "2 negative intensities set to 0", 0.f},
        {"tilt file", replaced(iesBase, "TILT=NONE", "TILT=lamp.tlt"), false, "the tilt file 'lamp.tlt' is not read",
         30.f},
        {"trailing", iesBase + "7 8 9\n", false, "data after the candela values is ignored", 30.f},
        {"commas", replaced(iesBase, "0 45 90\n0\n30 20 10", "0,45,90,0,30,20,10"), false, "", 30.f},
        {"LDT negative", negative.text(), true, "2 negative intensities set to 0", 0.f},
        {"LDT trailing", trailing.text(), true, "lines after the intensities are ignored", 300.f},
        {"LDT decimal comma", commaDecimal.text(), true, "", 300.5f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed const p = parseEither(c.text, c.eulumdat);
        ASSERT_TRUE(p.read) << p.error;
        EXPECT_EQ(p.error, "");
        // An empty `says` demands that there be no warning. It needs its own branch because
        // find("") succeeds on any string and would prove nothing.
        if (*c.says == '\0')
            EXPECT_EQ(p.warning, "");
        else
            EXPECT_NE(p.warning.find(c.says), std::string::npos) << p.warning;
        // Stops the test here if nothing was delivered, since the next line reads element 0.
        ASSERT_FALSE(p.values.empty());
        EXPECT_FLOAT_EQ(p.values[0], c.first);
    }
}

} // namespace
