// The hit stage: what the end of a traced ray means. A ray that ended inside
// a scattering medium becomes a scattering event; a surface that does not
// count for the ray (invisible to its kind, clipped away, or a false
// interface of nested media) is passed through; a real hit gets its hit
// point, UV sets, evaluation context and the first fields of its material
// context, advances the path's depth and regularisation, takes the
// absorption of the medium the ray crossed and goes on to the bevel or the
// hit-material stage.
//
// The UV sets and the evaluation context are only read by node evaluation at
// the hit; for a material that evaluates nothing there (its hitNeeds) they
// are left as they were: nothing reads them before the next hit that does
// fill them, and every stage that points the context elsewhere sets it whole.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_medium_step.h"
#include "engine/rireri/cpu/rirericpu_prefetch.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/base/scene_view.h"
#include "engine/materials/material_composition.h"

#include "quelt_sdk/model/direct_colour.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

// A path whose ray keeps passing surfaces that do not count ends after this
// many: a stuck offset would otherwise cycle for ever.
constexpr std::uint32_t kMaxContinuations = 256;

// A walk's crossing shorter than kShortCrossing counts its absorption over
// kShortScale * d^kShortPower, which equals d at the limit and exceeds it
// below.
constexpr float kShortCrossing = 0.0015f;
constexpr float kShortScale = 0.0146036f;
constexpr float kShortPower = 0.35f;

bool visibleFor(Flags flags, unsigned typeIllumination) noexcept
{
    static constexpr Flags kSwitch[4] = {instanceVisibleToCamera, instanceVisibleToIndirect,
                                         instanceVisibleInReflection, instanceVisibleInRefraction};
    return (flags & kSwitch[typeIllumination & 3]) != 0;
}

} // namespace

bool Solver::hitScattering(EstimationWarp& w)
{
    RTCRay const& ray = w.rayHit.ray;
    float d = w.mediumDistance;
    if (d < 0.f) {
        // The ray was continued past surfaces: the event lies at the end of
        // the last stretch, measured from the last scattering vertex.
        float3 const end = impl::rayEnd(ray);
        float3 const v{end.x - w.hitPoint.position.x, end.y - w.hitPoint.position.y,
                       end.z - w.hitPoint.position.z};
        float const squared = v.x * v.x + v.y * v.y + v.z * v.z;
        d = squared < impl::kSmallestNormal ? 0.f : std::sqrt(squared);
    }
    NestedMedium const& medium = w.mediums.currentRecord();
    if (!impl::crossToEvent(w, medium, d))
        return false;
    // A subsurface walk is one vertex of the path, however many steps it
    // takes (the scattering counter limits those). Counted step by step, a
    // walk of more than 125 steps left its exit without direct light (no
    // vertex at depth 128 gathers any) and one of 250 wrapped the byte.
    if (w.material != nullptr || !(medium.flags & NestedMedium::subsurface))
        ++w.depth;
    impl::moveToEvent(w, d);
    w.hitPoint.kind = HitPoint::kindSurfaceless;
    if (w.depth >= 3)
        impl::combineEventSmoothness(w);
    w.flags = static_cast<std::uint16_t>((w.flags & ~EstimationWarp::flagTypeIllumination) | EstimationWarp::typeFull);
    w.material = nullptr;
    return true;
}

