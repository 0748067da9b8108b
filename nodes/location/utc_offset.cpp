#include "nodes/location/utc_offset.h"

#include "core/io/tq_compress.h"
#include "resources/utcOffsets.h"

#include <cmath>

namespace tq::utcoffset {

namespace {

// Columns: 12.5 per degree; u = 0 at longitude -168.08443.
constexpr double kColumnsPerDegree = 12.5;
constexpr double kColumnOrigin = 2101.0553750000004;
// Rows, Miller's projection: v = ln(tan(pi/4 + 0.4 phi)) * scale + origin,
// the argument of tan written in degrees (0.4 * pi / 180 per degree).
constexpr double kMillerPerDegree = 0.006981317007977318;
constexpr double kQuarterTurn = 0.7853981633974483;
constexpr double kRowScale = 894.867923649741;
constexpr double kRowOrigin = 1649.0000000000002;
// The byte that stands for offset 0, and eighths of an hour per step.
constexpr int kZeroCode = 126;
constexpr double kHoursPerStep = 0.125;

constexpr double kLastCell = double(kCells - 1);

} // namespace

std::uint32_t cellOf(double latitude, double longitude) noexcept
{
    // fmod is exact, so any finite longitude wraps by whole turns in one
    // step, and a value within one turn lands where one turn added or taken
    // away would put it. A sum that rounds up to a whole turn is column 0.
    double u = std::fmod(longitude * kColumnsPerDegree + kColumnOrigin, double(kColumns));
    if (u < 0.0)
        u += kColumns;
    if (u >= kColumns)
        u -= kColumns;
    double const column = std::trunc(u);

    // Latitudes within the poles give rows 0 to 3298; row 3298 (the north
    // pole) runs into the next column, as the index clamp allows. Clamping in
    // double first keeps NaN and infinities from reaching an integer.
    double row = std::trunc(std::log(std::tan(latitude * kMillerPerDegree + kQuarterTurn)) * kRowScale + kRowOrigin);
    if (!(row >= 0.0))
        row = 0.0;
    else if (row > double(kRows))
        row = double(kRows);

    double index = column * kRows + row;
    if (!(index >= 0.0))
        index = 0.0;
    else if (index > kLastCell)
        index = kLastCell;
    return std::uint32_t(index);
}

double lookup(double latitude, double longitude) noexcept
{
    ds::Vector<unsigned char> const& raster = utcData();
    if (raster.size() != kCells)
        return 0.0;
    return (int(raster[cellOf(latitude, longitude)]) - kZeroCode) * kHoursPerStep;
}

} // namespace tq::utcoffset

tq::ds::Vector<unsigned char> const& utcData()
{
    // A function-local static is initialised once even when several threads
    // ask at the same time; the others wait for the expansion to finish.
    static tq::ds::Vector<unsigned char> const s_decompressed =
        tq::decompress(tq::res::utcOffsets, tq::res::utcOffsetsPackedSize, false, tq::utcoffset::kCells);
    return s_decompressed;
}
