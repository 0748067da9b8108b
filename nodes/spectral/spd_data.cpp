// The built-in luminaire spectra by name. The compiled values become pair
// tables once, on the first lookup, and every lookup then copies one
// fixture: they are asked for when a node is prepared, never per sample.

#include "nodes/spectral/spd_data.h"

#include "nodes/spectral/spddata_tables.h"

#include <array>

namespace tq::spddata {

namespace {

using Table = ds::Vector<math::Vec2d>;
using Tables = std::array<Table, fixtureCount>;

Tables build()
{
    Tables tables;
    for (int f = 0; f < fixtureCount; ++f) {
        Table& table = tables[static_cast<std::size_t>(f)];
        table = Table(rowCount);
        for (int i = 0; i < rowCount; ++i)
            table[i] = math::Vec2d{firstWavelength + wavelengthStep * i, fixtureTables[f].values[i]};
    }
    return tables;
}

} // namespace

ds::Vector<math::Vec2d> getSpd(String name)
{
    static Tables const tables = build();
    for (int f = 0; f < fixtureCount; ++f)
        if (String::compareNoCase(name.buf(), fixtureTables[f].name) == 0)
            return tables[static_cast<std::size_t>(f)];
    return Table();
}

String getUnit(String)
{
    return String("radiance");
}

} // namespace tq::spddata
