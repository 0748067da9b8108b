// The ray tracing stage: up to 16 rays intersected one after another (the
// steps of a random walk against the walked instance alone), then the two
// scene features the ray-tracing scene does not hold (the infinite ground
// plane and the clip planes) and the disc lights of the environment, and each
// slot sorted into the hit or the miss queue. A random walk's step that
// scatters inside its medium is followed by the walk's next steps here.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_medium_step.h"
#include "engine/rireri/cpu/rirericpu_prefetch.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_walk_clearance.h"
#include "engine/rireri/cpu/rirericpu_walk_query.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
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

// The closest hit of a ray: against the walked instance alone for a random
// walk's step (`walked` not null), else against the whole scene.
void intersect(Instance const* walked, RTCScene top, RTCRayHit& rayHit, RTCIntersectArguments& arguments) noexcept
{
    if (walked != nullptr) {
        impl::intersectWalkedInstance(*walked, rayHit, arguments);
    } else {
        rtcIntersect1(top, &rayHit, &arguments);
        nameInstanceOfDirectHit(top, rayHit.hit);
    }
}

// A path's closest hit; a direct hit is named from the solver's table of
// the top-level geometries' user data where it holds the geometry.
void intersectSlot(RTCScene top, Solver::DirectHitMap const* maps, std::uint64_t mapCount, EstimationWarp& w,
                   RTCIntersectArguments& arguments) noexcept
{
    if (Instance const* walked = impl::walkedInstance(w.mediums.currentRecord())) {
        impl::intersectWalkedInstance(*walked, w.rayHit, arguments);
        return;
    }
    RTCHit& hit = w.rayHit.hit;
    rtcIntersect1(top, &w.rayHit, &arguments);
    if (!isDirectHit(hit))
        return;
    if (hit.geomID < mapCount && maps[hit.geomID].known)
        nameDirectHitWithMap(hit, maps[hit.geomID].normalToObject);
    else
        nameInstanceOfDirectHit(top, hit);
}

// What a traced ray meets besides the ray-tracing scene, read once a batch
// and passed by value, so that the tests of every ray stay in registers.
struct Surroundings {
    bool hasGround;
    float groundHeight;
    std::uint32_t groundInstance;
    ClipPlaneFinal const* planes;
    std::uint64_t planeCount;
};

// The ground plane and the clip planes, then the hit itself: true when the
// ray ended on a surface.
bool reachesSurface(EstimationWarp& w, Surroundings around) noexcept
{
    RTCRayHit& r = w.rayHit;
    if (around.hasGround && impl::groundPlaneHit(r, around.groundHeight, around.groundInstance))
        return true;
    if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    if (around.planeCount > 0 && impl::clippedByPlanes(r, around.planes, around.planeCount, w.depth == 1))
        r.hit.primID = RTC_INVALID_GEOMETRY_ID;
    return true;
}

// A random walk's step that scatters inside its medium: the walk takes its
// next steps here, until a step reaches a surface (true: the slot goes to
// the hit stage) or the walk ends (false). Each step is the scattering event
// and the medium's sampling that the hit and the material-sampling stages
// make for it, in their order, without the slot's round through their
// queues and sweeps; most of a walk's steps stay inside.
bool walkOn(Solver& solver, EstimationWarp& w, MaterialContext const& mc, RTCScene top,
            RTCIntersectArguments& arguments, Surroundings around) noexcept
{
    // The walk stays in one medium and in one instance's scene.
    impl::MediumEvents const events = impl::mediumEvents(w.mediums.currentRecord(), mc,
                                                         solver.parameters.bouncesScattering,
                                                         solver.parameters.bouncesVolumetric);
    Instance const* walked = impl::walkedInstance(*events.medium);
    impl::WalkClearance clearance(walked, *events.medium);
    // The first step leaves the slot as every later one finds it, and
    // writes what stays the same at each of them.
    if (!solver.hitScattering(w) || !impl::scatterInMedium(w, mc, events))
        return false;
    bool const combines = w.depth >= 3;
    for (;;) {
        // A step the clearance holds meets nothing: the ray stays as the
        // query would leave it, missed.
        if (!clearance.clears(w.rayHit.ray))
            intersect(walked, top, w.rayHit, arguments);
        if (reachesSurface(w, around))
            return true;
        if (!impl::walkToEvent(w, events, combines) || !impl::scatterOnInMedium(w, events))
            return false;
    }
}

} // namespace

