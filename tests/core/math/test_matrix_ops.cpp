/*
 * Verifies matrix products, inverses, Euler rotations and the split of a transform into
 * translation, rotation and scale. Small builders write reference matrices element by element, and
 * products of them give the expected results, so the product test underpins the others. Matrices
 * are stored by columns and act on column vectors, which means the rightmost factor applies first.
 * Random cases use fixed seeds and are judged by properties, such as a matrix times its inverse,
 * rather than by stored results.
 */
#include "core/math/tq_matrix_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

using namespace tq::math;

namespace {

constexpr double kPi = std::numbers::pi;

// The last column starts at element 12, so the offsets fill rows 0 to 2 of it.
Mat4d translation(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Mat4d scaling(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// Elementary rotations exactly as tabulated for the 4x4 form.
Mat4d rotX(double a)
{
    Mat4d m = Mat4d::identity;
    m[5] = std::cos(a), m[6] = std::sin(a), m[9] = -std::sin(a), m[10] = std::cos(a);
    return m;
}
Mat4d rotY(double a)
{
    // The minus sign sits below the diagonal here, unlike in the x and z rotations. A quarter turn
    // makes the third column (1, 0, 0), so it carries z onto x.
    Mat4d m = Mat4d::identity;
    m[0] = std::cos(a), m[2] = -std::sin(a), m[8] = std::sin(a), m[10] = std::cos(a);
    return m;
}
Mat4d rotZ(double a)
{
    Mat4d m = Mat4d::identity;
    m[0] = std::cos(a), m[1] = std::sin(a), m[4] = -std::sin(a), m[5] = std::cos(a);
    return m;
}

// The point a matrix maps p to (points are columns).
Vec3d apply(Mat4d const& m, Vec3d p)
{
    // The bottom row is ignored and nothing is divided by w, so the result is right only for
    // affine matrices.
    Vec3d r;
    for (int row = 0; row < 3; ++row)
        r[row] = m.at(row, 0) * p[0] + m.at(row, 1) * p[1] + m.at(row, 2) * p[2] + m.at(row, 3);
    return r;
}

::testing::AssertionResult near(Mat4d const& a, Mat4d const& b, double tol)
{
    // The negated <= makes a NaN element fail, which a plain > test would let through. A tolerance
    // of 0.0 asks for equal values.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// translation · rotation(quaternion) · scale.
Mat4d recompose(Xformd const& x)
{
    // Components are stored x, y, z, w, and the formula holds only for a unit quaternion. For (1,
    // 0, 0, 0), a half turn about x, the diagonal becomes 1, -1, -1.
    double const qx = x.rotation[0], qy = x.rotation[1], qz = x.rotation[2], qw = x.rotation[3];
    Mat4d r = Mat4d::identity;
    r.at(0, 0) = 1 - 2 * (qy * qy + qz * qz);
    r.at(0, 1) = 2 * (qx * qy - qz * qw);
    r.at(0, 2) = 2 * (qx * qz + qy * qw);
    r.at(1, 0) = 2 * (qx * qy + qz * qw);
    r.at(1, 1) = 1 - 2 * (qx * qx + qz * qz);
    r.at(1, 2) = 2 * (qy * qz - qx * qw);
    r.at(2, 0) = 2 * (qx * qz - qy * qw);
    r.at(2, 1) = 2 * (qy * qz + qx * qw);
    r.at(2, 2) = 1 - 2 * (qx * qx + qy * qy);
    return translation(x.translation[0], x.translation[1], x.translation[2]) * r *
           scaling(x.scale[0], x.scale[1], x.scale[2]);
}

struct Lcg {
    std::uint64_t s;
    double next(double lo, double hi)
    {
        // The state wraps modulo 2^64. Shifting by 11 leaves 53 bits, which a double holds
        // exactly, and the scaling turns them into a fraction in [0, 1) that is then stretched
        // over lo to hi.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * (double(s >> 11) * 0x1.0p-53);
    }
};

} // namespace

TEST(MatrixProduct, RightOperandActsFirst)
{
    Mat4d m;
    // Gives positive and negative values from -2.5 to 3.5 that are exact in binary, so multiplying
    // by the identity can be held to a tolerance of zero.
    for (int i = 0; i < 16; ++i)
        m[i] = double(i * 3 % 7) - 2.5;
    EXPECT_TRUE(near(Mat4d::identity * m, m, 0.0));
    EXPECT_TRUE(near(m * Mat4d::identity, m, 0.0));

    // Scale first, then translate.
    Vec3d const p = apply(translation(1, 2, 3) * scaling(2, 2, 2), Vec3d{1, 1, 1});
    // (1, 1, 1) is doubled to (2, 2, 2) and then moved. With the operands swapped the result would
    // be (4, 6, 8).
    EXPECT_EQ(p, (Vec3d{3, 4, 5}));

    // Element 4i + j is row j of a times column i of b, with no affine shortcut.
    Mat4d a, b;
    // The bottom row of a is 4, 8, 12, 16, so a product that assumed 0, 0, 0, 1 there would be
    // caught. Whole and half numbers this small add without rounding, so exact comparison holds
    // whatever the order of summation.
    for (int i = 0; i < 16; ++i) {
        a[i] = double(i + 1);
        b[i] = double(16 - i) * 0.5;
    }
    Mat4d const ab = a * b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a.at(j, k) * b.at(k, i);
            EXPECT_EQ(ab[4 * i + j], sum);
        }

    // The 3x3 product follows the same layout.
    Mat3d c, d;
    for (int i = 0; i < 9; ++i) {
        c[i] = double(i + 1);
        d[i] = double(9 - i) * 0.5;
    }
    Mat3d const cd = c * d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += c.at(j, k) * d.at(k, i);
            EXPECT_EQ(cd[3 * i + j], sum);
        }
    EXPECT_EQ(Mat3d::identity * c, c);
}

TEST(MatrixInverse, DeterminantThresholds)
{
    EXPECT_TRUE(near(Mat4d::identity.inverse(), Mat4d::identity, 0.0));
    // The zero matrix has a zero adjugate, so the result is all zeros instead of infinities or
    // NaN.
    EXPECT_TRUE(near(Mat4d{}.inverse(), Mat4d{}, 0.0));

    struct Case {
        char const* what;
        double d;       // the matrix is diag(d, 1, 1, 1)
        double expect0; // element 0 of the result; elements 5, 10, 15 are expectRest
        double expectRest;
    };
    // The adjugate of diag(d, 1, 1, 1) is diag(1, d, d, d), and the inverse is that times 1/det.
    // Below 1e-12 in magnitude the factor is 1e12 instead: for d = 1e-13 element 0 is 1e12 and the
    // rest 1e-13 * 1e12 = 0.1. A negative d flips only the rest, since the factor does not take
    // the sign of the determinant.
    Case const cases[] = {
        {"det exactly 1e-12: true inverse", 1e-12, 1e12, 1.0},
        {"det 1e-13: adjugate times 1e12", 1e-13, 1e12, 0.1},
        {"det -1e-13: the factor stays +1e12", -1e-13, 1e12, -0.1},
        {"det 2: true inverse", 2.0, 0.5, 1.0},
    };
    for (Case const& c : cases) {
        Mat4d const inv = scaling(c.d, 1, 1).inverse();
        // This macro allows a few units in the last place, needed because products such as 1e-13 *
        // 1e12 may not round to exactly 0.1.
        EXPECT_DOUBLE_EQ(inv[0], c.expect0) << c.what;
        EXPECT_DOUBLE_EQ(inv[5], c.expectRest) << c.what;
        EXPECT_DOUBLE_EQ(inv[10], c.expectRest) << c.what;
        EXPECT_DOUBLE_EQ(inv[15], c.expectRest) << c.what;
        EXPECT_EQ(inv[1], 0.0) << c.what;
    }
}

TEST(MatrixInverse, GeneralMatricesInvert)
{
    // The seed fixes the 200 matrices. Another seed or count may draw one that is nearly singular,
    // where rounding grows and the 1e-8 bound may no longer hold.
    Lcg rng{42};
    for (int n = 0; n < 200; ++n) {
        Mat4d m;
        for (int i = 0; i < 16; ++i)
            m[i] = rng.next(-2, 2);
        Mat4d const inv = m.inverse();
        EXPECT_TRUE(near(m * inv, Mat4d::identity, 1e-8)) << n;
        EXPECT_TRUE(near(inv * m, Mat4d::identity, 1e-8)) << n;
    }
    // A typical instance transform.
    Mat4d const t = translation(5, -6, 7) * rotZ(0.3) * rotX(-1.1) * scaling(2, 0.5, 3);
    EXPECT_TRUE(near(t * t.inverse(), Mat4d::identity, 1e-12));
}

TEST(MakeRotation, OrderTable)
{
    // Three unrelated angles keep the six axis orders apart; with zeros or equal simple turns some
    // of the products could coincide and hide a mix-up.
    double const ax = 0.3, ay = -1.2, az = 2.1;
    Mat4d const rx = rotX(ax), ry = rotY(ay), rz = rotZ(az);
    struct Case {
        char const* order;
        Mat4d expected;
    };
    // The order string names the axes in the order they act, so "xyz" has rx rightmost. It is also
    // the fallback for null, empty, upper-case and over-long strings.
    Mat4d const xyz = rz * ry * rx;
    Case const cases[] = {
        {"xzy", ry * rz * rx}, {"yxz", rz * rx * ry}, {"yzx", rx * rz * ry}, {"zxy", ry * rx * rz},
        {"zyx", rx * ry * rz}, {"xyz", xyz},         {nullptr, xyz},       {"", xyz},
        {"XZY", xyz},          {"xzyx", xyz},
    };
    for (Case const& c : cases) {
        // The order may be null, so messages need a printable substitute.
        char const* name = c.order ? c.order : "(null)";
        Mat4d const m4 = Mat4d::makeRotation(ax, ay, az, c.order);
        EXPECT_TRUE(near(m4, c.expected, 1e-14)) << name;
        // The last row and the translation must be exact, as no trigonometry enters them.
        EXPECT_EQ(m4[3], 0.0);
        EXPECT_EQ(m4[12], 0.0);
        EXPECT_EQ(m4[15], 1.0);

        // The 3x3 forms agree with the 4x4 upper-left block.
        Mat3d const m3 = Mat3d::makeRotation(ax, ay, az, c.order);
        Mat3f const m3f = Mat3f::makeRotation(float(ax), float(ay), float(az), c.order);
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) {
                EXPECT_NEAR(m3.at(row, col), m4.at(row, col), 1e-14) << name;
                EXPECT_NEAR(m3f.at(row, col), m4.at(row, col), 1e-6) << name;
            }
    }
}

