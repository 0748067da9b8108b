// Writes the built-in camera response tables: the irradiance axis i/1023 and,
// for each of the 90 curves, a red, a green and a blue table of 1024 floats
// (native byte order, the order of engine/camera/camera_response_names.h).
//
//   camera_response_gen <tables.bin> <manifest.txt>
//
// No measured curves are at hand, so a few fixed knots decide every table and
// the output is the same on every build:
// - GAMMAPLUSx_y is I^(x.y) (GAMMAPLUS1_0 is exactly the axis); GAMMAPLUS0_2
//   keeps the value 0.2482874 the known table has at its first sample.
// - KODACHROME_64CD red and green pass through the known samples at
//   i = 1, 256, 512, 768 and 1022 and through (0, 0) and (1, 1), joined by a
//   monotone piecewise-cubic Hermite curve; blue is red.
// - Every other curve stands in as I^(1/2.2) on all three channels.
// The manifest names each curve "quoted" (built from known values) or
// "stand-in". Measured tables can replace the output without code changes.
//
// A table that would break the rules the engine relies on (starts at 0, ends
// at exactly 1, never decreases, stays in [0, 1]) fails the build.

#include "engine/camera/camera_response_names.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using tq::quelt::impl::cameraResponseCurves;
using tq::quelt::impl::cameraResponseSamples;
using Table = std::vector<float>;

constexpr std::size_t n = cameraResponseSamples;

double axis(std::size_t i) { return double(i) / double(n - 1); }

Table axisTable()
{
    Table t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = float(axis(i));
    return t;
}

Table powerTable(double exponent)
{
    Table t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = float(std::pow(axis(i), exponent));
    t[n - 1] = 1.0f;
    return t;
}

// Monotone piecewise-cubic Hermite interpolation: harmonic-mean slopes inside,
// shape-preserving one-sided slopes at the ends, zero where the data turns.
Table monotoneCurve(std::vector<std::size_t> const& knotIndex, std::vector<float> const& knotValue)
{
    std::size_t const k = knotIndex.size();
    std::vector<double> x(k), y(k), h(k - 1), d(k - 1), m(k);
    for (std::size_t j = 0; j < k; ++j) {
        x[j] = axis(knotIndex[j]);
        y[j] = knotValue[j];
    }
    for (std::size_t j = 0; j + 1 < k; ++j) {
        h[j] = x[j + 1] - x[j];
        d[j] = (y[j + 1] - y[j]) / h[j];
    }
    for (std::size_t j = 1; j + 1 < k; ++j) {
        if (d[j - 1] * d[j] <= 0.0) {
            m[j] = 0.0;
            continue;
        }
        double const w1 = 2.0 * h[j] + h[j - 1];
        double const w2 = h[j] + 2.0 * h[j - 1];
        m[j] = (w1 + w2) / (w1 / d[j - 1] + w2 / d[j]);
    }
    auto endSlope = [](double h0, double h1, double d0, double d1) {
        double s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (s * d0 <= 0.0)
            s = 0.0;
        else if (d0 * d1 <= 0.0 && std::fabs(s) > std::fabs(3.0 * d0))
            s = 3.0 * d0;
        return s;
    };
    m[0] = endSlope(h[0], h[1], d[0], d[1]);
    m[k - 1] = endSlope(h[k - 2], h[k - 3], d[k - 2], d[k - 3]);

    Table t(n);
    std::size_t seg = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double const xi = axis(i);
        while (seg + 2 < k && xi > x[seg + 1])
            ++seg;
        double const s = (xi - x[seg]) / h[seg];
        double const s2 = s * s, s3 = s2 * s;
        double const v = (2 * s3 - 3 * s2 + 1) * y[seg] + (s3 - 2 * s2 + s) * h[seg] * m[seg] +
                         (-2 * s3 + 3 * s2) * y[seg + 1] + (s3 - s2) * h[seg] * m[seg + 1];
        t[i] = float(std::fmin(1.0, std::fmax(0.0, v)));
    }
    // The knots themselves are the known values, bit for bit.
    for (std::size_t j = 0; j < k; ++j)
        t[knotIndex[j]] = knotValue[j];
    return t;
}

bool valid(Table const& t)
{
    if (t.size() != n || t[0] != 0.0f || t[n - 1] != 1.0f)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(t[i] >= 0.0f && t[i] <= 1.0f))
            return false;
        if (i > 0 && t[i] < t[i - 1])
            return false;
    }
    return true;
}

struct Curve {
    Table r, g, b;
    bool quoted = false;
};

Curve makeCurve(std::string_view name)
{
    Curve c;
    if (name.substr(0, 9) == "GAMMAPLUS") {
        // GAMMAPLUSx_y: the exponent x.y.
        double const exponent = double(name[9] - '0') + double(name[11] - '0') / 10.0;
        c.r = exponent == 1.0 ? axisTable() : powerTable(exponent);
        if (name == "GAMMAPLUS0_2")
            c.r[1] = 0.2482874f;
        c.g = c.b = c.r;
        c.quoted = true;
        return c;
    }
    if (name == "KODACHROME_64CD") {
        std::vector<std::size_t> const at = {0, 1, 256, 512, 768, 1022, 1023};
        c.r = monotoneCurve(at, {0.0f, 0.000195146f, 0.450969f, 0.816847f, 0.952924f, 0.99987f, 1.0f});
        c.g = monotoneCurve(at, {0.0f, 0.000195743f, 0.455086f, 0.831215f, 0.950463f, 0.999808f, 1.0f});
        c.b = c.r;
        c.quoted = true;
        return c;
    }
    c.r = powerTable(1.0 / 2.2);
    c.g = c.b = c.r;
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: camera_response_gen <tables.bin> <manifest.txt>\n");
        return 2;
    }
    std::vector<Table> tables{axisTable()};
    std::FILE* manifest = std::fopen(argv[2], "w");
    if (!manifest) {
        std::fprintf(stderr, "camera_response_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    for (auto const& entry : cameraResponseCurves) {
        Curve c = makeCurve(entry.name);
        for (Table const* t : {&c.r, &c.g, &c.b}) {
            if (!valid(*t)) {
                std::fprintf(stderr, "camera_response_gen: table of %.*s breaks the curve rules\n",
                             int(entry.name.size()), entry.name.data());
                std::fclose(manifest);
                return 1;
            }
        }
        std::fprintf(manifest, "%.*s %s\n", int(entry.name.size()), entry.name.data(),
                     c.quoted ? "quoted" : "stand-in");
        tables.push_back(std::move(c.r));
        tables.push_back(std::move(c.g));
        tables.push_back(std::move(c.b));
    }
    bool ok = std::fclose(manifest) == 0;

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "camera_response_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    for (Table const& t : tables)
        ok = ok && std::fwrite(t.data(), sizeof(float), t.size(), out) == t.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "camera_response_gen: write failed\n");
        return 1;
    }
    return 0;
}
