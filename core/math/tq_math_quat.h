#pragma once

#include "core/math/tq_math_base.h"

namespace tq::math {

// A rotation quaternion: vector part x, y, z, then the real part w. A
// value-initialised quaternion is all zero, not the identity: the identity is
// the named constant.
template <typename T>
struct QuatT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 4;

    T c[4];

    static QuatT const identity;

    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    constexpr T& x() noexcept { return c[0]; }
    constexpr T const& x() const noexcept { return c[0]; }
    constexpr T& y() noexcept { return c[1]; }
    constexpr T const& y() const noexcept { return c[1]; }
    constexpr T& z() noexcept { return c[2]; }
    constexpr T const& z() const noexcept { return c[2]; }
    constexpr T& w() noexcept { return c[3]; }
    constexpr T const& w() const noexcept { return c[3]; }
};

template <typename T>
constexpr QuatT<T> QuatT<T>::identity{0, 0, 0, 1};

// Component-wise: q and -q are the same rotation but not equal values.
template <typename T>
constexpr bool operator==(QuatT<T> const& a, QuatT<T> const& b) noexcept
{
    return impl::sameComponents(a.c, b.c, 4);
}

using Quatf = QuatT<float>;
using Quatd = QuatT<double>;
using Quat = Quatd;

static_assert(impl::isPackedValue<Quatf> && sizeof(Quatf) == 16);
static_assert(impl::isPackedValue<Quatd> && sizeof(Quatd) == 32);

} // namespace tq::math
