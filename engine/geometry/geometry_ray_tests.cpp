// Ray tests against a sphere piece and a closed cylinder.

#include "engine/geometry/geometry_helpers.h"

#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"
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
        normal = fastNormalize(sub(p, centre));
        return true;
    }
    // The near point lies outside the cube; the sphere may still be entered
    // through the cube on the way out.
    if (nearFirst && far != near && far < t) {
        p = pointAt(ray, far);
        if (insideCube(p, boxCentre, boxHalfSize)) {
            t = far;
            normal = fastNormalize(sub(p, centre));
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

    // Work with z measured along the ray's travel, so that the first cap
    // crossed is always at -H and the last at +H.
    double const s = d.z >= 0.0 ? 1.0 : -1.0;
    double const h = height * 0.5f;
    double const k = std::fabs(d.z) < 1e-24 ? 1e24 : 1.0 / d.z;
    double const tFirst = (-s * h - o.z) * k;
    double const tLast = (s * h - o.z) * k;
    // Caps face out of the cylinder: +z on top, -z at the bottom, whichever
    // way the ray runs, so that a hit from outside is a front hit.
    float3 const firstNormal{0.f, 0.f, float(-s)};
    float3 const lastNormal{0.f, 0.f, float(s)};

    if (!(disc >= 1e-16)) {
        // A ray (almost) parallel to the axis never meets the side; inside
        // the radius it still passes through both caps.
        if (!(c <= 0.0))
            return false;
        double const r2 = double(radius) * double(radius);
        for (int cap = 0; cap < 2; ++cap) {
            double const tc = cap == 0 ? tFirst : tLast;
            if (!(tc > tMin && tc < t))
                continue;
            float3 const p = pointAt(ray, tc);
            if (!(double(p.x) * p.x + double(p.y) * p.y <= r2))
                continue;
            t = tc;
            uv = float2{0.f, 0.f};
            normal = cap == 0 ? firstNormal : lastNormal;
            return true;
        }
        return false;
    }
    double const root = std::sqrt(disc);
    double const tNear = (-b - root) / (2.0 * a);
    double const tFar = (root - b) / (2.0 * a);
    if (tFar <= tMin)
        return false;
    double const zNear = s * (o.z + tNear * d.z);
    double const zFar = s * (o.z + tFar * d.z);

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
        normal = firstNormal;
    } else if (part == Part::lastCap) {
        normal = lastNormal;
    } else {
        float3 const p = pointAt(ray, hitT);
        normal = fastNormalize(float3{p.x, p.y, 0.f});
    }
    return true;
}

} // namespace tq::quelt
