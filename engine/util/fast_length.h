#pragma once

// Lengths for per-sample geometry. Normalising runs for every hit, sample and
// shadow ray, so on x86-64 the length comes from the processor's approximate
// reciprocal square root sharpened by one Newton step (within a few units in
// the last place, enough for directions and frames) instead of a square root
// and a division.
// Squared lengths below the smallest normal float count as zero: the
// approximation is unreliable there and callers test the result against
// thresholds far above it anyway.

#include "core/containers/quelt_arrays.h"
#include "core/math/reciprocal_estimate.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

// 1 / sqrt(lengthSquared); 0 when lengthSquared is below FLT_MIN. A NaN stays
// NaN so that broken data is not silently turned into a zero vector.
inline float fastInvLength(float lengthSquared) noexcept
{
    if (lengthSquared < FLT_MIN)
        return 0.f;
#if defined(__x86_64__) || defined(_M_X64)
    float const r = rsqrtEstimate(lengthSquared);
    return r * -0.5f * (lengthSquared * r * r - 3.f);
#else
    return 1.f / std::sqrt(lengthSquared);
#endif
}

// sqrt(lengthSquared) as lengthSquared · fastInvLength(lengthSquared); 0 below
// FLT_MIN.
inline float fastLength(float lengthSquared) noexcept
{
    return lengthSquared * fastInvLength(lengthSquared);
}

// v scaled by fastInvLength of its squared length: a unit vector, or zero for
// a vector too short to have a direction.
inline float3 fastNormalize(float3 v) noexcept
{
    float const r = fastInvLength(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * r, v.y * r, v.z * r};
}

} // namespace tq::quelt
