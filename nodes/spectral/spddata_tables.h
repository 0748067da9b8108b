#pragma once

// The luminaire spectra of the spd node's built-in fixtures, compiled in from
// the table that tools/spd_standin_gen.py writes
// (nodes/spectral/spddata_tables.cpp). The values there are stand-ins shaped
// by lamp family, not measurements; see the generator. Read only by the
// lookup of spd_data.cpp.

namespace tq::spddata {

// Every fixture is sampled on one grid: 380, 384, ... 780 nm.
inline constexpr int fixtureCount = 70;
inline constexpr int rowCount = 101;
inline constexpr double firstWavelength = 380.0;
inline constexpr double wavelengthStep = 4.0;

struct FixtureTable {
    char const* name;
    double values[rowCount]; // non-negative, in the unit "radiance"
};

// In the order names are compared: plain byte order of the names.
extern FixtureTable const fixtureTables[fixtureCount];

} // namespace tq::spddata
