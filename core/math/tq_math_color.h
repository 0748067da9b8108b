/*
 * Holds colour values as plain channel arrays for RGB, RGBA, HSV and HSL, and as a single 32-bit
 * number for the two packed types. Nothing here converts between colour models or does arithmetic;
 * the code stores channels, names a few constants and compares. Comparison of the array types goes
 * through impl::sameComponents, so floating-point channels match within an absolute tolerance and
 * byte channels match exactly, while packed colours compare as whole numbers. The assertions at
 * the end hold each alias to a layout without padding, which typed buffers depend on.
 */
#pragma once

#include "core/math/tq_math_base.h"

#include <bit>

namespace tq::math {

namespace impl {
// Named colours are opaque and defined on the unit range, which only floating
// point channels have.
template <class C>
constexpr C opaque(typename C::ComponentType r, typename C::ComponentType g,
                   typename C::ComponentType b) noexcept
{
    // Checked only when a named colour is actually used: Rgba8 compiles as a type, and only naming
    // Rgba8::white, for example, stops the build. An integer channel would otherwise take 1 as
    // full intensity and cut 0.5 down to 0.
    static_assert(std::is_floating_point_v<typename C::ComponentType>,
                  "named colours exist for floating-point channels only");
    // The braces fill the channel array in order, so the fourth value is alpha, and 1 is its top
    // on the unit range.
    return C{r, g, b, 1};
}
} // namespace impl

// An Rgbf array has a stride of 12 bytes, so loading one element as four floats takes in the next
// element's first channel, or runs past the end at the last one.
template <typename T>
struct RgbT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 3;

    // Has no default initializer on purpose of layout: one would make the type non-trivial to
    // construct and fail isPackedValue below. RgbT<T>{} is therefore zero, but a local declared
    // without braces holds indeterminate channels.
    T c[3];

    // The index is not checked; it must be below componentCount.
    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    // The named accessors return references into the array, so they can be assigned through, and
    // they must not outlive the colour they came from.
    constexpr T& r() noexcept { return c[0]; }
    constexpr T const& r() const noexcept { return c[0]; }
    constexpr T& g() noexcept { return c[1]; }
    constexpr T const& g() const noexcept { return c[1]; }
    constexpr T& b() noexcept { return c[2]; }
    constexpr T const& b() const noexcept { return c[2]; }
};

// Alpha last, straight (not multiplied into the colour).
template <typename T>
struct RgbaT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 4;

    T c[4];

    // Declared const rather than constexpr because the class is still incomplete here; the
    // definitions after the class add constexpr.
    static RgbaT const black;
    static RgbaT const grey;
    static RgbaT const white;
    static RgbaT const magenta;
    static RgbaT const yellow;

    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    constexpr T& r() noexcept { return c[0]; }
    constexpr T const& r() const noexcept { return c[0]; }
    constexpr T& g() noexcept { return c[1]; }
    constexpr T const& g() const noexcept { return c[1]; }
    constexpr T& b() noexcept { return c[2]; }
    constexpr T const& b() const noexcept { return c[2]; }
    constexpr T& a() noexcept { return c[3]; }
    constexpr T const& a() const noexcept { return c[3]; }
};

template <typename T>
constexpr RgbaT<T> RgbaT<T>::black = impl::opaque<RgbaT<T>>(0, 0, 0);
// 0.5 is exact in float and double. It is the stored channel value, with no transfer curve
// applied.
template <typename T>
constexpr RgbaT<T> RgbaT<T>::grey = impl::opaque<RgbaT<T>>(0.5, 0.5, 0.5);
template <typename T>
constexpr RgbaT<T> RgbaT<T>::white = impl::opaque<RgbaT<T>>(1, 1, 1);
template <typename T>
constexpr RgbaT<T> RgbaT<T>::magenta = impl::opaque<RgbaT<T>>(1, 0, 1);
template <typename T>
constexpr RgbaT<T> RgbaT<T>::yellow = impl::opaque<RgbaT<T>>(1, 1, 0);

// HSV and HSL are carried, never converted here; their ranges are the
// producer's business.
template <typename T>
struct HsvT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 3;

    // Same layout as RgbT, but a separate template, so an HSV value neither converts to nor
    // compares with an RGB one.
    T c[3];

    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    constexpr T& h() noexcept { return c[0]; }
    constexpr T const& h() const noexcept { return c[0]; }
    constexpr T& s() noexcept { return c[1]; }
    constexpr T const& s() const noexcept { return c[1]; }
    constexpr T& v() noexcept { return c[2]; }
    constexpr T const& v() const noexcept { return c[2]; }
};

