#pragma once

// Arithmetic of the math value types: the 4x4 product, inline because scene
// paths and instancing chain it per node, and the 3x3 one of orientation
// frames. MatT::inverse, MatT::makeRotation
// and XformT::make are declared with their types and defined in
// tq_matrix_ops.cpp.
//
// Matrices are column-major with points as columns: in a * b the matrix b acts
// first.

#include "core/math/tq_math.h"

namespace tq::math {

// Element 4i + j of the result is the sum over k of a[4k + j] · b[4i + k]: the
// ordinary product A·B read with columns stored together. All sixteen
// elements are computed; nothing assumes an affine matrix.
template <typename T>
constexpr MatT<4, T> operator*(MatT<4, T> const& a, MatT<4, T> const& b) noexcept
{
    MatT<4, T> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[4 * i + j] = a.m[j] * b.m[4 * i] + a.m[4 + j] * b.m[4 * i + 1] + a.m[8 + j] * b.m[4 * i + 2] +
                             a.m[12 + j] * b.m[4 * i + 3];
    return r;
}

// The same for 3x3: element 3i + j is the sum over k of a[3k + j] · b[3i + k].
template <typename T>
constexpr MatT<3, T> operator*(MatT<3, T> const& a, MatT<3, T> const& b) noexcept
{
    MatT<3, T> r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[3 * i + j] = a.m[j] * b.m[3 * i] + a.m[3 + j] * b.m[3 * i + 1] + a.m[6 + j] * b.m[3 * i + 2];
    return r;
}

} // namespace tq::math