bool Solver::hitWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueHit, flush);
    if (n == 0)
        return false;

    bool const askAhead = hitRecordsAhead;
    bool const drawEmitterSample = hitDrawsEmitterSample;
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueHit, i);
        EstimationWarp& w = warp.slots[index];
        MaterialContext& mc = warp.materialContexts[index].context;
        RTCRayHit& r = w.rayHit;
        // The next hit's corners are asked for while this one is shaded;
        // its element record was asked for when it was queued.
        if (askAhead && i + 1 < n)
            impl::askForHitCorners(*scene, warp.slots[warp.batchEntry(QueueHit, i + 1)].rayHit.hit);

        if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
            if (!hitScattering(w)) {
                addSampleResult(w);
                warp.push(QueueFree, index);
            } else if (w.mediums.currentRecord().flags & NestedMedium::subsurface) {
                warp.push(QueueSampleMaterial, index);
            } else {
                warp.push(QueuePrepareDL, index);
            }
            continue;
        }

        Instance const& instance = *scene->instances[r.hit.instID[0]];
        Material const* const previous = w.material;
        bool const clipped = r.hit.primID == RTC_INVALID_GEOMETRY_ID;
        if (!clipped) {
            std::uint32_t const element = r.hit.primID;
            w.material = element < instance.materialsPerElement.size ? instance.materialsPerElement[element]
                                                                     : instance.material;
            if (drawEmitterSample) {
                w.emitterSample.x = w.sampler.uniformRandomFloat();
                w.emitterSample.y = w.sampler.uniformRandomFloat();
            } else {
                w.sampler.skipRandom(2);
            }
        }
        w.instance = &instance;
        w.segmentLength += r.ray.tfar;

        unsigned const type = w.typeIllumination();
        // A surface without any material cannot be shaded: passed through.
        bool counts = !clipped && w.material != nullptr && visibleFor(instance.flags, type);
        if (counts && type == EstimationWarp::typeCameraRay && (instance.flags & instanceCaptureShadows))
            w.material = &scene->shadowMaterial;
        if (counts)
            counts = w.mediums.hit(w);

        if (!counts) {
            // Behind the surface, on along the same direction.
            if (++w.continuations > kMaxContinuations) {
                addSampleResult(w);
                warp.push(QueueFree, index);
                continue;
            }
            float3 normal{};
            instance.intersector->onSimpleHit(normal, w.uvs, r, instance, false);
            float3 const p = impl::rayEnd(r.ray);
            float const e = impl::surfaceOffset(p, r.ray.tfar);
            float far = impl::kFarAway;
            if (w.mediums.currentRecord().flags & NestedMedium::scatters) {
                w.mediumDistance = std::min(r.ray.tfar - std::fabs(w.mediumDistance), -impl::kSmallestNormal);
                far = -w.mediumDistance;
            }
            impl::startRay(r, {p.x - e * normal.x, p.y - e * normal.y, p.z - e * normal.z},
                           impl::rayDirection(r.ray), far);
            r.hit.primID = RTC_INVALID_GEOMETRY_ID;
            warp.push(QueueTraceRays, index);
            continue;
        }
        w.continuations = 0;

        Material const& material = *w.material;
        float3 objectPosition{};
        bool front;
        if (material.hitNeeds & needsHitContext) {
            front = instance.intersector->onHit(objectPosition, w.hitPoint, mc.frame, w.uvs, r, instance, material);
            if (NestedMedium const* entered = w.interfaceMedium) {
                // The surface shows the material of a medium entered
                // elsewhere: it takes the UV sets of the point where the path
                // entered it.
                entered->instance->intersector->onComputeUVs(w.uvs, {0.f, 0.f, 1.f}, entered->entryUv,
                                                             entered->entryPrimitive);
            }
            if (w.evaluateContext.camCtxPtr != &w.evaluateContext.cam || w.cameraEpoch != cameraEpoch) {
                w.evaluateContext.setCamera(*camera);
                w.cameraEpoch = cameraEpoch;
            }
            w.evaluateContext.setHit(instance, w.uvs, objectPosition, mc.frame, instance.intersector->bounds);
            // Read a stage from now, by the material's hit.
            if (quelt_sdk::DirectColour const* const ahead = material.texelsAhead)
                ahead->prefetch(w.uvs);
        } else {
            front = instance.intersector->onHitWithoutUVs(objectPosition, w.hitPoint, mc.frame, r, instance, material);
        }
        // The instance and the material again, from the slot: the hit's call
        // changes neither, and held across it they were spilled.
        Instance const& shadedInstance = *w.instance;
        Material const& shaded = *w.material;

        float const s = w.sample.smoothness;
        float const old = w.prevSmoothness;
        if (s != -1.f)
            ++w.depth;
        if (w.depth >= 3) {
            w.prevSmoothness = impl::combineSmoothness(old, s);
            if (s >= 0.f) {
                float const t = std::clamp(std::fabs(old) * 3.7037039f - 2.7037039f, 0.f, 1.f);
                float r1 = 1.f - s;
                if (t > 0.f)
                    r1 = std::min(r1, 1.f - t * parameters.causticSharpness);
                w.pathRoughness = std::max(w.pathRoughness, r1);
            }
        }

        mc.hitData = &shadedInstance;
        mc.spectral = w.wavelengths;
        mc.evalContext = &w.evaluateContext;
        mc.pathFactor = w.pathRoughness;
        mc.frameBlend = std::clamp(std::fabs(w.prevSmoothness) * 1.8867923f - 0.7547169f, 0.f, 1.f);
        // The smooth-path bit tells a hit emitter which light choice the
        // previous vertex made: direct lighting took a single sample there
        // when its prevSmoothness (this `old`) was at least 0.4, signed, so
        // the bit is set by the same signed test. Set for the -1 of a new
        // path, it would weight a camera vertex's stratified light samples
        // against single-sample densities and brighten every emitter that a
        // scattered ray reaches.
        mc.hitFlags = (front ? 2u : 0u) | (old >= std::bit_cast<float>(0x3ECCCCCCu) ? 32u : 0u);

        NestedMedium const& medium = w.mediums.currentRecord();
        if ((medium.flags & NestedMedium::subsurface) && medium.instance == &shadedInstance)
            mc.hitFlags |= hitLeavingWalk;
        if ((shaded.flags & isEmitter) && (medium.flags & NestedMedium::subsurface)) {
            addSampleResult(w);
            warp.push(QueueFree, index);
            continue;
        }
        if (medium.flags & NestedMedium::absorbing) {
            float const d = w.segmentLength;
            SpecF exponent;
            for (unsigned k = 0; k < 8; ++k)
                exponent.v[k] = -d * medium.extinction.v[k];
            SpecF t;
            impl::expClamped(t, exponent);
            if (!(medium.flags & NestedMedium::scatters)) {
                for (unsigned k = 0; k < 8; ++k)
                    w.throughput.v[k] *= t.v[k];
            } else {
                float p = 0.f;
                for (unsigned k = 0; k < 8; ++k)
                    p += w.wavelengthPdf[k] * t.v[k];
                if (p < 1e-24f) {
                    addSampleResult(w);
                    warp.push(QueueFree, index);
                    continue;
                }
                if (previous != nullptr && (medium.flags & NestedMedium::subsurface) && d < kShortCrossing) {
                    // Below 1.5 mm the random walk's effective length exceeds
                    // the distance travelled, so thin parts keep their tint.
                    // Only what the medium absorbs is taken over that length:
                    // the crossing was sampled against the whole extinction
                    // over the true distance, and a medium that only scatters
                    // must give back all the light that crosses it (a white
                    // slab of 0.1 mm kept 0.66 of it when the scattering was
                    // lengthened too).
                    float const effective = kShortScale * std::pow(d, kShortPower);
                    for (unsigned k = 0; k < 8; ++k) {
                        float const absorbed = std::max(medium.extinction.v[k] - medium.scattering.v[k], 0.f);
                        exponent.v[k] = -absorbed * effective - (medium.extinction.v[k] - absorbed) * d;
                    }
                    impl::expClamped(t, exponent);
                }
                float const inverse = 1.f / p;
                for (unsigned k = 0; k < 8; ++k)
                    w.throughput.v[k] *= t.v[k] * inverse;
            }
        }

        if (mc.frameBlend > 0.f && shaded.bevelSamples != 0) {
            w.bevel = {};
            w.bevel.probesLeft = shaded.bevelSamples;
            w.bevel.probeCount = shaded.bevelSamples;
            warp.push(QueueBevel, index);
        } else {
            warp.push(QueueHitMaterials, index);
        }
    }
    warp.retire(QueueHit, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
