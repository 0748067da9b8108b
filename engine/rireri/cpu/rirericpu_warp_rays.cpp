// The ray tracing stage: up to 16 rays intersected one after another (the
// steps of a random walk against the walked instance alone), then the two
// scene features the ray-tracing scene does not hold (the infinite ground
// plane and the clip planes) and the disc lights of the environment, and each
// slot sorted into the hit or the miss queue.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_walk_query.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/accel/embree_utils.h"
#include "engine/geometry/ground_surface.h"
#include "engine/base/scene_view.h"

namespace tq::quelt::rireri::cpu {

namespace impl {

bool clippedByPlanes(RTCRayHit const& r, ClipPlaneFinal const* planes, std::uint64_t count, bool cameraRay) noexcept
{
    float3 const h = rayEnd(r.ray);
    for (std::uint64_t i = 0; i < count; ++i) {
        ClipPlaneFinal const& plane = planes[i];
        if (plane.flags != 0 && !cameraRay)
            continue;
        float const side = (h.x - plane.point.x) * plane.normal.x + (h.y - plane.point.y) * plane.normal.y +
                           (h.z - plane.point.z) * plane.normal.z;
        if (!(side > 0.f))
            return true;
    }
    return false;
}

} // namespace impl

bool Solver::traceRaysWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueTraceRays, flush);
    if (n == 0)
        return false;

    bool coherent = true;
    for (unsigned i = 0; i < n; ++i)
        coherent = coherent && warp.slots[warp.batchEntry(QueueTraceRays, i)].depth == 1;

    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.flags = coherent ? RTC_RAY_QUERY_FLAG_COHERENT : RTC_RAY_QUERY_FLAG_INCOHERENT;
    arguments.context = &thread.rayContext;
    RTCScene const top = scene->spacePartition.embreeScene;
    for (unsigned i = 0; i < n; ++i) {
        EstimationWarp& w = warp.slots[warp.batchEntry(QueueTraceRays, i)];
        if (Instance const* walked = impl::walkedInstance(w.mediums.currentRecord())) {
            impl::intersectWalkedInstance(*walked, w.rayHit, arguments);
        } else {
            rtcIntersect1(top, &w.rayHit, &arguments);
            nameInstanceOfDirectHit(w.rayHit.hit);
        }
    }

    GroundSurface const* ground = scene->spacePartition.groundIntersector;
    Instance const* groundInstance = scene->spacePartition.groundInstance;
    Vector<ClipPlaneFinal, true> const& planes = scene->clipPlaneData;
    EnvironmentSystem const& environments = scene->environmentSystem;

    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueTraceRays, i);
        EstimationWarp& w = warp.slots[index];
        RTCRayHit& r = w.rayHit;
        if (ground != nullptr && groundInstance != nullptr &&
            impl::groundPlaneHit(r, ground->height, groundInstance->index)) {
            warp.push(QueueHit, index);
            continue;
        }
        if (r.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
            if (planes.size > 0 && impl::clippedByPlanes(r, planes.data, planes.size, w.depth == 1))
                r.hit.primID = RTC_INVALID_GEOMETRY_ID;
            warp.push(QueueHit, index);
            continue;
        }
        // Inside a scattering medium the far distance was the free flight:
        // the ray ends in the medium.
        if (w.mediums.currentRecord().flags & NestedMedium::scatters) {
            warp.push(QueueHit, index);
            continue;
        }
        Environment const* environment = environments.environments[w.typeIllumination()];
        if (environment != nullptr && environments.hitEmitters(r, *environment))
            warp.push(QueueHit, index);
        else
            warp.push(QueueMiss, index);
    }
    warp.retire(QueueTraceRays, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
