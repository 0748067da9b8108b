// The built-in luminaire spectra: the 70 fixtures on their common grid, the
// rows that are known of seven of them, and how names are matched.

#include "nodes/spectral/spd_data.h"

#include "nodes/spectral/spddata_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tq::String;
using tq::math::Vec2d;
using tq::spddata::getSpd;
using tq::spddata::getUnit;

TEST(SpdData, EveryFixtureHas101RowsOnTheCommonGrid)
{
    ASSERT_EQ(tq::spddata::fixtureCount, 70);
    // An empty string sorts before any name, so the first fixture passes. As the comparison is
    // strict, a repeated name fails just like one out of order.
    std::string previous;
    for (auto const& fixture : tq::spddata::fixtureTables) {
        SCOPED_TRACE(fixture.name);
        EXPECT_LT(previous, fixture.name) << "names are compared in byte order";
        previous = fixture.name;
        tq::ds::Vector<Vec2d> const rows = getSpd(String(fixture.name));
        ASSERT_EQ(rows.size(), 101u);
        // The capacity equals the size, so the rows are held without spare room.
        EXPECT_EQ(rows.capacity(), 101u);
        for (uint64_t i = 0; i < rows.size(); ++i) {
            // The grid runs from 380 to 380 + 4 * 100 = 780. These are whole numbers that a double
            // holds exactly, so plain equality is enough.
            EXPECT_EQ(rows[i][0], 380.0 + 4.0 * static_cast<double>(i));
            EXPECT_GE(rows[i][1], 0.0);
        }
    }
}

// The values are compared without tolerance: a table that was rounded or rescaled on its way in
// would fail here.
TEST(SpdData, KnownRowsAreCarriedExactly)
{
    struct Known {
        char const* name;
        double at380, at560, at780;
        // The wavelength of the peak has to lie on the 4 nm grid, because it is turned into a row
        // index below.
        double peakNm, peak;
    };
    Known const known[] = {
        {"Arri_1000Plus_TU_L1_Flood", 0.0022571058, 0.0161199885, 0.0299421617, 776, 0.0300239009},
        {"Arri_Compact125W_HMI_Spot", 0.0336644892, 0.0285417012, 0.0176247025, 548, 0.0513822219},
        {"Arri_L7_C_LED_6500K_100PC_Spot", 0.0001812711, 0.0321994923, 0.00134294, 444, 0.0792820773},
        {"Arri_LoCaster_3200K_50PC_Power", 2.33846520501e-06, 0.0002661665, 1.44261903605e-05, 608, 0.0003905223},
        {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate", 0.0111627711, 1.3243551802, 0.1324392475, 436,
         4.1944019052},
        {"Dedolight_Aspheric2_TU_L2_3200K_Flood", 0.0005332839, 0.0029695515, 0.0048176008, 780, 0.0048176008},
        {"Kobold_Dlf_575_HMI_Spot_EVG_Min", 0.0562941018, 0.0540814633, 0.0364626338, 424, 0.0780732892},
    };
    for (Known const& k : known) {
        SCOPED_TRACE(k.name);
        tq::ds::Vector<Vec2d> const rows = getSpd(String(k.name));
        ASSERT_EQ(rows.size(), 101u);
        // Turns a wavelength into its row: 560 gives (560 - 380) / 4 = 45 and 780 gives 100. The
        // cast cuts off fractions, so a wavelength between two rows would silently read the lower
        // one.
        auto at = [&rows](double nm) { return rows[static_cast<uint64_t>((nm - 380.0) / 4.0)][1]; };
        EXPECT_EQ(at(380), k.at380);
        EXPECT_EQ(at(560), k.at560);
        EXPECT_EQ(at(780), k.at780);
        EXPECT_EQ(at(k.peakNm), k.peak);
    }
}

