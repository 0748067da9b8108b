// The standard material per shape, as the path tracer calls it: a single
// rough conductor lobe, a coated conductor whose coat absorbs and scatters,
// and a sheet. The hit alone, and the whole cycle of a hit: hit, extended
// impact, one sample and two evaluations. None may allocate.

#include "bench/material_bench_loops.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_std.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

char const* const kShapes[] = {"single lobe", "coated conductor", "sheet"};

struct Setup : bench::HitRoom {
    Scene scene;
    std::unique_ptr<MaterialStd> material;

    Node make(char const* type, char const* name)
    {
        return Node(scene.sdkScene.get()->createNode(String(type), String(name), String()));
    }

    explicit Setup(int shape)
    {
        (void)BsdfData::Prepare();
        (void)scene.sdkScene.get()->loadDefs(String("load-core-nodes-only"));
        Node node;
        if (shape == 2) {
            node = make("sheet", "m");
            (void)node.findInput(String("transmittance")).set(tq::math::Rgbad{{0.6, 0.7, 0.8, 1.0}});
        } else {
            node = make("conductor", "m");
            (void)node.findInput(String("roughness")).set(30.0);
        }
        if (shape == 1) {
            Node layer = make("layer", "coat");
            Node scattering = make("scattering", "scatter");
            (void)scattering.findInput(String("albedo")).set(0.5);
            (void)layer.findInput(String("scattering")).set(scattering);
            (void)layer.findInput(String("transmittance")).set(tq::math::Rgbad{{0.6, 0.7, 0.8, 1.0}});
            (void)layer.findInput(String("roughness")).set(10.0);
            (void)node.findInput(String("layer")).set(layer);
        }
        material = std::make_unique<MaterialStd>(node);
        material->onPrepare();
    }
};

void BM_Hit(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<int>(state.range(0)));
    state.SetLabel(kShapes[state.range(0)]);
    bench::timeHits(state, *s);
}

void BM_Cycle(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<int>(state.range(0)));
    state.SetLabel(kShapes[state.range(0)]);
    bench::timeCycles(state, *s, float3{0.3f, 0.f, 0.95393920f}, float3{0.f, 0.6f, -0.8f});
}

} // namespace

BENCHMARK(BM_Hit)->DenseRange(0, 2);
BENCHMARK(BM_Cycle)->DenseRange(0, 2);
