// A blend of three rough conductors against one of them alone, as the path
// tracer calls them: the hit alone, and the whole cycle of a hit: hit,
// extended impact, one sample and two evaluations. The blend should cost at
// most 3.5 times the single leaf; none may allocate.

#include "bench/material_bench_loops.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_composition.h"
#include "engine/materials/material_std.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

char const* const kMaterials[] = {"one conductor", "blend of three"};
constexpr int kLeaves = 3;

struct Setup : bench::HitRoom {
    Scene scene;
    std::unique_ptr<MaterialStd> leaves[kLeaves];
    std::unique_ptr<MaterialComposition> blend;
    Material* material = nullptr;

    Node make(char const* type, std::string const& name)
    {
        return Node(scene.sdkScene.get()->createNode(String(type), String(name.c_str()), String()));
    }

    explicit Setup(bool blended)
    {
        (void)BsdfData::Prepare();
        (void)scene.sdkScene.get()->loadDefs(String("load-core-nodes-only"));
        Node const node = make("blendMaterial", "blend");
        (void)node.findInput(String("mixing")).set(String("unordered"));
        tq::ds::HashMap<Node, Material*> byNode;
        for (int i = 0; i < kLeaves; ++i) {
            Node leaf = make("conductor", "m" + std::to_string(i));
            (void)leaf.findInput(String("roughness")).set(20.0 + 10.0 * i);
            leaves[i] = std::make_unique<MaterialStd>(leaf);
            leaves[i]->onPrepare();
            byNode.set(leaf, leaves[i].get());
            tq::quelt_sdk::Input element = node.findInput(String("materials")).appendElement();
            (void)element.input(String("material")).set(leaf);
        }
        blend = std::make_unique<MaterialComposition>(node);
        (void)blend->initialize(byNode);
        blend->onPrepare();
        material = blended ? static_cast<Material*>(blend.get()) : leaves[0].get();
    }
};

void BM_Hit(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(state.range(0) != 0);
    state.SetLabel(kMaterials[state.range(0)]);
    bench::timeHits(state, *s);
}

void BM_Cycle(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(state.range(0) != 0);
    state.SetLabel(kMaterials[state.range(0)]);
    bench::timeCycles(state, *s, float3{0.3f, 0.f, 0.95393920f}, float3{-0.5f, 0.2f, 0.84261498f});
}

} // namespace

BENCHMARK(BM_Hit)->DenseRange(0, 1);
BENCHMARK(BM_Cycle)->DenseRange(0, 1);