// The stand-in keeps the measured shapes' character where its families
// allow: tungsten rises to the red end, the other families peak inside the
// range (at the known peak, except for the fluorescents, whose shape's own
// lines stand higher).
TEST(SpdData, FamiliesKeepTheirShape)
{
    // Finds the wavelength of the largest value. The strict comparison keeps the first of equal
    // values, and the name must be a known fixture, since the result is read from a row without
    // checking that there is one.
    auto peakNm = [](char const* name) {
        tq::ds::Vector<Vec2d> const rows = getSpd(String(name));
        uint64_t best = 0;
        for (uint64_t i = 1; i < rows.size(); ++i)
            if (rows[i][1] > rows[best][1])
                best = i;
        return rows[best][0];
    };
    for (char const* rising : {"Arri_650Plus_TU_L4_Spot", "Arri_2000Plus_TU_L1_Spot", "Dedolight_Aspheric2_TU_L3_3400K_Spot"})
        EXPECT_EQ(peakNm(rising), 780.0) << rising;
    // This tungsten fixture is kept out of the list above because its largest value lies one row
    // before the end, at 776.
    EXPECT_EQ(peakNm("Arri_1000Plus_TU_L1_Flood"), 776.0);
    EXPECT_EQ(peakNm("Arri_Compact125W_HMI_Spot"), 548.0);
    EXPECT_EQ(peakNm("Kobold_Dlf_575_HMI_Spot_EVG_Min"), 424.0);
    EXPECT_EQ(peakNm("Arri_L7_C_LED_6500K_100PC_Spot"), 444.0);
    EXPECT_EQ(peakNm("Arri_LoCaster_3200K_50PC_Power"), 608.0);
    for (char const* inside : {"Arri_M40_2500W_HMI_52Degrees_EVG_Max", "Arri_L5_C_LED_3200K_100PC_Spot",
                               "Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_Eggcrate",
                               "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_Eggcrate"}) {
        double const nm = peakNm(inside);
        // Both ends are excluded, so a curve that only rises or only falls over the range fails.
        EXPECT_TRUE(nm > 380.0 && nm < 780.0) << inside << " peaks at " << nm;
    }
}

// Case is the one freedom in a name: a missing ending, an extra underscore or a leading space
// finds nothing.
TEST(SpdData, NamesMatchInAnyCaseAndNothingElse)
{
    tq::ds::Vector<Vec2d> const exact = getSpd(String("Arri_Compact125W_HMI_Spot"));
    for (char const* spelled : {"arri_compact125w_hmi_spot", "ARRI_COMPACT125W_HMI_SPOT", "aRRI_cOMPACT125w_hmi_spot"}) {
        tq::ds::Vector<Vec2d> const rows = getSpd(String(spelled));
        ASSERT_EQ(rows.size(), exact.size()) << spelled;
        for (uint64_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], exact[i]) << spelled;
    }
    for (char const* none : {"", "path", "data", "Arri_Compact125W_HMI", "Arri_Compact125W_HMI_Spot_",
                             " Arri_Compact125W_HMI_Spot"}) {
        tq::ds::Vector<Vec2d> const rows = getSpd(String(none));
        EXPECT_EQ(rows.size(), 0u) << "'" << none << "'";
        // A name that is not found gives a vector without storage, not just one without rows.
        EXPECT_EQ(rows.data(), nullptr) << "'" << none << "'";
    }
    // The unit does not depend on the name, so an unknown or empty one gets the same answer.
    for (char const* any : {"Kobold_Dlf_575_HMI_Spot_EVG_Min", "no such fixture", ""})
        EXPECT_STREQ(getUnit(String(any)).buf(), "radiance") << "'" << any << "'";
}

TEST(SpdData, EveryCallGetsItsOwnCopy)
{
    tq::ds::Vector<Vec2d> first = getSpd(String("Arri_Compact125W_HMI_Spot"));
    // Changes both the content and the length of the first result. If the two calls shared
    // storage, the second would show the overwritten row or a size of 102.
    first[0] = Vec2d{-1.0, -1.0};
    first.push_back(Vec2d{800.0, 1.0});
    tq::ds::Vector<Vec2d> const second = getSpd(String("Arri_Compact125W_HMI_Spot"));
    ASSERT_EQ(second.size(), 101u);
    EXPECT_EQ(second[0], (Vec2d{380.0, 0.0336644892}));
    EXPECT_NE(second.data(), first.data());
}

} // namespace
