#pragma once

// Single rays through a top-level scene that instances one intersector's
// own scene once, untransformed, timed as rays per second on one thread.

#include "engine/accel/embree.h"

#include "core/containers/quelt_arrays.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// A ray from o toward `target`, its direction normalised, every ray type
// let through.
inline RTCRayHit rayToward(tq::quelt::float3 o, tq::quelt::float3 target)
{
    tq::quelt::float3 d{target.x - o.x, target.y - o.y, target.z - o.z};
    float const l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = tq::quelt::float3{d.x / l, d.y / l, d.z / l};
    RTCRayHit rh{};
    rh.ray.org_x = o.x;
    rh.ray.org_y = o.y;
    rh.ray.org_z = o.z;
    rh.ray.dir_x = d.x;
    rh.ray.dir_y = d.y;
    rh.ray.dir_z = d.z;
    rh.ray.mask = 0xffffffffu;
    return rh;
}

inline RTCScene instanced(RTCDevice device, RTCScene inner)
{
    RTCScene top = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(g, inner);
    float const xfm[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
    rtcCommitGeometry(g);
    rtcAttachGeometry(top, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(top);
    return top;
}

// Every ray of `rays` once per iteration, each from tnear 0 to infinity;
// the number of hits. The caller reports them with reportRays, after any
// check of allocations: reporting allocates.
inline std::int64_t traceAll(benchmark::State& state, RTCScene top, std::vector<RTCRayHit> const& rays)
{
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (RTCRayHit const& r : rays) {
            RTCRayHit rh = r;
            rh.ray.tnear = 0.f;
            rh.ray.tfar = 1e30f;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(top, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    }
    benchmark::DoNotOptimize(hits);
    return hits;
}

// Items are rays; the "hit share" counter tells how many of them hit.
inline void reportRays(benchmark::State& state, std::size_t raysPerIteration, std::int64_t hits)
{
    std::int64_t const traced = state.iterations() * std::int64_t(raysPerIteration);
    state.SetItemsProcessed(traced);
    state.counters["hit share"] = double(hits) / double(std::max<std::int64_t>(1, traced));
}

} // namespace bench
