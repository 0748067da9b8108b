// Fits the six sRGB basis spectra of the engine (engine/colour/srgb_basis.h)
// and writes them as C++ (engine/colour/srgb_basis_tables.cpp).
//
//     srgb_basis_fit <output.cpp>
//
// Each set is the smoothest (least sum of squared second differences) that
// meets the colour conditions exactly, found by a primal active-set method on
// the quadratic programme. Two weak pulls settle what the observer leaves
// open near the ends of the range, where the colour-matching functions are
// almost 0: the emission white towards a flat 1 (emissive upsampling clamps
// at 1, so a white far above it would lose light) and each reflectance
// towards a third. A tiny ridge keeps the programme strictly convex. Everything is dense double arithmetic in a fixed order, so the
// output is the same on every run.
//
// T is the engine's 256-entry colour-matching table, so (1/32) sum_i s_i T_i
// is what the wavelength sets estimate for a spectrum s on average.
//
// Emission, per primary p: E_p >= 0 and (1/32) sum E_p T = RgbToXyz(p).
// Reflectance: R, G, B in [0, 1] with R + G + B = 1 per entry, and under the
// emission white W = E_R + E_G + E_B, (1/32) sum W R_p T = RgbToXyz(p).
// (R_p = E_p / W meets these, so the programme is feasible.) G is 1 - R - B,
// so only R and B are free and green's condition follows from the others.

#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectrum_tools.h"

#include <Eigen/Dense>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using tq::quelt::ColorConversion;
using tq::quelt::Rgb;
using tq::quelt::Xyz;

constexpr int kBins = 256;
constexpr double kRidge = 1e-9;
// Weights of the pulls towards a flat emission white and towards reflectances
// of a third each, against the smoothness term.
constexpr double kFlatWhite = 1e-4;
constexpr double kThird = 1e-4;

// min 1/2 x'Hx + f'x subject to A x = b and G x <= h.
struct Programme {
    MatrixXd H;
    VectorXd f;
    MatrixXd A;
    VectorXd b;
    MatrixXd G;
    VectorXd h;
};

// The second-difference operator on one spectrum of kBins entries.
MatrixXd secondDifferences()
{
    MatrixXd d = MatrixXd::Zero(kBins - 2, kBins);
    for (int i = 0; i + 2 < kBins; ++i) {
        d(i, i) = 1;
        d(i, i + 1) = -2;
        d(i, i + 2) = 1;
    }
    return d;
}

// Primal active set: solve with the working set of inequalities held as
// equalities; add every violated inequality; once feasible, drop the one
// with the most negative multiplier, until all multipliers are >= 0.
bool solve(Programme const& p, VectorXd& x, char const* name)
{
    int const n = int(p.H.rows());
    int const me = int(p.A.rows());
    std::vector<char> active(std::size_t(p.G.rows()), 0);
    constexpr double kFeasTol = 1e-11;
    constexpr double kDualTol = 1e-11;
    for (int iteration = 0; iteration < 2000; ++iteration) {
        std::vector<int> rows;
        for (int i = 0; i < int(active.size()); ++i)
            if (active[std::size_t(i)])
                rows.push_back(i);
        int const m = me + int(rows.size());
        MatrixXd kkt = MatrixXd::Zero(n + m, n + m);
        VectorXd rhs = VectorXd::Zero(n + m);
        kkt.topLeftCorner(n, n) = p.H;
        rhs.head(n) = -p.f;
        for (int r = 0; r < me; ++r) {
            kkt.block(n + r, 0, 1, n) = p.A.row(r);
            kkt.block(0, n + r, n, 1) = p.A.row(r).transpose();
            rhs(n + r) = p.b(r);
        }
        for (int j = 0; j < int(rows.size()); ++j) {
            int const r = me + j;
            kkt.block(n + r, 0, 1, n) = p.G.row(rows[std::size_t(j)]);
            kkt.block(0, n + r, n, 1) = p.G.row(rows[std::size_t(j)]).transpose();
            rhs(n + r) = p.h(rows[std::size_t(j)]);
        }
        VectorXd const z = kkt.colPivHouseholderQr().solve(rhs);
        x = z.head(n);

        VectorXd const slack = p.G * x - p.h;
        bool added = false;
        for (int i = 0; i < int(active.size()); ++i) {
            if (!active[std::size_t(i)] && slack(i) > kFeasTol) {
                active[std::size_t(i)] = 1;
                added = true;
            }
        }
        if (added)
            continue;
        // Stationarity: H x + f + A' lambda + G_W' mu = 0; an inequality held
        // with mu < 0 is pushing the wrong way and is released.
        int worst = -1;
        double worstMu = -kDualTol;
        for (int j = 0; j < int(rows.size()); ++j) {
            double const mu = z(n + me + j);
            if (mu < worstMu) {
                worstMu = mu;
                worst = rows[std::size_t(j)];
            }
        }
        if (worst < 0) {
            std::printf("%s: %d iterations, %d bounds held\n", name, iteration + 1, int(rows.size()));
            return true;
        }
        active[std::size_t(worst)] = 0;
    }
    std::fprintf(stderr, "srgb_basis_fit: %s did not converge\n", name);
    return false;
}

