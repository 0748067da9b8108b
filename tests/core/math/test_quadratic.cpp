#include "core/math/tq_quadratic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tq::quelt::float4;
using tq::quelt::Math;
using tq::quelt::Matrix4x4;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUntouched = -777.0;

struct QuadCase {
    char const* what;
    double coeffs[3]; // c, b, a
    int count;
    double roots[2]; // expected; kUntouched where nothing may be written
};

// Both precisions must agree on these; the float form runs the same table.
QuadCase const kCases[] = {
    {"x^2 - 3x + 2: +sqrt(D) root first", {2, -3, 1}, 2, {2, 1}},
    {"-x^2 + 3x - 2: a < 0 puts the smaller root first", {-2, 3, -1}, 2, {1, 2}},
    {"double root", {1, -2, 1}, 2, {1, 1}},
    {"D < 0 writes nothing", {1, 0, 1}, 0, {kUntouched, kUntouched}},
    {"no x terms: constant", {5, 0, 0}, 0, {kUntouched, kUntouched}},
    {"no x terms: zero", {0, 0, 0}, 0, {kUntouched, kUntouched}},
    {"NaN quadratic term is linear", {-4, 2, kNaN}, 1, {2, kUntouched}},
    {"NaN discriminant writes nothing", {kNaN, 1, 1}, 0, {kUntouched, kUntouched}},
};

template <class T>
void runTable()
{
    for (QuadCase const& c : kCases) {
        T coeffs[3] = {T(c.coeffs[0]), T(c.coeffs[1]), T(c.coeffs[2])};
        T roots[2] = {T(kUntouched), T(kUntouched)};
        EXPECT_EQ(Math::SolveQuadratic(roots, coeffs), c.count) << c.what;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(roots[i], T(c.roots[i])) << c.what << " root " << i;
    }
}

Matrix4x4 sample()
{
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i * i) * 0.25f - 3.0f;
    return m;
}

bool sameElements(Matrix4x4 const& a, Matrix4x4 const& b)
{
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != b.m[i])
            return false;
    return true;
}

} // namespace

TEST(SolveQuadratic, DoubleTable) { runTable<double>(); }

TEST(SolveQuadratic, FloatTable) { runTable<float>(); }

TEST(SolveQuadratic, LinearThresholdPerPrecision)
{
    double droots[2] = {kUntouched, kUntouched};
    double const dc[3] = {-4, 2, 1e-80};
    EXPECT_EQ(Math::SolveQuadratic(droots, dc), 1);
    EXPECT_EQ(droots[0], 2.0);

    float froots[2] = {float(kUntouched), float(kUntouched)};
    float const fc[3] = {-4, 2, 1e-25f};
    EXPECT_EQ(Math::SolveQuadratic(froots, fc), 1);
    EXPECT_EQ(froots[0], 2.0f);

    // 1e-25 is a true quadratic term in double precision.
    double const dq[3] = {-4, 2, 1e-25};
    EXPECT_EQ(Math::SolveQuadratic(droots, dq), 2);
}

TEST(SolveQuadratic, RaySphereCoefficients)
{
    // Ray from (0, 0, -5) along +z against the unit sphere: hits at t = 4 and 6.
    float const coeffs[3] = {25.0f - 1.0f, 2.0f * -5.0f, 1.0f};
    float roots[2];
    ASSERT_EQ(Math::SolveQuadratic(roots, coeffs), 2);
    EXPECT_FLOAT_EQ(std::fmin(roots[0], roots[1]), 4.0f);
    EXPECT_FLOAT_EQ(std::fmax(roots[0], roots[1]), 6.0f);
}

TEST(Matrix4x4, SetIdentityZeroAndProduct)
{
    Matrix4x4 m;
    m.set({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], float(i + 1));

    Matrix4x4 const id = Matrix4x4::Identity();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f);

    Matrix4x4 const a = sample();
    EXPECT_TRUE(sameElements(id * a, a));
    EXPECT_TRUE(sameElements(a * id, a));

    Matrix4x4 z;
    z.assign(a);
    EXPECT_TRUE(sameElements(z, a));
    z.setZero();
    Matrix4x4 zero{};
    EXPECT_TRUE(sameElements(z * a, zero));
    EXPECT_TRUE(sameElements(a * z, zero));

    // Group j of the product combines this matrix's groups weighted by group j
    // of the other: a translation group in `other` shifts by this's groups.
    Matrix4x4 scale = Matrix4x4::Identity();
    scale.m[0] = 2.0f;
    Matrix4x4 shift = Matrix4x4::Identity();
    shift.m[12] = 3.0f;
    Matrix4x4 const p = scale * shift; // scale after shift, groups as columns
    EXPECT_EQ(p.m[0], 2.0f);
    EXPECT_EQ(p.m[12], 6.0f);
    Matrix4x4 const q = shift * scale;
    EXPECT_EQ(q.m[12], 3.0f);
}
