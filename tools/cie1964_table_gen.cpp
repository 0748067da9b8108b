// Writes the 1-nm CIE 1964 10-degree colour-matching table of the engine
// (engine/colour/cie1964_table.cpp) from the 5-nm observer that the system's
// colour-management data ships (colord-data: CIE1964-10deg-XYZ.cmf).
//
//     cie1964_table_gen <CIE1964-10deg-XYZ.cmf> <output.cpp>
//
// The 5-nm rows are kept as they stand; the four nanometres between two rows
// come from Sprague's fifth-degree interpolation, which passes through the
// given rows and needs two extra points beyond each end of the data; those
// are extrapolated with the published end coefficients. The interpolant can
// dip slightly below zero where a function falls to zero (z-bar beyond
// 555 nm), and a colour-matching value is never negative, so such values
// become 0.
//
// Plain text in, C++ out, no other dependency: the regeneration test runs it
// on every build host and compares its output byte for byte with the table
// in the tree.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstNm = 360;
constexpr int kLastNm = 830;
constexpr int kStepNm = 5;
constexpr int kCoarseRows = (kLastNm - kFirstNm) / kStepNm + 1; // 95
constexpr int kFineRows = kLastNm - kFirstNm + 1;               // 471

bool fail(char const* message, std::string const& detail = {})
{
    std::fprintf(stderr, "cie1964_table_gen: %s%s%s\n", message, detail.empty() ? "" : ": ", detail.c_str());
    return false;
}

// The three functions of the file's first data block, each 95 values from 360
// to 830 nm. Checks the header's range and band count so that a different
// observer file is refused instead of silently mislabelled.
bool readCmf(char const* path, std::vector<double> (&functions)[3])
{
    std::ifstream in(path);
    if (!in)
        return fail("cannot open", path);
    std::string line;
    double start = -1, end = -1;
    long bands = -1;
    bool inData = false;
    int row = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        if (!inData) {
            if (key == "SPECTRAL_START_NM")
                words >> start;
            else if (key == "SPECTRAL_END_NM")
                words >> end;
            else if (key == "SPECTRAL_BANDS")
                words >> bands;
            else if (key == "BEGIN_DATA")
                inData = true;
            continue;
        }
        if (key == "END_DATA")
            break;
        if (row >= 3)
            return fail("more than three functions in the first data block");
        std::istringstream values(line);
        std::string word;
        while (values >> word) {
            char* stop = nullptr;
            errno = 0;
            double const v = std::strtod(word.c_str(), &stop);
            if (stop == word.c_str() || *stop != '\0' || errno != 0 || !std::isfinite(v))
                return fail("not a number", word);
            functions[row].push_back(v);
        }
        ++row;
    }
    if (start != kFirstNm || end != kLastNm || bands != kCoarseRows)
        return fail("expected 95 bands from 360 to 830 nm");
    if (row != 3)
        return fail("expected three functions (x, y, z)");
    for (auto const& f : functions)
        if (f.size() != std::size_t(kCoarseRows))
            return fail("a function does not hold 95 values");
    return true;
}

// Sprague interpolation of one function onto 1-nm steps.
std::vector<double> sprague(std::vector<double> const& p)
{
    int const n = int(p.size());
    // Two points extrapolated beyond each end (end coefficients over 209).
    static constexpr double kEnd[4][6] = {
        {884, -1960, 3033, -2648, 1080, -180},
        {508, -540, 488, -367, 144, -24},
        {-24, 144, -367, 488, -540, 508},
        {-180, 1080, -2648, 3033, -1960, 884},
    };
    std::vector<double> q(n + 4);
    for (int i = 0; i < n; ++i)
        q[i + 2] = p[i];
    auto endPoint = [&](int c, int first) {
        double s = 0;
        for (int j = 0; j < 6; ++j)
            s += kEnd[c][j] * p[first + j];
        return s / 209.0;
    };
    q[0] = endPoint(0, 0);
    q[1] = endPoint(1, 0);
    q[n + 2] = endPoint(2, n - 6);
    q[n + 3] = endPoint(3, n - 6);

    std::vector<double> out;
    out.reserve(kFineRows);
    for (int i = 0; i + 1 < n; ++i) {
        // Points -2..3 around the interval [i, i + 1].
        double const m2 = q[i], m1 = q[i + 1], p0 = q[i + 2], p1 = q[i + 3], p2 = q[i + 4], p3 = q[i + 5];
        double const a0 = p0;
        double const a1 = (2 * m2 - 16 * m1 + 16 * p1 - 2 * p2) / 24;
        double const a2 = (-m2 + 16 * m1 - 30 * p0 + 16 * p1 - p2) / 24;
        double const a3 = (-9 * m2 + 39 * m1 - 70 * p0 + 66 * p1 - 33 * p2 + 7 * p3) / 24;
        double const a4 = (13 * m2 - 64 * m1 + 126 * p0 - 124 * p1 + 61 * p2 - 12 * p3) / 24;
        double const a5 = (-5 * m2 + 25 * m1 - 50 * p0 + 50 * p1 - 25 * p2 + 5 * p3) / 24;
        out.push_back(p0); // the given row, exactly
        for (int s = 1; s < kStepNm; ++s) {
            double const x = double(s) / kStepNm;
            out.push_back(a0 + x * (a1 + x * (a2 + x * (a3 + x * (a4 + x * a5)))));
        }
    }
    out.push_back(p[n - 1]);
    return out;
}

// Shortest text that reads back as the same float.
std::string floatText(float v)
{
    char buf[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (std::strtof(buf, nullptr) == v)
            break;
    }
    std::string s(buf);
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s + "f";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cie1964_table_gen <CIE1964-10deg-XYZ.cmf> <output.cpp>\n");
        return 2;
    }
    std::vector<double> coarse[3];
    if (!readCmf(argv[1], coarse))
        return 1;
    std::vector<double> fine[3];
    for (int f = 0; f < 3; ++f)
        fine[f] = sprague(coarse[f]);

    std::ostringstream text;
    text << "// Generated by tools/cie1964_table_gen from the 5-nm CIE 1964 10-degree\n"
            "// observer of colord-data (Sprague interpolation to 1 nm, negatives\n"
            "// clamped to 0, the 5-nm rows as given). Do not edit; regenerate.\n"
            "\n"
            "#include \"engine/colour/spectrum_tools.h\"\n"
            "\n"
            "namespace tq::quelt {\n"
            "\n"
            "// Wavelength in nm, x-bar, y-bar, z-bar.\n"
            "float const SpectrumTools::_CIE_1964_10_deg_chromaticity_coordinates[471][4] = {\n";
    for (int i = 0; i < kFineRows; ++i) {
        text << "    {" << (kFirstNm + i) << ".0f";
        for (int f = 0; f < 3; ++f) {
            double const v = fine[f][i] < 0 ? 0.0 : fine[f][i];
            text << ", " << floatText(float(v));
        }
        text << "},\n";
    }
    text << "};\n\n} // namespace tq::quelt\n";

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
        fail("cannot write", argv[2]);
        return 1;
    }
    return 0;
}
