#pragma once

// A row-major 3 x 3 matrix value for the rotations the environments apply to
// directions: products with a vector and an inverse that refuses (rather
// than blows up on) a singular matrix.

#include "core/containers/quelt_small_types.h"

#include <cmath>

namespace tq::quelt {

template <class T>
struct Matrix3x3 {
    // Below this determinant magnitude a matrix counts as singular.
    static constexpr double singularDeterminant = 1e-24;

    T m[3][3];

    static constexpr Matrix3x3 identity() noexcept { return {{{T(1), T(0), T(0)}, {T(0), T(1), T(0)}, {T(0), T(0), T(1)}}}; }

    T determinant() const noexcept
    {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }

    // The cofactors over the determinant; false, `out` untouched, when the
    // matrix is singular (or holds a NaN).
    bool inverse(Matrix3x3& out) const noexcept
    {
        T const det = determinant();
        if (!(std::fabs(double(det)) >= singularDeterminant))
            return false;
        T const k = T(1) / det;
        out.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
        out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
        out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
        out.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
        out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
        out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
        out.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
        out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
        out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
        return true;
    }

    // The matrix times the column (x, y, z), in double arithmetic.
    double3 apply(double3 v) const noexcept
    {
        return double3{double(m[0][0]) * v.x + double(m[0][1]) * v.y + double(m[0][2]) * v.z,
                       double(m[1][0]) * v.x + double(m[1][1]) * v.y + double(m[1][2]) * v.z,
                       double(m[2][0]) * v.x + double(m[2][1]) * v.y + double(m[2][2]) * v.z};
    }
};

} // namespace tq::quelt
