#pragma once

#include "core/tq_export.h"
#include "core/math/tq_math_base.h"

namespace tq::math {

namespace impl {
template <class M>
constexpr M identityMatrix() noexcept
{
    M r{};
    for (std::size_t i = 0; i < M::dim; ++i)
        r.at(i, i) = 1;
    return r;
}
} // namespace impl

// An N x N matrix stored column after column: element N * col + row. Points and
// directions are columns multiplied from the left, so a 4x4 transform keeps the
// images of the axes in columns 0 to 2 and its translation in elements 12 to 14.
// A value-initialised matrix is zero; the identity is the named constant.
template <std::size_t N, typename T>
struct MatT {
    static_assert(N >= 2 && N <= 4);
    using ComponentType = T;
    static constexpr std::size_t dim = N;
    static constexpr std::size_t componentCount = N * N;

    T m[N * N];

    static MatT const identity;
    static MatT const zero;

    // Element in memory order.
    constexpr T& operator[](std::size_t i) noexcept { return m[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return m[i]; }
    constexpr T* data() noexcept { return m; }
    constexpr T const* data() const noexcept { return m; }

    // Element by its mathematical row and column.
    constexpr T& at(std::size_t row, std::size_t col) noexcept { return m[N * col + row]; }
    constexpr T const& at(std::size_t row, std::size_t col) const noexcept { return m[N * col + row]; }

    // Out of line, in tq_matrix_ops.cpp, for the instantiations declared below.
    MatT inverse() const;
    template <typename U>
    static MatT makeRotation(U angleX, U angleY, U angleZ, char const* order);
};

template <std::size_t N, typename T>
constexpr MatT<N, T> MatT<N, T>::identity = impl::identityMatrix<MatT<N, T>>();
template <std::size_t N, typename T>
constexpr MatT<N, T> MatT<N, T>::zero{};

// Elements in order m0, m1, ...; stops at the first pair that differs.
template <std::size_t N, typename T>
constexpr bool operator==(MatT<N, T> const& a, MatT<N, T> const& b) noexcept
{
    return impl::sameComponents(a.m, b.m, N * N);
}

template <>
TQ_API MatT<4, double> MatT<4, double>::inverse() const;
template <>
template <>
TQ_API MatT<3, double> MatT<3, double>::makeRotation<double>(double, double, double, char const*);
template <>
template <>
TQ_API MatT<4, double> MatT<4, double>::makeRotation<double>(double, double, double, char const*);
template <>
template <>
TQ_API MatT<3, float> MatT<3, float>::makeRotation<float>(float, float, float, char const*);

using Mat3f = MatT<3, float>;
using Mat3d = MatT<3, double>;
using Mat3i = MatT<3, std::int32_t>;
using Mat4f = MatT<4, float>;
using Mat4d = MatT<4, double>;
using Mat4i = MatT<4, std::int32_t>;
using Mat3 = Mat3d;
using Mat4 = Mat4d;

static_assert(impl::isPackedValue<Mat3f> && sizeof(Mat3f) == 36);
static_assert(impl::isPackedValue<Mat3d> && sizeof(Mat3d) == 72);
static_assert(impl::isPackedValue<Mat3i> && sizeof(Mat3i) == 36);
static_assert(impl::isPackedValue<Mat4f> && sizeof(Mat4f) == 64);
static_assert(impl::isPackedValue<Mat4d> && sizeof(Mat4d) == 128);
static_assert(impl::isPackedValue<Mat4i> && sizeof(Mat4i) == 64);

} // namespace tq::math
