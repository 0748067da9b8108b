// The ray tracing stage: up to 16 rays intersected one after another (the
// steps of a random walk against the walked instance alone), then the two
// scene features the ray-tracing scene does not hold (the infinite ground
// plane and the clip planes) and the disc lights of the environment, and each
// slot sorted into the hit or the miss queue. A random walk's step that
// scatters inside its medium is followed by the walk's next steps here.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_medium_step.h"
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

namespace {

// The closest hit of the slot's ray: against the walked instance alone for a
// random walk's step, else against the whole scene.
void intersectSlot(RTCScene top, EstimationWarp& w, RTCIntersectArguments& arguments) noexcept
{
    if (Instance const* walked = impl::walkedInstance(w.mediums.currentRecord())) {
        impl::intersectWalkedInstance(*walked, w.rayHit, arguments);
    } else {
        rtcIntersect1(top, &w.rayHit, &arguments);
        nameInstanceOfDirectHit(w.rayHit.hit);
    }
}

// What a traced ray meets besides the ray-tracing scene.
struct Surroundings {
    GroundSurface const* ground;
    Instance const* groundInstance;
    Vector<ClipPlaneFinal, true> const& planes;
};

// The ground plane and the clip planes, then the hit itself: true when the
// ray ended on a surface.
bool reachesSurface(EstimationWarp& w, Surroundings const& around) noexcept
{
    RTCRayHit& r = w.rayHit;
    if (around.ground != nullptr && around.groundInstance != nullptr &&
        impl::groundPlaneHit(r, around.ground->height, around.groundInstance->index))
        return true;
    if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    if (around.planes.size > 0 && impl::clippedByPlanes(r, around.planes.data, around.planes.size, w.depth == 1))
        r.hit.primID = RTC_INVALID_GEOMETRY_ID;
    return true;
}

// A random walk's step that scatters inside its medium: the walk takes its
// next steps here, until a step reaches a surface (true: the slot goes to
// the hit stage) or the walk ends (false). Each step is the scattering event
// and the medium's sampling that the hit and the material-sampling stages
// make for it, in their order, without the slot's round through their
// queues and sweeps; most of a walk's steps stay inside. Out of line, so
// that the rays of scenes without walks keep the stage's loop as it was.
[[gnu::noinline]] bool walkOn(Solver& solver, EstimationWarp& w, MaterialContext const& mc, RTCScene top,
                              RTCIntersectArguments& arguments, Surroundings const& around) noexcept
{
    // The walk stays in one medium and in one instance's scene.
    impl::MediumEvents const events = impl::mediumEvents(w.mediums.currentRecord(), mc,
                                                         solver.parameters.bouncesScattering,
                                                         solver.parameters.bouncesVolumetric);
    Instance const* walked = impl::walkedInstance(*events.medium);
    do {
        if (!solver.hitScattering(w) || !impl::scatterInMedium(w, mc, events))
            return false;
        if (walked != nullptr) {
            impl::intersectWalkedInstance(*walked, w.rayHit, arguments);
        } else {
            rtcIntersect1(top, &w.rayHit, &arguments);
            nameInstanceOfDirectHit(w.rayHit.hit);
        }
    } while (!reachesSurface(w, around));
    return true;
}

} // namespace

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
    for (unsigned i = 0; i < n; ++i)
        intersectSlot(top, warp.slots[warp.batchEntry(QueueTraceRays, i)], arguments);

    Surroundings const around{scene->spacePartition.groundIntersector, scene->spacePartition.groundInstance,
                              scene->clipPlaneData};
    EnvironmentSystem const& environments = scene->environmentSystem;

    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueTraceRays, i);
        EstimationWarp& w = warp.slots[index];
        if (reachesSurface(w, around)) {
            warp.push(QueueHit, index);
            continue;
        }
        // Inside a scattering medium the far distance was the free flight:
        // the ray ends in the medium.
        std::uint16_t const medium = w.mediums.currentRecord().flags;
        if (medium & NestedMedium::scatters) {
            if (!(medium & NestedMedium::subsurface) ||
                walkOn(*this, w, warp.materialContexts[index].context, top, arguments, around)) {
                warp.push(QueueHit, index);
            } else {
                addSampleResult(w);
                warp.push(QueueFree, index);
            }
            continue;
        }
        Environment const* environment = environments.environments[w.typeIllumination()];
        if (environment != nullptr && environments.hitEmitters(w.rayHit, *environment))
            warp.push(QueueHit, index);
        else
            warp.push(QueueMiss, index);
    }
    warp.retire(QueueTraceRays, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
