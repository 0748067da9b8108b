// Writes the analytic sky model's coefficient table of the engine
// (engine/environment/sky_model_coefficients.cpp) from the model's published
// spectral data set (coefficients-spectral.txt, version 1.4a).
//
//     sky_model_table_gen <coefficients-spectral.txt> <output.cpp>
//
// The data set is plain text: each array is a line "NAME COUNT" followed by
// COUNT numbers, four arrays per band of 40 nm from 320 to 720 nm. Every
// array of every band must be present with exactly its expected length and
// finite values, or nothing is written.
//
// Each number is printed in its shortest form that reads back as the same
// double, so the compiled table holds exactly the values a reader of the
// text would get, and the output is as compact as the published text.
//
// Plain text in, C++ out, no other dependency: the regeneration test runs it
// where the data set is present and compares its output byte for byte with
// the table in the tree.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kBands = 11;
constexpr int kFirstNm = 320;
constexpr int kStepNm = 40;
constexpr int kValuesPerLine = 6;

// The four arrays of a band: name in the data set, name in the table, count.
struct ArrayKind {
    char const* dataName;
    char const* tableName;
    char const* countName;
    int count;
};

constexpr ArrayKind kArrays[] = {
    // albedo (2) x turbidity (10) x control points (6) x parameters A..I (9)
    {"dataset", "skyDistributionCoefficients", "skyDistributionCount", 1080},
    // albedo (2) x turbidity (10) x control points (6)
    {"datasetRad", "skyRadianceCoefficients", "skyRadianceCount", 120},
    // turbidity (10) x elevation pieces (45) x cubic coefficients (4)
    {"solarDataset", "solarRadianceCoefficients", "solarRadianceCount", 1800},
    // polynomial over the normalised disc radius
    {"limbDarkeningDataset", "limbDarkeningCoefficients", "limbDarkeningCount", 6},
};

bool fail(char const* message, std::string const& detail = {})
{
    std::fprintf(stderr, "sky_model_table_gen: %s%s%s\n", message, detail.empty() ? "" : ": ", detail.c_str());
    return false;
}

// Finds the line "NAME COUNT" and reads the COUNT numbers after it.
bool readArray(std::string const& text, std::string const& name, int count, std::vector<double>& out)
{
    std::string const header = name + " " + std::to_string(count);
    std::size_t at = 0;
    for (;;) {
        at = text.find(header, at);
        if (at == std::string::npos)
            return fail("array missing or of the wrong length", header);
        std::size_t const end = at + header.size();
        bool const lineStart = at == 0 || text[at - 1] == '\n';
        if (lineStart && end < text.size() && (text[end] == '\n' || text[end] == '\r'))
            break;
        at = end;
    }
    char const* p = text.c_str() + at + header.size();
    out.resize(static_cast<std::size_t>(count));
    for (double& value : out) {
        char* next = nullptr;
        value = std::strtod(p, &next);
        if (next == p || !std::isfinite(value))
            return fail("unreadable number in", name);
        p = next;
    }
    return true;
}

std::string shortest(double value)
{
    char buffer[64];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return {};
    std::string text(buffer, end);
    // A number without a point or exponent would read as an integer literal
    // of the same value; keep it visibly a double.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

void writeArray(std::ostream& out, ArrayKind const& kind, std::vector<std::vector<double>> const& bands)
{
    out << "double const " << kind.tableName << "[bandCount][" << kind.countName << "] = {\n";
    for (int b = 0; b < kBands; ++b) {
        out << "    // " << kFirstNm + kStepNm * b << " nm\n    {";
        auto const& values = bands[static_cast<std::size_t>(b)];
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                out << ",";
            out << (i % kValuesPerLine == 0 ? "\n        " : " ") << shortest(values[i]);
        }
        out << "},\n";
    }
    out << "};\n";
}

bool generate(char const* sourcePath, char const* outputPath)
{
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in)
        return fail("cannot read", sourcePath);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string const text = buffer.str();

    std::vector<std::vector<std::vector<double>>> arrays;
    for (ArrayKind const& kind : kArrays) {
        std::vector<std::vector<double>> bands(kBands);
        for (int b = 0; b < kBands; ++b) {
            std::string const name = kind.dataName + std::to_string(kFirstNm + kStepNm * b);
            if (!readArray(text, name, kind.count, bands[static_cast<std::size_t>(b)]))
                return false;
        }
        arrays.push_back(std::move(bands));
    }

    std::ostringstream out;
    out << "// Generated by tools/sky_model_table_gen from the analytic sky model's\n"
           "// published spectral data set, version 1.4a (February 2013). Do not\n"
           "// edit; regenerate.\n"
           "//\n"
           "// Copyright (c) 2012-2013, Lukas Hosek and Alexander Wilkie. All rights\n"
           "// reserved. Redistributed under the 3-clause BSD licence; the full notice\n"
           "// is in resources/licenses/third_party_licenses.md.\n\n"
           "#include \"engine/environment/sky_model_coefficients.h\"\n\n"
           "namespace tq::quelt::arhosek {\n\n";
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        writeArray(out, kArrays[a], arrays[a]);
        out << "\n";
    }
    out << "} // namespace tq::quelt::arhosek\n";

    std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
    if (!(file << out.str()) || !file.flush())
        return fail("cannot write", outputPath);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sky_model_table_gen <coefficients-spectral.txt> <output.cpp>\n");
        return 2;
    }
    return generate(argv[1], argv[2]) ? 0 : 1;
}
