#pragma once

#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_vec.h"

#include <cstddef>

namespace tq::math {

// Axis-aligned box: minimum corner, then maximum corner.
template <typename T>
struct AabbT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 6;

    PosT<3, T> min;
    PosT<3, T> max;

    // Both corners at the origin: a degenerate box, not an empty (inverted) one.
    static AabbT const identity;
};

template <typename T>
constexpr AabbT<T> AabbT<T>::identity{};

// Oriented box: the matrix's columns 0 to 2 are the unit axes, column 3 the
// centre; the extents are the half-lengths along those axes.
template <typename T>
struct ObbT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 19;

    MatT<4, T> matrix;
    VecT<3, T> extents;

    // A unit frame at the origin with no extent.
    static ObbT const identity;
};

// Built from the same maker as the matrix identity rather than read from that
// constant: the constant is declared without constexpr in its class, and not
// every compiler lets another constant's initializer read it.
template <typename T>
constexpr ObbT<T> ObbT<T>::identity{impl::identityMatrix<MatT<4, T>>(), VecT<3, T>{}};

// Boxes compare every component: comparing one corner (or only the frame)
// would make different boxes equal, and searches would then find or erase the
// wrong box.
template <typename T>
constexpr bool operator==(AabbT<T> const& a, AabbT<T> const& b) noexcept
{
    return a.min == b.min && a.max == b.max;
}

template <typename T>
constexpr bool operator==(ObbT<T> const& a, ObbT<T> const& b) noexcept
{
    return a.matrix == b.matrix && a.extents == b.extents;
}

using Aabbf = AabbT<float>;
using Aabbd = AabbT<double>;
using Aabbi = AabbT<std::int32_t>;
using Obbf = ObbT<float>;
using Obbd = ObbT<double>;
using Obbi = ObbT<std::int32_t>;
using Aabb = Aabbd;
using Obb = Obbd;

static_assert(impl::isPackedValue<Aabbf> && sizeof(Aabbf) == 24);
static_assert(impl::isPackedValue<Aabbd> && sizeof(Aabbd) == 48);
static_assert(impl::isPackedValue<Aabbi> && sizeof(Aabbi) == 24);
static_assert(impl::isPackedValue<Obbf> && sizeof(Obbf) == 76);
static_assert(impl::isPackedValue<Obbd> && sizeof(Obbd) == 152);
static_assert(impl::isPackedValue<Obbi> && sizeof(Obbi) == 76);
static_assert(offsetof(Aabbd, max) == 3 * sizeof(double));
static_assert(offsetof(Obbd, extents) == 16 * sizeof(double));

} // namespace tq::math
