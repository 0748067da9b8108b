#pragma once

// Readers of the two measured-luminaire formats: IES LM-63 (the 1986 to 2019
// editions) and EULUMDAT. They read other people's files, so everything they
// take is bounded: the file's size, the angle counts, the number of
// intensities and the tilt table; numbers must be finite, angle lists
// non-decreasing and the counts matched by the data.
//
// Both deliver absolute candela on evenly spaced angles, plane after plane
// (every vertical angle of one horizontal angle together), because the
// profile lookup steps evenly through the table. Unevenly spaced angles are
// resampled linearly over the same range.
//
// Each entry fills an error text and a warning text (empty when there is
// none) and returns whether the file was read; a false return always comes
// with an error text, a true one never does.

#include "core/text/tq_string.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tq::quelt {

// Larger files are refused unread.
inline constexpr std::uint64_t photometricMaxFileBytes = std::uint64_t(16) << 20;
// Angles per axis, in the file and in the delivered table.
inline constexpr std::uint32_t photometricMaxAngles = 4096;
// Intensities, in the file and in the delivered table.
inline constexpr std::uint64_t photometricMaxValues = std::uint64_t(1) << 22;
// The brightest searchlights reach some 1e9 cd; a larger delivered value is
// a broken file, and far below it the light's float arithmetic stays finite.
inline constexpr float photometricMaxCandela = 1e15f;

// A type C profile from an IES file.
struct IesLightRecord {
    std::uint32_t verticalCount = 0;
    std::uint32_t horizontalCount = 0;
    // Degrees, as the file gives them.
    float verticalMin = 0.f;
    float verticalMax = 0.f;
    float horizontalMin = 0.f;
    float horizontalMax = 0.f;
    // horizontalCount planes of verticalCount values: the file's values times
    // its candela multiplier, negatives set to 0.
    std::vector<float> candela;
};

// A profile from a EULUMDAT file.
struct LdtLightRecord {
    // The file's symmetry indicator (0 to 4).
    std::uint32_t symmetry = 0;
    // Planes in `intensity`: 1 for a rotationally symmetric file (indicator
    // 1); otherwise the whole circle, the file's half or quarter mirrored out
    // and closed by a copy of C0 at 360 degrees, evenly spaced from 0.
    std::uint32_t planeCount = 0;
    std::uint32_t gammaCount = 0;
    // Degrees, the first and last gamma angle.
    float gammaMin = 0.f;
    float gammaMax = 0.f;
    // planeCount planes of gammaCount values: cd/klm times the first lamp
    // set's flux / 1000, negatives set to 0.
    std::vector<float> intensity;
};

bool loadIes(String const& path, std::string& error, std::string& warning, IesLightRecord& light);
bool loadLdt(String const& path, std::string& error, std::string& warning, LdtLightRecord& light);

// The same over a file's bytes, without the size limit of the file readers.
bool parseIes(std::string_view text, std::string& error, std::string& warning, IesLightRecord& light);
bool parseLdt(std::string_view text, std::string& error, std::string& warning, LdtLightRecord& light);

} // namespace tq::quelt