TEST(MakeRotation, QuarterTurnAboutZ)
{
    EXPECT_TRUE(near(Mat4d::makeRotation(0.0, 0.0, 0.0, "zyx"), Mat4d::identity, 0.0));
    Mat4d const m = Mat4d::makeRotation(0.0, 0.0, kPi / 2, nullptr);
    // kPi / 2 is not exactly a quarter turn, so its cosine is about 6e-17. The matrix must keep
    // that value rather than snap it to zero; the sine does round to exactly 1.
    EXPECT_EQ(m[0], std::cos(kPi / 2));
    EXPECT_EQ(m[1], 1.0);
    EXPECT_EQ(m[4], -1.0);
    // The tolerant == of Vec3d absorbs the leftover 6e-17.
    EXPECT_EQ(apply(m, Vec3d{1, 0, 0}), (Vec3d{0, 1, 0}));
}

TEST(XformMake, Table)
{
    struct Case {
        char const* what;
        Mat4d m;
        Vec3d translation;
        Quatd rotation;
        Vec3d scale;
    };
    Mat4d scaled = translation(5, 6, 7) * scaling(2, 3, 4);
    Mat4d projective = scaled;
    // The corner element multiplies the scales, 2, 3, 4 becoming 4, 6, 8, while the translation is
    // taken as stored.
    projective[15] = 2.0;
    Mat4d zeroColumn = translation(1, 2, 3) * rotZ(0.5);
    // With the second column zero its direction is lost, so the whole rotation falls back to
    // identity, even though the other two columns still hold the turn of 0.5.
    zeroColumn[4] = zeroColumn[5] = zeroColumn[6] = 0.0;
    double const th = 1.0;
    Case const cases[] = {
        {"identity", Mat4d::identity, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
        {"scaled and moved", scaled, {5, 6, 7}, {0, 0, 0, 1}, {2, 3, 4}},
        {"m15 = 2 doubles the scales", projective, {5, 6, 7}, {0, 0, 0, 1}, {4, 6, 8}},
        {"zero column: identity rotation", zeroColumn, {1, 2, 3}, {0, 0, 0, 1}, {1, 0, 1}},
        {"turn about z", rotZ(th), {0, 0, 0}, {0, 0, std::sin(th / 2), std::cos(th / 2)}, {1, 1, 1}},
        {"half turn about x", rotX(kPi), {0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}},
        // Mirrors keep their sign in the scale of the reversed axis.
        {"mirror y", scaling(1, -1, 1), {0, 0, 0}, {0, 0, 0, 1}, {1, -1, 1}},
        {"mirror z, scaled", translation(1, 1, 1) * scaling(2, 3, -4), {1, 1, 1}, {0, 0, 0, 1}, {2, 3, -4}},
    };
    for (Case const& c : cases) {
        Xformd const x = Xformd::make(c.m);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(x.translation[i], c.translation[i], 1e-12) << c.what;
            EXPECT_NEAR(x.scale[i], c.scale[i], 1e-12) << c.what;
        }
        // q and -q describe the same rotation, but this comparison accepts only the sign given in
        // the table. Quaternions carry the half angle, hence th / 2 there.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(x.rotation[i], c.rotation[i], 1e-12) << c.what << " q" << i;
    }
}

