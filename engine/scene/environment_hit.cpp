// What a ray that left the scene still meets: the disc-shaped lights (sun and
// spots) that are not part of the ray-tracing scene. Tested in single
// precision on the record the trace stage already holds.

#include "engine/scene/environment_system.h"

#include "engine/scene/instance.h"

#include <cmath>

namespace tq::quelt {

namespace {

// The disc of radius r in the instance's local plane z = 0.
bool hitDisc(RTCRayHit& rayHit, DiskSurface const& disc, Instance const& instance)
{
    auto const& m = instance.inverseMatrixF.m;
    RTCRay const& r = rayHit.ray;
    float3 const o{m[0][0] * r.org_x + m[0][1] * r.org_y + m[0][2] * r.org_z + m[0][3],
                   m[1][0] * r.org_x + m[1][1] * r.org_y + m[1][2] * r.org_z + m[1][3],
                   m[2][0] * r.org_x + m[2][1] * r.org_y + m[2][2] * r.org_z + m[2][3]};
    float3 const d{m[0][0] * r.dir_x + m[0][1] * r.dir_y + m[0][2] * r.dir_z,
                   m[1][0] * r.dir_x + m[1][1] * r.dir_y + m[1][2] * r.dir_z,
                   m[2][0] * r.dir_x + m[2][1] * r.dir_y + m[2][2] * r.dir_z};
    if (!(std::fabs(d.z) >= 1e-16f))
        return false;
    float const t = -o.z / d.z;
    if (!(t > 0.f && t < r.tfar))
        return false;
    float const x = o.x + t * d.x;
    float const y = o.y + t * d.y;
    float const radius = disc.radius;
    if (!(x * x + y * y <= radius * radius))
        return false;
    rayHit.ray.tfar = t;
    rayHit.hit.u = x * (0.5f / radius) + 0.5f;
    rayHit.hit.v = 0.5f - y * (0.5f / radius);
    rayHit.hit.primID = 0;
    rayHit.hit.geomID = 0;
    rayHit.hit.instID[0] = instance.index;
    return true;
}

} // namespace

// Environments do not carry their sun record yet, so the sun disc, which the
// test takes before the list, is not tested here.
bool EnvironmentSystem::hitEmitters(RTCRayHit& rayHit, Environment const&) const
{
    for (SunDiskRecord const& entry : sunDisks) {
        if (entry.disk != nullptr && entry.instance != nullptr && hitDisc(rayHit, *entry.disk, *entry.instance))
            return true;
    }
    return false;
}

} // namespace tq::quelt
