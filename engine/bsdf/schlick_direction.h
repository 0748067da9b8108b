#pragma once

// One direction from the Schlick phase function p(cos) = (1 − k²) /
// (4π (1 − k cos)²), inline, for callers that draw many in a row from one
// medium: a random walk takes a dozen such steps below every surface it
// enters, so its medium's k is worked out once per walk rather than at each
// step, and the step pays no call. Scattering::SampleSchlick is the same
// arithmetic with k from the asymmetry g.

#include "engine/base/tangent_frame.h"
#include "engine/util/fast_sincos.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt::schlick {

// The cosine of the scattered direction for a uniform xi: the closed-form
// inverse of the phase function's distribution in the cosine.
template <class T>
T inverseCosine(T xi, T k) noexcept
{
    return (T(2) * xi - T(1) + k) / (T(1) - k + T(2) * xi * k);
}

template <class T>
T phase(T c, T k, T fourPiT) noexcept
{
    T const q = T(1) - k * c;
    return (T(1) - k * k) / (fourPiT * q * q);
}

inline float sineOf(float c) noexcept
{
    float const s2 = std::max(0.f, 1.f - c * c);
    return s2 >= std::numeric_limits<float>::min() ? std::sqrt(s2) : 0.f;
}

// normalize(s cos φ t + s sin φ b + c n) in single precision, by the
// reciprocal square root refined by one Newton step.
inline float3 direction(TangentFrame const& frame, float c, float s, float cosPhi, float sinPhi) noexcept
{
    float const a = s * cosPhi, b = s * sinPhi;
    float3 const v{a * frame.tangent.x + b * frame.bitangent.x + c * frame.normal.x,
                   a * frame.tangent.y + b * frame.bitangent.y + c * frame.normal.y,
                   a * frame.tangent.z + b * frame.bitangent.z + c * frame.normal.z};
    float const len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    float r = len2 > 0.f ? 1.f / std::sqrt(len2) : 0.f;
    r = r * (1.5f - 0.5f * len2 * r * r);
    return float3{v.x * r, v.y * r, v.z * r};
}

// A direction scattered from d (unit; the direction light keeps when it is
// not deflected) for (u, v) in [0, 1)², with Schlick's k (Scattering::
// SchlickK of the medium's asymmetry); returns its density per steradian.
inline float sampleDirection(float3& out, float3 d, float k, float2 uv) noexcept
{
    TangentFrame const frame(d);
    float const c = inverseCosine(uv.x, k);
    SinCos const azimuth = fastSinCos(6.2831855f * uv.y);
    out = direction(frame, c, sineOf(c), azimuth.cos, azimuth.sin);
    return phase(c, k, fourPiF);
}

} // namespace tq::quelt::schlick
