/*
 * Pairs each curve name with a tag for channels that hold equal data, and derives the size of the
 * packed data from that list. An entry's position is its only link to its samples: the axis is
 * table 0, and entry i has its red, green and blue at tables 1 + 3i, 2 + 3i and 3 + 3i. Inserting,
 * removing or moving an entry therefore shifts the tables of the entries after it, and the packed
 * data must be generated again. Everything is constexpr, so nothing here depends on initialization
 * order at run time.
 */
#pragma once

// The built-in camera response curves: their names in the order the node
// definitions list them, and which channels share one table. The table
// generator and the engine both read this list, so the packed tables and the
// lookup by name can never disagree.

#include <array>
#include <cstdint>
#include <string_view>

namespace tq::quelt::impl {

// Which channel tables of a curve are copies of another channel.
enum class CurveSharing : std::uint8_t {
    // Has the value 0, so a value-initialized CurveName gets it.
    Separate,    // three tables of their own
    // One distinct table serves the curve, yet the table count still reserves three places for it,
    // so the 1 + 3i stride holds for every tag.
    AllRed,      // green and blue equal red
    // Red and green are the two distinct tables, as for KODACHROME_64CD.
    BlueIsRed,   // blue equals red
    // Red and blue are distinct; GOLD_100CD is the one entry with this tag.
    GreenIsRed,  // green equals red
    // Red differs from the other two channels, as for PORTRA_800CD.
    BlueIsGreen, // blue equals green
};

// The name views a string literal, which lives as long as the program, so copies of an entry stay
// valid without owning any text.
struct CurveName {
    std::string_view name;
    CurveSharing sharing;
};

// Length of the axis and of each channel table alike, so one sample index serves both. The 1024
// samples bound 1023 intervals, and a blend with the next sample can start at index 1022 at most.
// The value is also the stride between tables: table t starts at float 1024t.
inline constexpr std::size_t cameraResponseSamples = 1024;

// The names are not sorted (AGFACOLOR_HDC_400_PLUSCD precedes AGFACOLOR_HDC_200_PLUSCD), so a
// binary search by name would miss entries. For example, KODACHROME_64CD is entry 58, and its red
// table is 1 + 3 · 58 = 175, starting at float 179200. The explicit 90 must follow the list: an
// extra entry fails to compile, but a missing one leaves a last entry with an empty name and still
// counts three tables for it.
inline constexpr std::array<CurveName, 90> cameraResponseCurves = {{
    {"ADVANTIX_100CD", CurveSharing::Separate},
    {"ADVANTIX_200CD", CurveSharing::Separate},
    {"ADVANTIX_400CD", CurveSharing::Separate},
    {"AGFA_SCALA_200XCDSTANDARD", CurveSharing::AllRed},
    {"AGFA_SCALA_200XCDPUSH1", CurveSharing::AllRed},
    {"AGFA_SCALA_200XCDPUSH2", CurveSharing::AllRed},
    {"AGFA_SCALA_200XCDPUSH3", CurveSharing::AllRed},
    {"AGFA_SCALA_200XPULL1", CurveSharing::AllRed},
    {"AGFACHROME_CTPRECISA_100CD", CurveSharing::Separate},
    {"AGFACHROME_CTPRECISA_200CD", CurveSharing::Separate},
    {"AGFACHROME_RSX2_050CD", CurveSharing::Separate},
    {"AGFACHROME_RSX2_100CD", CurveSharing::Separate},
    {"AGFACHROME_RSX2_200CD", CurveSharing::Separate},
    {"AGFACOLOR_FUTURA_100CD", CurveSharing::Separate},
    {"AGFACOLOR_FUTURA_200CD", CurveSharing::Separate},
    {"AGFACOLOR_FUTURA_400CD", CurveSharing::Separate},
    {"AGFACOLOR_FUTURAII_100CD", CurveSharing::Separate},
    {"AGFACOLOR_FUTURAII_200CD", CurveSharing::Separate},
    {"AGFACOLOR_FUTURAII_400CD", CurveSharing::Separate},
    {"AGFACOLOR_HDC_100_PLUSCD", CurveSharing::BlueIsRed},
    {"AGFACOLOR_HDC_400_PLUSCD", CurveSharing::Separate},
    {"AGFACOLOR_HDC_200_PLUSCD", CurveSharing::Separate},
    {"AGFACOLOR_OPTIMAII_100CD", CurveSharing::Separate},
    {"AGFACOLOR_OPTIMAII_200CD", CurveSharing::BlueIsGreen},
    {"AGFACOLOR_ULTRA_050_CD", CurveSharing::Separate},
    {"AGFACOLOR_VISTA_100CD", CurveSharing::Separate},
    {"AGFACOLOR_VISTA_200CD", CurveSharing::Separate},
    {"AGFACOLOR_VISTA_400CD", CurveSharing::Separate},
    {"AGFACOLOR_VISTA_800CD", CurveSharing::Separate},
    {"AGFAPAN_APX_400CD", CurveSharing::AllRed},
    {"AGFAPAN_APX_400_SCD", CurveSharing::AllRed},
    {"AGFAPAN_APX_100CD", CurveSharing::AllRed},
    {"AGFAPAN_APX_025CD", CurveSharing::AllRed},
    {"OPTURA981111", CurveSharing::AllRed},
    {"OPTURA981111_SLRR", CurveSharing::AllRed},
    {"OPTURA981113", CurveSharing::AllRed},
    {"OPTURA981114", CurveSharing::AllRed},
    {"EASTMAN_DOUBLE_X_NEGCD4MIN", CurveSharing::AllRed},
    {"EASTMAN_DOUBLE_X_NEGCD5MIN", CurveSharing::AllRed},
    {"EASTMAN_DOUBLE_X_NEGCD6MIN", CurveSharing::AllRed},
    {"EASTMAN_DOUBLE_X_NEGCD12MIN", CurveSharing::AllRed},
    {"EKTACHROME_64CD", CurveSharing::Separate},
    {"EKTACHROME_64TCD", CurveSharing::Separate},
    {"EKTACHROME_100CD", CurveSharing::Separate},
    {"EKTACHROME_100_PLUSCD", CurveSharing::Separate},
    {"EKTACHROME_E100SCD", CurveSharing::BlueIsGreen},
    {"EKTACHROME_320TCD", CurveSharing::Separate},
    {"EKTACHROME_400XCD", CurveSharing::Separate},
    {"GOLD_100CD", CurveSharing::GreenIsRed},
    {"GOLD_200CD", CurveSharing::Separate},
    {"MAX_ZOOM_800CD", CurveSharing::Separate},
    {"PORTRA_100TCD", CurveSharing::Separate},
    {"PORTRA_160NCCD", CurveSharing::Separate},
    {"PORTRA_160VCCD", CurveSharing::Separate},
    {"PORTRA_400VCCD", CurveSharing::Separate},
    {"PORTRA_400NCCD", CurveSharing::Separate},
    {"PORTRA_800CD", CurveSharing::BlueIsGreen},
    {"KODACHROME_25", CurveSharing::Separate},
    {"KODACHROME_64CD", CurveSharing::BlueIsRed},
    {"KODACHROME_200CD", CurveSharing::Separate},
    {"F125CD", CurveSharing::Separate},
    {"F250CD", CurveSharing::Separate},
    {"F400CD", CurveSharing::Separate},
    {"FCICD", CurveSharing::Separate},
    {"FP2900Z", CurveSharing::Separate},
    {"GAMMAPLUS0_2", CurveSharing::AllRed},
    {"GAMMAPLUS0_4", CurveSharing::AllRed},
    {"GAMMAPLUS0_6", CurveSharing::AllRed},
    {"GAMMAPLUS0_8", CurveSharing::AllRed},
    {"GAMMAPLUS1_0", CurveSharing::AllRed},
    {"GAMMAPLUS1_2", CurveSharing::AllRed},
    {"GAMMAPLUS1_4", CurveSharing::AllRed},
    {"GAMMAPLUS1_6", CurveSharing::AllRed},
    {"GAMMAPLUS1_8", CurveSharing::AllRed},
    {"GAMMAPLUS2_0", CurveSharing::AllRed},
    {"GAMMAPLUS2_2", CurveSharing::AllRed},
    {"GAMMAPLUS2_4", CurveSharing::AllRed},
    {"GAMMAPLUS2_6", CurveSharing::AllRed},
    {"KAI0311CD", CurveSharing::AllRed},
    {"KAI0372CD", CurveSharing::AllRed},
    {"KAI1010CD", CurveSharing::AllRed},
    {"KAF2001CD", CurveSharing::AllRed},
    {"KAF3000CD", CurveSharing::AllRed},
    {"DSCS315_1", CurveSharing::Separate},
    {"DSCS315_2", CurveSharing::Separate},
    {"DSCS315_3", CurveSharing::Separate},
    {"DSCS315_4", CurveSharing::Separate},
    {"DSCS315_5", CurveSharing::AllRed},
    {"DSCS315_6", CurveSharing::Separate},
    {"SONY_DXC_9000", CurveSharing::AllRed},
}};

// The packed tables: the irradiance axis, then red, green and blue of every
// curve in the order above; 1024 floats each.
inline constexpr std::size_t cameraResponseTableCount = 1 + 3 * cameraResponseCurves.size();

} // namespace tq::quelt::impl
