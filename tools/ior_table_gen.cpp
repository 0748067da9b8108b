// Writes the node library's table of measured optical constants
// (nodes/spectral/ior_tables.cpp) from the folder of CSV files that hold the
// published values, one medium per file or pair of files.
//
//     ior_table_gen <folder of CSV files> <output.cpp>
//
// Each medium comes in one of two forms:
//   <medium>.csv                       "wavelength_nm,n,k" (n and k on one
//                                      grid) or "wavelength_nm,n" (n only)
//   <medium>-n.csv and <medium>-k.csv  "wavelength_nm,value" each, for media
//                                      whose two tables have their own grids
// Wavelengths are vacuum wavelengths in nanometres and must rise strictly;
// every value must be finite. Any missing file, other header, short row or
// bad number stops the generator before anything is written.
//
// The table is compact: a medium's n and k columns share one wavelength
// column when they share a grid, and a column equal to one already written
// (the same grid measured for another medium, the n tables of tinted glasses
// made from one formula) is written once and named where it is used again.
// Each number is printed in its shortest form that reads back as the same
// double, so the compiled table holds exactly the values of the files.
//
// Plain text in, C++ out, no other dependency: the regeneration test runs it
// where the data set is present and compares its output byte for byte with
// the table in the tree.

#include "shortest_double.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using table_gen::shortest;

constexpr int kValuesPerLine = 6;
constexpr std::size_t kLineWidth = 120;

struct MediumSource {
    char const* name;   // the medium's name in the table and its file's stem
    char const* origin; // the page of the database the values come from
};

// In the order of the complex-IOR node's menu; the lookup walks this order.
constexpr MediumSource kMedia[] = {
    {"aluminum", "main/Al/nk/Rakic-BB.yml"},
    {"brass", "other/alloys/Cu-Zn/nk/Querry-Cu70Zn30.yml"},
    {"copper", "main/Cu/nk/Rakic-BB.yml"},
    {"gold", "main/Au/nk/Rakic-BB.yml"},
    {"iron", "main/Fe/nk/Johnson.yml"},
    {"lead", "main/Pb/nk/Golovashkin-293K.yml"},
    {"mercury", "main/Hg/nk/Inagaki.yml"},
    {"platinum", "main/Pt/nk/Rakic-BB.yml"},
    {"silver", "main/Ag/nk/Rakic-BB.yml"},
    {"titanium", "main/Ti/nk/Johnson.yml"},
    {"bk7", "specs/schott/optical/N-BK7.yml (n: formula 2 at 101 wavelengths)"},
    {"baf10", "specs/schott/optical/N-BAF10.yml (n: formula 2 at 101 wavelengths)"},
    {"soda_lime_green", "glass/misc/soda-lime/nk/Rubin-green.yml (n: formula 5 at 101 wavelengths)"},
    {"soda_lime_clear", "glass/misc/soda-lime/nk/Rubin-clear.yml (n: formula 5 at 101 wavelengths)"},
    {"soda_lime_grey", "glass/misc/soda-lime/nk/Rubin-grey.yml (n: formula 5 at 101 wavelengths)"},
    {"soda_lime_bronze", "glass/misc/soda-lime/nk/Rubin-bronze.yml (n: formula 5 at 101 wavelengths)"},
    {"water", "main/H2O/nk/Hale.yml"},
    {"acetone", "organic/C3H6O - acetone/nk/Rheims.yml (formula 5 at 101 wavelengths)"},
    {"benzene", "organic/C6H6 - benzene/nk/Moutzouris.yml (formula 3 at 101 wavelengths)"},
    {"cellulose", "organic/(C6H10O5)n - cellulose/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"nas21", "other/commercial polymers/NAS-21/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"optorez1330", "other/commercial polymers/Optorez1330/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"pmma", "organic/(C5H8O2)n - poly(methyl methacrylate)/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"polycarbonate", "organic/(C16H14O3)n - polycarbonate/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"polystyrene", "organic/(C8H8)n - polystyrene/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"pvp", "organic/(C6H9NO)n - polyvinylpyrrolidone/nk/Konig.yml (n: formula 5 at 101 wavelengths)"},
    {"zeonexE48R", "other/commercial polymers/ZeonexE48R/nk/Sultanova.yml (formula 2 at 101 wavelengths)"},
    {"diamond", "main/C/nk/Phillip.yml"},
    {"germanium", "main/Ge/nk/Aspnes.yml"},
    {"ice", "main/H2O/nk/Warren-2008.yml"},
    {"quartz", "main/SiO2/nk/Malitson.yml (formula 1 at 101 geometrically spaced wavelengths)"},
    {"salt", "main/NaCl/nk/Li.yml (formula 1 at 101 geometrically spaced wavelengths)"},
    {"sapphire", "main/Al2O3/nk/Malitson-o.yml (formula 1 at 101 geometrically spaced wavelengths)"},
    {"silicon", "main/Si/nk/Vuye-20C.yml"},
    {"acetylene", "other/soots/acetylene soot/nk/Dalzell.yml"},
    {"diesel", "other/soots/diesel soot/nk/Querry-NMSU.yml"},
    {"propane", "other/soots/propane soot/nk/Dalzell.yml"},
};

