// The EULUMDAT reader. The format is a fixed sequence of lines, one field a
// line:
//   1       company and format text
//   2, 3    type indicator, symmetry indicator (0 to 4)
//   4, 5    number of C-planes over the circle, their spacing
//   6, 7    number of gamma angles per plane, their spacing
//   8-12    report, luminaire name and number, file name, date
//   13-25   dimensions, flux fractions, conversion factor, tilt
//   26      number n of lamp sets, then n lines each of: lamp count, lamp
//           type, total lamp flux (lm), colour, colour rendering, wattage
//   27      ten direct ratios
//   28, 29  the C angles (one per plane of the circle), the gamma angles
//   30      the intensities in cd/klm, plane after plane, for the planes the
//           symmetry indicator keeps:
//             0  all planes;
//             1  one plane, the light symmetric about the vertical axis;
//             2  C0 to C180, mirrored about the C0-C180 plane;
//             3  C270 through C0 to C90, mirrored about the C90-C270 plane;
//             4  C0 to C90, mirrored about both planes.
// Only the fields the profile needs are read as numbers; the others are
// passed over.

#include "engine/lights/photometric_grid.h"
#include "engine/lights/photometric_readers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

using photometric::addNote;
using photometric::FieldReader;

// Lines between the spacing of the gamma angles and the lamp sets, and of
// the direct ratios.
constexpr int textLines = 5;
constexpr int measureLines = 13;
constexpr int directRatioLines = 10;
constexpr int fieldsPerLampSet = 6;
constexpr std::int64_t maxLampSets = 20;
constexpr std::int64_t maxSymmetry = 4;
constexpr double fullCircle = 360.0;
constexpr double halfCircle = 180.0;
// The flux the intensities are given for, in lumens.
constexpr double kiloLumen = 1000.0;

// The planes the file stores for its symmetry, out of `planes` over the
// circle; 0 when the circle does not divide as the symmetry needs.
std::int64_t storedPlanes(std::int64_t symmetry, std::int64_t planes)
{
    switch (symmetry) {
    case 0: return planes;
    case 1: return 1;
    case 2: return planes % 2 == 0 ? planes / 2 + 1 : 0;
    default: return planes % 4 == 0 ? (symmetry == 3 ? planes / 2 + 1 : planes / 4 + 1) : 0;
    }
}

double onCircle(double angle)
{
    double const a = std::fmod(angle, fullCircle);
    return a < 0.0 ? a + fullCircle : a;
}

// Each stored plane and its mirror images: (angle in [0, 360), stored plane).
std::vector<std::pair<double, std::size_t>> circlePlanes(std::int64_t symmetry, std::vector<double> const& cAngles,
                                                         std::size_t stored)
{
    std::vector<std::pair<double, std::size_t>> out;
    std::size_t const planes = cAngles.size();
    for (std::size_t s = 0; s < stored; ++s) {
        if (symmetry == 0) {
            out.emplace_back(cAngles[s], s);
        } else if (symmetry == 2) {
            out.emplace_back(cAngles[s], s);
            out.emplace_back(onCircle(fullCircle - cAngles[s]), s);
        } else if (symmetry == 3) {
            // The stored half starts at C270 and runs through C0.
            double const a = cAngles[(3 * planes / 4 + s) % planes];
            out.emplace_back(onCircle(a), s);
            out.emplace_back(onCircle(halfCircle - a), s);
        } else {
            double const a = cAngles[s];
            for (double image : {a, halfCircle - a, halfCircle + a, fullCircle - a})
                out.emplace_back(onCircle(image), s);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](auto const& x, auto const& y) { return x.first < y.first; });
    out.erase(std::unique(out.begin(), out.end(), [](auto const& x, auto const& y) { return x.first == y.first; }),
              out.end());
    return out;
}

bool failWith(std::string& error, char const* text)
{
    error = text;
    return false;
}

} // namespace