void Solver::fillDirectHitMaps()
{
    directHitMaps.free();
    directHitScene = nullptr;
    hitRecordsAhead = false;
    if (scene != nullptr)
        for (std::uint64_t i = 0; i < scene->instances.size; ++i)
            if (Instance const* instance = scene->instances[i];
                instance != nullptr && instance->intersector != nullptr && instance->intersector->elementRecords)
                hitRecordsAhead = true;
    RTCScene const top = scene != nullptr ? scene->spacePartition.embreeScene : nullptr;
    if (top == nullptr || scene->instances.size == 0 || !directHitMaps.create(scene->instances.size))
        return;
    // Every top-level geometry is attached under its instance's index
    // (Instance::setupEmbree); only one placed there directly is hit
    // without an instance ID.
    for (std::uint64_t i = 0; i < scene->instances.size; ++i) {
        Instance const* instance = scene->instances[i];
        bool const direct = instance != nullptr && instance->intersector != nullptr &&
                            instance->intersector->embreeDirect && instance->embreeInstanceId == i;
        directHitMaps[i] = {direct ? static_cast<float const*>(rtcGetGeometryUserDataFromScene(top, std::uint32_t(i)))
                                   : nullptr,
                            direct};
    }
    directHitScene = top;
}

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
    std::uint64_t const mapCount = top == directHitScene ? directHitMaps.size : 0u;
    for (unsigned i = 0; i < n; ++i)
        intersectSlot(top, directHitMaps.data, mapCount, warp.slots[warp.batchEntry(QueueTraceRays, i)], arguments);

    GroundSurface const* ground = scene->spacePartition.groundIntersector;
    Instance const* groundInstance = scene->spacePartition.groundInstance;
    bool const hasGround = ground != nullptr && groundInstance != nullptr;
    Surroundings const around{hasGround, hasGround ? ground->height : 0.f, hasGround ? groundInstance->index : 0u,
                              scene->clipPlaneData.data, scene->clipPlaneData.size};
    EnvironmentSystem const& environments = scene->environmentSystem;
    bool const askAhead = hitRecordsAhead;

    // The walks go on after the batch is sorted, in a loop of their own: the
    // sorting loop stays as tight for rays that meet no walk (the box's
    // paths lost about a hundred instructions to the walk's code inside it).
    std::uint16_t walks[ControlWarp::batchSize];
    unsigned walking = 0;
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueTraceRays, i);
        EstimationWarp& w = warp.slots[index];
        if (reachesSurface(w, around)) {
            if (askAhead)
                impl::askForHitRecords(*scene, w.rayHit.hit);
            warp.push(QueueHit, index);
            continue;
        }
        // Inside a scattering medium the far distance was the free flight:
        // the ray ends in the medium.
        std::uint16_t const medium = w.mediums.currentRecord().flags;
        if (medium & NestedMedium::scatters) {
            if (medium & NestedMedium::subsurface)
                walks[walking++] = index;
            else
                warp.push(QueueHit, index);
            continue;
        }
        Environment const* environment = environments.environments[w.typeIllumination()];
        if (environment != nullptr && environments.hitEmitters(w.rayHit, *environment))
            warp.push(QueueHit, index);
        else
            warp.push(QueueMiss, index);
    }
    for (unsigned j = 0; j < walking; ++j) {
        std::uint16_t const index = walks[j];
        EstimationWarp& w = warp.slots[index];
        if (walkOn(*this, w, warp.materialContexts[index].context, top, arguments, around)) {
            if (askAhead)
                impl::askForHitRecords(*scene, w.rayHit.hit);
            warp.push(QueueHit, index);
        } else {
            addSampleResult(w);
            warp.push(QueueFree, index);
        }
    }
    warp.retire(QueueTraceRays, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
