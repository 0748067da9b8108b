// Building a sphere set of a million hairs from its node, and the
// procedural terrain of a grid geometry without a height image at the size
// the grid asks for. Both run on one thread: processor time is the figure.

#include "engine/geometry/height_map.h"
#include "engine/geometry/spheres.h"

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <benchmark/benchmark.h>

namespace {

using tq::String;

void BM_SpheresCreateOrUpdate(benchmark::State& state)
{
    tq::quelt_sdk::Scene scene;
    if (!scene.loadDefs(String("load-core-nodes-only"))) {
        state.SkipWithError("no core node definitions");
        return;
    }
    tq::quelt_sdk::Node node = scene.createNode(String("spheres"), String("fur"), String());
    if (node.isNull()) {
        state.SkipWithError("no spheres node");
        return;
    }
    node.findInput(String("hairs")).set(static_cast<unsigned long long>(state.range(0)));
    tq::quelt::Spheres set;
    for (auto _ : state) {
        bool const ok = set.createOrUpdate(node);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(set.spheres.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpheresCreateOrUpdate)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_HeightMapCreateGaussian(benchmark::State& state)
{
    auto const side = unsigned(state.range(0));
    tq::quelt::HeightMap map;
    for (auto _ : state) {
        // The grid's own terrain settings.
        map.createGaussian(side, side, 120087, 0.0f, 0.01f, 64.0f, 1.5f);
        benchmark::DoNotOptimize(map.heights.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(side) * side);
}
BENCHMARK(BM_HeightMapCreateGaussian)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
