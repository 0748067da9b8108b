// The Julia body: the distance estimate of the cubic quaternion Julia set
// q <- q³ + c on the slice w = 0, optionally cut by a plane, and the sphere
// tracing that finds where a ray meets it.

#include "engine/geometry/fractal.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// Sphere tracing stops when the estimate falls under this.
constexpr float hitTolerance = 1e-5f;
// The first tracing point lies at least this far along the ray, so that a
// ray leaving the surface does not meet it again at once.
constexpr float firstStep = 0.001f;
// The tetrahedron offsets of the normal: hitTolerance / √3 along each of
// the four diagonals.
constexpr float normalOffset = 5.773502e-6f;
// Growth of the squared derivative per step: |3q²|² = 9·|q|⁴.
constexpr float cubeDerivativeSquared = 9.f;
// The cubic estimate 0.25·|q|·ln|q| / |q'|.
constexpr float estimateScale = 0.25f;

struct Quaternion {
    float r;
    float3 v;
};

// q³ = q²·q: with a = r² − |v|², (a·r − 2r·|v|², (a + 2r²)·v).
Quaternion cube(Quaternion q) noexcept
{
    float const vv = dot(q.v, q.v);
    float const a = q.r * q.r - vv;
    return Quaternion{a * q.r - 2.f * q.r * vv, q.v * (a + 2.f * q.r * q.r)};
}

} // namespace

float Julia::distanceEstimation(float3 p) const noexcept
{
    Quaternion q{p.x, float3{p.y, p.z, 0.f}};
    float const escape = float(bailout);
    float m = 1.f;
    float q2 = dot(q.v, q.v) + q.r * q.r;
    for (std::uint32_t i = 0; i < maxIterations; ++i) {
        m = m * cubeDerivativeSquared * (q2 * q2);
        Quaternion const k = cube(q);
        q = Quaternion{k.r + c.x, k.v + float3{c.y, c.z, c.w}};
        q2 = q.r * q.r + dot(q.v, q.v);
        if (q2 > escape)
            break;
    }
    float const qLength = std::sqrt(q2);
    float d = estimateScale * qLength * std::log(qLength) / std::sqrt(m);
    d = std::min(d, maxStep);
    if (cutEnabled)
        d = std::max(d, dot(cutNormal, p - cutPoint));
    return d;
}

bool Julia::intersection(float& t, float, float3& normal, float2& uv, float3 origin, float3 direction) const
{
    float t0, t1;
    if (!clipRayToBox(bounds, origin, direction, t0, t1))
        return false;
    float s = std::max(t0, firstStep);
    if (cutEnabled) {
        // The ray ends at the plane when it starts on the kept side, and
        // starts there when it comes from the removed side.
        float const den = dot(cutNormal, direction);
        float const num = dot(cutNormal, cutPoint - origin);
        float const tp = num / den;
        if (tp > 0.f) {
            if (num >= 0.f)
                t1 = std::min(t1, tp);
            else
                s = std::max(s, tp);
        }
    }

    float d = hitTolerance;
    for (std::uint32_t i = 0; i < marchSteps; ++i) {
        d = distanceEstimation(origin + direction * s);
        s += d;
        if (d < hitTolerance || s > t1)
            break;
    }
    if (!(d < hitTolerance && s < t1))
        return false;
    t = s;

    float3 const p = origin + direction * s;
    constexpr float3 diagonals[4] = {{1.f, -1.f, -1.f}, {-1.f, -1.f, 1.f}, {-1.f, 1.f, -1.f}, {1.f, 1.f, 1.f}};
    float3 n{0.f, 0.f, 0.f};
    for (float3 const& e : diagonals)
        n += e * distanceEstimation(p + e * normalOffset);
    normal = normalize(n);
    uv = float2{0.f, 0.f};
    return true;
}

} // namespace tq::quelt