bool parseLdt(std::string_view text, std::string& error, std::string& warning, LdtLightRecord& light)
{
    error.clear();
    warning.clear();
    FieldReader fields(text, FieldReader::Split::lines, error);

    std::int64_t symmetry = 0, planes = 0, gammaCount = 0, lampSets = 0;
    if (!fields.skip(2, "the type indicator") || !fields.count("the symmetry indicator", 0, maxSymmetry, symmetry) ||
        !fields.count("the number of C-planes", 1, photometricMaxAngles - 1, planes) ||
        !fields.skip(1, "the C-plane spacing") ||
        !fields.count("the number of gamma angles", 1, photometricMaxAngles, gammaCount) ||
        !fields.skip(1 + textLines + measureLines, "the lamp sets") ||
        !fields.count("the number of lamp sets", 1, maxLampSets, lampSets))
        return false;
    std::int64_t const stored = storedPlanes(symmetry, planes);
    if (stored == 0)
        return failWith(error, "the number of C-planes does not divide as the symmetry indicator needs");
    if (std::uint64_t(stored) * std::uint64_t(gammaCount) > photometricMaxValues)
        return failWith(error, "more than 4,194,304 intensities");

    double flux = 0.0;
    std::size_t const lampLines = std::size_t(lampSets);
    if (!fields.skip(2 * lampLines, "the lamp flux") || !fields.real("the lamp flux", flux) ||
        !fields.skip(lampLines - 1 + (fieldsPerLampSet - 3) * lampLines + directRatioLines, "the C angles"))
        return false;
    if (!(flux > 0.0))
        return failWith(error, "the lamp flux is not positive");

    std::vector<double> cAngles;
    photometric::AngleGrid grid;
    std::vector<double> values;
    if (!fields.list("a C angle", std::size_t(planes), cAngles) ||
        !fields.list("a gamma angle", std::size_t(gammaCount), grid.vertical) ||
        !fields.list("an intensity", std::size_t(stored * gammaCount), values))
        return false;
    if (fields.more())
        addNote(warning, "lines after the intensities are ignored");
    if (!photometric::checkAngles(grid.vertical, "gamma angles", error))
        return false;
    if (!photometric::checkAngles(cAngles, "C angles", error))
        return false;
    if (cAngles.front() != 0.0 || !(cAngles.back() < fullCircle))
        return failWith(error, "C angles must run from 0 to below 360 degrees");

    double const scale = flux / kiloLumen;
    auto plane = [&](std::size_t s, std::vector<float>& out) {
        for (std::int64_t i = 0; i < gammaCount; ++i)
            out.push_back(static_cast<float>(values[s * std::size_t(gammaCount) + std::size_t(i)] * scale));
    };
    if (symmetry == 1) {
        grid.horizontal = {0.0};
        plane(0, grid.values);
    } else {
        auto const circle = circlePlanes(symmetry, cAngles, std::size_t(stored));
        if (circle.empty() || circle.front().first != 0.0)
            return failWith(error, "no C-plane at 0 degrees");
        if ((circle.size() + 1) * std::uint64_t(gammaCount) > photometricMaxValues)
            return failWith(error, "the full circle of C-planes holds more than 4,194,304 intensities");
        for (auto const& [angle, s] : circle) {
            grid.horizontal.push_back(angle);
            plane(s, grid.values);
        }
        // The copy of C0 at 360 degrees closes the circle for the lookup.
        grid.horizontal.push_back(fullCircle);
        plane(circle.front().second, grid.values);
    }
    if (!photometric::clampIntensities(grid.values, error, warning))
        return false;
    photometric::makeEven(grid, warning);

    light.symmetry = static_cast<std::uint32_t>(symmetry);
    light.planeCount = static_cast<std::uint32_t>(grid.horizontal.size());
    light.gammaCount = static_cast<std::uint32_t>(grid.vertical.size());
    light.gammaMin = static_cast<float>(grid.vertical.front());
    light.gammaMax = static_cast<float>(grid.vertical.back());
    light.intensity = std::move(grid.values);
    return true;
}

bool loadLdt(String const& path, std::string& error, std::string& warning, LdtLightRecord& light)
{
    return photometric::loadBounded(path, error, warning, light, &parseLdt);
}

} // namespace tq::quelt
