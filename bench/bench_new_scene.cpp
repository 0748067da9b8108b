// A new, empty scene holding the core node definitions: what every host, the
// import of a scene file and every input of the scene-file fuzzers make
// before they do anything else. Measured the two ways a scene gets them: a
// new scene loading the core library, and the copy of a scene that already
// holds it. Releasing the scene is inside the measured time: a scene made
// for one read is released after it.
//
// Target: 1 ms or less for either way.
//
// For comparison, what a scene pays once when a caller first asks it for a
// prototype, or changes its definitions: its own copy of every core
// definition, with its metadata; and what every new scene paid before the
// definitions were shared: reading the core document itself.

#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;

void BM_NewSceneLoadingCoreDefinitions(benchmark::State& state)
{
    unsigned long long defs = 0;
    for (auto _ : state) {
        tq::RefersTo<impl::Scene> const scene(new impl::Scene());
        scene.get()->loadDefs(String("load-core-nodes-only"));
        defs = scene.get()->defCount();
        benchmark::DoNotOptimize(defs);
    }
    state.counters["definitions"] = static_cast<double>(defs);
}

void BM_NewSceneCopyingCoreDefinitions(benchmark::State& state)
{
    tq::RefersTo<impl::Scene> const source(new impl::Scene());
    source.get()->loadDefs(String("load-core-nodes-only"));
    for (auto _ : state) {
        tq::RefersTo<ifc::IScene> const copy(source.get()->clone());
        benchmark::DoNotOptimize(copy.get());
    }
    state.counters["definitions"] = static_cast<double>(source.get()->defCount());
}

void BM_NewSceneOwningCoreDefinitions(benchmark::State& state)
{
    for (auto _ : state) {
        tq::RefersTo<impl::Scene> const scene(new impl::Scene());
        scene.get()->loadDefs(String("load-core-nodes-only"));
        benchmark::DoNotOptimize(scene.get()->findDefAt(0));
    }
}

void BM_NewSceneReadingCoreDefinitions(benchmark::State& state)
{
    for (auto _ : state) {
        tq::RefersTo<impl::Scene> const scene(new impl::Scene(impl::Scene::DefinitionSource{}));
        scene.get()->loadDefs(String("load-core-nodes-only"));
        benchmark::DoNotOptimize(scene.get()->defCount());
    }
}

BENCHMARK(BM_NewSceneLoadingCoreDefinitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewSceneCopyingCoreDefinitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewSceneOwningCoreDefinitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewSceneReadingCoreDefinitions)->Unit(benchmark::kMillisecond);

} // namespace
