// Rays per second on one thread through the fractal surface (the Julia body
// by sphere tracing, the Mandelbrot relief by marching and bisection) and
// through a height map as a grid surface beside the same map as a triangle
// mesh. The fractals' work per ray is bounded by their constants, not by
// any acceleration structure, so they are orders slower than the others.

#include "engine/geometry/fractal_surface.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/grid_surface.h"
#include "engine/geometry/height_map.h"

#include "bench/trace_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

// Origins around the target region, aimed at points scattered within it.
std::vector<RTCRayHit> makeRays(int count, float3 centre, float3 spread, float distance, unsigned seed)
{
    // The fixed seed makes the ray set the same in every run; the braces below draw x, y and z in
    // that order.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<RTCRayHit> rays(static_cast<std::size_t>(count));
    for (RTCRayHit& rh : rays) {
        // The z component is at least 0.2 before scaling, so the length l is never zero and every
        // origin ends up above the centre, at `distance` from it.
        float3 o{u(rng), u(rng), std::fabs(u(rng)) + 0.2f};
        float const l = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        o = float3{centre.x + distance * o.x / l, centre.y + distance * o.y / l, centre.z + distance * o.z / l};
        // A zero spread component flattens the targets onto a plane through the centre. The origin
        // has to lie farther out than the farthest target corner, or dl could reach zero: the
        // Julia corner is 1.04 from the centre against a distance of 3.
        float3 const target{centre.x + spread.x * u(rng), centre.y + spread.y * u(rng), centre.z + spread.z * u(rng)};
        float3 d{target.x - o.x, target.y - o.y, target.z - o.z};
        float const dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Zeroing leaves tfar and the hit's geomID at 0, so these are templates: Embree needs a
        // positive tfar and an invalid geomID set in a ray before it is traced.
        rh = RTCRayHit{};
        rh.ray.org_x = o.x;
        rh.ray.org_y = o.y;
        rh.ray.org_z = o.z;
        rh.ray.dir_x = d.x / dl;
        rh.ray.dir_y = d.y / dl;
        rh.ray.dir_z = d.z / dl;
        rh.ray.mask = 0xffffffffu;
    }
    return rays;
}

void traceFractal(benchmark::State& state, std::uint32_t type, std::vector<RTCRayHit> const& rays)
{
    RTCDevice device = rtcNewDevice("threads=1");
    FractalSurface fractal;
    fractal.type = type;
    fractal.box = type == Fractal::mandelbrotType ? fractal.mandelbrot.bounds : fractal.julia.bounds;
    fractal.onSetupEmbree(device);
    RTCScene top = bench::instanced(device, fractal.embreeScene);
    bench::reportRays(state, rays.size(), bench::traceAll(state, top, rays));
    // Released in reverse order of creation: the instancing scene, the scene it refers to, then
    // the device.
    rtcReleaseScene(top);
    fractal.releaseEmbree();
    rtcReleaseDevice(device);
}

void BM_JuliaRays(benchmark::State& state)
{
    traceFractal(state, Fractal::juliaType, makeRays(64, float3{0, 0, 0}, float3{0.6f, 0.6f, 0.6f}, 3.f, 5u));
}

void BM_MandelbrotRays(benchmark::State& state)
{
    // With no spread in z the targets lie in the plane z = 0, x from -1.9 to 0.9 and y from -1.2
    // to 1.2, and every ray runs downwards onto them.
    traceFractal(state, Fractal::mandelbrotType,
                 makeRays(256, float3{-0.5f, 0.f, 0.f}, float3{1.4f, 1.2f, 0.f}, 2.f, 7u));
}

// A rolling terrain of side × side samples.
HeightMap terrain(unsigned side)
{
    HeightMap map;
    map.heights.create(uint2{side, side});
    // The waves are measured in samples, not in map widths: sin(0.05 x) repeats about every 126
    // samples, so a side of 256 holds two such waves and 1024 holds eight. Heights stay within
    // 0.06 of zero.
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x)
            map.heights.data[std::size_t(y) * side + x] =
                0.05f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y)) + 0.01f * std::sin(0.3f * float(x + y));
    return map;
}

std::vector<RTCRayHit> terrainRays()
{
    // The fixed seed gives the grid and the mesh the same 4096 rays at either map size, so their
    // rates differ by the surface alone.
    return makeRays(4096, float3{0, 0, 0}, float3{0.45f, 0.45f, 0.f}, 2.f, 11u);
}

void BM_GridSurfaceRays(benchmark::State& state)
{
    auto const side = static_cast<unsigned>(state.range(0));
    RTCDevice device = rtcNewDevice("threads=1");
    GridSurface grid;
    Vector<float4, true> tangents;
    Vector<float2, true> uvs;
    Vector<uint3, true> triangles;
    // Vertices and normals go straight into the grid. The triangle list is not handed on: the grid
    // gets only width and height, which have to match the side of the map.
    Geometry::HeightmapToMesh(grid.vertices, grid.normals, tangents, uvs, triangles, terrain(side), false);
    grid.width = side;
    grid.height = side;
    grid.onSetupEmbree(device);
    RTCScene top = bench::instanced(device, grid.embreeScene);
    std::vector<RTCRayHit> const rays = terrainRays();
    bench::reportRays(state, rays.size(), bench::traceAll(state, top, rays));
    rtcReleaseScene(top);
    grid.releaseEmbree();
    rtcReleaseDevice(device);
}

void BM_GridMeshRays(benchmark::State& state)
{
    auto const side = static_cast<unsigned>(state.range(0));
    RTCDevice device = rtcNewDevice("threads=1");
    Vector<float3, true> positions, normals;
    Vector<float4, true> tangents;
    Vector<float2, true> uvs;
    Vector<uint3, true> triangles;
    Geometry::HeightmapToMesh(positions, normals, tangents, uvs, triangles, terrain(side), false);
    RTCScene inner = rtcNewScene(device);
    rtcSetSceneBuildQuality(inner, RTC_BUILD_QUALITY_HIGH);
    rtcSetSceneFlags(inner, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree reads both arrays in place, so positions and triangles have to stay alive and unmoved
    // until the scenes are released below.
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, positions.data, 0, sizeof(float3),
                               std::size_t(positions.size));
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data, 0, sizeof(uint3),
                               std::size_t(triangles.size));
    rtcCommitGeometry(g);
    rtcAttachGeometry(inner, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(inner);
    RTCScene top = bench::instanced(device, inner);
    std::vector<RTCRayHit> const rays = terrainRays();
    bench::reportRays(state, rays.size(), bench::traceAll(state, top, rays));
    rtcReleaseScene(top);
    // No surface object owns this scene, unlike the grid's, so it is released by hand.
    rtcReleaseScene(inner);
    rtcReleaseDevice(device);
}

} // namespace

BENCHMARK(BM_JuliaRays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MandelbrotRays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSurfaceRays)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMeshRays)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
