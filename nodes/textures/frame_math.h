#pragma once

// The small linear algebra of the normal textures, in double precision.
// A tangent frame is a Mat3d read row by row in memory order: elements 0 to
// 2 the tangent, 3 to 5 the bitangent, 6 to 8 the normal. An object-to-world
// transform is a Mat4d whose elements 0 to 2, 4 to 6 and 8 to 10 are the
// object's axes and 12 to 14 its translation.

#include "core/math/tq_math.h"

#include <cmath>

namespace tq::nodes::frame {

using math::Mat3d;
using math::Mat4d;
using math::Vec3d;

// Below this a determinant (or a length) counts as zero; an inverse then
// scales the adjugate by kSingularScale instead of dividing by zero.
constexpr double kSingular = 1e-12;
constexpr double kSingularScale = 1e12;

inline Vec3d operator+(Vec3d const& a, Vec3d const& b) noexcept
{
    return Vec3d{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec3d operator-(Vec3d const& a, Vec3d const& b) noexcept
{
    return Vec3d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3d operator*(Vec3d const& a, double s) noexcept
{
    return Vec3d{a[0] * s, a[1] * s, a[2] * s};
}
inline double dot(Vec3d const& a, Vec3d const& b) noexcept
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3d cross(Vec3d const& a, Vec3d const& b) noexcept
{
    return Vec3d{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(Vec3d const& a) noexcept
{
    return std::sqrt(dot(a, a));
}

// Row i of a 3 x 3 matrix read row by row.
inline Vec3d row(Mat3d const& m, int i) noexcept
{
    return Vec3d{m.m[3 * i], m.m[3 * i + 1], m.m[3 * i + 2]};
}
inline Mat3d fromRows(Vec3d const& a, Vec3d const& b, Vec3d const& c) noexcept
{
    return Mat3d{{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}};
}

inline double determinant(Mat3d const& m) noexcept
{
    return dot(row(m, 0), cross(row(m, 1), row(m, 2)));
}

// The adjugate over the determinant, the adjugate times kSingularScale for
// a singular matrix. The inverse of the transpose is the transpose of the
// inverse, so the result holds whichever way the rows are read.
inline Mat3d inverse(Mat3d const& m) noexcept
{
    Vec3d const a = row(m, 0), b = row(m, 1), c = row(m, 2);
    double const det = dot(a, cross(b, c));
    double const f = std::fabs(det) >= kSingular ? 1.0 / det : kSingularScale;
    // The columns of the inverse are the rows' pairwise cross products.
    Vec3d const bc = cross(b, c) * f, ca = cross(c, a) * f, ab = cross(a, b) * f;
    return Mat3d{{bc[0], ca[0], ab[0], bc[1], ca[1], ab[1], bc[2], ca[2], ab[2]}};
}

// m⁻¹ · v with the inverse's rule above, without building the inverse: the
// rows' pairwise cross products weighted by v.
inline Vec3d solve(Mat3d const& m, Vec3d const& v) noexcept
{
    Vec3d const a = row(m, 0), b = row(m, 1), c = row(m, 2);
    Vec3d const bc = cross(b, c);
    double const det = dot(a, bc);
    double const f = std::fabs(det) >= kSingular ? 1.0 / det : kSingularScale;
    return (bc * v[0] + cross(c, a) * v[1] + cross(a, b) * v[2]) * f;
}

// m · v, v a column.
inline Vec3d times(Mat3d const& m, Vec3d const& v) noexcept
{
    return Vec3d{dot(row(m, 0), v), dot(row(m, 1), v), dot(row(m, 2), v)};
}
// v · m, v a row.
inline Vec3d times(Vec3d const& v, Mat3d const& m) noexcept
{
    return row(m, 0) * v[0] + row(m, 1) * v[1] + row(m, 2) * v[2];
}

// Axis k (0 x, 1 y, 2 z) of an object-to-world transform.
inline Vec3d axis(Mat4d const& m, int k) noexcept
{
    return Vec3d{m.m[4 * k], m.m[4 * k + 1], m.m[4 * k + 2]};
}

// The determinant of a 4 × 4 matrix, by 2 × 2 minors of its first two and
// last two rows; negative for a mirroring transform. An affine transform
// (elements 3, 7 and 11 zero, as every object transform is) takes the
// shorter way along that column: its axes' determinant times element 15.
inline double determinant(Mat4d const& m) noexcept
{
    double const* a = m.m;
    if (a[3] == 0.0 && a[7] == 0.0 && a[11] == 0.0)
        return dot(axis(m, 0), cross(axis(m, 1), axis(m, 2))) * a[15];
    double const s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
    double const s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    double const c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
    double const c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
    double const c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

} // namespace tq::nodes::frame
