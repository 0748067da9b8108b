#pragma once

// Arithmetic on the double-precision small vectors, as named functions so
// that they never compete with operators other code may give these types.
// The single-precision ones live with the geometry (engine/util/vec3_ops.h).

#include "core/containers/quelt_arrays.h"

#include <cmath>

namespace tq::quelt {

constexpr double dot(double2 a, double2 b) noexcept
{
    return a.x * b.x + a.y * b.y;
}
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
constexpr double3 scale(double3 const& a, double s) noexcept
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double length(double3 const& a) noexcept
{
    return std::sqrt(dot(a, a));
}
inline double length(double2 a) noexcept
{
    return std::sqrt(dot(a, a));
}
// The unit vector along a; a zero vector stays zero instead of becoming NaN.
inline double3 normalize(double3 const& a) noexcept
{
    double const l = length(a);
    return l > 0.0 ? scale(a, 1.0 / l) : a;
}
inline double2 normalize(double2 a) noexcept
{
    double const l = length(a);
    return l > 0.0 ? double2{a.x / l, a.y / l} : a;
}
constexpr double3 widen(float3 a) noexcept
{
    return {a.x, a.y, a.z};
}

} // namespace tq::quelt
