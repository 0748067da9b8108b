// What a ray that left the scene still meets: the sun disc of its
// environment and the disc-shaped lights that are not part of the
// ray-tracing scene. Only the first disc hit counts: the sun, then the list
// in order; a later, nearer disc is not tested.

#include "engine/scene/environment_system.h"

#include "engine/base/instance.h"

#include <cmath>

namespace tq::quelt {

namespace {

// The disc of radius r in the instance's local plane z = 0, in single
// precision on the trace stage's record.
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

// The ray in the instance's object space, in double precision.
Ray toObject(Ray const& ray, Instance const& instance)
{
    auto const& m = instance.inverseMatrix.m;
    double3 const& o = ray.origin;
    double3 const& d = ray.direction;
    return Ray{double3{m[0][0] * o.x + m[0][1] * o.y + m[0][2] * o.z + m[0][3],
                       m[1][0] * o.x + m[1][1] * o.y + m[1][2] * o.z + m[1][3],
                       m[2][0] * o.x + m[2][1] * o.y + m[2][2] * o.z + m[2][3]},
               double3{m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                       m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z}};
}

bool hitDisc(Impact& impact, Ray const& ray, DiskSurface const& disc, Instance const& instance)
{
    if (!disc.intersect(impact, toObject(ray, instance), 0.0))
        return false;
    impact.instance = instance.index;
    return true;
}

} // namespace

void EnvironmentSystem::hitEmitters(Impact& impact, Ray const& ray, Environment const& environment) const
{
    impact.distance = static_cast<double>(1e24f);
    impact.element = noIndex;
    if (environment.sunEmitter != nullptr && environment.sunDisk() != nullptr && environment.sunInstance != nullptr &&
        hitDisc(impact, ray, *environment.sunDisk(), *environment.sunInstance))
        return;
    for (SunDiskRecord const& entry : sunDisks) {
        if (entry.disk == nullptr || entry.instance == nullptr)
            continue;
        // A light that takes its radiance from an environment is a sun seen
        // through the sky: nothing below the horizon reaches it.
        if (entry.emitter != nullptr && entry.emitter->environment != nullptr && ray.direction.z < 0.0)
            continue;
        if (hitDisc(impact, ray, *entry.disk, *entry.instance))
            return;
    }
}

bool EnvironmentSystem::hitEmitters(RTCRayHit& rayHit, Environment const& environment) const
{
    if (environment.sunEmitter != nullptr && environment.sunDisk() != nullptr && environment.sunInstance != nullptr &&
        hitDisc(rayHit, *environment.sunDisk(), *environment.sunInstance))
        return true;
    for (SunDiskRecord const& entry : sunDisks) {
        if (entry.disk != nullptr && entry.instance != nullptr && hitDisc(rayHit, *entry.disk, *entry.instance))
            return true;
    }
    return false;
}

} // namespace tq::quelt
