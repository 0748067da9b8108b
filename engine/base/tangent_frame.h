#pragma once

// The orthonormal shading frame of a hit: it orients BSDF lobes, scattered
// instances and directions sampled in local spherical coordinates.

#include "engine/util/fast_length.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cmath>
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

// The two constructions every shaded hit makes are inline, so that a caller
// with a constant tangent does not pay a call for a few products. Forced:
// left to itself the compiler calls them from large callers such as the
// mesh hit, and the float3 arguments and members then go through the stack
// in pieces of 4 and 8 bytes that the loads which follow cannot be forwarded
// from, a stall at every shaded hit.
[[gnu::always_inline]] inline void TangentFrame::set(float3 n) noexcept
{
    // The tangent lies in the plane of the normal's larger of x and y and its
    // z, which keeps the divisor away from zero for any unit normal.
    float lengthSquared;
    if (std::fabs(n.x) >= std::fabs(n.y)) {
        lengthSquared = n.x * n.x + n.z * n.z;
        float const inv = fastInvLength(lengthSquared);
        tangent = float3{n.z * inv, 0.f, -n.x * inv};
    } else {
        lengthSquared = n.y * n.y + n.z * n.z;
        float const inv = fastInvLength(lengthSquared);
        tangent = float3{0.f, n.z * inv, -n.y * inv};
    }
    normal = n;
    // Only a (nearly) zero normal leaves nothing to divide by; it still gets
    // a finite frame so that one degenerate hit cannot poison the film.
    if (lengthSquared < FLT_MIN) {
        tangent = float3{1.f, 0.f, 0.f};
        bitangent = float3{0.f, 1.f, 0.f};
        return;
    }
    bitangent = cross(n, tangent);
}

[[gnu::always_inline]] inline TangentFrame::TangentFrame(float3 n, float4 t) noexcept
{
    float3 const c = mul(cross(float3{t.x, t.y, t.z}, n), t.w);
    float const length = fastLength(dot(c, c));
    if (length >= 1e-6f) {
        bitangent = mul(c, 1.f / length);
        tangent = cross(n, bitangent);
        normal = n;
    } else {
        set(n);
    }
}

static_assert(std::is_trivially_copyable_v<TangentFrame> && std::is_trivially_default_constructible_v<TangentFrame>);

} // namespace tq::quelt
