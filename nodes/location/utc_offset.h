#pragma once

// The standard-time offset from UTC of any place on Earth, read from the
// embedded raster of offsets (built by tools/utc_raster_gen.mjs from
// time-zone boundaries of OpenStreetMap data under the ODbL; see
// resources/utc/README.md).
//
// The raster has 4500 columns of 0.08 degrees of longitude, column 0 starting
// at -168.08443 degrees so that the columns make one turn, and 3298 rows in
// the Miller projection, row 0 at the south pole; one byte per cell, stored
// column after column, the byte b meaning (b - 126) / 8 hours.
//
// Internal to the library.

#include "core/containers/tq_vector.h"

#include <cstdint>

namespace tq::utcoffset {

inline constexpr std::uint32_t kColumns = 4500;
inline constexpr std::uint32_t kRows = 3298;
inline constexpr std::uint32_t kCells = kColumns * kRows;

// The index of the raster cell (x * 3298 + y) holding the place at latitude
// and longitude, in degrees: always inside the raster. Longitudes wrap by
// whole turns; the row is not kept inside its column, so the north pole
// (row 3298) reads the next column's first cell. A NaN or infinite
// coordinate is clamped, never converted: it reads a cell of row 0 or of
// the first or last column, at once.
std::uint32_t cellOf(double latitude, double longitude) noexcept;

// The offset in hours (a multiple of 1/8) of the cell cellOf gives; 0 when
// the raster could not be expanded. Never logs.
double lookup(double latitude, double longitude) noexcept;

} // namespace tq::utcoffset

// The expanded raster: 14,841,000 bytes, expanded on the first call (once
// per process, even when several threads call at once) and kept for the life
// of the process; empty only when the expansion failed.
tq::ds::Vector<unsigned char> const& utcData();
