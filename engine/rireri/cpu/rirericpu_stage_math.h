#pragma once

// Small computations the path stages share, kept free of the scene so that
// they can be checked on their own.

#include "engine/accel/embree.h"
#include "engine/accel/ray_start.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/materials/material_math.h"

#include "core/containers/quelt_arrays.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tq::quelt {

struct ClipPlaneFinal;

namespace rireri::cpu::impl {

inline constexpr float kSmallestNormal = 1.17549435e-38f;
inline constexpr float kFarAway = 1e24f;

inline float3 rayOrigin(RTCRay const& r) noexcept { return {r.org_x, r.org_y, r.org_z}; }
inline float3 rayDirection(RTCRay const& r) noexcept { return {r.dir_x, r.dir_y, r.dir_z}; }
inline float3 rayEnd(RTCRay const& r) noexcept
{
    return {r.org_x + r.dir_x * r.tfar, r.org_y + r.dir_y * r.tfar, r.org_z + r.dir_z * r.tfar};
}

// How far a ray origin is pushed off a surface: a few units of the last
// place of the largest coordinate (or of the distance travelled), so the
// surface a ray starts on cannot hit it again.
inline float surfaceOffset(float3 p, float distance) noexcept
{
    // std::max of an initializer list is max_element, a loop of compares and
    // jumps on which coordinate is largest: a random outcome at every vertex,
    // mispredicted about as often as not. The same fold written as selects
    // becomes one maximum instruction a step: each step keeps the running
    // value unless the next is strictly larger, as max_element keeps the
    // first of equal or unordered values, so every result is the same float.
    float m = std::fabs(p.x);
    m = m < std::fabs(p.y) ? std::fabs(p.y) : m;
    m = m < std::fabs(p.z) ? std::fabs(p.z) : m;
    m = m < distance ? distance : m;
    return std::max(m * std::bit_cast<float>(0x367FFFD7u), 1e-12f);
}

using quelt::startRay;

// The ground plane z = height, seen from both sides, against the record's
// hit so far: true when the ground is nearer (strictly), and then the record
// holds the ground hit.
inline bool groundPlaneHit(RTCRayHit& r, float height, std::uint32_t groundInstance) noexcept
{
    if (!(std::fabs(r.ray.dir_z) >= 1e-6f))
        return false;
    float const t = (height - r.ray.org_z) / r.ray.dir_z;
    if (!(t > 0.f && t < r.ray.tfar))
        return false;
    r.ray.tfar = t;
    r.hit.u = r.ray.org_x + r.ray.dir_x * t;
    r.hit.v = r.ray.org_y + r.ray.dir_y * t;
    r.hit.primID = 0;
    r.hit.geomID = 0;
    r.hit.instID[0] = groundInstance;
    return true;
}

// Whether a clip plane cuts the record's hit away. Planes with a non-zero
// flag cut camera rays only. A hit on a plane counts as cut.
bool clippedByPlanes(RTCRayHit const& r, ClipPlaneFinal const* planes, std::uint64_t count, bool cameraRay) noexcept;

// Shared with the materials: one copy of each.
using ::tq::quelt::combineSmoothness;
using ::tq::quelt::expClamped;

// The XYZ estimate of a spectral value with the set's colour-matching
// weights: per channel the lanes' products summed in lane order from +0,
// rounded as the plain loop rounds them. The products are taken four lanes
// at a time and turned so that each lane's (x, y, z) adds in one step: the
// compiler's own vectorisation of the loop spent some fifty instructions on
// the shuffles of its sums.
inline float3 toXyz(SpecF const& s, SpectralConversion::VectorizedData const& w) noexcept
{
#if defined(__SSE2__)
    __m128 sum = _mm_setzero_ps();
    for (unsigned half = 0; half < 8; half += 4) {
        __m128 const v = _mm_loadu_ps(s.v + half);
        __m128 x = _mm_mul_ps(v, _mm_load_ps(w.cieX + half));
        __m128 y = _mm_mul_ps(v, _mm_load_ps(w.cieY + half));
        __m128 z = _mm_mul_ps(v, _mm_load_ps(w.cieZ + half));
        __m128 unused = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(x, y, z, unused);
        sum = _mm_add_ps(sum, x);
        sum = _mm_add_ps(sum, y);
        sum = _mm_add_ps(sum, z);
        sum = _mm_add_ps(sum, unused);
    }
    alignas(16) float c[4];
    _mm_store_ps(c, sum);
    return {c[0], c[1], c[2]};
#else
    float3 c{0.f, 0.f, 0.f};
    for (unsigned k = 0; k < 8; ++k) {
        c.x += s.v[k] * w.cieX[k];
        c.y += s.v[k] * w.cieY[k];
        c.z += s.v[k] * w.cieZ[k];
    }
    return c;
#endif
}

} // namespace rireri::cpu::impl
} // namespace tq::quelt
