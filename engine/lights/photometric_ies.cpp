// The IES LM-63 reader. A file opens with free text: a format line in the
// 1991 and later editions ("IESNA91", "IESNA:LM-63-2002", ...), keyword lines
// ("[TEST] ...") or, in 1986 files, plain label lines. The line that starts
// with "TILT=" ends it. After it the file is a stream of numbers separated by
// blanks or commas, whatever the line breaks: the tilt table when TILT is
// INCLUDE, ten numbers of the lamp and the photometry (lamp count, lumens
// per lamp, candela multiplier, vertical and horizontal angle counts,
// photometric type, units, three dimensions), three more (ballast factor, a
// factor kept for other uses, input watts), the vertical angles, the
// horizontal angles, and the candela values, one horizontal angle after the
// other.
//
// The tilt table gives the lamp's output at other burning angles than the
// one it was measured at; the profile is delivered as measured, so the table
// is checked and not applied, and a tilt file named instead is not opened.

#include "engine/lights/photometric_grid.h"
#include "engine/lights/photometric_readers.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {

namespace {

using photometric::addNote;
using photometric::FieldReader;

// The photometric types of the file: C (the luminaire's vertical axis is
// the polar axis), B and A (polar axes in the horizontal plane, used for
// floodlights and vehicle lamps).
enum : std::int64_t { typeC = 1, typeB = 2, typeA = 3 };

// The tilt table's lamp-to-luminaire geometries are 1 to 3.
constexpr std::int64_t maxTiltGeometry = 3;

bool startsNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (String::toLower(text[i]) != String::toLower(prefix[i]))
            return false;
    return true;
}

// Checks the tilt table for its bounds and numbers; the factors are not used.
bool skipTiltTable(FieldReader& numbers)
{
    std::int64_t geometry = 0;
    std::int64_t count = 0;
    std::vector<double> values;
    return numbers.count("the tilt geometry", 1, maxTiltGeometry, geometry) &&
           numbers.count("the tilt angle count", 0, photometricMaxAngles, count) &&
           numbers.list("a tilt angle", std::size_t(count), values) &&
           numbers.list("a tilt factor", std::size_t(count), values);
}

bool failWith(std::string& error, char const* text)
{
    error = text;
    return false;
}

} // namespace

bool parseIes(std::string_view text, std::string& error, std::string& warning, IesLightRecord& light)
{
    error.clear();
    warning.clear();

    photometric::LineCursor lines(text);
    std::string_view line;
    std::string_view tilt;
    bool tiltFound = false;
    while (!tiltFound && lines.next(line)) {
        std::string_view const trimmed = photometric::trimBlanks(line);
        if (!startsNoCase(trimmed, "TILT"))
            continue;
        std::string_view rest = photometric::trimBlanks(trimmed.substr(4));
        if (rest.empty() || rest.front() != '=')
            continue;
        tilt = photometric::trimBlanks(rest.substr(1));
        tiltFound = true;
    }
    if (!tiltFound)
        return failWith(error, "no TILT line");

    FieldReader numbers(text.substr(lines.offset()), FieldReader::Split::blanksAndCommas, error);
    if (startsNoCase(tilt, "INCLUDE") && tilt.size() == 7) {
        if (!skipTiltTable(numbers))
            return false;
    } else if (!(startsNoCase(tilt, "NONE") && tilt.size() == 4)) {
        addNote(warning, "the tilt file '" + std::string(tilt) + "' is not read");
    }

    double lamps = 0, lumens = 0, multiplier = 0, units = 0, width = 0, length = 0, height = 0;
    double ballast = 0, otherFactor = 0, watts = 0;
    std::int64_t verticalCount = 0, horizontalCount = 0, type = 0;
    if (!numbers.real("the lamp count", lamps) || !numbers.real("the lumens per lamp", lumens) ||
        !numbers.real("the candela multiplier", multiplier) ||
        !numbers.count("the vertical angle count", 1, photometricMaxAngles, verticalCount) ||
        !numbers.count("the horizontal angle count", 1, photometricMaxAngles, horizontalCount) ||
        !numbers.count("the photometric type", typeC, typeA, type))
        return false;
    if (type == typeB)
        return failWith(error, "type B photometry is not supported");
    if (type == typeA)
        return failWith(error, "type A photometry is not supported");
    std::uint64_t const valueCount = std::uint64_t(verticalCount) * std::uint64_t(horizontalCount);
    if (valueCount > photometricMaxValues)
        return failWith(error, "more than 4,194,304 candela values");
    if (!numbers.real("the units type", units) || !numbers.real("the width", width) ||
        !numbers.real("the length", length) || !numbers.real("the height", height) ||
        !numbers.real("the ballast factor", ballast) || !numbers.real("the second ballast factor", otherFactor) ||
        !numbers.real("the input watts", watts))
        return false;

    photometric::AngleGrid grid;
    std::vector<double> values;
    if (!numbers.list("a vertical angle", std::size_t(verticalCount), grid.vertical) ||
        !numbers.list("a horizontal angle", std::size_t(horizontalCount), grid.horizontal) ||
        !numbers.list("a candela value", std::size_t(valueCount), values))
        return false;
    if (numbers.more())
        addNote(warning, "data after the candela values is ignored");
    if (!photometric::checkAngles(grid.vertical, "vertical angles", error) ||
        !photometric::checkAngles(grid.horizontal, "horizontal angles", error))
        return false;

    grid.values.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        grid.values[i] = static_cast<float>(values[i] * multiplier);
    if (!photometric::clampIntensities(grid.values, error, warning))
        return false;
    photometric::makeEven(grid, warning);

    light.verticalCount = static_cast<std::uint32_t>(grid.vertical.size());
    light.horizontalCount = static_cast<std::uint32_t>(grid.horizontal.size());
    light.verticalMin = static_cast<float>(grid.vertical.front());
    light.verticalMax = static_cast<float>(grid.vertical.back());
    light.horizontalMin = static_cast<float>(grid.horizontal.front());
    light.horizontalMax = static_cast<float>(grid.horizontal.back());
    light.candela = std::move(grid.values);
    return true;
}

bool loadIes(String const& path, std::string& error, std::string& warning, IesLightRecord& light)
{
    return photometric::loadBounded(path, error, warning, light, &parseIes);
}

} // namespace tq::quelt
