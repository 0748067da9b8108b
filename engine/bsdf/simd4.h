#pragma once

// Four single-precision lanes for the spectral optics. Quotients and square
// roots use the exact instructions: the Fresnel chains are bound by latency,
// and on current processors one exact division is shorter than an estimate
// with its Newton step. `rcp` keeps the estimate-and-Newton form for callers
// that need many reciprocals of one value. A square root of a value below
// the smallest normal float is 0, so a vanishing argument never gives NaN.

#include "core/math/reciprocal_estimate.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define TQ_SIMD4_SSE 1
#endif

namespace tq::quelt::simd {

inline constexpr float smallestNormal = std::numeric_limits<float>::min();

#if TQ_SIMD4_SSE

struct F4 {
    __m128 v;

    static F4 load(float const* p) noexcept { return {_mm_loadu_ps(p)}; }
    static F4 set(float x) noexcept { return {_mm_set1_ps(x)}; }
    void store(float* p) const noexcept { _mm_storeu_ps(p, v); }
};

inline F4 operator+(F4 a, F4 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 min(F4 a, F4 b) noexcept { return {_mm_min_ps(a.v, b.v)}; }
inline F4 max(F4 a, F4 b) noexcept { return {_mm_max_ps(a.v, b.v)}; }

// 1/x: estimate, then r(2 − x·r).
inline F4 rcp(F4 x) noexcept
{
    __m128 const r = rcpEstimate4(x.v);
    return {_mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.f), _mm_mul_ps(x.v, r)))};
}

inline F4 operator/(F4 a, F4 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }

// 0 where |x| is below the smallest normal float.
inline F4 sqrt(F4 x) noexcept
{
    __m128 const absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 const big = _mm_cmpge_ps(_mm_and_ps(x.v, absMask), _mm_set1_ps(smallestNormal));
    return {_mm_and_ps(big, _mm_sqrt_ps(x.v))};
}

// Lane masks: all bits set where the comparison holds. A NaN compares false.
struct M4 {
    __m128 v;
};
inline M4 operator<(F4 a, F4 b) noexcept { return {_mm_cmplt_ps(a.v, b.v)}; }
inline M4 operator<=(F4 a, F4 b) noexcept { return {_mm_cmple_ps(a.v, b.v)}; }
inline M4 operator==(F4 a, F4 b) noexcept { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline M4 operator|(M4 a, M4 b) noexcept { return {_mm_or_ps(a.v, b.v)}; }
inline M4 operator&(M4 a, M4 b) noexcept { return {_mm_and_ps(a.v, b.v)}; }
inline bool all(M4 m) noexcept { return _mm_movemask_ps(m.v) == 0xf; }
// Where NaN.
inline M4 isNan(F4 a) noexcept { return {_mm_cmpunord_ps(a.v, a.v)}; }
// m ? a : b per lane.
inline F4 select(M4 m, F4 a, F4 b) noexcept { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }

#else

// The same operations lane by lane where no vector unit is known.
struct F4 {
    float v[4];

    static F4 load(float const* p) noexcept
    {
        F4 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static F4 set(float x) noexcept { return {{x, x, x, x}}; }
    void store(float* p) const noexcept { std::memcpy(p, v, sizeof v); }
};

template <class Op>
inline F4 lanes(F4 a, F4 b, Op op) noexcept
{
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
inline F4 operator+(F4 a, F4 b) noexcept { return lanes(a, b, [](float x, float y) { return x + y; }); }
inline F4 operator-(F4 a, F4 b) noexcept { return lanes(a, b, [](float x, float y) { return x - y; }); }
inline F4 operator*(F4 a, F4 b) noexcept { return lanes(a, b, [](float x, float y) { return x * y; }); }
inline F4 operator/(F4 a, F4 b) noexcept { return lanes(a, b, [](float x, float y) { return x / y; }); }
// As the vector instructions: the second operand when either is NaN.
inline F4 min(F4 a, F4 b) noexcept { return lanes(a, b, [](float x, float y) { return x < y ? x : y; }); }
inline F4 max(F4 a, F4 b) noexcept { return lanes(a, b, [](float x, float y) { return x > y ? x : y; }); }
inline F4 rcp(F4 x) noexcept { return F4::set(1.f) / x; }
inline F4 sqrt(F4 x) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = std::fabs(x.v[i]) >= smallestNormal ? std::sqrt(x.v[i]) : 0.f;
    return r;
}
struct M4 {
    bool v[4];
};
inline M4 operator<(F4 a, F4 b) noexcept { return {{a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3]}}; }
inline M4 operator<=(F4 a, F4 b) noexcept
{
    return {{a.v[0] <= b.v[0], a.v[1] <= b.v[1], a.v[2] <= b.v[2], a.v[3] <= b.v[3]}};
}
inline M4 operator==(F4 a, F4 b) noexcept
{
    return {{a.v[0] == b.v[0], a.v[1] == b.v[1], a.v[2] == b.v[2], a.v[3] == b.v[3]}};
}
inline M4 operator|(M4 a, M4 b) noexcept
{
    return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}};
}
inline M4 operator&(M4 a, M4 b) noexcept
{
    return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}};
}
inline bool all(M4 m) noexcept { return m.v[0] && m.v[1] && m.v[2] && m.v[3]; }
inline M4 isNan(F4 a) noexcept
{
    return {{std::isnan(a.v[0]), std::isnan(a.v[1]), std::isnan(a.v[2]), std::isnan(a.v[3])}};
}
inline F4 select(M4 m, F4 a, F4 b) noexcept
{
    return {{m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2], m.v[3] ? a.v[3] : b.v[3]}};
}

#endif

inline F4 clamp(F4 x, F4 lo, F4 hi) noexcept
{
    return min(max(x, lo), hi);
}

// An RGB colour spread over the eight lanes of a wavelength set:
// out[i] = min(max(r·red[i] + g·green[i] + b·blue[i], 0), high), four lanes
// at a time in the one-lane order of operations. max(v, 0) takes 0 for a NaN
// (and +0 for -0), as the one-lane v > 0 ? v : 0 does.
inline void spreadRgb8(float* out, float r, float g, float b, float const* red, float const* green,
                       float const* blue, float high) noexcept
{
    F4 const cr = F4::set(r), cg = F4::set(g), cb = F4::set(b);
    F4 const zero = F4::set(0.f), top = F4::set(high);
    for (int i = 0; i < 8; i += 4) {
        F4 const v = cr * F4::load(red + i) + cg * F4::load(green + i) + cb * F4::load(blue + i);
        min(max(v, zero), top).store(out + i);
    }
}

} // namespace tq::quelt::simd
