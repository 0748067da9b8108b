#pragma once

// The geometry of the bevel stage's probes, free of the scene so that each
// rule can be checked on its own: where a probe starts and aims, what a
// probe that hit nothing says about where the surface ends, how much a probe
// that hit counts, and how a normal seen from behind is bent to the
// silhouette.

#include "core/containers/small_vector_math.h"
#include "core/math/reciprocal_estimate.h"

#include <cmath>
#include <numbers>

namespace tq::quelt::rireri::cpu::impl {

inline constexpr float kBevelTiny = 1.17549435e-38f;

// The plain vector arithmetic, under the names the bevel rules use.
using ::tq::quelt::add;
using ::tq::quelt::cross;
using ::tq::quelt::dot;
using ::tq::quelt::scale;
using ::tq::quelt::sub;

// 1/√x from the processor's estimate, refined by one Newton step.
inline float reciprocalSqrt(float x) noexcept
{
    float const y = rsqrtEstimate(x);
    return y * (1.5f - 0.5f * x * y * y);
}

// v made unit; a vector too short to divide by becomes the unit vector along
// its largest component, with that component's sign (zero counts positive).
inline float3 normalizeOrAxis(float3 v) noexcept
{
    float const squared = dot(v, v);
    if (squared >= kBevelTiny)
        return scale(v, reciprocalSqrt(squared));
    float const ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az)
        return {v.x < 0.f ? -1.f : 1.f, 0.f, 0.f};
    if (ay >= az)
        return {0.f, v.y < 0.f ? -1.f : 1.f, 0.f};
    return {0.f, 0.f, v.z < 0.f ? -1.f : 1.f};
}

// A point drawn uniformly on the sphere of radius r, from two uniform
// numbers: its offset from the centre.
inline float3 spherePoint(float r, float u1, float u2) noexcept
{
    float const phi = 2.f * std::numbers::pi_v<float> * u1;
    float const q = u2 * (1.f - u2);
    float const s = q < kBevelTiny ? 0.f : std::sqrt(q);
    return {2.f * r * s * std::cos(phi), 2.f * r * s * std::sin(phi), r * (1.f - 2.f * u2)};
}

// Polar coordinates (radius in [0, 1], angle) of the concentric map of the
// unit square onto the unit disk.
inline float2 concentricDisk(float u3, float u4) noexcept
{
    constexpr float quarter = std::numbers::pi_v<float> / 4.f;
    float const a = 2.f * u3 - 1.f;
    float const b = 2.f * u4 - 1.f;
    if (a > -b) {
        if (a > b)
            return {a, quarter * (b / a)};
        return {b, 2.f * quarter - quarter * (a / b)};
    }
    if (a < b)
        return {-a, 4.f * quarter + quarter * (b / a)};
    return {-b, b == 0.f ? 0.f : 6.f * quarter - quarter * (a / b)};
}

// A probe ray: it starts on the sphere of radius r around the hit point and
// aims at a point of the disk of radius r through the hit point facing it;
// the direction reaches the aim point at distance 1.
struct BevelProbe {
    float3 origin;
    float3 direction;
};

// The frame's tangent and bitangent around a unit normal come from the
// caller, so that the stage and the tests share one frame construction.
template <class FrameOf>
BevelProbe makeBevelProbe(float3 p, float r, float u1, float u2, float u3, float u4, FrameOf frameOf) noexcept
{
    float3 const d = spherePoint(r, u1, u2);
    float3 const n = normalizeOrAxis(scale(d, -1.f));
    float3 t, b;
    frameOf(n, t, b);
    float2 const polar = concentricDisk(u3, u4);
    float const rho = r * polar.x;
    float3 const aim = add(scale(t, rho * std::cos(polar.y)), scale(b, rho * std::sin(polar.y)));
    return {add(p, d), sub(aim, d)};
}

// A probe that hit nothing: where its line meets the tangent plane of the
// hit point, when that lies ahead of the probe within the radius. Writes the
// unit direction from the hit point toward it and answers true when the
// probe also travels along the view direction v (the surface ends there).
inline bool openDirection(float3& out, float3 p, float3 ng, float3 o, float3 d, float3 v, float r) noexcept
{
    float const dn = dot(d, ng);
    if (dn == 0.f)
        return false;
    float const t = (dot(ng, p) - dot(ng, o)) / dn;
    if (!(t > 0.f))
        return false;
    float3 const x = add(o, scale(d, t));
    float3 const offset = sub(x, p);
    if (!(dot(offset, offset) < r * r))
        return false;
    if (!(dot(v, d) > 0.f))
        return false;
    out = normalizeOrAxis(offset);
    return true;
}

// Weight of a probe hit at squared distance δ² from the hit point: 1 at the
// centre, 0 at the radius.
inline float bevelWeight(float distanceSquared, float radiusSquared) noexcept
{
    float const q = distanceSquared / radiusSquared;
    float const q2 = q * q;
    return 1.f - q2 * q2;
}

// The normal a probe hit adds: as found when it faces the viewer, else
// bent to the silhouette (perpendicular to v) and turned 0.1 degree past it
// toward the viewer.
inline float3 bevelProbeNormal(float3 v, float3 ng, float3 nh) noexcept
{
    float const a = -dot(v, nh);
    if (a >= 1e-6f)
        return nh;
    float const g = -dot(v, ng);
    float const lambda = std::fabs(g - a) < 1e-9f ? 0.f : g / (g - a);
    float3 const c = normalizeOrAxis(add(scale(ng, 1.f - lambda), scale(nh, lambda)));
    // Unit quaternion of 0.1 degree about (v × c)/|v × c|.
    float3 const axis = normalizeOrAxis(cross(v, c));
    float3 const q = scale(axis, 0.00087266456f);
    float const w = 0.9999996f;
    float3 const t = scale(cross(q, c), 2.f);
    return add(add(c, scale(t, w)), cross(q, t));
}

} // namespace tq::quelt::rireri::cpu::impl
