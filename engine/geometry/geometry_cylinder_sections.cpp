// Ray tests against the curved side of axis-parallel cylinder pieces: the
// rounded edges of a bevelled box. One body serves the three axes; the axis
// picks the coordinate along it and the two across it.

#include "engine/geometry/geometry_helpers.h"
#include "engine/util/math_constants.h"

#include "engine/util/fast_length.h"

#include <cmath>

namespace tq::quelt {

namespace {

double component(double3 const& v, int axis) noexcept
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float component(float3 const& v, int axis) noexcept
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Axis is 0, 1 or 2 for x, y or z; u and v are the two coordinates across it
// in increasing order.
template <int Axis>
bool bodySection(double& t, float3& normal, float2& uv, float3 sectionDirection, float sectionCosine, double tMin,
                 Ray const& ray, float3 centre, float radius, float length) noexcept
{
    constexpr int U = Axis == 0 ? 1 : 0;
    constexpr int V = Axis == 2 ? 1 : 2;
    double const ou = component(ray.origin, U) - component(centre, U);
    double const ov = component(ray.origin, V) - component(centre, V);
    double const oa = component(ray.origin, Axis) - component(centre, Axis);
    double const du = component(ray.direction, U);
    double const dv = component(ray.direction, V);
    double const da = component(ray.direction, Axis);

    double const a = du * du + dv * dv;
    double const b = 2.0 * (ou * du + ov * dv);
    double const c = ou * ou + ov * ov - double(radius * radius);
    double const disc = b * b - 4.0 * a * c;
    if (!(disc >= 1e-24))
        return false;
    double const root = std::sqrt(disc);
    double const roots[2] = {(-b - root) / (2.0 * a), (root - b) / (2.0 * a)};

    double const half = length * 0.5;
    float const su = component(sectionDirection, U);
    float const sv = component(sectionDirection, V);
    for (double const r : roots) {
        if (!(r < t && r > tMin))
            continue;
        double const along = oa + r * da;
        if (!(along >= -half && along <= half))
            continue;
        float const nu = float(component(ray.origin, U) + r * du) - component(centre, U);
        float const nv = float(component(ray.origin, V) + r * dv) - component(centre, V);
        float const inv = fastInvLength(nu * nu + nv * nv);
        float const u = nu * inv;
        float const v = nv * inv;
        if (!(su * u + sv * v >= sectionCosine))
            continue;
        t = r;
        float n[3] = {0.f, 0.f, 0.f};
        n[U] = u;
        n[V] = v;
        normal = float3{n[0], n[1], n[2]};
        // x and y pieces: axial fraction, then angle; z pieces the other
        // way round, with the fraction running from 1 at the bottom to 0.
        if constexpr (Axis != 2)
            uv = float2{float((along + half) / length), std::atan2(-v, u) * invTwoPiF};
        else
            uv = float2{std::atan2(v, u) * invTwoPiF, float((half - along) / length)};
        return true;
    }
    return false;
}

} // namespace

bool Geometry::CylinderBodyX_IntersectionSection(double& t, float3& normal, float2& uv, float3 sectionDirection,
                                                 float sectionCosine, double tMin, Ray const& ray, float3 centre,
                                                 float radius, float length) noexcept
{
    return bodySection<0>(t, normal, uv, sectionDirection, sectionCosine, tMin, ray, centre, radius, length);
}

bool Geometry::CylinderBodyY_IntersectionSection(double& t, float3& normal, float2& uv, float3 sectionDirection,
                                                 float sectionCosine, double tMin, Ray const& ray, float3 centre,
                                                 float radius, float length) noexcept
{
    return bodySection<1>(t, normal, uv, sectionDirection, sectionCosine, tMin, ray, centre, radius, length);
}

bool Geometry::CylinderBodyZ_IntersectionSection(double& t, float3& normal, float2& uv, float3 sectionDirection,
                                                 float sectionCosine, double tMin, Ray const& ray, float3 centre,
                                                 float radius, float length) noexcept
{
    return bodySection<2>(t, normal, uv, sectionDirection, sectionCosine, tMin, ray, centre, radius, length);
}

} // namespace tq::quelt
