// The shadow-ray stage: whether a vertex sees the emitter point chosen for
// it, and through what. Surfaces that cannot block, clipped geometry,
// emitters other than the sampled one and transparent materials are passed:
// the ray is re-aimed from just beyond the surface and queued again, so the
// stage's inner work never loops per ray.
//
// Most surfaces simply block. Where the ray's state lets the first such
// surface decide on its own (see occlusionDecides), the surfaces are asked
// in two queries: the nearest of those that must be judged hit by hit, then
// whether any surface of the blocking class lies before it. The second is an
// occlusion query, which stops at the first surface it finds and shades
// nothing. The answer is the one the nearest hit over all surfaces gives.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/ray_masks.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/geometry/ground_surface.h"
#include "engine/base/scene_view.h"

#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

constexpr std::uint16_t kOccluded = 0x8000;
// A shadow ray that has passed this many surfaces counts as blocked: a stuck
// offset would otherwise cycle for ever.
constexpr std::uint16_t kMaxPassedSurfaces = 256;

// Whether a surface of the blocking class (ray_masks.h) decides the shadow
// ray of slot `w` wherever it is met first: no blocking candidate has
// started the ray's medium tracker yet, the ray is outside every boolean
// operand, the path is in the empty medium and the emitter point lies on the
// lit side of the vertex (so the tracker does not begin by crossing the
// vertex's own surface). Then the tracker's first judgement of such a
// surface is always "counts", and its material lets nothing through.
bool occlusionDecides(EstimationWarp const& w, SampleEmitterDL const& sample) noexcept
{
    return w.mediumsDL.count == 0 && w.mediumsDL.booleanInstance == 0xFFFFFFFFu && w.mediums.current == 0 &&
           (sample.flags & SampleEmitterDL::flagFrontSide) != 0;
}

// Whether some clip plane cuts hits away from shadow rays: a blocker behind
// it would not block, which an occlusion query cannot see.
bool planesCutShadowRays(Vector<ClipPlaneFinal, true> const& planes) noexcept
{
    for (ClipPlaneFinal const& plane : planes)
        if (plane.flags == 0)
            return true;
    return false;
}

enum class ShadowHit { visible, passed, blocked };

// Multiplies the slot's shadow transmittance by the absorption of the current
// shadow medium over the segment just traced.
void absorb(EstimationWarp& w) noexcept
{
    NestedMediumsDL const& t = w.mediumsDL;
    if (t.count == 0)
        return;
    NestedMediumsDL::Record const& medium = t.records[t.current];
    if (!(medium.flags & NestedMedium::absorbing))
        return;
    float const length = w.auxRayHit.ray.tfar - w.auxRayHit.ray.tnear;
    SpecF factor = specFilled(1.f);
    if (!(std::fabs(length) < 1e-12f)) {
        SpecF exponent;
        for (unsigned k = 0; k < 8; ++k)
            exponent.v[k] = -medium.extinction.v[k] * length;
        impl::expClamped(factor, exponent);
    }
    if (w.flags & EstimationWarp::flagDLTransmittance) {
        for (unsigned k = 0; k < 8; ++k)
            w.dlTransmittance.v[k] *= factor.v[k];
    } else {
        w.dlTransmittance = factor;
        w.flags |= EstimationWarp::flagDLTransmittance;
    }
}

void multiplyTransmittance(EstimationWarp& w, SpecF const& factor) noexcept
{
    if (w.flags & EstimationWarp::flagDLTransmittance) {
        for (unsigned k = 0; k < 8; ++k)
            w.dlTransmittance.v[k] *= factor.v[k];
    } else {
        w.dlTransmittance = factor;
        w.flags |= EstimationWarp::flagDLTransmittance;
    }
}

