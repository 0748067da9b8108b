#pragma once

// The one way a ray is written for the kernel to trace, for every stage that
// starts one: camera rays, continuations and shadow rays fill the same fields.

#include "engine/accel/embree.h"

#include "core/containers/quelt_small_types.h"

#include <cfloat>

namespace tq::quelt {

// The same ray's next start, for a ray that startRay (below) wrote and no
// query has changed since but for its distance and hit (a random walk's next
// step): only what a step changes is written.
inline void restartRay(RTCRayHit& r, float3 origin, float3 direction, float far) noexcept
{
    r.ray.org_x = origin.x;
    r.ray.org_y = origin.y;
    r.ray.org_z = origin.z;
    r.ray.dir_x = direction.x;
    r.ray.dir_y = direction.y;
    r.ray.dir_z = direction.z;
    r.ray.tfar = far;
    r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
}

// What startRay writes that a restart leaves alone, for a caller that
// starts a ray by restartRay and then makes it new.
inline void setRayConstants(RTCRay& r) noexcept
{
    r.tnear = FLT_MIN;
    r.time = 1.f;
    r.mask = 1;
    r.flags = 0;
}

// A new ray from `origin` along `direction` up to distance `far`, nothing hit
// yet. The smallest normal float rather than 0 as its near distance keeps the
// ray from finding the surface it starts on at distance 0.
inline void startRay(RTCRayHit& r, float3 origin, float3 direction, float far) noexcept
{
    restartRay(r, origin, direction, far);
    setRayConstants(r.ray);
}

} // namespace tq::quelt
