// The mesh optimiser: the weld of a large mesh against the position search
// it starts with, many small meshes through the nodes on the worker pool, a
// crowd of coincident points, and the check of a large mesh (one pass over
// the polygons, allocations independent of their number).
//
// Wall time and the process's processor time (all threads) are both shown:
// the position search and the pool are parallel, the weld proper is not.

#include "allocation_counter.h"

#include "engine/geometry/geometry_helpers.h"
#include "engine/mesh/mesh_optimize.h"
#include "engine/mesh/mesh_weld.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/mesh/mesh_utils.h"
#include "tests/support/buffer_store.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tq::DataType;
using tq::String;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::uint4;
using tq::quelt::Vector;
namespace impl = tq::quelt_sdk::impl;

// A grid of side × side quads as 2·side² triangles over (side + 1)² vertices
// with a normal and one UV channel each, plus `copies` exact copies of
// random vertices, which random corners use instead of their original.
struct SoupMesh {
    std::vector<uint4> polygons;
    std::vector<float3> points, normals;
    std::vector<float2> uvs;

    SoupMesh(std::uint32_t side, double duplicateShare)
    {
        std::uint32_t const row = side + 1;
        for (std::uint32_t y = 0; y < row; ++y) {
            for (std::uint32_t x = 0; x < row; ++x) {
                points.push_back({float(x) * 0.01f, float(y) * 0.01f, float((x * 7 + y) % 13) * 0.001f});
                normals.push_back({0, 0, 1});
                uvs.push_back({float(x) / float(side), float(y) / float(side)});
            }
        }
        std::uint32_t const unique = std::uint32_t(points.size());
        auto const copies = std::uint32_t(double(unique) * duplicateShare / (1.0 - duplicateShare));
        std::mt19937 rng(2026);
        std::vector<std::uint32_t> copyOf(unique, 0xFFFFFFFFu);
        for (std::uint32_t c = 0; c < copies; ++c) {
            std::uint32_t const v = rng() % unique;
            copyOf[v] = std::uint32_t(points.size());
            points.push_back(points[v]);
            normals.push_back(normals[v]);
            uvs.push_back(uvs[v]);
        }
        auto const corner = [&](std::uint32_t v) { return copyOf[v] != 0xFFFFFFFFu && rng() % 2 ? copyOf[v] : v; };
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                std::uint32_t const a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
                polygons.push_back({corner(a), corner(b), corner(c), corner(c)});
                polygons.push_back({corner(a), corner(c), corner(d), corner(d)});
            }
        }
        // Copies no corner picked still count: the last vertex is referenced.
        polygons.push_back({0, 0, std::uint32_t(points.size() - 1), std::uint32_t(points.size() - 1)});
    }

    impl::WeldInput input() const
    {
        impl::WeldInput in;
        in.polygons.borrow(const_cast<uint4*>(polygons.data()), polygons.size());
        in.points.borrow(const_cast<float3*>(points.data()), points.size());
        in.normals.borrow(const_cast<float3*>(normals.data()), normals.size());
        in.uvs.borrow(const_cast<float2*>(uvs.data()), uvs.size());
        in.maxIdx = std::uint32_t(points.size());
        in.uvChannels = 1;
        return in;
    }
};

// 1000 × 1000 quads: 2 M triangles; 30 % of the vertices are duplicates.
SoupMesh const& largeSoup()
{
    static SoupMesh const soup(1000, 0.3);
    return soup;
}

