// Tangents of mesh preprocessing. One large mesh (a 1000 x 1000 grid of
// quads split in 2,000,000 triangles) prepared alone, forced, on the calling
// thread: reported as triangles per second. Then 10,000 meshes of four
// triangles prepared as one target list on every logical processor, the
// worker pool's start and end included; their tangents are emptied between
// runs (outside the measured time) so every run computes them again.

#include "engine/mesh/mesh_preprocess.h"
#include "engine/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Pos3f;
using tq::math::Vec2f;
using tq::math::Vec3f;
using tq::math::Vec4f;
using tq::math::Vec4u;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;

template <class T>
void store(Input input, std::vector<T> const& values)
{
    tq::BufRefT<T> view;
    view.ptr = const_cast<T*>(values.data());
    view.count = values.size();
    view.stride = sizeof(T);
    input.set(static_cast<tq::BufRef>(view));
}

// A gently curved n x m grid of quads split into triangles, u along x and
// v along y, with the normals of the surface z = 0.1 sin x cos y.
Node grid(tq::quelt_sdk::interfaces::IScene* sdk, std::string const& name, unsigned n, unsigned m)
{
    std::vector<Pos3f> points;
    std::vector<Vec3f> normals;
    std::vector<Vec2f> uvs;
    for (unsigned y = 0; y <= m; ++y) {
        for (unsigned x = 0; x <= n; ++x) {
            float const fx = static_cast<float>(x) / 10.0f, fy = static_cast<float>(y) / 10.0f;
            points.push_back({fx, fy, 0.1f * std::sin(fx) * std::cos(fy)});
            Vec3f const d{-0.1f * std::cos(fx) * std::cos(fy), 0.1f * std::sin(fx) * std::sin(fy), 1.0f};
            float const l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            normals.push_back({d[0] / l, d[1] / l, d[2] / l});
            uvs.push_back({fx, fy});
        }
    }
    std::vector<Vec4u> polygons;
    for (unsigned y = 0; y < m; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            unsigned const a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            polygons.push_back({a, b, c, c});
            polygons.push_back({a, c, d, d});
        }
    }
    Node mesh(sdk->createNode(String("mesh"), String(name.c_str()), String()));
    store(mesh.input(String("polygons")), polygons);
    Input step = mesh.input(String("steps")).input(0ull);
    store(step.input(String("points")), points);
    store(step.input(String("normals")), normals);
    store(step.input(String("uvs")), uvs);
    return mesh;
}

struct Fixture {
    Fixture()
    {
        sdk = scene.sdkScene.get();
        sdk->loadDefs(String("load-core-nodes-only"));
    }
    tq::quelt::Scene scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
};

void BM_TangentsOfOneLargeMesh(benchmark::State& state)
{
    Fixture fixture;
    Node const mesh = grid(fixture.sdk, "large", 1000, 1000);
    for (auto _ : state) {
        bool const ok = tq::quelt_sdk::preprocessMesh(mesh, true);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["triangles_per_s"] =
        benchmark::Counter(2'000'000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TangentsOfOneLargeMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TangentsOfManySmallMeshes(benchmark::State& state)
{
    Fixture fixture;
    NodeVector meshes;
    for (int i = 0; i < 10'000; ++i)
        meshes.push_back(grid(fixture.sdk, "small" + std::to_string(i), 2, 1));
    tq::quelt::UpdateFlags flags{};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint64_t i = 0; i < meshes.size(); ++i)
            meshes[i].input(String("steps")).input(0ull).input(String("tangents")).setBuffer(tq::BufRefT<Vec4f>());
        state.ResumeTiming();
        bool const ok = tq::quelt_sdk::preprocessMeshes(meshes, flags);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_TangentsOfManySmallMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
