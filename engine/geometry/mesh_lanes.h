#pragma once

// Four-wide forms of the mesh hit's float3 arithmetic, one SSE register a
// vector. Lane k of every result is component k of the scalar formula it
// replaces, with the same products and sums in the same order, so the
// values are the scalar code's bit for bit in a build without fused
// multiply-add (the mesh hit's). Lane 3 carries whatever the fourth row or
// column, or the word after a vector, gives; nothing reads it.
//
// SSE2 is part of the x86-64 baseline the mesh hit builds for.

#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"

#include "core/containers/quelt_arrays.h"

#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace tq::quelt::impl::lanes {

using Lanes = __m128;

template <int k>
[[gnu::always_inline]] inline Lanes broadcast(Lanes v) noexcept
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

[[gnu::always_inline]] inline Lanes broadcast(float s) noexcept
{
    return _mm_set1_ps(s);
}

// The three floats at v and a zero: two loads that stay inside the vector,
// since the last point of an array may end its allocation.
[[gnu::always_inline]] inline Lanes load(float3 const& v) noexcept
{
    double xy;
    std::memcpy(&xy, &v.x, sizeof xy);
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_set_ss(v.z));
}

[[gnu::always_inline]] inline Lanes load(float4 const& v) noexcept
{
    return _mm_loadu_ps(&v.x);
}

[[gnu::always_inline]] inline float lane0(Lanes v) noexcept
{
    return _mm_cvtss_f32(v);
}

[[gnu::always_inline]] inline float lane1(Lanes v) noexcept
{
    return _mm_cvtss_f32(broadcast<1>(v));
}

[[gnu::always_inline]] inline float lane2(Lanes v) noexcept
{
    return _mm_cvtss_f32(_mm_movehl_ps(v, v));
}

[[gnu::always_inline]] inline float lane3(Lanes v) noexcept
{
    return _mm_cvtss_f32(broadcast<3>(v));
}

[[gnu::always_inline]] inline float3 toFloat3(Lanes v) noexcept
{
    return {lane0(v), lane1(v), lane2(v)};
}

// The twelve bytes of v at `out`, in two stores.
[[gnu::always_inline]] inline void store(float3& out, Lanes v) noexcept
{
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}

// -v: the sign bits flipped, as unary minus does.
[[gnu::always_inline]] inline Lanes negate(Lanes v) noexcept
{
    return _mm_xor_ps(v, _mm_set1_ps(-0.f));
}

[[gnu::always_inline]] inline Lanes add(Lanes a, Lanes b) noexcept
{
    return _mm_add_ps(a, b);
}

[[gnu::always_inline]] inline Lanes sub(Lanes a, Lanes b) noexcept
{
    return _mm_sub_ps(a, b);
}

[[gnu::always_inline]] inline Lanes mul(Lanes a, Lanes b) noexcept
{
    return _mm_mul_ps(a, b);
}

// a + b · s, as madd.
[[gnu::always_inline]] inline Lanes madd(Lanes a, Lanes b, float s) noexcept
{
    return add(a, mul(b, broadcast(s)));
}

// a.x·b.x + a.y·b.y + a.z·b.z, summed left to right.
[[gnu::always_inline]] inline float dot(Lanes a, Lanes b) noexcept
{
    Lanes const p = mul(a, b);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, broadcast<1>(p)), _mm_movehl_ps(p, p)));
}

// a.x·w.x + b.x·w.y + c.x·w.z per lane: the corner blend.
[[gnu::always_inline]] inline Lanes blend(Lanes a, Lanes b, Lanes c, Lanes wx, Lanes wy, Lanes wz) noexcept
{
    return add(add(mul(a, wx), mul(b, wy)), mul(c, wz));
}

// n as a row vector times the upper-left 3×3 of `m`: lane k is
// n.x·m[0][k] + n.y·m[1][k] + n.z·m[2][k], the normal transform.
[[gnu::always_inline]] inline Lanes rowTimes(Matrix4f const& m, Lanes n) noexcept
{
    Lanes r = mul(broadcast<0>(n), _mm_load_ps(m.m[0]));
    r = add(r, mul(broadcast<1>(n), _mm_load_ps(m.m[1])));
    return add(r, mul(broadcast<2>(n), _mm_load_ps(m.m[2])));
}

// The linear part of the matrix whose columns `columns` holds, times v: lane
// k is m[k][0]·v.x + m[k][1]·v.y + m[k][2]·v.z.
[[gnu::always_inline]] inline Lanes linearTimes(Matrix4f const& columns, Lanes v) noexcept
{
    Lanes r = mul(_mm_load_ps(columns.m[0]), broadcast<0>(v));
    r = add(r, mul(_mm_load_ps(columns.m[1]), broadcast<1>(v)));
    return add(r, mul(_mm_load_ps(columns.m[2]), broadcast<2>(v)));
}

// The point p under the matrix whose columns `columns` holds: linearTimes
// plus the translation, added last.
[[gnu::always_inline]] inline Lanes pointTimes(Matrix4f const& columns, Lanes p) noexcept
{
    return add(linearTimes(columns, p), _mm_load_ps(columns.m[3]));
}

// a × b: lane k is the scalar cross product's component k.
[[gnu::always_inline]] inline Lanes cross(Lanes a, Lanes b) noexcept
{
    Lanes const aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    Lanes const bZxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    Lanes const aZxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    Lanes const bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return sub(mul(aYzx, bZxy), mul(aZxy, bYzx));
}

// frame = TangentFrame(n, {t, w}): the general case of that constructor
// (tangent_frame.h) step for step, the normal-only frame through the class.
[[gnu::always_inline]] inline void setFrame(TangentFrame& frame, Lanes n, Lanes t, float w) noexcept
{
    Lanes const c = mul(cross(t, n), broadcast(w));
    float const length = fastLength(dot(c, c));
    if (length >= 1e-6f) {
        Lanes const bitangent = mul(c, broadcast(1.f / length));
        store(frame.normal, n);
        store(frame.tangent, cross(n, bitangent));
        store(frame.bitangent, bitangent);
    } else {
        frame = TangentFrame(toFloat3(n));
    }
}

} // namespace tq::quelt::impl::lanes
