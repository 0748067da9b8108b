#pragma once

// The measured optical constants of the built-in media, compiled in from the
// table that tools/ior_table_gen writes from the published data set
// (nodes/spectral/ior_tables.cpp). Read only by the lookup of ior_data.cpp,
// which turns a medium's columns into (wavelength, value) pairs.

namespace tq::iordata {

// One table as two parallel columns: vacuum wavelengths in nanometres,
// strictly rising, and the dimensionless values at them. Columns may be
// shared between tables; an absent table has no rows.
struct TableColumns {
    double const* wavelengths = nullptr;
    double const* values = nullptr;
    unsigned rows = 0;
};

struct MediumTable {
    char const* name;
    TableColumns n; // the real part of the refractive index
    TableColumns k; // the extinction coefficient; absent for some media
};

inline constexpr int mediumCount = 37;

extern MediumTable const mediumTables[mediumCount];

} // namespace tq::iordata
