#pragma once

// The render side's small value types: plain vectors, half-float vectors,
// colours and complex numbers. They stand apart from the render containers
// because the node evaluation context, a public binary interface, holds some
// of them, while the containers are the renderer's own business.

#include <Imath/half.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tq::quelt {

using half = Imath::half;

// Small value types: components in order, nothing between or after them, so
// arrays of them can be handed to image libraries and compute kernels as is.
struct float2 {
    float x, y;
};
struct float3 {
    float x, y, z;

    // Rotates this vector in place by `angle` radians about `axis` (any
    // non-zero length; counter-clockwise when looking against the axis).
    void rotateByAxis(float3 const& axis, float angle) noexcept;
};
struct float4 {
    float x, y, z, w;
};
struct double2 {
    double x, y;
};
struct double3 {
    double x, y, z;
};
struct double4 {
    double x, y, z, w;
};
// As an image size: x is the width, y the height.
struct uint2 {
    std::uint32_t x, y;
};
struct uint3 {
    std::uint32_t x, y, z;
};
struct uint4 {
    std::uint32_t x, y, z, w;
};
struct int2 {
    std::int32_t x, y;
};
struct ushort2 {
    std::uint16_t x, y;
};
struct half3 {
    half x, y, z;
};
struct half4 {
    half x, y, z, w;

    // Per component in float, rounded back to nearest even.
    half4& operator+=(half4 const& o) noexcept
    {
        x = half(float(x) + float(o.x));
        y = half(float(y) + float(o.y));
        z = half(float(z) + float(o.z));
        w = half(float(w) + float(o.w));
        return *this;
    }
};
// Linear RGB.
struct Rgb {
    float r, g, b;
};
// CIE XYZ.
struct Xyz {
    float x, y, z;
};
struct Rgb8 {
    std::uint8_t r, g, b;
};
struct Rgba8 {
    std::uint8_t r, g, b, a;
};
struct ComplexF {
    float re, im;
};

namespace impl {

template <class T, std::size_t Bytes>
inline constexpr bool isPackedSmall =
    std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T> &&
    std::is_standard_layout_v<T> && sizeof(T) == Bytes;

} // namespace impl

static_assert(impl::isPackedSmall<float2, 8>);
static_assert(impl::isPackedSmall<float3, 12>);
static_assert(impl::isPackedSmall<float4, 16>);
static_assert(impl::isPackedSmall<double2, 16>);
static_assert(impl::isPackedSmall<double3, 24>);
static_assert(impl::isPackedSmall<double4, 32>);
static_assert(impl::isPackedSmall<uint2, 8>);
static_assert(impl::isPackedSmall<uint3, 12>);
static_assert(impl::isPackedSmall<uint4, 16>);
static_assert(impl::isPackedSmall<int2, 8>);
static_assert(impl::isPackedSmall<ushort2, 4>);
static_assert(impl::isPackedSmall<half3, 6>);
static_assert(impl::isPackedSmall<half4, 8>);
static_assert(impl::isPackedSmall<Rgb, 12>);
static_assert(impl::isPackedSmall<Xyz, 12>);
static_assert(impl::isPackedSmall<Rgb8, 3>);
static_assert(impl::isPackedSmall<Rgba8, 4>);
static_assert(impl::isPackedSmall<ComplexF, 8>);

} // namespace tq::quelt