void BM_SearchRepeatedPointsOfTheLargeMesh(benchmark::State& state)
{
    SoupMesh const& soup = largeSoup();
    impl::WeldInput const in = soup.input();
    Vector<std::uint32_t, true> remap;
    Vector<float3, true> unique;
    for (auto _ : state) {
        bool const ok = tq::quelt::Geometry::SearchRepeatedPoints(remap, unique, in.points);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["points"] = double(in.points.size);
    state.counters["unique"] = double(unique.size);
}
BENCHMARK(BM_SearchRepeatedPointsOfTheLargeMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_WeldTheLargeMesh(benchmark::State& state)
{
    SoupMesh const& soup = largeSoup();
    impl::WeldInput const in = soup.input();
    std::uint64_t kept = 0;
    for (auto _ : state) {
        impl::WeldOutput out;
        bool const ok = impl::weldMesh(in, out);
        benchmark::DoNotOptimize(ok);
        kept = out.points.size();
    }
    state.counters["points"] = double(in.points.size);
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_WeldTheLargeMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A million points at one position with as many different normals: every
// vertex is looked up in one group.
void BM_WeldCoincidentPoints(benchmark::State& state)
{
    std::uint32_t const n = 1'000'000;
    std::vector<uint4> polygons;
    std::vector<float3> points(n, float3{1, 2, 3}), normals;
    for (std::uint32_t v = 0; v < n; ++v)
        normals.push_back({float(v % 1000), float(v / 1000), 1});
    for (std::uint32_t v = 0; v + 2 < n; v += 3)
        polygons.push_back({v, v + 1, v + 2, v + 2});
    polygons.push_back({n - 1, n - 1, n - 1, n - 1});
    impl::WeldInput in;
    in.polygons.borrow(polygons.data(), polygons.size());
    in.points.borrow(points.data(), points.size());
    in.normals.borrow(normals.data(), normals.size());
    in.maxIdx = n;
    for (auto _ : state) {
        impl::WeldOutput out;
        bool const ok = impl::weldMesh(in, out);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_WeldCoincidentPoints)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// 10,000 meshes of 100 triangles (a strip over 102 points with every
// fourth point repeated once), made afresh for every run.
void BM_OptimizeTenThousandSmallMeshes(benchmark::State& state)
{
    std::vector<uint4> polygons;
    std::vector<float3> points, normals;
    for (std::uint32_t i = 0; i < 102; ++i) {
        points.push_back({float(i / 2), float(i % 2), 0});
        normals.push_back({0, 0, 1});
    }
    for (std::uint32_t i = 0; i < 100; ++i)
        polygons.push_back({i, i + 1, i + 2, i + 2});
    for (std::uint32_t i = 4; i < 102; i += 4)
        points[i] = points[i - 4];
    // Each run's scene is made before the clock starts and dropped after
    // the next one is made, while the clock is stopped.
    std::optional<tq::quelt_sdk::Scene> scene;
    tq::quelt_sdk::NodeVector meshes;
    for (auto _ : state) {
        state.PauseTiming();
        meshes = tq::quelt_sdk::NodeVector();
        scene.emplace();
        scene->loadDefs(String("load-core-nodes-only"));
        for (int m = 0; m < 10'000; ++m) {
            tq::quelt_sdk::Node node = scene->createNode(String("mesh"), String(), String());
            tq_test::storeBuffer(node.input(String("polygons")), DataType::Vec4u, polygons);
            tq::quelt_sdk::Input step = node.input(String("steps")).input(0ull);
            tq_test::storeBuffer(step.input(String("points")), DataType::Pos3f, points);
            tq_test::storeBuffer(step.input(String("normals")), DataType::Vec3f, normals);
            meshes.push_back(node);
        }
        state.ResumeTiming();
        bool const ok = impl::optimizeMeshes(meshes, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_OptimizeTenThousandSmallMeshes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// The check of a mesh of n quads over n + 3 points. Its allocations are the
// names it looks inputs up by: the same for any number of polygons.
void BM_CheckMesh(benchmark::State& state)
{
    auto const n = std::uint32_t(state.range(0));
    tq::quelt_sdk::Scene scene;
    scene.loadDefs(String("load-core-nodes-only"));
    tq::quelt_sdk::Node node = scene.createNode(String("mesh"), String("big"), String());
    std::vector<uint4> polygons;
    polygons.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        polygons.push_back({i, i + 1, i + 2, i + 3});
    tq_test::storeBuffer(node.input(String("polygons")), DataType::Vec4u, polygons);
    tq_test::storeBuffer(node.input(String("steps")).input(0ull).input(String("points")), DataType::Pos3f,
          std::vector<float3>(n + 3, float3{0, 0, 0}));
    long allocations = 0;
    for (auto _ : state) {
        long const before = bench::allocations();
        String const problem = impl::checkMesh(node);
        allocations = bench::allocations() - before;
        benchmark::DoNotOptimize(problem);
        if (!problem.isEmpty())
            state.SkipWithError(problem.buf());
    }
    state.counters["allocations"] = double(allocations);
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
}
BENCHMARK(BM_CheckMesh)->Arg(1)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

} // namespace
