// The bevel stage: rounds sharp edges at render time without touching the
// geometry. Each pass shoots one short probe per slot around the hit point;
// probes that meet bevelled surfaces nearby add their normals, probes that
// find where the surface ends add that direction, and after the last probe
// the hit's shading normal becomes their weighted mean. Probes draw from the
// slot's own random stream, not from its low-discrepancy dimensions, so the
// rounding adds no pattern to the image.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_bevel_math.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/base/tangent_frame.h"
#include "engine/base/scene_view.h"

namespace tq::quelt::rireri::cpu {

namespace {

// The material a probe met decides whether that surface is bevelled.
Material const* materialAt(Instance const& instance, std::uint32_t element) noexcept
{
    return element < instance.materialsPerElement.size ? instance.materialsPerElement[element] : instance.material;
}

void frameAround(float3 n, float3& t, float3& b) noexcept
{
    TangentFrame const frame(n);
    t = frame.tangent;
    b = frame.bitangent;
}

} // namespace

bool Solver::bevelWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueBevel, flush);
    if (n == 0)
        return false;

    RTCRayHit* probes[ControlWarp::batchSize];
    for (unsigned i = 0; i < n; ++i) {
        EstimationWarp& w = warp.slots[warp.batchEntry(QueueBevel, i)];
        float const r = w.material->bevelRadius;
        float const u1 = w.sampler.uniformRandomFloat();
        float const u2 = w.sampler.uniformRandomFloat();
        float const u3 = w.sampler.uniformRandomFloat();
        float const u4 = w.sampler.uniformRandomFloat();
        impl::BevelProbe const probe = impl::makeBevelProbe(w.hitPoint.position, r, u1, u2, u3, u4, frameAround);
        RTCRayHit& ray = w.auxRayHit;
        // Twice the way to the aim point.
        impl::startRay(ray, probe.origin, probe.direction, 2.f);
        ray.hit.primID = RTC_INVALID_GEOMETRY_ID;
        ray.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        probes[i] = &ray;
    }

    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.flags = RTC_RAY_QUERY_FLAG_NONE;
    arguments.feature_mask = RTC_FEATURE_FLAG_ALL;
    arguments.context = &thread.rayContext;
    QueltIntersectMp(scene->spacePartition.embreeScene, arguments, probes, n);

    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueBevel, i);
        EstimationWarp& w = warp.slots[index];
        Material const& m = *w.material;
        RTCRayHit const& probe = w.auxRayHit;
        float const r = m.bevelRadius;
        float3 const p = w.hitPoint.position;
        float3 const ng = w.hitPoint.normal;
        float3 const v = impl::rayDirection(w.rayHit.ray);
        float3 const o = impl::rayOrigin(probe.ray);
        float3 const d = impl::rayDirection(probe.ray);

        if (probe.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
            float3 open;
            if (impl::openDirection(open, p, ng, o, d, v, r)) {
                w.bevel.openSum = impl::add(w.bevel.openSum, open);
                ++w.bevel.openCount;
            }
        } else if (probe.hit.instID[0] < scene->instances.size) {
            Instance const& other = *scene->instances[probe.hit.instID[0]];
            Material const* const met = materialAt(other, probe.hit.primID);
            bool const usable = !(&other != w.instance && m.bevelSelfOnly) && met != nullptr && met->bevelSamples != 0;
            float3 const h = impl::add(o, impl::scale(d, probe.ray.tfar));
            float3 const offset = impl::sub(h, p);
            float const distanceSquared = impl::dot(offset, offset);
            if (usable && distanceSquared < r * r) {
                float3 const nh = other.intersector->onNormalSmoothHit(probe, other);
                if (impl::dot(nh, ng) > -0.75f) {
                    float3 const normal = impl::bevelProbeNormal(v, ng, nh);
                    float const weight = impl::bevelWeight(distanceSquared, r * r);
                    w.bevel.normalSum = impl::add(w.bevel.normalSum, impl::scale(normal, weight));
                }
            }
        }

        if (w.bevel.probesLeft > 0)
            --w.bevel.probesLeft;
        if (w.bevel.probesLeft != 0) {
            warp.push(QueueBevel, index);
            continue;
        }

        float3 const sum = w.bevel.normalSum;
        float const squared = impl::dot(sum, sum);
        if (squared > 1e-9f) {
            float3 normal = impl::scale(sum, impl::reciprocalSqrt(squared));
            if (w.bevel.openCount > 0) {
                float const f = float(w.bevel.openCount) / float(w.bevel.probeCount);
                normal = impl::normalizeOrAxis(impl::add(normal, impl::scale(impl::normalizeOrAxis(w.bevel.openSum), f)));
            }
            if (impl::dot(normal, ng) >= 1e-6f) {
                MaterialContext& mc = warp.materialContexts[index].context;
                mc.frame = TangentFrame(normal, mc.frame.tangent);
                w.evaluateContext.setTangentFrame(mc.frame);
            }
        }
        warp.push(QueueHitMaterials, index);
    }
    warp.retire(QueueBevel, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