// What the surface the shadow ray of slot `index` met does to it. On
// `passed`, `normal` is the normal to re-aim from, facing against the ray.
ShadowHit judgeSurface(SceneView const& scene, Camera const& camera, std::uint64_t cameraEpoch, ControlWarp& warp,
                       std::uint16_t index, float3& normal)
{
    EstimationWarp& w = warp.slots[index];
    RTCRayHit& r = w.auxRayHit;
    SampleEmitterDL const& sample = w.dlSamples[w.dlSampleIndex];
    Vector<ClipPlaneFinal, true> const& planes = scene.clipPlaneData;

    Instance const& instance = *scene.instances[r.hit.instID[0]];
    bool blocks = canBlockShadows(instance.flags) && !impl::clippedByPlanes(r, planes.data, planes.size, false);
    if (instance.emitterData != nullptr && &instance == sample.instance)
        return ShadowHit::visible;
    if (blocks)
        blocks = w.mediumsDL.hitBoolean(instance);

    if (!blocks) {
        absorb(w);
        instance.intersector->onSimpleHit(normal, w.uvs, r, instance, false);
        return ShadowHit::passed;
    }
    std::uint32_t const element = r.hit.primID;
    Material const* material =
        element < instance.materialsPerElement.size ? instance.materialsPerElement[element] : instance.material;
    if (material == nullptr)
        return ShadowHit::blocked;

    // The hit's own frame and UV sets; the slot's vertex keeps its own hit
    // point and UV sets.
    HitPoint hit{};
    TangentFrame frame{};
    float2 uvs[16];
    float3 objectPosition{};
    instance.intersector->onHit(objectPosition, hit, frame, uvs, r, instance, *material);
    // The vertex's context is pointed at the blocking surface only while it
    // is judged: material sampling and the next emitter samples evaluate at
    // the vertex again.
    EvaluateContext const vertexContext = w.evaluateContext;
    // The slot's epoch stays: the vertex's context, restored below, keeps
    // the camera record it had.
    if (w.evaluateContext.camCtxPtr != &w.evaluateContext.cam || w.cameraEpoch != cameraEpoch)
        w.evaluateContext.setCamera(camera);
    w.evaluateContext.setHit(instance, uvs, objectPosition, frame, instance.intersector->bounds);
    MaterialContext const& mc = warp.materialContexts[index].context;
    if (w.mediumsDL.count == 0)
        w.mediumsDL.initialize(w.evaluateContext, w, mc);
    normal = hit.normal;
    ShadowHit outcome = ShadowHit::blocked;
    if ((material->flags & isEmitter) || !w.mediumsDL.hit(instance, *material, *w.mediums.skipMaterial)) {
        absorb(w);
        outcome = ShadowHit::passed;
    } else {
        Material const& decides = *w.mediumsDL.material;
        if (decides.flags & (hasTransparency | trickyTransparency)) {
            absorb(w);
            NestedMediumsDL::Record const& current = w.mediumsDL.records[w.mediumsDL.current];
            SpecF colour;
            float3 const d = impl::rayDirection(r.ray);
            float const cosine = std::fabs(hit.normal.x * d.x + hit.normal.y * d.y + hit.normal.z * d.z);
            float const a = decides.onComputeSurfaceTransparency(colour, cosine, w.evaluateContext, *w.wavelengths,
                                                                 current.ior, w.mediumsDL.farIor, w.wavelengthIndex);
            if (!(a >= 1.f && colour.v[0] < 0.f)) {
                SpecF factor;
                for (unsigned k = 0; k < 8; ++k)
                    factor.v[k] = colour.v[0] < 0.f ? 1.f - a : colour.v[k] * a + (1.f - a);
                multiplyTransmittance(w, factor);
                if (w.mediumsDL.updateAfterBtdf(w.evaluateContext, *w.wavelengths, hit.normal, d, a,
                                                w.wavelengthIndex, false))
                    outcome = ShadowHit::passed;
            }
        }
    }
    w.evaluateContext = vertexContext;
    return outcome;
}

// A shadow ray that something stopped; `catchers`: some instance of the
// render captures shadows.
void shadowRayBlocked(ControlWarp& warp, std::uint16_t index, bool catchers) noexcept
{
    EstimationWarp& w = warp.slots[index];
    if (catchers && w.instance != nullptr && (w.instance->flags & instanceCaptureShadows)) {
        w.mediumsDL.resetForRay();
        w.dlTransmittance = specFilled(0.f);
        w.flags |= EstimationWarp::flagDLTransmittance;
        warp.push(QueueComputeDL, index);
    } else if (w.dlSampleIndex == 0) {
        warp.push(QueueSampleMaterial, index);
    } else {
        warp.push(QueueComputeDL, static_cast<std::uint16_t>(index | kOccluded));
    }
}

} // namespace