TEST(XformMake, RoundTripsIncludingMirrors)
{
    Lcg rng{3};
    // Covers zero, one, two and three reversed axes.
    double const signs[][3] = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    for (int n = 0; n < 60; ++n)
        for (auto const& sign : signs) {
            // C++ leaves the evaluation order of the three draws open; the checks hold whichever
            // angle receives which number.
            Mat4d const rot = Mat4d::makeRotation(rng.next(-kPi, kPi), rng.next(-kPi, kPi), rng.next(-kPi, kPi), "zxy");
            // Scales of at least 0.1 in magnitude keep every column away from zero, where the
            // rotation could not be recovered.
            Mat4d const m = translation(rng.next(-10, 10), rng.next(-10, 10), rng.next(-10, 10)) * rot *
                            scaling(sign[0] * rng.next(0.1, 5), sign[1] * rng.next(0.1, 5), sign[2] * rng.next(0.1, 5));
            Xformd const x = Xformd::make(m);
            double const qlen = std::sqrt(x.rotation[0] * x.rotation[0] + x.rotation[1] * x.rotation[1] +
                                          x.rotation[2] * x.rotation[2] + x.rotation[3] * x.rotation[3]);
            EXPECT_NEAR(qlen, 1.0, 1e-12);
            // The rebuilt matrix is compared instead of the parts, because the split is not
            // unique: reversing x and y equals a half turn about z.
            EXPECT_TRUE(near(recompose(x), m, 1e-9)) << n << " signs " << sign[0] << sign[1] << sign[2];
            // Only the parity of the reversed axes survives in the matrix, as the sign of its
            // determinant. Signs (-1, -1, 1) must therefore give an even count, and (-1, -1, -1)
            // an odd one.
            int negatives = (x.scale[0] < 0) + (x.scale[1] < 0) + (x.scale[2] < 0);
            EXPECT_EQ(negatives % 2, (sign[0] * sign[1] * sign[2] < 0) ? 1 : 0);
        }
}
