// The shadow-ray stage: whether a vertex sees the emitter point chosen for
// it, and through what. Surfaces that cannot block, clipped geometry,
// emitters other than the sampled one and transparent materials are passed:
// the ray is re-aimed from just beyond the surface and queued again, so the
// stage's inner work never loops per ray.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/geometry/ground_surface.h"
#include "engine/scene/scene.h"

#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

constexpr std::uint16_t kOccluded = 0x8000;
// A shadow ray that has passed this many surfaces counts as blocked: a stuck
// offset would otherwise cycle for ever.
constexpr std::uint16_t kMaxPassedSurfaces = 256;

// Visible path, visible to indirect rays, casting shadows, not capturing.
bool canBlock(Flags flags) noexcept
{
    return (flags & 0x1E0u) == 0x160u;
}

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

} // namespace

bool Solver::traceRaysDirectLightingWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueTraceRaysDL, flush);
    if (n == 0)
        return false;

    RTCRayHit* rays[ControlWarp::batchSize];
    for (unsigned i = 0; i < n; ++i) {
        RTCRayHit& r = warp.slots[warp.batchEntry(QueueTraceRaysDL, i)].auxRayHit;
        r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rays[i] = &r;
    }
    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.context = &thread.rayContext;
    QueltIntersectMp(scene->spacePartition.embreeScene, arguments, rays, n);

    GroundSurface const* ground = scene->spacePartition.groundIntersector;
    Instance const* groundInstance = scene->spacePartition.groundInstance;
    Vector<ClipPlaneFinal, true> const& planes = scene->clipPlaneData;

    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueTraceRaysDL, i);
        EstimationWarp& w = warp.slots[index];
        RTCRayHit& r = w.auxRayHit;
        SampleEmitterDL const& sample = w.dlSamples[w.dlSampleIndex];
        w.evaluateContext.setCamera(*camera);

        if (ground != nullptr && groundInstance != nullptr)
            impl::groundPlaneHit(r, ground->height, groundInstance->index);
        if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
            warp.push(QueueComputeDL, index);
            continue;
        }

        Instance const& instance = *scene->instances[r.hit.instID[0]];
        float3 const p = impl::rayEnd(r.ray);
        bool blocks = canBlock(instance.flags) && !impl::clippedByPlanes(r, planes.data, planes.size, false);
        if (instance.emitterData != nullptr && &instance == sample.instance) {
            warp.push(QueueComputeDL, index);
            continue;
        }
        if (blocks)
            blocks = w.mediumsDL.hitBoolean(instance);

        float3 normal{};
        bool passed = false;
        if (!blocks) {
            absorb(w);
            instance.intersector->onSimpleHit(normal, w.uvs, r, instance, false);
            passed = true;
        } else {
            std::uint32_t const element = r.hit.primID;
            Material const* material = element < instance.materialsPerElement.size
                                           ? instance.materialsPerElement[element]
                                           : instance.material;
            if (material != nullptr) {
                // The hit's own frame and UV sets; the slot's vertex keeps
                // its own hit point and UV sets.
                HitPoint hit{};
                TangentFrame frame{};
                float2 uvs[16];
                float3 objectPosition{};
                instance.intersector->onHit(objectPosition, hit, frame, uvs, r, instance, *material);
                // The vertex's context is pointed at the blocking surface
                // only while it is judged: material sampling and the next
                // emitter samples evaluate at the vertex again.
                EvaluateContext const vertexContext = w.evaluateContext;
                w.evaluateContext.setHit(instance, uvs, objectPosition, frame, instance.intersector->bounds);
                MaterialContext const& mc = warp.materialContexts[index].context;
                if (w.mediumsDL.count == 0)
                    w.mediumsDL.initialize(w.evaluateContext, w, mc);
                normal = hit.normal;
                if ((material->flags & isEmitter) ||
                    !w.mediumsDL.hit(instance, *material, *w.mediums.skipMaterial)) {
                    absorb(w);
                    passed = true;
                } else {
                    Material const& decides = *w.mediumsDL.material;
                    if (decides.flags & (hasTransparency | trickyTransparency)) {
                        absorb(w);
                        NestedMediumsDL::Record const& current = w.mediumsDL.records[w.mediumsDL.current];
                        SpecF colour;
                        float3 const d = impl::rayDirection(r.ray);
                        float const cosine = std::fabs(hit.normal.x * d.x + hit.normal.y * d.y + hit.normal.z * d.z);
                        float const a =
                            decides.onComputeSurfaceTransparency(colour, cosine, w.evaluateContext, *w.wavelengths,
                                                                 current.ior, w.mediumsDL.farIor, w.wavelengthIndex);
                        if (!(a >= 1.f && colour.v[0] < 0.f)) {
                            SpecF factor;
                            for (unsigned k = 0; k < 8; ++k)
                                factor.v[k] = colour.v[0] < 0.f ? 1.f - a : colour.v[k] * a + (1.f - a);
                            multiplyTransmittance(w, factor);
                            passed = w.mediumsDL.updateAfterBtdf(w.evaluateContext, *w.wavelengths, hit.normal, d,
                                                                 a, w.wavelengthIndex, false);
                        }
                    }
                }
                w.evaluateContext = vertexContext;
            }
        }

        if (passed && ++w.shadowPasses <= kMaxPassedSurfaces) {
            float const e = impl::surfaceOffset(p, r.ray.tfar);
            sample.updateRay(r, p, normal, e);
            warp.push(QueueTraceRaysDL, index);
            continue;
        }
        if (w.instance != nullptr && (w.instance->flags & instanceCaptureShadows)) {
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
    warp.retire(QueueTraceRaysDL, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
