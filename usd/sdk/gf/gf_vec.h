/*
 * Stores N components in one inline array and does all arithmetic component by component. The
 * binary operators take their left operand by value and apply the compound assignment to that
 * copy, so the rounding rules live in the compound forms. Scaling goes through double for every
 * component type and casts back to T. Vector times vector is the dot product, on which GetLength
 * and GfDot rest, while GfCross is limited to three components.
 */
#pragma once

// Small fixed vectors of USD values: GfVec2/3/4 in int (i), half (h), float
// (f) and double (d). Plain aggregates of N components with the usual
// arithmetic; a default-constructed vector is zero.

#include "usd/sdk/gf/gf_half.h"

#include <cmath>
#include <cstddef>

namespace tq::usd {

template <class T, std::size_t N>
class GfVec {
public:
    using ScalarType = T;
    static constexpr std::size_t dimension = N;

    constexpr GfVec() noexcept = default;
    // Explicit, so a lone scalar never turns into a vector unnoticed.
    constexpr explicit GfVec(T fill) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v_[i] = fill;
    }
    // The requires clauses leave only the constructor whose argument count equals N, so a vector
    // cannot be built with components missing.
    constexpr GfVec(T x, T y) noexcept requires(N == 2) : v_{x, y} {}
    constexpr GfVec(T x, T y, T z) noexcept requires(N == 3) : v_{x, y, z} {}
    constexpr GfVec(T x, T y, T z, T w) noexcept requires(N == 4) : v_{x, y, z, w} {}
    // Reads exactly N elements, so values must point to at least that many. The cast follows the
    // language's rules: a double 2.7 becomes the int 2.
    template <class U>
    constexpr explicit GfVec(U const* values) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v_[i] = static_cast<T>(values[i]);
    }
    // Conversion between component types of the same dimension, explicit as
    // it may round.
    template <class U>
    constexpr explicit GfVec(GfVec<U, N> const& other) noexcept : GfVec(other.data())
    {
    }

    constexpr T& operator[](std::size_t i) noexcept { return v_[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return v_[i]; }
    constexpr T* data() noexcept { return v_; }
    constexpr T const* data() const noexcept { return v_; }
    constexpr T const* GetArray() const noexcept { return v_; }
    static constexpr std::size_t size() noexcept { return N; }

    constexpr GfVec& operator+=(GfVec const& o) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v_[i] = v_[i] + o.v_[i];
        return *this;
    }
    constexpr GfVec& operator-=(GfVec const& o) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v_[i] = v_[i] - o.v_[i];
        return *this;
    }
    constexpr GfVec& operator*=(double s) noexcept
    {
        // The product is formed in double and cast once, so an int vector (3, 5) times 0.5 gives
        // (1, 2), truncated toward zero.
        for (std::size_t i = 0; i < N; ++i)
            v_[i] = static_cast<T>(v_[i] * s);
        return *this;
    }
    constexpr GfVec& operator/=(double s) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v_[i] = static_cast<T>(v_[i] / s);
        return *this;
    }
    friend constexpr GfVec operator+(GfVec a, GfVec const& b) noexcept { return a += b; }
    friend constexpr GfVec operator-(GfVec a, GfVec const& b) noexcept { return a -= b; }
    friend constexpr GfVec operator-(GfVec a) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            a.v_[i] = -a.v_[i];
        return a;
    }
    friend constexpr GfVec operator*(GfVec a, double s) noexcept { return a *= s; }
    friend constexpr GfVec operator*(double s, GfVec a) noexcept { return a *= s; }
    friend constexpr GfVec operator/(GfVec a, double s) noexcept { return a /= s; }
    // Dot product, as USD spells it.
    friend constexpr T operator*(GfVec const& a, GfVec const& b) noexcept
    {
        // The sum is held in T, so with half components it is rounded back to half after each
        // addition.
        T sum = T(0);
        for (std::size_t i = 0; i < N; ++i)
            sum = sum + a.v_[i] * b.v_[i];
        return sum;
    }
    friend constexpr bool operator==(GfVec const& a, GfVec const& b) noexcept
    {
        // Exact comparison without tolerance: a NaN component makes a vector unequal even to
        // itself, while 0.0 and -0.0 compare equal.
        for (std::size_t i = 0; i < N; ++i)
            if (!(a.v_[i] == b.v_[i]))
                return false;
        return true;
    }

    // The squared length is summed in T first and only then widened for the root: (3, 4) gives 25,
    // then 5.
    double GetLength() const noexcept { return std::sqrt(static_cast<double>(*this * *this)); }

private:
    T v_[N]{};
};

template <class T, std::size_t N>
constexpr T GfDot(GfVec<T, N> const& a, GfVec<T, N> const& b) noexcept
{
    return a * b;
}

// Perpendicular to both inputs, with the sign set by their order: (1, 0, 0) and (0, 1, 0) give (0,
// 0, 1), and swapping them negates it. Parallel inputs give zero.
template <class T>
constexpr GfVec<T, 3> GfCross(GfVec<T, 3> const& a, GfVec<T, 3> const& b) noexcept
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

using GfVec2i = GfVec<int, 2>;
using GfVec3i = GfVec<int, 3>;
using GfVec4i = GfVec<int, 4>;
using GfVec2h = GfVec<GfHalf, 2>;
using GfVec3h = GfVec<GfHalf, 3>;
using GfVec4h = GfVec<GfHalf, 4>;
using GfVec2f = GfVec<float, 2>;
using GfVec3f = GfVec<float, 3>;
using GfVec4f = GfVec<float, 4>;
using GfVec2d = GfVec<double, 2>;
using GfVec3d = GfVec<double, 3>;
using GfVec4d = GfVec<double, 4>;

} // namespace tq::usd
