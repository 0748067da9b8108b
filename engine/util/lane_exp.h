#pragma once

// exp over the eight lanes of a spectral value at once. A medium's
// transmittance exp(−σ d) is taken per lane at every step of a random walk
// and every segment through an absorbing medium; the library's expf is a
// call per lane (about 30 instructions each, eight calls a step), where the
// same polynomial over four lanes of a register costs about as much as one.
//
// The argument is split as x = n ln 2 + r with n the nearest integer to
// x / ln 2 and |r| ≤ ln 2 / 2 (ln 2 in two parts, so that n ln 2 is exact in
// single precision); e^r comes from a polynomial of degree 7, 1 + r + r² q(r)
// with q fitted on that interval, and 2^n is written into the exponent bits. Within 2 units in the last place of the
// library's expf for arguments whose result is a normal float; a NaN stays a
// NaN. The caller keeps the argument in the normal range: n is not clamped
// past it.

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tq::quelt {

namespace lane_exp_detail {

inline constexpr float log2e = 1.44269504088896341f;
inline constexpr float ln2Hi = 0.693359375f;
inline constexpr float ln2Lo = -2.12194440e-4f;
// e^r − 1 − r = r² (c0 + c1 r + ... + c5 r⁵): the minimax coefficients of
// the classic single-precision exponential.
inline constexpr float c0 = 5.0000001201e-1f;
inline constexpr float c1 = 1.6666665459e-1f;
inline constexpr float c2 = 4.1665795894e-2f;
inline constexpr float c3 = 8.3334519073e-3f;
inline constexpr float c4 = 1.3981999507e-3f;
inline constexpr float c5 = 1.9875691500e-4f;
// The exponent of the largest power of two a normal float holds.
inline constexpr int largestExponent = 127;

#if defined(__SSE2__)
inline __m128 exp4(__m128 x) noexcept
{
    // Rounded to the nearest integer (the register's rounding mode); an
    // argument at the top of the normal range would round to 2^128.
    __m128 const scaled = _mm_min_ps(_mm_mul_ps(x, _mm_set1_ps(log2e)), _mm_set1_ps(float(largestExponent)));
    __m128i const ni = _mm_cvtps_epi32(scaled);
    __m128 const n = _mm_cvtepi32_ps(ni);
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(ln2Hi)));
    r = _mm_sub_ps(r, _mm_mul_ps(n, _mm_set1_ps(ln2Lo)));
    __m128 p = _mm_set1_ps(c5);
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(c4));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(c3));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(c2));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(c1));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(c0));
    __m128 const r2 = _mm_mul_ps(r, r);
    p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p, r2), r), _mm_set1_ps(1.f));
    __m128i const bits = _mm_slli_epi32(_mm_add_epi32(ni, _mm_set1_epi32(largestExponent)), 23);
    return _mm_mul_ps(p, _mm_castsi128_ps(bits));
}
#endif

} // namespace lane_exp_detail

// out[k] = e^x[k] for the eight lanes; see above for the range.
inline void exp8(float* out, float const* x) noexcept
{
#if defined(__SSE2__)
    _mm_storeu_ps(out, lane_exp_detail::exp4(_mm_loadu_ps(x)));
    _mm_storeu_ps(out + 4, lane_exp_detail::exp4(_mm_loadu_ps(x + 4)));
#else
    for (unsigned k = 0; k < 8; ++k)
        out[k] = std::exp(x[k]);
#endif
}

} // namespace tq::quelt
