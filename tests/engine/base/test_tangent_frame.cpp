// Shading frames, the fast length behind them and a surface's own tangent.

#include "engine/base/tangent_frame.h"
#include "engine/geometry/surfaces.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <cstring>

namespace {

using namespace tq::quelt;

// The approximate reciprocal square root after one Newton step is good to a
// few units in the last place; a little more covers the products built on it.
constexpr float tolerance = 2e-6f;

// The tolerance is absolute and applies to each component by itself, so 0.f demands equal values,
// though -0 still matches 0. A NaN on either side fails.
void expectNear(float3 a, float3 b, float tol, char const* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

bool finite(float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Both functions take a squared length: they are compared with sqrt(l) and 1/sqrt(l).
TEST(FastLength, ZeroBelowSmallestNormalAndCloseToSqrtAbove)
{
    EXPECT_EQ(fastLength(0.f), 0.f);
    // The inverse of zero is zero rather than infinity, so scaling a zero vector by it gives zero
    // and no NaN.
    EXPECT_EQ(fastInvLength(0.f), 0.f);
    // Half of FLT_MIN is subnormal and counts as zero, while FLT_MIN itself, first in the loop
    // below, must already give its true root.
    EXPECT_EQ(fastLength(FLT_MIN / 2), 0.f);
    EXPECT_EQ(fastLength(-1.f), 0.f);
    EXPECT_TRUE(std::isnan(fastLength(std::numeric_limits<float>::quiet_NaN())));
    for (float l : {FLT_MIN, 1e-30f, 1e-6f, 0.25f, 1.f, 2.f, 3.f, 1e6f, 1e30f}) {
        float const expected = std::sqrt(l);
        // The error bound scales with the root: for l = 1e30 the root is 1e15 and may be off by
        // 1e9.
        EXPECT_NEAR(fastLength(l), expected, expected * 1e-6f) << l;
        EXPECT_NEAR(fastInvLength(l), 1.f / expected, 1e-6f / expected) << l;
    }
}

TEST(TangentFrame, NormalOnlyCases)
{
    struct Case {
        float3 n, tangent, bitangent;
    } const cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
        // |x| = |y|: the x branch, tangent from x and z.
        {{0.6f, 0.6f, 0.f}, {0, 0, -1}, {-0.6f, 0.6f, 0.f}},
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (Case const& c : cases) {
        TangentFrame const f(c.n);
        expectNear(f.tangent, c.tangent, tolerance, "tangent");
        // The bitangent keeps the normal's length: {0.6, 0.6, 0} is about 0.85 long and so is its
        // bitangent.
        expectNear(f.bitangent, c.bitangent, tolerance, "bitangent");
        // The normal is stored as given, not normalised, hence the exact comparison.
        EXPECT_EQ(f.normal.x, c.n.x);
        EXPECT_EQ(f.normal.y, c.n.y);
        EXPECT_EQ(f.normal.z, c.n.z);
        // Starting from a default frame, set must write the whole object; the byte comparison also
        // tells -0 from 0.
        TangentFrame g;
        g.set(c.n);
        EXPECT_EQ(std::memcmp(&f, &g, sizeof f), 0) << "set and the constructor agree";
    }
}

TEST(TangentFrame, TangentForms)
{
    float3 const n{0, 0, 1};
    // For {2, 0, 5, 3} the 5 along the normal is dropped, {2, 0, 0} is scaled to {1, 0, 0}, and
    // tangent × normal gives {0, -1, 0}. A fallback row has the same tangent but the bitangent {0,
    // 1, 0}, which tells the two paths apart.
    struct Case {
        float4 t;
        float3 tangent, bitangent;
    } const cases[] = {
        {{1, 0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        // Only the sign of w counts, and only the part across the normal.
        {{2, 0, 5, 3}, {1, 0, 0}, {0, -1, 0}},
        // Fall back to the normal-only frame.
        {{1, 0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (Case const& c : cases) {
        TangentFrame const f(n, c.t);
        expectNear(f.tangent, c.tangent, tolerance, "tangent");
        expectNear(f.bitangent, c.bitangent, tolerance, "bitangent");
        expectNear(f.normal, n, 0.f, "normal");
    }
    TangentFrame const f3(n, float3{1, 0, 0});
    TangentFrame const f4(n, float4{1, 0, 0, 1});
    EXPECT_EQ(std::memcmp(&f3, &f4, sizeof f3), 0);
}

TEST(TangentFrame, RandomNormalsGiveOrthonormalFramesOfTheStatedHandedness)
{
    std::mt19937 rng(4817);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 20000; ++i) {
        float3 n{gauss(rng), gauss(rng), gauss(rng)};
        float const len = std::sqrt(dot(n, n));
        n = {n.x / len, n.y / len, n.z / len};
        float3 const given{gauss(rng), gauss(rng), gauss(rng)};
        float const w = (i & 1) ? 1.f : -1.f;

        TangentFrame const a(n);
        TangentFrame const b(n, float4{given.x, given.y, given.z, w});
        for (TangentFrame const* f : {&a, &b}) {
            // An error e in the length shows up as about 2e in its square, hence the wider bound.
            EXPECT_NEAR(dot(f->tangent, f->tangent), 1.f, 4 * tolerance);
            EXPECT_NEAR(dot(f->bitangent, f->bitangent), 1.f, 4 * tolerance);
            EXPECT_NEAR(dot(f->tangent, n), 0.f, tolerance);
            EXPECT_NEAR(dot(f->bitangent, n), 0.f, tolerance);
            EXPECT_NEAR(dot(f->tangent, f->bitangent), 0.f, tolerance);
        }
        // Normal only: bitangent = normal × tangent.
        expectNear(a.bitangent, cross(n, a.tangent), tolerance, "normal-only handedness");
        // From a tangent: bitangent = tangent × normal, tangent along the
        // given one's part across the normal, against it for w < 0.
        expectNear(b.bitangent, cross(b.tangent, n), tolerance, "tangent handedness");
        // The normal is unit length, so its part can be removed without dividing by dot(n, n).
        float3 const across{given.x - n.x * dot(given, n), given.y - n.y * dot(given, n),
                            given.z - n.z * dot(given, n)};
        // This is the cosine between the tangent and that part, expected to be 1 or -1. Its bound
        // is wider because little is left of a given tangent that lies almost along the normal,
        // and rounding then weighs more.
        float const along = dot(b.tangent, across) / std::sqrt(dot(across, across));
        EXPECT_NEAR(along, w, 1e-4f);
    }
}

TEST(TangentFrame, ZeroNormalGivesFiniteFrame)
{
    // The small normals are not zero themselves, but their squares, 1e-60 and 1e-50, underflow to
    // zero in single precision, so they must take the same path as a true zero.
    for (float3 n : {float3{0, 0, 0}, float3{-0.f, 0, 0}, float3{1e-30f, 0, 0}, float3{0, 1e-25f, 1e-25f}}) {
        TangentFrame const f(n);
        EXPECT_TRUE(finite(f.tangent) && finite(f.bitangent));
        expectNear(f.tangent, float3{1, 0, 0}, 0.f, "tangent");
        expectNear(f.bitangent, float3{0, 1, 0}, 0.f, "bitangent");
        EXPECT_EQ(f.normal.x, n.x);
        EXPECT_EQ(f.normal.y, n.y);
        // Built from a tangent with a zero normal: the same fallback.
        TangentFrame const g(n, float4{0, 1, 0, 1});
        EXPECT_TRUE(finite(g.tangent) && finite(g.bitangent));
        double3 out;
        f.sphericalToCartesian(out, 1.0, 0.0, 1.0, 0.0);
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
    }
}

// Cosine-weighted (u, v) through the frame: in a basis of the test's own,
// cos²θ and φ are then uniform, so equal bins must fill equally.
TEST(TangentFrame, CosineWeightedDirectionsFollowCosineOverPi)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (float3 n : {float3{0, 0, 1}, float3{0.267261f, -0.534522f, 0.801784f}, float3{-0.9f, 0.3f, -0.316228f}}) {
        TangentFrame const frame(n);
        // An independent basis around n for the azimuth.
        double const nl = std::sqrt(double(dot(n, n)));
        double3 const nz{n.x / nl, n.y / nl, n.z / nl};
        // The starting axis must not lie near the normal, or too little would remain after the
        // projection below: for {0, 0, 1} the x axis is taken, for the other two normals the z
        // axis.
        double3 ex = std::fabs(nz.z) < 0.9 ? double3{0, 0, 1} : double3{1, 0, 0};
        double const p = ex.x * nz.x + ex.y * nz.y + ex.z * nz.z;
        ex = {ex.x - p * nz.x, ex.y - p * nz.y, ex.z - p * nz.z};
        double const el = std::sqrt(ex.x * ex.x + ex.y * ex.y + ex.z * ex.z);
        ex = {ex.x / el, ex.y / el, ex.z / el};
        double3 const ey{nz.y * ex.z - nz.z * ex.y, nz.z * ex.x - nz.x * ex.z, nz.x * ex.y - nz.y * ex.x};

        constexpr int thetaBins = 10;
        constexpr int phiBins = 8;
        constexpr int samples = 160000;
        int counts[thetaBins][phiBins] = {};
        for (int i = 0; i < samples; ++i) {
            double const u = uniform(rng);
            double const v = uniform(rng);
            double const phi = 2.0 * M_PI * v;
            double3 d;
            frame.sphericalToCartesian(d, std::sqrt(1.0 - u), std::sqrt(u), std::cos(phi), std::sin(phi));
            // The two slanted normals, given to six digits, miss unit length by more than this, so
            // the result must be normalised and cannot be a plain sum of frame vectors.
            ASSERT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0, 1e-12);
            double const c = d.x * nz.x + d.y * nz.y + d.z * nz.z;
            double const a = std::atan2(d.x * ey.x + d.y * ey.y + d.z * ey.z, d.x * ex.x + d.y * ex.y + d.z * ex.z);
            // A squared cosine of 1 would give bin 10 and an angle of π bin 8, each one past the
            // end; the clamps put them in the last bin.
            int const ti = std::min(thetaBins - 1, int(c * c * thetaBins));
            int const pi = std::min(phiBins - 1, int((a + M_PI) / (2.0 * M_PI) * phiBins));
            ASSERT_GE(c, -1e-6);
            ++counts[ti][pi];
        }
        double const expected = double(samples) / (thetaBins * phiBins);
        double chi2 = 0.0;
        for (auto const& row : counts)
            for (int count : row)
                chi2 += (count - expected) * (count - expected) / expected;
        // 79 degrees of freedom: the 99.99th percentile lies near 134.
        EXPECT_LT(chi2, 134.0) << n.x << " " << n.y << " " << n.z;
    }
}

// The first column of the matrix is scaled to unit length, {0, -3, 4} of length 5 becoming {0,
// -0.6, 0.8}; a column too short to scale gives the x axis. w is 1 in both cases.
TEST(Surface, TangentIsTheObjectXAxis)
{
    PendingSurface surface;
    Impact const impact;
    struct Case {
        double column[3];
        float4 expected;
    } const cases[] = {
        {{0, 0, 0}, {1, 0, 0, 1}},
        {{1e-9, 0, 0}, {1, 0, 0, 1}}, // squared length below 1e-16
        {{2, 0, 0}, {1, 0, 0, 1}},
        {{0, -3, 4}, {0, -0.6f, 0.8f, 1}},
        {{1e-7, 0, 0}, {1, 0, 0, 1}}, // just above the threshold: normalised
    };
    for (Case const& c : cases) {
        Matrix4d m = Matrix4d::identity();
        for (int r = 0; r < 3; ++r)
            m.m[r][0] = c.column[r];
        m.m[0][3] = 9.0; // translation plays no part
        float4 const t = surface.onComputeTangent(impact, m, 3);
        EXPECT_FLOAT_EQ(t.x, c.expected.x);
        EXPECT_FLOAT_EQ(t.y, c.expected.y);
        EXPECT_FLOAT_EQ(t.z, c.expected.z);
        EXPECT_EQ(t.w, 1.f);
    }
}

} // namespace
