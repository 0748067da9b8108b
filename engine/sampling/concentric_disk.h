#pragma once

// The concentric map of the unit square onto the unit disk: uniform by area,
// and it keeps strata of the square apart on the disk, so stratified samples
// stay stratified on round and footprint-shaped lights.

#include "engine/util/math_constants.h"

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

// Polar coordinates (radius in [0, 1], angle in [0, 2π)) of the image of u.
inline float2 concentricDiskPolar(float2 u) noexcept
{
    float const a = 2.f * u.x - 1.f;
    float const b = 2.f * u.y - 1.f;
    if (a > -b) {
        if (a > b)
            return {a, quarterPiF * (b / a)};
        return {b, halfPiF - quarterPiF * (a / b)};
    }
    if (a < b)
        return {-a, piF + quarterPiF * (b / a)};
    // The centre of the square (a = b = 0) has no angle.
    return {-b, b != 0.f ? 3.f * halfPiF - quarterPiF * (a / b) : 0.f};
}

// The same in double precision, for the light paths of distant lights and
// of lights that aim at a disk across the scene.
inline double2 concentricDiskPolar(double2 u) noexcept
{
    double const a = 2.0 * u.x - 1.0;
    double const b = 2.0 * u.y - 1.0;
    if (a > -b) {
        if (a > b)
            return {a, quarterPi * (b / a)};
        return {b, halfPi - quarterPi * (a / b)};
    }
    if (a < b)
        return {-a, pi + quarterPi * (b / a)};
    return {-b, b != 0.0 ? 3.0 * halfPi - quarterPi * (a / b) : 0.0};
}

} // namespace tq::quelt
