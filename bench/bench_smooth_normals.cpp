// The smooth-normals modifier's weighted smoothing of one motion step of a
// waved grid of 10^6 triangles, beside the engine's own mesh smoothing of
// the same triangles; the modifier runs once per step, so three steps cost
// three times the first figure.

#include "engine/geometry/mesh.h"
#include "nodes/geometry/smooth_normals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 707; // quads per row: 2 * 707^2 ~ 10^6 triangles

struct Grid {
    std::vector<tq::math::Vec3f> points;
    std::vector<tq::math::Vec3u> triangles;
    std::vector<tq::quelt::float3> enginePoints;
    std::vector<tq::quelt::uint4> engineTriangles;

    Grid()
    {
        std::uint32_t const n = kSide + 1;
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                float const h = 0.2f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
                points.push_back(tq::math::Vec3f{float(x), float(y), h});
                enginePoints.push_back(tq::quelt::float3{float(x), float(y), h});
            }
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x) {
                std::uint32_t const a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
                triangles.push_back(tq::math::Vec3u{a, b, c});
                triangles.push_back(tq::math::Vec3u{a, c, d});
                engineTriangles.push_back(tq::quelt::uint4{a, b, c, c});
                engineTriangles.push_back(tq::quelt::uint4{a, c, d, d});
            }
    }
};

Grid& grid()
{
    static Grid g;
    return g;
}

void BM_SmoothNormalsStep(benchmark::State& state)
{
    Grid& g = grid();
    std::vector<tq::math::Vec3f> normals(g.points.size());
    for (auto _ : state) {
        bool const done = tq::nodes::smoothStepNormals(g.points.data(), g.points.size(), g.triangles.data(),
                                                       g.triangles.size(), tq::nodes::NormalWeighting::AngleAndArea,
                                                       normals.data());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(normals.data());
    }
}
BENCHMARK(BM_SmoothNormalsStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_EngineSmoothNormals(benchmark::State& state)
{
    Grid& g = grid();
    for (auto _ : state) {
        tq::quelt::Mesh mesh;
        mesh.points.borrow(g.enginePoints.data(), g.enginePoints.size());
        mesh.polygons.borrow(g.engineTriangles.data(), g.engineTriangles.size());
        // 180 degrees: every face at a position joins one group, as the
        // modifier gathers them.
        bool const done = mesh.updateSmoothNormals(3.14159265f);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_EngineSmoothNormals)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
