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
#include <cstdint>
#include <cstring>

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

// Eight lanes of one vector type: the baseline build lowers its arithmetic
// to two four-lane instructions, the path stages' AVX2 and AVX-512 copies
// (which have it inlined) to one eight-lane instruction.
using Lanes8 = float __attribute__((vector_size(32)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));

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

#if defined(__SSE2__)
// out[k] = e^x[k] with x[k] first clamped to [lowest, highest], lane for lane
// the bits of exp4 over each half. The clamp, the cap of the scaled exponent
// and its rounding stay four-lane instructions, which keep exp4's rules for a
// NaN (min and max return their second operand) and its rounding (the
// register's mode); the polynomial and the scaling, the bulk of the work, go
// eight lanes at a time where the build allows. A random walk takes this at
// every step.
inline void exp8Clamped(float* out, float const* in, float lowest, float highest) noexcept
{
    using namespace lane_exp_detail;
    __m128 const lo = _mm_set1_ps(lowest);
    __m128 const hi = _mm_set1_ps(highest);
    __m128 const top = _mm_set1_ps(float(largestExponent));
    __m128 const xLow = _mm_min_ps(hi, _mm_max_ps(lo, _mm_loadu_ps(in)));
    __m128 const xHigh = _mm_min_ps(hi, _mm_max_ps(lo, _mm_loadu_ps(in + 4)));
    __m128i const nLow = _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(xLow, _mm_set1_ps(log2e)), top));
    __m128i const nHigh = _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(xHigh, _mm_set1_ps(log2e)), top));
    Lanes8 x;
    Ints8 ni;
    std::memcpy(&x, &xLow, sizeof xLow);
    std::memcpy(reinterpret_cast<char*>(&x) + sizeof xLow, &xHigh, sizeof xHigh);
    std::memcpy(&ni, &nLow, sizeof nLow);
    std::memcpy(reinterpret_cast<char*>(&ni) + sizeof nLow, &nHigh, sizeof nHigh);
    Lanes8 const zero{};
    Lanes8 const n = __builtin_convertvector(ni, Lanes8);
    Lanes8 r = x - n * ln2Hi;
    r = r - n * ln2Lo;
    Lanes8 p = zero + c5;
    p = p * r + c4;
    p = p * r + c3;
    p = p * r + c2;
    p = p * r + c1;
    p = p * r + c0;
    Lanes8 const r2 = r * r;
    p = (p * r2 + r) + 1.f;
    Ints8 const bits = (ni + largestExponent) << 23;
    Lanes8 scale;
    std::memcpy(&scale, &bits, sizeof scale);
    Lanes8 const e = p * scale;
    std::memcpy(out, &e, sizeof e);
}
#endif

} // namespace tq::quelt
