// The built-in media by name. The compiled columns become pair tables once,
// the first time each function is called, and every lookup then copies one
// medium: they are asked for when a node is prepared, never per sample.

#include "nodes/spectral/ior_data.h"

#include "nodes/spectral/ior_tables.h"

#include <array>

namespace tq::iordata {

namespace {

using Table = ds::Vector<math::Vec2d>;
using Tables = std::array<Table, mediumCount>;

Table pairsOf(TableColumns const& columns)
{
    Table table(columns.rows);
    for (unsigned i = 0; i < columns.rows; ++i)
        table[i] = math::Vec2d{columns.wavelengths[i], columns.values[i]};
    return table;
}

Tables build(TableColumns MediumTable::*quantity)
{
    Tables tables;
    for (int i = 0; i < mediumCount; ++i)
        tables[static_cast<std::size_t>(i)] = pairsOf(mediumTables[i].*quantity);
    return tables;
}

Table find(Tables const& tables, String const& name)
{
    for (int i = 0; i < mediumCount; ++i)
        if (name == mediumTables[i].name)
            return tables[static_cast<std::size_t>(i)];
    return Table();
}

} // namespace

ds::Vector<math::Vec2d> getIorN(String name)
{
    static Tables const tables = build(&MediumTable::n);
    return find(tables, name);
}

ds::Vector<math::Vec2d> getIorK(String name)
{
    static Tables const tables = build(&MediumTable::k);
    return find(tables, name);
}

} // namespace tq::iordata
