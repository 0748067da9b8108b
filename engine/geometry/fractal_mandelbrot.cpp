// The Mandelbrot relief: its height from the set's distance estimate, the
// fixed-step march with bisection that finds where a ray meets it, and the
// relief's normal by finite differences.

#include "engine/geometry/fractal.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

constexpr float floatMax = std::numeric_limits<float>::max();
// |z|² beyond which the orbit has escaped.
constexpr float escapeRadiusSquared = 4.f;
// A derivative this small gives no usable estimate: the point counts as far.
constexpr float smallestDerivative = 1e-12f;
// The exponent that makes the relief rise fast at small distances.
constexpr float riseExponent = 0.3f;
// Finite-difference offset of the normal.
constexpr float normalOffset = 1e-4f;

} // namespace

bool clipRayToBox(Bbox const& box, float3 origin, float3 direction, float& t0, float& t1) noexcept
{
    float const o[3] = {origin.x, origin.y, origin.z};
    float const d[3] = {direction.x, direction.y, direction.z};
    float const lo[3] = {box.min.x, box.min.y, box.min.z};
    float const hi[3] = {box.max.x, box.max.y, box.max.z};
    float enter = -floatMax;
    float exit = floatMax;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.f) {
            // (lo − o)·(1/0) would be ±∞ or, on the slab's face, 0·∞ = NaN:
            // the slab is simply open or closed for the whole ray.
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float const inverse = 1.f / d[axis];
        float a = (lo[axis] - o[axis]) * inverse;
        float b = (hi[axis] - o[axis]) * inverse;
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        exit = std::min(exit, b);
    }
    if (!(enter <= exit) || exit < 0.f || (enter == floatMax && exit == floatMax))
        return false;
    t0 = enter;
    t1 = exit;
    return true;
}

float Mandelbrot::heightAt(float x, float y) const noexcept
{
    // z <- z² + c with its derivative dz <- 2·z·dz + 1, the latter taken
    // with the z just computed.
    float zr = 0.f, zi = 0.f;
    float dr = 1.f, di = 0.f;
    for (std::uint32_t i = 0; i < maxIterations; ++i) {
        float const nr = zr * zr - zi * zi + x;
        float const ni = 2.f * zr * zi + y;
        zr = nr;
        zi = ni;
        float const ndr = 2.f * (zr * dr - zi * di) + 1.f;
        float const ndi = 2.f * (zr * di + zi * dr);
        dr = ndr;
        di = ndi;
        if (zr * zr + zi * zi > escapeRadiusSquared)
            break;
    }
    float const dzLength = std::sqrt(dr * dr + di * di);
    float distance = floatMax;
    if (!(dzLength < smallestDerivative)) {
        float const zLength = std::sqrt(zr * zr + zi * zi);
        distance = 0.5f * zLength * std::log(zLength) / dzLength;
    }
    // Clamped to [0, 1]; a NaN estimate (an orbit resting at z = 0, where
    // |z|·ln|z| is 0·∞) lies on the set and takes its height.
    distance = distance > 1.f ? 1.f : (distance > 0.f ? distance : 0.f);
    return height * std::pow(distance, riseExponent);
}

float Mandelbrot::bisectionIntersection(float3& point, float3 upper, float upperHeight, float3 lower, float) const
{
    point = upper;
    float3 a = upper;
    float3 b = lower;
    float ha = upperHeight;
    for (std::uint32_t i = 0; i < bisectionSteps; ++i) {
        float3 const m = (a + b) * 0.5f;
        float const hm = heightAt(m.x, m.y);
        if (std::fabs(m.z - hm) < heightTolerance)
            break;
        float3 const half = (a - b) * 0.5f;
        if (dot(half, half) < intervalTolerance)
            break;
        if (m.z >= hm) {
            a = m;
            ha = hm;
        } else {
            b = m;
        }
        point = a;
    }
    return ha;
}

bool Mandelbrot::intersection(float& t, float, float3& normal, float2& uv, float3 origin, float3 direction) const
{
    t = 0.f;
    normal = float3{0.f, 0.f, 1.f};
    uv = float2{0.f, 0.f};
    float t0, t1;
    if (!clipRayToBox(bounds, origin, direction, t0, t1))
        return false;
    float const ts = std::max(t0, 0.f);
    if (steps == 0)
        return false;
    float const step = length(direction) * (t1 - ts) / float(steps);

    float tc = ts + step;
    float3 upper{};
    float upperHeight = 0.f;
    float upperT = 0.f;
    std::uint32_t taken = 0;
    float3 p = origin + direction * tc;
    float h = heightAt(p.x, p.y);
    while (p.z >= h) {
        upper = p;
        upperHeight = h;
        upperT = tc;
        tc += step;
        if (++taken == steps)
            return false;
        p = origin + direction * tc;
        h = heightAt(p.x, p.y);
    }
    // Under the relief at the very first sample: the ray starts inside it.
    if (taken == 0)
        return false;

    float3 q;
    float const hq = bisectionIntersection(q, upper, upperHeight, p, 0.f);
    float const distance = upperT + length(q - upper);
    if (distance < 0.f)
        return false;
    t = distance;

    float gx, gy;
    if (centralDifferences) {
        gx = (heightAt(q.x - normalOffset, q.y) - heightAt(q.x + normalOffset, q.y)) / (2.f * normalOffset);
        gy = (heightAt(q.x, q.y - normalOffset) - heightAt(q.x, q.y + normalOffset)) / (2.f * normalOffset);
    } else {
        gx = (hq - heightAt(q.x + normalOffset, q.y)) / normalOffset;
        gy = (hq - heightAt(q.x, q.y + normalOffset)) / normalOffset;
    }
    normal = float3{gx, gy, 1.f} * (1.f / std::sqrt(gx * gx + gy * gy + 1.f));
    return true;
}

} // namespace tq::quelt
