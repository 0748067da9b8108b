// The render preparation of the engine scene at 10,000, 100,000 and
// 1,000,000 instances: a repeated preparation of an unchanged scene with a
// live-lights group, and the removal of broken geometry from it.

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

// Carries no particle data, only a fixed count of two, so the scene's bookkeeping is measured
// rather than geometry.
struct Particles : DensityParticles {
    std::uint64_t onGetNumElements() const override { return 2; }
};

constexpr int surfaceCount = 1000;

// N instances over a thousand surfaces; every hundredth instance is an area
// light, and a live-lights group names one light's material.
std::unique_ptr<Scene> makeScene(std::int64_t n, std::vector<Particles*>& surfaces)
{
    auto scene = std::make_unique<Scene>();
    auto* sdk = scene->sdkScene.get();
    sdk->loadDefs(String("load-core-nodes-only"));
    scene->createDefaultsIfNeeded();

    // The caller may pass the same vector for several scenes; pointers from an earlier one must
    // not remain.
    surfaces.clear();
    for (int i = 0; i < surfaceCount; ++i) {
        auto* s = new Particles();
        s->bounds = Bbox{{-1, -1, -1}, {1, 1, 1}};
        // Read before the add, so the index equals the position the surface takes in intersectors.
        s->index = static_cast<std::uint32_t>(scene->intersectors.size);
        *scene->intersectors.add() = s;
        *scene->densityParticles.add() = s;
        surfaces.push_back(s);
    }
    auto* light = new EmitterArea(Node());
    light->flags |= isEmitter;
    *scene->materials.add() = light;

    Node const liveLights(sdk->createNode(String("liveLights"), String("live"), String()));
    Node const settings(sdk->settings(true));
    settings.findInput("liveLights").set(liveLights);
    Node const target(sdk->createNode(String("xform"), String("target"), String()));
    // Appends one group, then one entry in that group's elements, and points the entry at the
    // target node.
    liveLights.findInput("groups").appendElement().input(String("elements")).appendElement().set(target);

    ElementMaterials const none;
    for (std::int64_t i = 0; i < n; ++i) {
        auto const index = static_cast<Index>(scene->instances.size);
        Matrix4d m = Matrix4d::identity();
        // Lays the instances out in rows of 1000, 3 units apart: i = 12345 goes to x = 1035, y =
        // 36. The boxes are 2 wide, so neighbours do not overlap.
        m.m[0][3] = static_cast<double>(i % 1000) * 3.0;
        m.m[1][3] = static_cast<double>(i / 1000) * 3.0;
        // All lights share one material: 10,000 instances give 100 lights, spread over the ten
        // surfaces whose number is a multiple of 100.
        Material const& material = i % 100 == 0 ? static_cast<Material const&>(*light) : scene->fallbackMaterial;
        *scene->instances.add() = new Instance(index, tq::quelt_sdk::Path(), static_cast<std::uint64_t>(index),
                                               *surfaces[static_cast<std::size_t>(i % surfaceCount)], m, material,
                                               none, instancePathVisible);
    }
    return scene;
}

void BM_PrepareToRender(benchmark::State& state)
{
    std::vector<Particles*> surfaces;
    auto scene = makeScene(state.range(0), surfaces);
    UpdateFlags flags{};
    flags.materials = true;
    bool rebuild = false;
    scene->prepareToRender(flags, rebuild); // colours are drawn once
    for (auto _ : state) {
        // Passed by reference, so it is cleared to give every pass the same starting value.
        rebuild = false;
        benchmark::DoNotOptimize(scene->prepareToRender(flags, rebuild));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["emitters"] = static_cast<double>(scene->renderData.emitters.size);
}
BENCHMARK(BM_PrepareToRender)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Ten of the thousand surfaces broke: they and their instances go.
void BM_RemoveBrokenGeometry(benchmark::State& state)
{
    std::vector<Particles*> surfaces;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = makeScene(state.range(0), surfaces);
        // Marks surfaces 0, 97, 194 and so on up to 873, all distinct and below surfaceCount. With
        // 10,000 instances each surface has ten, so 100 instances refer to broken geometry.
        for (int k = 0; k < 10; ++k)
            surfaces[static_cast<std::size_t>(k * 97)]->valid = false;
        // The removal alters the scene, so each pass needs a newly built one; building it stays
        // outside the timing.
        bool rebuild = false;
        state.ResumeTiming();
        benchmark::DoNotOptimize(scene->removeBadOrUnusedIntersectors(rebuild));
        state.PauseTiming();
        // Destroyed while the clock is stopped; left to the end of the scope, the teardown would
        // be timed as well.
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The count is fixed at three because the untimed building of up to a million instances repeats
// with every iteration.
BENCHMARK(BM_RemoveBrokenGeometry)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