VectorXd xyzOf(Rgb c)
{
    Xyz const xyz = ColorConversion::RgbToXyz(c);
    return (VectorXd(3) << xyz.x, xyz.y, xyz.z).finished();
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

void writeTable(std::ostringstream& out, char const* name, std::vector<float> const& v)
{
    out << "float const " << name << "[256] = {\n";
    for (int i = 0; i < kBins; ++i)
        out << (i % 6 == 0 ? "    " : " ") << floatText(v[std::size_t(i)]) << "," << (i % 6 == 5 || i == kBins - 1 ? "\n" : "");
    out << "};\n\n";
}

float clamp01(double v)
{
    return float(v < 0 ? 0 : v > 1 ? 1 : v);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: srgb_basis_fit <output.cpp>\n");
        return 2;
    }
    ColorConversion conversion;
    if (conversion.spectrumToXyz.size != kBins)
        return 1;
    // (1/32) T', one row per X, Y, Z.
    MatrixXd t(3, kBins);
    for (int i = 0; i < kBins; ++i) {
        Xyz const e = conversion.spectrumToXyz[std::size_t(i)];
        t(0, i) = e.x / 32.0;
        t(1, i) = e.y / 32.0;
        t(2, i) = e.z / 32.0;
    }
    MatrixXd const d = secondDifferences();
    MatrixXd const dd = d.transpose() * d;

    Rgb const primaries[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    MatrixXd const eye = MatrixXd::Identity(kBins, kBins);

    // Emission, x = [E_R; E_G; E_B], fitted together so that the white they
    // sum to can be kept near a flat 1 where the observer does not decide it.
    Programme emit;
    emit.H = MatrixXd::Zero(3 * kBins, 3 * kBins);
    emit.f = VectorXd::Zero(3 * kBins);
    emit.A = MatrixXd::Zero(9, 3 * kBins);
    emit.b = VectorXd(9);
    for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q)
            emit.H.block(p * kBins, q * kBins, kBins, kBins) = 2 * kFlatWhite * eye;
        emit.H.block(p * kBins, p * kBins, kBins, kBins) += 2 * (dd + kRidge * eye);
        emit.f.segment(p * kBins, kBins).setConstant(-2 * kFlatWhite);
        emit.A.block(3 * p, p * kBins, 3, kBins) = t;
        emit.b.segment(3 * p, 3) = xyzOf(primaries[p]);
    }
    emit.G = -MatrixXd::Identity(3 * kBins, 3 * kBins); // E >= 0
    emit.h = VectorXd::Zero(3 * kBins);
    VectorXd e;
    if (!solve(emit, e, "emission"))
        return 1;
    VectorXd emission[3];
    for (int p = 0; p < 3; ++p)
        emission[p] = e.segment(p * kBins, kBins).cwiseMax(0.0);
    VectorXd const white = emission[0] + emission[1] + emission[2];

    // Reflectance: x = [R; B], G = 1 - R - B; where the observer leaves the
    // spectra free they are drawn towards a third each.
    MatrixXd tw = t;
    for (int i = 0; i < kBins; ++i)
        tw.col(i) *= white(i);
    Programme refl;
    refl.H = MatrixXd::Zero(2 * kBins, 2 * kBins);
    // |D R|^2 + |D B|^2 + |D (1 - R - B)|^2 (D 1 = 0), plus
    // c (|R - 1/3|^2 + |B - 1/3|^2 + |2/3 - R - B|^2).
    refl.H.topLeftCorner(kBins, kBins) = 2 * (2 * dd + (kRidge + 2 * kThird) * eye);
    refl.H.bottomRightCorner(kBins, kBins) = 2 * (2 * dd + (kRidge + 2 * kThird) * eye);
    refl.H.topRightCorner(kBins, kBins) = 2 * (dd + kThird * eye);
    refl.H.bottomLeftCorner(kBins, kBins) = 2 * (dd + kThird * eye);
    refl.f = VectorXd::Constant(2 * kBins, -2 * kThird);
    refl.A = MatrixXd::Zero(6, 2 * kBins);
    refl.A.topLeftCorner(3, kBins) = tw;
    refl.A.bottomRightCorner(3, kBins) = tw;
    refl.b = VectorXd(6);
    refl.b << xyzOf(primaries[0]), xyzOf(primaries[2]);
    refl.G = MatrixXd::Zero(3 * kBins, 2 * kBins);
    refl.h = VectorXd::Zero(3 * kBins);
    for (int i = 0; i < kBins; ++i) {
        refl.G(i, i) = -1;                 // R >= 0
        refl.G(kBins + i, kBins + i) = -1; // B >= 0
        refl.G(2 * kBins + i, i) = 1;      // R + B <= 1
        refl.G(2 * kBins + i, kBins + i) = 1;
        refl.h(2 * kBins + i) = 1;
    }
    VectorXd rb;
    if (!solve(refl, rb, "reflectance"))
        return 1;

    std::vector<float> tables[6];
    for (int i = 0; i < kBins; ++i) {
        for (int p = 0; p < 3; ++p)
            tables[p].push_back(float(emission[p](i)));
        double const r = rb(i), b = rb(kBins + i);
        tables[3].push_back(clamp01(r));
        tables[4].push_back(clamp01(1.0 - r - b));
        tables[5].push_back(clamp01(b));
    }

    // What the tables give back, in the engine's own arithmetic order.
    for (int p = 0; p < 3; ++p) {
        double e[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        for (int i = 0; i < kBins; ++i)
            for (int c = 0; c < 3; ++c) {
                e[c] += tables[p][std::size_t(i)] * t(c, i);
                q[c] += tables[3 + p][std::size_t(i)] * white(i) * t(c, i);
            }
        VectorXd const want = xyzOf(primaries[p]);
        std::printf("primary %d: emission XYZ %.7f %.7f %.7f, reflectance XYZ %.7f %.7f %.7f, wanted %.7f %.7f %.7f\n",
                    p, e[0], e[1], e[2], q[0], q[1], q[2], want(0), want(1), want(2));
    }

    std::ostringstream text;
    text << "// Generated by tools/srgb_basis_fit: the smoothest spectra that meet the\n"
            "// sRGB primaries under the engine's CIE 1964 colour-matching table. Do not\n"
            "// edit; regenerate.\n\n"
            "#include \"engine/colour/srgb_basis.h\"\n\n"
            "namespace tq::quelt {\n\n";
    writeTable(text, "pWeightRedSpectrumSRGB_1964", tables[0]);
    writeTable(text, "pWeightGreenSpectrumSRGB_1964", tables[1]);
    writeTable(text, "pWeightBlueSpectrumSRGB_1964", tables[2]);
    writeTable(text, "pWeightRedReflectanceSpectrumSRGB_1964", tables[3]);
    writeTable(text, "pWeightGreenReflectanceSpectrumSRGB_1964", tables[4]);
    writeTable(text, "pWeightBlueReflectanceSpectrumSRGB_1964", tables[5]);
    text << "} // namespace tq::quelt\n";

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "srgb_basis_fit: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
