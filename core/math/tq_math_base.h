#pragma once

// Shared ground of the math value types: the tolerant component equality and
// the compile-time layout checks every value type passes.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tq::math {

// Components compare with an absolute tolerance, never a relative one: scene
// values are authored at a fixed granularity, and edits that round-trip through
// text must still find the value they came from. A difference of exactly the
// tolerance already counts as different.
inline constexpr double doubleTolerance = 1e-12;
inline constexpr float floatTolerance = 1e-5f;

namespace impl {

constexpr bool sameComponent(double a, double b) noexcept
{
    double const d = a - b;
    return d < doubleTolerance && -d < doubleTolerance; // NaN compares different
}

// The difference is taken in float on purpose, so a float value compares the
// same whichever precision the caller computed it in.
constexpr bool sameComponent(float a, float b) noexcept
{
    float const d = a - b;
    return d < floatTolerance && -d < floatTolerance;
}

template <std::integral T>
constexpr bool sameComponent(T a, T b) noexcept
{
    return a == b;
}

// Stops at the first differing component: searches in typed vectors run this
// once per element and most elements differ early.
template <class T>
constexpr bool sameComponents(T const* a, T const* b, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (!sameComponent(a[i], b[i]))
            return false;
    return true;
}

// A value with every component set to x, for the named constants.
template <class V>
constexpr V filled(typename V::ComponentType x) noexcept
{
    V r{};
    for (std::size_t i = 0; i < V::componentCount; ++i)
        r[i] = x;
    return r;
}

// A value that is only its components, packed: arrays of it are typed buffers
// whose stride is the component count times the component size, and copying
// it is copying its bytes.
template <class V>
inline constexpr bool isPackedValue =
    std::is_trivially_default_constructible_v<V> && std::is_trivially_copyable_v<V> &&
    std::is_standard_layout_v<V> &&
    sizeof(V) == V::componentCount * sizeof(typename V::ComponentType);

} // namespace impl
} // namespace tq::math
