#pragma once

// What the ray benchmarks of single surfaces share: a top-level scene that
// instances one surface scene untransformed, and a loop that traces a fixed
// set of rays through it as the path tracer does, one ray at a time.

#include "engine/accel/embree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench_rays {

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

// Items are rays; the "hit share" counter tells how many of them hit.
inline void traceAll(benchmark::State& state, RTCScene top, std::vector<RTCRayHit> const& rays)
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
    std::int64_t const traced = state.iterations() * std::int64_t(rays.size());
    state.SetItemsProcessed(traced);
    state.counters["hit share"] = double(hits) / double(std::max<std::int64_t>(1, traced));
}

} // namespace bench_rays
