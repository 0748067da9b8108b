// Apertures: uniform sampling by area (checked with a chi-square test over
// bins of equal area), densities, inside tests and the fan sampler's edges.

#include "engine/camera/diaphragm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using tq::quelt::CircularDiaphragm;
using tq::quelt::Diaphragm;
using tq::quelt::double2;
using tq::quelt::float2;
using tq::quelt::StraightPolygonalDiaphragm;
namespace Sampling = tq::quelt::Sampling;

constexpr double kPi = 3.141592653589793;

// Bins of equal area: `sectors` equal angles about the centre times `rings`
// shells of equal area. For a regular polygon with a corner at angle 0 the
// sectors are its fan triangles and a shell is measured by the polygon's own
// gauge (the point's distance along the sector's edge normal over the apothem).
struct EqualAreaBins {
    unsigned sectors;
    unsigned rings;
    bool polygon;
    float radius;

    unsigned bin(double x, double y) const
    {
        double a = std::atan2(y, x);
        if (a < 0)
            a += 2 * kPi;
        unsigned const k = std::min(unsigned(a / (2 * kPi) * sectors), sectors - 1);
        double s2;
        if (polygon) {
            double const mid = (k + 0.5) * 2 * kPi / sectors;
            double const apothem = radius * std::cos(kPi / sectors);
            double const g = (x * std::cos(mid) + y * std::sin(mid)) / apothem;
            s2 = g * g;
        } else {
            s2 = (x * x + y * y) / (double(radius) * radius);
        }
        unsigned const j = std::min(unsigned(s2 * rings), rings - 1);
        return k * rings + j;
    }

    double chiSquare(std::vector<unsigned> const& counts, unsigned n) const
    {
        double const expected = double(n) / counts.size();
        double chi = 0;
        for (unsigned c : counts)
            chi += (c - expected) * (c - expected) / expected;
        return chi;
    }
};

void checkUniform(Diaphragm const& d, EqualAreaBins const& bins, double critical)
{
    constexpr unsigned n = 200000;
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<unsigned> slow(bins.sectors * bins.rings, 0), fast(slow.size(), 0);
    double const inflated = d.radius * 1.0001;
    for (unsigned i = 0; i < n; ++i) {
        double2 const u{uni(rng), uni(rng)};
        double2 p{9, 9};
        float const pdf = d.onSample(p, u);
        ASSERT_FLOAT_EQ(pdf, d.onInverseArea());
        ASSERT_LE(std::hypot(p.x, p.y), inflated);
        ++slow[bins.bin(p.x, p.y)];
        float2 const q = d.onSampleFast(float2{float(u.x), float(u.y)});
        ASSERT_NEAR(q.x, p.x, 1e-6 * d.radius * 10);
        ASSERT_NEAR(q.y, p.y, 1e-6 * d.radius * 10);
        ++fast[bins.bin(q.x, q.y)];
    }
    EXPECT_LT(bins.chiSquare(slow, n), critical);
    EXPECT_LT(bins.chiSquare(fast, n), critical);
}

} // namespace

TEST(Diaphragm, DiscSamplesUniformlyByArea)
{
    CircularDiaphragm const disc(0.004f);
    EXPECT_EQ(disc.type, Diaphragm::Circular);
    EXPECT_NEAR(disc.area, kPi * 0.004 * 0.004, 1e-6 * disc.area); // formed in single precision
    EXPECT_NEAR(disc.onInverseArea(), 1.0 / disc.area, 1e-2);
    // 16 sectors x 8 rings: 127 degrees of freedom, 0.1 % critical value.
    checkUniform(disc, {16, 8, false, disc.radius}, 181.99);
}

TEST(Diaphragm, HexagonSamplesUniformlyByArea)
{
    float const r = 0.003f;
    StraightPolygonalDiaphragm const hex(r, 6, 0.0f);
    EXPECT_EQ(hex.type, Diaphragm::StraightPolygonal);
    EXPECT_NEAR(hex.area, 1.5 * std::sqrt(3.0) * r * r, 1e-6 * hex.area);
    EXPECT_NEAR(hex.onInverseArea(), 1.0 / hex.area, 1e-6 / hex.area);
    // 6 fan triangles x 8 shells: 47 degrees of freedom, 0.1 % critical value.
    checkUniform(hex, {6, 8, true, r}, 82.72);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
        EXPECT_TRUE(hex.onPointIsInside(hex.onSampleFast({uni(rng), uni(rng)})));
}

