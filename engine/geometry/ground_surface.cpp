// The ground plane: its ray test for the space partition, its hit records
// and its texture coordinates.

#include "engine/geometry/ground_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// +1 for a ray from above (or running level), -1 from below.
float sideOf(float dz) noexcept
{
    // A level ray (dz of 0) counts as coming from above, so the result is never 0 and can serve
    // directly as the normal's z.
    return dz <= 0.f ? 1.f : -1.f;
}

} // namespace

GroundSurface::GroundSurface()
{
    index = 0;
}

std::uint64_t GroundSurface::onGetNumElements() const
{
    return 1;
}

bool GroundSurface::intersect(Impact& impact, Ray const& ray, double tmin) const
{
    double const dz = ray.direction.z;
    // Parallel rays would meet the plane only at a huge distance; grazing
    // hits there are all noise.
    if (std::fabs(dz) < 1e-6)
        return false;
    // With the origin 10 above the plane and dz = -0.5, t is 20; a plane behind the ray gives a
    // negative t.
    double const t = (static_cast<double>(height) - ray.origin.z) / dz;
    // The negated form also turns a NaN t into a miss, and a miss leaves the impact untouched.
    if (!(t > tmin && t < impact.distance))
        return false;
    impact.distance = t;
    impact.uv = float2{static_cast<float>(ray.origin.x + t * ray.direction.x),
                       static_cast<float>(ray.origin.y + t * ray.direction.y)};
    impact.element = 0;
    return true;
}

// Repeat and offset come first, the rotation last, and v runs against the plane's y. With repeat
// (0.5, 0.5), offset (0, 1), sine 1 and cosine 0, the point (2, 3) gives u = 1, v = -0.5 and ends
// as (0.5, 1). Sine and cosine must belong to one angle, or the result is scaled too.
float2 GroundSurface::transformUv(float2 planeUv) const noexcept
{
    float const u = planeUv.x * uvRepeat.x - uvOffset.x;
    float const v = uvOffset.y - planeUv.y * uvRepeat.y;
    return float2{u * uvRotationCos - v * uvRotationSin, u * uvRotationSin + v * uvRotationCos};
}

void GroundSurface::onComputeNormals(float3& geometricNormal, float3& shadingNormal, Ray const&, Impact const&,
                                     Matrix4d const&) const
{
    geometricNormal = float3{0.f, 0.f, 1.f};
    shadingNormal = float3{0.f, 0.f, 1.f};
}

bool GroundSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const&,
                                bool wantUvs) const
{
    // The normal is turned towards the ray, unlike in onComputeNormals, and its sign also decides
    // the returned front or back side.
    float const s = sideOf(rh.ray.dir_z);
    normal = float3{0.f, 0.f, s};
    if (wantUvs)
        impl::fillUvs(uvs, transformUv(float2{rh.hit.u, rh.hit.v}));
    return s > 0.f;
}

bool GroundSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                          Instance const& instance, Material const&) const
{
    RTCRay const& ray = rh.ray;
    // The division needs a ray that is not level; intersect reports no hit when |dz| is below
    // 1e-6.
    float const t = (height - ray.org_z) / ray.dir_z;
    float3 const p{ray.org_x + t * ray.dir_x, ray.org_y + t * ray.dir_y, height};
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, p);
    float const s = sideOf(ray.dir_z);
    float3 const n{0.f, 0.f, s};
    // The margin follows the plane's own coordinates, not the record's.
    float const extent = std::max({std::fabs(height), ray.tfar, std::fabs(p.x), std::fabs(p.y)});
    impl::fillHitPoint(hp, p, n, extent);
    frame.normal = n;
    // From below all three axes flip together, so tangent × bitangent stays (0, 0, 1) while the
    // normal is (0, 0, -1).
    frame.tangent = float3{s, 0.f, 0.f};
    frame.bitangent = float3{0.f, s, 0.f};
    impl::fillUvs(uvs, transformUv(float2{rh.hit.u, rh.hit.v}));
    return s > 0.f;
}

void GroundSurface::onUpdateImpact(double3& position, Impact&, Ray const& ray, Instance const& instance) const
{
    double const dz = ray.direction.z;
    // The cap keeps t finite for a level ray: one lying in the plane gets 0 · 1e24 = 0 rather than
    // NaN.
    double const inverse = std::fabs(dz) < 1e-24 ? 1e24 : 1.0 / dz;
    double const t = (static_cast<double>(height) - ray.origin.z) * inverse;
    double3 const p{ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y, double(height)};
    position = impl::transformPoint(instance.matrix, p);
}

void GroundSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    // The input must be the raw plane x and y that intersect stores; coordinates already
    // transformed would be repeated, offset and turned twice.
    impl::fillUvs(uvs, transformUv(uv));
}

double GroundSurface::onComputePdfAreaSample(Index, Instance const&) const
{
    return 0.0;
}

} // namespace tq::quelt