bool Solver::traceRaysDirectLightingWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueTraceRaysDL, flush);
    if (n == 0)
        return false;

    SpacePartition const& partition = scene->spacePartition;
    bool const occlusion = partition.opaqueShadowInstances > 0 && !planesCutShadowRays(scene->clipPlaneData);
    bool const judged = partition.judgedShadowInstances > 0;
    bool const catchers = anyShadowCatcher;

    // The ground plane, then for the quick rays whether a blocker lies
    // before the nearest surface found so far. The query runs on the ray
    // itself: it only writes the far distance, and only when it finds a
    // blocker, after which the ray is not traced on.
    GroundSurface const* ground = partition.groundIntersector;
    Instance const* groundInstance = partition.groundInstance;
    bool const groundPlane = ground != nullptr && groundInstance != nullptr;
    RTCRay* blockerRays[ControlWarp::batchSize];
    unsigned blockerCount = 0;
    auto const toBlockerQuery = [&](RTCRayHit& r) {
        if (groundPlane)
            impl::groundPlaneHit(r, ground->height, groundInstance->index);
        r.ray.mask = rayMaskOpaque;
        blockerRays[blockerCount++] = &r.ray;
    };

    // Nearest hits: over every surface for rays that must judge each one,
    // over the judged class alone for rays an occlusion query can finish.
    // Without a judged class such a ray has no nearest hit to wait for and
    // goes on at once. Each ray is on its own: the order of the queries
    // changes no answer.
    std::uint16_t indices[ControlWarp::batchSize];
    EstimationWarp* slots[ControlWarp::batchSize];
    RTCRayHit* nearest[ControlWarp::batchSize];
    std::uint8_t nearestEntry[ControlWarp::batchSize];
    unsigned nearestCount = 0;
    bool quick[ControlWarp::batchSize];
    std::uint32_t masks[ControlWarp::batchSize];
    for (unsigned i = 0; i < n; ++i) {
        indices[i] = warp.batchEntry(QueueTraceRaysDL, i);
        EstimationWarp& w = warp.slots[indices[i]];
        slots[i] = &w;
        RTCRayHit& r = w.auxRayHit;
        r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        masks[i] = r.ray.mask;
        quick[i] = occlusion && occlusionDecides(w, w.dlSamples[w.dlSampleIndex]);
        if (quick[i] && !judged) {
            toBlockerQuery(r);
            continue;
        }
        if (quick[i])
            r.ray.mask = rayMaskJudged;
        nearestEntry[nearestCount] = static_cast<std::uint8_t>(i);
        nearest[nearestCount++] = &r;
    }
    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.context = &thread.rayContext;
    QueltIntersectMp(partition.embreeScene, arguments, nearest, nearestCount);
    for (unsigned k = 0; k < nearestCount; ++k) {
        RTCRayHit& r = *nearest[k];
        if (quick[nearestEntry[k]])
            toBlockerQuery(r);
        else if (groundPlane)
            impl::groundPlaneHit(r, ground->height, groundInstance->index);
    }
    RTCOccludedArguments occludedArguments;
    rtcInitOccludedArguments(&occludedArguments);
    occludedArguments.context = &thread.rayContext;
    QueltOccludedMp(partition.embreeScene, occludedArguments, blockerRays, blockerCount);

    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = indices[i];
        EstimationWarp& w = *slots[i];
        RTCRayHit& r = w.auxRayHit;
        if (quick[i]) {
            r.ray.mask = masks[i];
            if (!(r.ray.tfar >= 0.f)) {
                shadowRayBlocked(warp, index, catchers);
                continue;
            }
        }
        if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
            warp.push(QueueComputeDL, index);
            continue;
        }
        float3 const p = impl::rayEnd(r.ray);
        float3 normal{};
        ShadowHit const outcome = judgeSurface(*scene, *camera, cameraEpoch, warp, index, normal);
        if (outcome == ShadowHit::visible) {
            warp.push(QueueComputeDL, index);
            continue;
        }
        if (outcome == ShadowHit::passed && ++w.shadowPasses <= kMaxPassedSurfaces) {
            float const e = impl::surfaceOffset(p, r.ray.tfar);
            w.dlSamples[w.dlSampleIndex].updateRay(r, p, normal, e);
            warp.push(QueueTraceRaysDL, index);
            continue;
        }
        shadowRayBlocked(warp, index, catchers);
    }
    warp.retire(QueueTraceRaysDL, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