TEST(Diaphragm, DiscEdgeCases)
{
    float const r = 0.01f;
    CircularDiaphragm const disc(r);
    double2 p{};
    disc.onSample(p, {0.5, 0.5});
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    disc.onSample(p, {1.0, 0.5});
    EXPECT_NEAR(p.x, r, 1e-9);
    EXPECT_NEAR(p.y, 0.0, 1e-12);
    float2 const q = disc.onSampleFast({1.0f, 0.5f});
    EXPECT_FLOAT_EQ(q.x, r);
    EXPECT_TRUE(disc.onPointIsInside({0.0f, 0.0f}));
    EXPECT_TRUE(disc.onPointIsInside({r * 0.999f, 0.0f}));
    EXPECT_FALSE(disc.onPointIsInside({r, 0.0f})); // the rim is outside
}

TEST(Diaphragm, PolygonEdgeCases)
{
    float const r = 0.002f;
    float const third = float(kPi / 3);
    StraightPolygonalDiaphragm const hex(r, 6, third);
    ASSERT_EQ(hex.vertices.size, 6u);
    EXPECT_NEAR(hex.vertices[0].x, r * 0.5f, 1e-9);
    EXPECT_NEAR(hex.vertices[0].y, r * std::sqrt(3.0f) * 0.5f, 1e-9);
    EXPECT_NEAR(hex.area, 1.5 * std::sqrt(3.0) * r * r, 1e-6 * hex.area);

    // The inside test: corners and edge midpoints are inside, just past an
    // edge is outside.
    float2 const v0 = hex.vertices[0], v1 = hex.vertices[1];
    float2 const mid{(v0.x + v1.x) * 0.5f, (v0.y + v1.y) * 0.5f};
    EXPECT_TRUE(hex.onPointIsInside(v0));
    EXPECT_TRUE(hex.onPointIsInside({0.0f, 0.0f}));
    EXPECT_TRUE(hex.onPointIsInside({mid.x * 0.9999f, mid.y * 0.9999f}));
    EXPECT_FALSE(hex.onPointIsInside({mid.x * 1.001f, mid.y * 1.001f}));

    // Three blades: one triangle; u.y = 0 always gives corner 0.
    StraightPolygonalDiaphragm const tri(r, 3, 0.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        double2 p{};
        tri.onSample(p, {uni(rng), uni(rng)});
        EXPECT_TRUE(tri.onPointIsInside({float(p.x) * 0.9999f, float(p.y) * 0.9999f}));
        tri.onSample(p, {uni(rng), 0.0});
        EXPECT_FLOAT_EQ(float(p.x), tri.vertices[0].x);
        EXPECT_FLOAT_EQ(float(p.y), tri.vertices[0].y);
    }

    // A u.x beyond the last running sum still picks the last triangle.
    double2 p{};
    double const density = Sampling::Polygon2d(p, hex.vertices, {std::nextafter(1.0, 2.0), 0.5});
    EXPECT_NEAR(density, 1.0 / hex.area, 1e-3 / hex.area);
    float2 const a = hex.vertices[0], b = hex.vertices[4], c = hex.vertices[5];
    double const area = std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    // Barycentric weights in the last triangle (corners 0, 4, 5): corner 0
    // keeps 1 - sqrt(u.y), corner 4 nothing (s is 1 there).
    double const w0 = std::fabs((b.x - p.x) * (c.y - p.y) - (b.y - p.y) * (c.x - p.x)) / area;
    double const w4 = std::fabs((p.x - a.x) * (c.y - a.y) - (p.y - a.y) * (c.x - a.x)) / area;
    EXPECT_NEAR(w0, 1.0 - std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(w4, 0.0, 1e-4);

    // The diaphragm keeps its fan weights, yet samples exactly the points the
    // general polygon sampler finds.
    for (int i = 0; i < 200; ++i) {
        double2 const u{uni(rng), uni(rng)};
        double2 viaDiaphragm{}, viaPolygon{};
        hex.onSample(viaDiaphragm, u);
        Sampling::Polygon2d(viaPolygon, hex.vertices, u);
        EXPECT_EQ(viaDiaphragm.x, viaPolygon.x);
        EXPECT_EQ(viaDiaphragm.y, viaPolygon.y);
    }

    // Fewer than three corners, or more than a diaphragm can have: no sample.
    tq::quelt::Vector<float2, true> two;
    ASSERT_TRUE(two.create(2));
    two[0] = {0, 0};
    two[1] = {1, 0};
    double2 untouched{7, 7};
    EXPECT_EQ(Sampling::Polygon2d(untouched, two, {0.5, 0.5}), 0.0);
    EXPECT_EQ(untouched.x, 7.0);
    EXPECT_EQ(untouched.y, 7.0);

    // Blade counts past sixteen are laid out as sixteen.
    StraightPolygonalDiaphragm const many(r, 40, 0.0f);
    EXPECT_EQ(many.vertices.size, 16u);
    EXPECT_GT(many.area, 0.0);
}
