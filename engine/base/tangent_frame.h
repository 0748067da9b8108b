#pragma once

// The orthonormal shading frame of a hit: it orients BSDF lobes, scattered
// instances and directions sampled in local spherical coordinates.

#include "core/containers/quelt_arrays.h"

#include <type_traits>

namespace tq::quelt {

struct TangentFrame {
    // The normal as given: the frame never normalises it.
    float3 normal;
    // Unit, perpendicular to the normal.
    float3 tangent;
    float3 bitangent;

    // Left uninitialised so that arrays of frames can be plain memory.
    TangentFrame() = default;

    // A frame around the normal alone: bitangent = normal × tangent.
    explicit TangentFrame(float3 n) noexcept { set(n); }
    // A frame that follows a mesh tangent, w carrying its handedness: the
    // tangent keeps the given tangent's part across the normal (against it
    // when w < 0) and bitangent = tangent × normal. A tangent parallel to the
    // normal, a zero tangent or w = 0 give the normal-only frame.
    TangentFrame(float3 n, float4 t) noexcept;
    // As the float4 form with w = 1.
    TangentFrame(float3 n, float3 t) noexcept;

    // The normal-only frame. A normal too short to divide by (a zero normal)
    // gets tangent (1, 0, 0) and bitangent (0, 1, 0), so no NaN reaches the
    // shading.
    void set(float3 n) noexcept;

    // The unit world direction with the given polar angle from the normal and
    // azimuth from the tangent, in double precision.
    void sphericalToCartesian(double3& out, double cosTheta, double sinTheta, double cosPhi,
                              double sinPhi) const noexcept;
};

static_assert(std::is_trivially_copyable_v<TangentFrame> && std::is_trivially_default_constructible_v<TangentFrame>);

} // namespace tq::quelt
