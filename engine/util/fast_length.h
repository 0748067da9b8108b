#pragma once

// Single-precision lengths for per-sample geometry code. On x86-64 the
// processor's approximate reciprocal square root refined by one Newton step
// is much cheaper than a square root and a division and is accurate to a few
// units in the last place, which is plenty for normals and frames. Elsewhere
// a true square root is used.
//
// A squared length below the smallest normal float counts as zero: the
// approximation is not defined for subnormals, and such a vector has no
// usable direction anyway.

#include <cfloat>
#include <cmath>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TQ_QUELT_FAST_RSQRT 1
#endif

namespace tq::quelt {

// 1 / sqrt(lengthSquared); 0 when lengthSquared is below FLT_MIN (zero and
// negative values included), so normalising a null vector leaves it null.
inline float fastInvLength(float lengthSquared)
{
    if (!(lengthSquared >= FLT_MIN))
        return 0.f;
#if defined(TQ_QUELT_FAST_RSQRT)
    float const r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(lengthSquared)));
    return r * (lengthSquared * r * r - 3.f) * -0.5f;
#else
    return 1.f / std::sqrt(lengthSquared);
#endif
}

// sqrt(lengthSquared); 0 below FLT_MIN (NaN included).
inline float fastLength(float lengthSquared)
{
    if (!(lengthSquared >= FLT_MIN))
        return 0.f;
#if defined(TQ_QUELT_FAST_RSQRT)
    return lengthSquared * fastInvLength(lengthSquared);
#else
    return std::sqrt(lengthSquared);
#endif
}

} // namespace tq::quelt