template <typename T>
struct HslT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 3;

    T c[3];

    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    constexpr T& h() noexcept { return c[0]; }
    constexpr T const& h() const noexcept { return c[0]; }
    constexpr T& s() noexcept { return c[1]; }
    constexpr T const& s() const noexcept { return c[1]; }
    constexpr T& l() noexcept { return c[2]; }
    constexpr T const& l() const noexcept { return c[2]; }
};

// Packed 32-bit colours. Nothing takes their channels apart; they are compared,
// printed and parsed as one number. In typed buffers they are four one-byte
// components, in memory order with the first byte least significant, which is
// what storing the number gives on the little-endian targets.
struct Argb8 {
    using ComponentType = std::uint8_t;
    // Describes the number as four one-byte components, and 4 x 1 equals its size, so
    // isPackedValue holds. There is no operator[], so helpers that index components, such as
    // impl::filled, do not accept this type.
    static constexpr std::size_t componentCount = 4;

    // For example, 0x11223344 lies in memory as the bytes 44, 33, 22, 11. Unlike Rgba8, which has
    // byte alignment, this member needs the alignment of a 32-bit integer.
    std::uint32_t value;
};

// Shaped like Argb8 but a distinct type: the two do not compare or convert implicitly, so a mix-up
// of channel orders does not compile.
struct ColorRef {
    using ComponentType = std::uint8_t;
    static constexpr std::size_t componentCount = 4;

    std::uint32_t value;
};

static_assert(std::endian::native == std::endian::little,
              "packed colours and typed buffers assume little-endian byte order");

// Tolerant equality is not transitive: float channels 0, 0.000008 and 0.000016 match pairwise next
// to each other, yet the first and last differ. A colour with a NaN channel does not even equal
// itself.
template <typename T>
constexpr bool operator==(RgbT<T> const& a, RgbT<T> const& b) noexcept
{
    // Byte channels pick the integral overload of sameComponent, an exact match, so 127 and 128
    // differ.
    return impl::sameComponents(a.c, b.c, 3);
}

// Alpha counts like any other channel, and colour counts even at alpha 0, so two fully transparent
// values with different RGB are unequal.
template <typename T>
constexpr bool operator==(RgbaT<T> const& a, RgbaT<T> const& b) noexcept
{
    return impl::sameComponents(a.c, b.c, 4);
}

// Hue is compared as a plain number with no wrap-around, so the two ends of its range are
// different values although they mean the same hue.
template <typename T>
constexpr bool operator==(HsvT<T> const& a, HsvT<T> const& b) noexcept
{
    return impl::sameComponents(a.c, b.c, 3);
}

template <typename T>
constexpr bool operator==(HslT<T> const& a, HslT<T> const& b) noexcept
{
    return impl::sameComponents(a.c, b.c, 3);
}

// No tolerance here: a difference of one in any byte makes the colours unequal.
constexpr bool operator==(Argb8 a, Argb8 b) noexcept { return a.value == b.value; }
constexpr bool operator==(ColorRef a, ColorRef b) noexcept { return a.value == b.value; }

using Rgbf = RgbT<float>;
using Rgbd = RgbT<double>;
using Rgb8 = RgbT<std::uint8_t>;
using Rgbaf = RgbaT<float>;
using Rgbad = RgbaT<double>;
using Rgba8 = RgbaT<std::uint8_t>;
using Hsvf = HsvT<float>;
using Hsvd = HsvT<double>;
using Hslf = HslT<float>;
using Hsld = HslT<double>;
using Rgb = Rgbd;
using Rgba = Rgbad;

// A size change in any of these would shift every element after the first in a typed buffer, so it
// stops the build instead.
static_assert(impl::isPackedValue<Rgbf> && sizeof(Rgbf) == 12);
static_assert(impl::isPackedValue<Rgbd> && sizeof(Rgbd) == 24);
static_assert(impl::isPackedValue<Rgb8> && sizeof(Rgb8) == 3);
static_assert(impl::isPackedValue<Rgbaf> && sizeof(Rgbaf) == 16);
static_assert(impl::isPackedValue<Rgbad> && sizeof(Rgbad) == 32);
static_assert(impl::isPackedValue<Rgba8> && sizeof(Rgba8) == 4);
static_assert(impl::isPackedValue<Hsvf> && sizeof(Hsvf) == 12);
static_assert(impl::isPackedValue<Hsvd> && sizeof(Hsvd) == 24);
static_assert(impl::isPackedValue<Hslf> && sizeof(Hslf) == 12);
static_assert(impl::isPackedValue<Hsld> && sizeof(Hsld) == 24);
static_assert(impl::isPackedValue<Argb8> && sizeof(Argb8) == 4);
static_assert(impl::isPackedValue<ColorRef> && sizeof(ColorRef) == 4);

} // namespace tq::math
