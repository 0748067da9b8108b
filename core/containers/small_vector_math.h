#pragma once

// Operators and the usual functions for the small value types of
// quelt_arrays.h (float2, float3, double2, double3), in one place for the
// whole render side. Everything is inline and spelled out component by
// component in the order the hot loops always computed it: results that
// tests compare exactly must not move by a bit when a caller switches from a
// hand-written helper to these.

#include "core/containers/quelt_arrays.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

// ---- float2 -----------------------------------------------------------------
constexpr float2 operator+(float2 a, float2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
constexpr float2 operator-(float2 a, float2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
constexpr float2 operator-(float2 a) noexcept { return {-a.x, -a.y}; }
constexpr float2 operator*(float2 a, float s) noexcept { return {a.x * s, a.y * s}; }
constexpr float2 operator*(float s, float2 a) noexcept { return {s * a.x, s * a.y}; }
constexpr float2 operator/(float2 a, float s) noexcept { return {a.x / s, a.y / s}; }
constexpr float2& operator+=(float2& a, float2 b) noexcept { return a = a + b; }
constexpr float2& operator-=(float2& a, float2 b) noexcept { return a = a - b; }
constexpr float2& operator*=(float2& a, float s) noexcept { return a = a * s; }
constexpr float dot(float2 a, float2 b) noexcept { return a.x * b.x + a.y * b.y; }
inline float length(float2 a) noexcept { return std::sqrt(dot(a, a)); }
constexpr float2 lerp(float2 a, float2 b, float t) noexcept { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
constexpr float2 min(float2 a, float2 b) noexcept { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
constexpr float2 max(float2 a, float2 b) noexcept { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }

// ---- float3 -----------------------------------------------------------------
constexpr float3 operator+(float3 a, float3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr float3 operator-(float3 a, float3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr float3 operator-(float3 a) noexcept { return {-a.x, -a.y, -a.z}; }
constexpr float3 operator*(float3 a, float s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
constexpr float3 operator*(float s, float3 a) noexcept { return {s * a.x, s * a.y, s * a.z}; }
constexpr float3 operator/(float3 a, float s) noexcept { return {a.x / s, a.y / s, a.z / s}; }
constexpr float3& operator+=(float3& a, float3 b) noexcept { return a = a + b; }
constexpr float3& operator-=(float3& a, float3 b) noexcept { return a = a - b; }
constexpr float3& operator*=(float3& a, float s) noexcept { return a = a * s; }
// The named forms read better where a formula chains several of them.
constexpr float3 add(float3 a, float3 b) noexcept { return a + b; }
constexpr float3 sub(float3 a, float3 b) noexcept { return a - b; }
constexpr float3 neg(float3 a) noexcept { return -a; }
constexpr float3 mul(float3 a, float s) noexcept { return a * s; }
constexpr float3 scale(float3 a, float s) noexcept { return a * s; }
// a + b · s, the point at distance s along b.
constexpr float3 madd(float3 a, float3 b, float s) noexcept
{
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
constexpr float dot(float3 a, float3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float3 cross(float3 a, float3 b) noexcept
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(float3 a) noexcept { return std::sqrt(dot(a, a)); }
// The unit vector along a; a zero vector stays zero instead of becoming NaN.
// Per-sample code that can take an approximate length uses the fast forms of
// engine/util/fast_length.h instead.
inline float3 normalize(float3 a) noexcept
{
    float const l = length(a);
    return l > 0.f ? a * (1.f / l) : a;
}
constexpr float3 lerp(float3 a, float3 b, float t) noexcept
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
constexpr float3 min(float3 a, float3 b) noexcept
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
constexpr float3 max(float3 a, float3 b) noexcept
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// ---- double2 ----------------------------------------------------------------
constexpr double2 operator+(double2 a, double2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
constexpr double2 operator-(double2 a, double2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
constexpr double2 operator-(double2 a) noexcept { return {-a.x, -a.y}; }
constexpr double2 operator*(double2 a, double s) noexcept { return {a.x * s, a.y * s}; }
constexpr double2 operator*(double s, double2 a) noexcept { return {s * a.x, s * a.y}; }
constexpr double2 operator/(double2 a, double s) noexcept { return {a.x / s, a.y / s}; }
constexpr double dot(double2 a, double2 b) noexcept
{
    return a.x * b.x + a.y * b.y;
}
inline double length(double2 a) noexcept
{
    return std::sqrt(dot(a, a));
}
inline double2 normalize(double2 a) noexcept
{
    double const l = length(a);
    return l > 0.0 ? double2{a.x / l, a.y / l} : a;
}

// ---- double3 ----------------------------------------------------------------
constexpr double3 operator+(double3 const& a, double3 const& b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr double3 operator-(double3 const& a, double3 const& b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr double3 operator-(double3 const& a) noexcept { return {-a.x, -a.y, -a.z}; }
constexpr double3 operator*(double3 const& a, double s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
constexpr double3 operator*(double s, double3 const& a) noexcept { return {s * a.x, s * a.y, s * a.z}; }
constexpr double3 operator/(double3 const& a, double s) noexcept { return {a.x / s, a.y / s, a.z / s}; }
constexpr double3& operator+=(double3& a, double3 const& b) noexcept { return a = a + b; }
constexpr double3& operator-=(double3& a, double3 const& b) noexcept { return a = a - b; }
constexpr double3& operator*=(double3& a, double s) noexcept { return a = a * s; }
constexpr double dot(double3 const& a, double3 const& b) noexcept
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr double3 cross(double3 const& a, double3 const& b) noexcept
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr double3 add(double3 const& a, double3 const& b) noexcept
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr double3 sub(double3 const& a, double3 const& b) noexcept
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr double3 neg(double3 const& a) noexcept { return -a; }
constexpr double3 scale(double3 const& a, double s) noexcept
{
    return {a.x * s, a.y * s, a.z * s};
}
constexpr double3 madd(double3 const& a, double3 const& b, double s) noexcept
{
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
inline double length(double3 const& a) noexcept
{
    return std::sqrt(dot(a, a));
}
// The unit vector along a; a zero vector stays zero instead of becoming NaN.
inline double3 normalize(double3 const& a) noexcept
{
    double const l = length(a);
    return l > 0.0 ? scale(a, 1.0 / l) : a;
}
constexpr double3 lerp(double3 const& a, double3 const& b, double t) noexcept
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
constexpr double3 min(double3 const& a, double3 const& b) noexcept
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
constexpr double3 max(double3 const& a, double3 const& b) noexcept
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
// The double-precision vector of a float3, exactly.
constexpr double3 widen(float3 a) noexcept
{
    return {a.x, a.y, a.z};
}

} // namespace tq::quelt
