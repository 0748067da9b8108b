// The model import of a large PLY file against Assimp's own read of it with
// the same flag word: a grid of 1001 x 1001 vertices as 2 000 000 triangles,
// written once as binary PLY. The import goes through the import entry into
// a fresh scene (merging, so no scene defaults are added), analysis, meshes,
// the engine's mesh optimisation (argument 1) or none (0), and instances.
//
// Counters: "peakMiB", the process's peak resident size after the run, and
// "geometryMiB", the float geometry the mesh node holds (points, normals and
// polygons), for the ratio of the two. Processor time of the whole process is
// shown beside the wall time.

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/importer.h"

#include "engine/mesh/mesh_optimize.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

constexpr std::uint32_t side = 1001; // vertices per row
constexpr double mebibyte = 1024.0 * 1024.0;

std::string const& gridFile()
{
    static tq_test::TempDir const folder("bench-import");
    static std::string const path = [] {
        std::string const file = folder / "grid.ply";
        std::uint64_t const vertices = std::uint64_t(side) * side;
        std::uint64_t const faces = 2ull * (side - 1) * (side - 1);
        std::ofstream out(file, std::ios::binary);
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices
            << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << faces
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                float const p[3] = {float(x) * 0.01f, float(y) * 0.01f, float((x * 7 + y) % 13) * 0.001f};
                out.write(reinterpret_cast<char const*>(p), sizeof(p));
            }
        }
        for (std::uint32_t y = 0; y + 1 < side; ++y) {
            for (std::uint32_t x = 0; x + 1 < side; ++x) {
                std::int32_t const a = std::int32_t(y * side + x), b = a + 1, c = a + std::int32_t(side), d = c + 1;
                std::int32_t const tris[2][3] = {{a, b, d}, {a, d, c}};
                for (auto const& t : tris) {
                    unsigned char const three = 3;
                    out.write(reinterpret_cast<char const*>(&three), 1);
                    out.write(reinterpret_cast<char const*>(t), sizeof(t));
                }
            }
        }
        return file;
    }();
    return path;
}

double peakMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0 / mebibyte; // kilobytes on Linux
}

void BM_AssimpReadFile(benchmark::State& state)
{
    std::string const& file = gridFile();
    for (auto _ : state) {
        Assimp::Importer assimp;
        aiScene const* const scene = assimp.ReadFile(file, tq::quelt_sdk::import_flags::read);
        if (!scene)
            state.SkipWithError(assimp.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.counters["peakMiB"] = peakMiB();
}
BENCHMARK(BM_AssimpReadFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Import(benchmark::State& state)
{
    std::string const& file = gridFile();
    tq::quelt_sdk::Scene defs;
    defs.loadDefs(tq::String("load-core-nodes-only"));
    double geometry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tq::quelt_sdk::Scene scene = defs.clone();
        state.ResumeTiming();
        tq::quelt_sdk::Node root;
        tq::quelt_sdk::Importer importer(tq::String(file.c_str()), scene, root, nullptr, true);
        // As the shared library finds it; a program linking the static
        // archive does not export it.
        importer.optimizeMeshesFn = state.range(0) ? &EngineOptimizeMeshes : nullptr;
        if (importer.import() != 0)
            state.SkipWithError("the import failed");
        state.PauseTiming();
        for (tq::quelt_sdk::Node mesh : scene.nodes(tq::String("mesh"), false)) {
            tq::BufRef const points = mesh[tq::String("steps")][0ull][tq::String("points")].asBuffer();
            tq::BufRef const polygons = mesh[tq::String("polygons")].asBuffer();
            geometry = double(2 * points.count * points.typeSize() + polygons.count * polygons.typeSize()) / mebibyte;
        }
        scene = tq::quelt_sdk::Scene();
        state.ResumeTiming();
    }
    state.counters["peakMiB"] = peakMiB();
    state.counters["geometryMiB"] = geometry;
}
// Argument: whether the engine's mesh optimisation runs.
BENCHMARK(BM_Import)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