bool fail(char const* message, std::string const& detail = {})
{
    std::fprintf(stderr, "ior_table_gen: %s%s%s\n", message, detail.empty() ? "" : ": ", detail.c_str());
    return false;
}

// A CSV file's columns, the wavelength column first.
using Columns = std::vector<std::vector<double>>;

bool parseNumber(std::string const& field, double& value)
{
    char const* const begin = field.data();
    char const* const end = begin + field.size();
    auto const [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

// Reads a file whose first line is exactly `header`; every later line holds
// as many comma-separated numbers as the header has names.
bool readCsv(std::filesystem::path const& path, std::string const& header, Columns& columns)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot read", path.string());
    std::string line;
    if (!std::getline(in, line) || line != header)
        return fail("unexpected header", path.string() + " (expected '" + header + "')");
    std::size_t const width = static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    columns.assign(width, {});
    for (int row = 2; std::getline(in, line); ++row) {
        std::stringstream fields(line);
        std::string field;
        std::size_t column = 0;
        for (; std::getline(fields, field, ','); ++column) {
            double value = 0.0;
            if (column >= width || !parseNumber(field, value))
                return fail("unreadable row", path.string() + ":" + std::to_string(row));
            columns[column].push_back(value);
        }
        if (column != width)
            return fail("short row", path.string() + ":" + std::to_string(row));
    }
    std::vector<double> const& wavelengths = columns[0];
    if (wavelengths.empty())
        return fail("no rows in", path.string());
    for (std::size_t i = 1; i < wavelengths.size(); ++i)
        if (!(wavelengths[i] > wavelengths[i - 1]))
            return fail("wavelengths do not rise", path.string() + ":" + std::to_string(i + 2));
    return true;
}

// One table as two column names: wavelengths and values (none for an absent
// table).
struct TableRef {
    std::string wavelengths;
    std::string values;
    std::size_t rows = 0;
};

struct MediumTables {
    TableRef n;
    TableRef k;
};

std::string camelCase(std::string const& name)
{
    std::string out;
    bool upper = false;
    for (char c : name) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// The columns written so far, each once, under the name of its first use.
class ColumnWriter {
public:
    explicit ColumnWriter(std::ostream& out) : m_out(out) {}

    std::string const& write(std::string const& name, std::vector<double> const& values)
    {
        auto const known = m_names.find(values);
        if (known != m_names.end())
            return known->second;
        m_out << "double const " << name << "[] = {";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_out << ",";
            m_out << (i % kValuesPerLine == 0 ? "\n    " : " ") << shortest(values[i]);
        }
        m_out << "};\n";
        m_values += values.size();
        return m_names.emplace(values, name).first->second;
    }

    std::size_t valuesWritten() const { return m_values; }

private:
    std::ostream& m_out;
    std::map<std::vector<double>, std::string> m_names;
    std::size_t m_values = 0;
};

bool readMedium(std::filesystem::path const& folder, MediumSource const& medium, ColumnWriter& columns,
                std::ostream& out, MediumTables& tables)
{
    std::string const stem = medium.name;
    std::string const id = camelCase(stem);
    std::filesystem::path const single = folder / (stem + ".csv");
    out << "\n// " << stem << ": " << medium.origin << "\n";
    if (std::filesystem::exists(single)) {
        std::ifstream probe(single, std::ios::binary);
        std::string header;
        std::getline(probe, header);
        bool const withK = header == "wavelength_nm,n,k";
        Columns data;
        if (!readCsv(single, withK ? "wavelength_nm,n,k" : "wavelength_nm,n", data))
            return false;
        std::string const& wavelengths = columns.write(id + "Wavelengths", data[0]);
        tables.n = {wavelengths, columns.write(id + "N", data[1]), data[0].size()};
        if (withK)
            tables.k = {wavelengths, columns.write(id + "K", data[2]), data[0].size()};
        return true;
    }
    Columns n;
    Columns k;
    if (!readCsv(folder / (stem + "-n.csv"), "wavelength_nm,value", n) ||
        !readCsv(folder / (stem + "-k.csv"), "wavelength_nm,value", k))
        return false;
    tables.n = {columns.write(id + "NWavelengths", n[0]), columns.write(id + "N", n[1]), n[0].size()};
    tables.k = {columns.write(id + "KWavelengths", k[0]), columns.write(id + "K", k[1]), k[0].size()};
    return true;
}

std::string tableEntry(TableRef const& table)
{
    if (table.rows == 0)
        return "{}";
    return "{" + table.wavelengths + ", " + table.values + ", " + std::to_string(table.rows) + "}";
}

bool generate(char const* folderPath, char const* outputPath)
{
    std::filesystem::path const folder(folderPath);
    std::ostringstream columnText;
    ColumnWriter columns(columnText);
    std::vector<MediumTables> media;
    std::size_t rows = 0;
    for (MediumSource const& medium : kMedia) {
        MediumTables tables;
        if (!readMedium(folder, medium, columns, columnText, tables))
            return false;
        rows += tables.n.rows + tables.k.rows;
        media.push_back(tables);
    }

    std::ostringstream out;
    out << "// Generated by tools/ior_table_gen from the measured optical constants of\n"
           "// the refractiveindex.info database (Mikhail Polyanskiy), shelf \"3d\",\n"
           "// \"Selected materials for 3D artists\", snapshot\n"
           "// ff11b5897ef0754b15d939d921eb6c745693cbd1 (June 2026). Do not edit;\n"
           "// regenerate.\n"
           "//\n"
           "// The database is dedicated to the public domain (CC0 1.0 Universal); the\n"
           "// publications the values come from are listed in\n"
           "// resources/licenses/third_party_licenses.md. Where the database gives a\n"
           "// dispersion formula, not rows, the rows are the formula evaluated at 101\n"
           "// wavelengths over its range, n rounded to 11 decimals.\n"
           "//\n"
           "// "
        << media.size() << " media, " << rows << " rows, " << columns.valuesWritten()
        << " numbers after shared columns.\n\n"
           "#include \"nodes/spectral/ior_tables.h\"\n\n"
           "namespace tq::iordata {\n\n"
           "namespace {\n"
        << columnText.str()
        << "\n} // namespace\n\n"
           "MediumTable const mediumTables[] = {\n";
    for (std::size_t i = 0; i < media.size(); ++i) {
        std::string const head = "    {\"" + std::string(kMedia[i].name) + "\", " + tableEntry(media[i].n) + ",";
        std::string const tail = tableEntry(media[i].k) + "},\n";
        bool const fits = head.size() + 1 + tail.size() <= kLineWidth + 1;
        out << head << (fits ? " " : "\n     ") << tail;
    }
    out << "};\n\n"
           "} // namespace tq::iordata\n";

    std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
    if (!(file << out.str()) || !file.flush())
        return fail("cannot write", outputPath);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ior_table_gen <folder of CSV files> <output.cpp>\n");
        return 2;
    }
    return generate(argv[1], argv[2]) ? 0 : 1;
}
