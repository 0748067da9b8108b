#include "core/containers/quelt_arrays.h"
#include "core/math/reciprocal_estimate.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// 1 / sqrt(l) from the processor's estimate sharpened by one Newton step, as
// the engine's other per-sample normalisations do; 0 below the smallest
// normal float.
float invLength(float l) noexcept
{
    if (l < FLT_MIN)
        return 0.0f;
#if defined(__x86_64__) || defined(_M_X64)
    float const r = rsqrtEstimate(l);
    return -0.5f * r * (l * r * r - 3.0f);
#else
    return 1.0f / std::sqrt(l);
#endif
}

} // namespace

void float3::rotateByAxis(float3 const& axis, float angle) noexcept
{
    float const s = std::sin(angle * 0.5f);
    float const c = std::cos(angle * 0.5f);
    float const inv = invLength(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The unit quaternion of the rotation and its matrix.
    float const qx = axis.x * inv * s;
    float const qy = axis.y * inv * s;
    float const qz = axis.z * inv * s;
    float const qw = c;
    float const vx = x, vy = y, vz = z;
    x = (1.0f - 2.0f * (qy * qy + qz * qz)) * vx + 2.0f * (qx * qy - qz * qw) * vy + 2.0f * (qx * qz + qy * qw) * vz;
    y = 2.0f * (qx * qy + qz * qw) * vx + (1.0f - 2.0f * (qz * qz + qx * qx)) * vy + 2.0f * (qy * qz - qx * qw) * vz;
    z = 2.0f * (qx * qz - qy * qw) * vx + 2.0f * (qy * qz + qx * qw) * vy + (1.0f - 2.0f * (qx * qx + qy * qy)) * vz;
}

} // namespace tq::quelt
