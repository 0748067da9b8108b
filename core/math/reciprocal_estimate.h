#pragma once

// The processor's estimates of 1/√x and 1/x, which per-sample code refines
// by one Newton step instead of paying for a square root and a division.
//
// The instruction set bounds only their relative error (at most 1.5 · 2^-12);
// the values come from a table each processor family chooses. One machine
// returns 1 - 2^-12 for 1/√1, another something closer to 1, so after the
// Newton step a unit vector's length is 0.99999994 on one and 1 on the other,
// and every exact comparison or threshold downstream may decide differently.
// Code and tests must therefore hold for any estimate within the bound, not
// for the one of the machine they were written on.
//
// Every estimate goes through here so that a build can stand in a different,
// equally valid processor (the CMake option QUELT_RECIPROCAL_ESTIMATE):
//   processor (default)  the processor's own instructions;
//   exact                the correctly rounded values, a table without error;
//   coarse               values near the far end of the allowed error, below
//                        the true value.
// Refined by one Newton step, any estimate within the bound ends at most
// 1.5 · (1.5 · 2^-12)², about 2e-7, below the true value and above it only by
// rounding, so `exact` and `coarse` bracket what a real processor gives. Running the suite in such a build
// shows that it depends on no one machine's tables.

#include <cmath>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TQ_RECIPROCAL_ESTIMATE_SSE 1
#endif

#if defined(QUELT_RECIPROCAL_ESTIMATE_EXACT) || defined(QUELT_RECIPROCAL_ESTIMATE_COARSE) ||                          \
    !defined(TQ_RECIPROCAL_ESTIMATE_SSE)
#define TQ_RECIPROCAL_ESTIMATE_EMULATED 1
#endif

namespace tq::quelt {

namespace estimate_detail {

#if defined(QUELT_RECIPROCAL_ESTIMATE_COARSE)
// 1.375 · 2^-12 below the true value: inside the bound even after the
// rounding of the product.
inline constexpr float emulatedFactor = 1.f - 0x1.6p-12f;
#else
inline constexpr float emulatedFactor = 1.f;
#endif

} // namespace estimate_detail

// An estimate of 1/√x: +inf for 0, NaN for negative x or NaN.
inline float rsqrtEstimate(float x) noexcept
{
#if defined(TQ_RECIPROCAL_ESTIMATE_EMULATED)
    return estimate_detail::emulatedFactor * (1.f / std::sqrt(x));
#else
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#endif
}

#if defined(TQ_RECIPROCAL_ESTIMATE_SSE)
// Four estimates of 1/x.
inline __m128 rcpEstimate4(__m128 x) noexcept
{
#if defined(TQ_RECIPROCAL_ESTIMATE_EMULATED)
    return _mm_mul_ps(_mm_set1_ps(estimate_detail::emulatedFactor), _mm_div_ps(_mm_set1_ps(1.f), x));
#else
    return _mm_rcp_ps(x);
#endif
}
#endif

} // namespace tq::quelt
