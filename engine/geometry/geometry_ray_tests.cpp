// Ray tests against a sphere piece and a closed cylinder.

#include "engine/geometry/geometry_helpers.h"

#include "engine/geometry/vec3_ops.h"
#include "engine/util/fast_length.h"

#include "core/math/tq_quadratic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

float3 pointAt(Ray const& ray, double distance) noexcept
{
    return float3{float(ray.origin.x + ray.direction.x * distance), float(ray.origin.y + ray.direction.y * distance),
                  float(ray.origin.z + ray.direction.z * distance)};
}

float3 normalised(float3 v) noexcept
{
    return impl::mul(v, fastInvLength(impl::dot(v, v)));
}

bool insideCube(float3 p, float3 centre, float halfSize) noexcept
{
    return p.x >= centre.x - halfSize && p.x <= centre.x + halfSize && p.y >= centre.y - halfSize &&
           p.y <= centre.y + halfSize && p.z >= centre.z - halfSize && p.z <= centre.z + halfSize;
}

} // namespace

bool Geometry::SphereIntersectionSection(double& t, double tMin, float3& normal, float3 boxCentre, float boxHalfSize,
                                         Ray const& ray, float3 centre, float radius) noexcept
{
    double3 const oc{ray.origin.x - centre.x, ray.origin.y - centre.y, ray.origin.z - centre.z};
    double3 const& d = ray.direction;
    double const r = radius;
    double const coeffs[3] = {oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - r * r,
                              2.0 * (oc.x * d.x + oc.y * d.y + oc.z * d.z), d.x * d.x + d.y * d.y + d.z * d.z};
    double roots[2];
    int const count = Math::SolveQuadratic(roots, coeffs);
    if (count == 0)
        return false;
    double const r1 = count == 2 ? roots[1] : DBL_MAX;
    double const far = std::max(roots[0], r1);
    double const near = std::min(roots[0], r1);
    if (far <= tMin)
        return false;
    bool const nearFirst = near > tMin;
    double const candidate = nearFirst ? near : far;
    if (candidate >= t)
        return false;
    float3 p = pointAt(ray, candidate);
    if (insideCube(p, boxCentre, boxHalfSize)) {
        t = candidate;
        normal = normalised(impl::sub(p, centre));
        return true;
    }
    // The near point lies outside the cube; the sphere may still be entered
    // through the cube on the way out.
    if (nearFirst && far != near && far < t) {
        p = pointAt(ray, far);
        if (insideCube(p, boxCentre, boxHalfSize)) {
            t = far;
            normal = normalised(impl::sub(p, centre));
            return true;
        }
    }
    return false;
}

bool Geometry::CylinderIntersection(double& t, float2& uv, float3& normal, double tMin, Ray const& ray, float radius,
                                    float height) noexcept
{
    double3 const& o = ray.origin;
    double3 const& d = ray.direction;
    double const a = d.x * d.x + d.y * d.y;
    double const b = 2.0 * (o.x * d.x + o.y * d.y);
    double const c = o.x * o.x + o.y * o.y - double(radius * radius);
    double const disc = b * b - 4.0 * a * c;
    // Also a ray along the axis: it never meets the side, and a cap hit
    // alone is not counted.
    if (!(disc >= 1e-16))
        return false;
    double const root = std::sqrt(disc);
    double const tNear = (-b - root) / (2.0 * a);
    double const tFar = (root - b) / (2.0 * a);
    if (tFar <= tMin)
        return false;

    // Work with z measured along the ray's travel, so that the first cap
    // crossed is always at -H and the last at +H.
    double const s = d.z >= 0.0 ? 1.0 : -1.0;
    double const h = height * 0.5f;
    double const zNear = s * (o.z + tNear * d.z);
    double const zFar = s * (o.z + tFar * d.z);
    double const k = std::fabs(d.z) < 1e-24 ? 1e24 : 1.0 / d.z;
    double const tFirst = (-s * h - o.z) * k;
    double const tLast = (s * h - o.z) * k;

    enum class Part { side, firstCap, lastCap };
    Part part;
    double hitT;
    if (zNear < -h) {
        // The side is entered before the first cap: the ray comes in
        // through that cap, if it reaches it while inside the side.
        if (zFar < -h)
            return false;
        if (tFirst >= t)
            return false;
        if (tFirst > tMin) {
            part = Part::firstCap;
            hitT = tFirst;
        } else if (zFar >= h) {
            if (!(tLast > tMin && tLast < t))
                return false;
            part = Part::lastCap;
            hitT = tLast;
        } else {
            if (!(tFar < t))
                return false;
            part = Part::side;
            hitT = tFar;
        }
    } else {
        if (zNear >= h)
            return false;
        if (tNear > tMin) {
            if (!(tNear < t))
                return false;
            part = Part::side;
            hitT = tNear;
        } else if (zFar >= h) {
            if (!(tLast > tMin && tLast < t))
                return false;
            part = Part::lastCap;
            hitT = tLast;
        } else {
            if (!(tFar < t))
                return false;
            part = Part::side;
            hitT = tFar;
        }
    }

    t = hitT;
    uv = float2{0.f, 0.f};
    if (part == Part::firstCap) {
        normal = float3{0.f, 0.f, -1.f};
    } else if (part == Part::lastCap) {
        normal = float3{0.f, 0.f, 1.f};
    } else {
        float3 const p = pointAt(ray, hitT);
        normal = normalised(float3{p.x, p.y, 0.f});
    }
    return true;
}

} // namespace tq::quelt
