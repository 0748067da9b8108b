// The area and spot lights' radiance toward a direct-lighting sample, once
// per shadow ray: a constant colour, a tabulated temperature spectrum (eight
// table lookups instead of an evaluation of the spectral node), a projector
// cone, and a spot whose connected colour is evaluated at its texture
// coordinate. No sample may allocate (a run whose timed loop allocates is
// reported as an error).

#include "allocation_counter.h"

#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/lights/emitter_area.h"
#include "engine/lights/emitter_cone.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/node.h"

#include <benchmark/benchmark.h>

#include <cmath>

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

constexpr int kSamples = 256;

// The core node types with their procedures, and a placed light with its
// emitting area.
struct Bench {
    tq::quelt_sdk::Scene scene;
    InstanceEmitterData data;
    Instance instance;
    VectorizedData lanes{};

    Bench()
    {
        (void)queltCoreNodesLinked();
        (void)scene.loadDefs(String("load-core-nodes-only"));
        data.totalArea = 0.5;
        instance.emitterData = &data;
        for (int l = 0; l < 8; ++l) {
            lanes.wavelength[l] = 400.f + 40.f * float(l);
            lanes.index[l] = static_cast<std::uint32_t>(l * 32 + 16);
            lanes.emissionRed[l] = lanes.emissionGreen[l] = lanes.emissionBlue[l] = 1.f / 3.f;
        }
    }

    Node node(char const* type, char const* name)
    {
        return scene.createNode(String(type), String(name), String());
    }

    // A prepared black body at 3000 K.
    Node warm()
    {
        Node t = node("temperature", "warm");
        t.findInput(String("value")).set(3000.0);
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(t.get()))
            (void)internal->nodePrep();
        return t;
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

template <class Light>
void radianceByDL(benchmark::State& state, Light const& light)
{
    SampleEmitterDL samples[kSamples];
    for (int i = 0; i < kSamples; ++i) {
        float const c = 1.f - 0.3f * float(i) / float(kSamples);
        SampleEmitterDL& s = samples[i];
        s = SampleEmitterDL{};
        s.instance = &bench().instance;
        s.normal = float3{0.f, 0.f, 1.f};
        s.direction = float3{-std::sqrt(1.f - c * c), 0.f, -c};
        s.pdf = 1.f;
    }
    long const before = bench::allocations();
    for (auto _ : state) {
        for (SampleEmitterDL const& s : samples) {
            SpecF out;
            light.onRadianceByDL(out, bench().lanes, s);
            benchmark::DoNotOptimize(out);
        }
    }
    if (bench::allocations() != before)
        state.SkipWithError("a radiance allocated");
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_AreaConstantColour(benchmark::State& state)
{
    static EmitterArea const light(bench().node("emitter", "plain"));
    radianceByDL(state, light);
}
BENCHMARK(BM_AreaConstantColour);

void BM_AreaTemperatureTable(benchmark::State& state)
{
    static EmitterArea const light([] {
        Node e = bench().node("emitter", "tabulated");
        e.findInput(String("color")).connect(bench().warm().output(String("outColor")));
        return e;
    }());
    if (!light.usesSpectralTable())
        state.SkipWithError("the temperature colour was not tabulated");
    radianceByDL(state, light);
}
BENCHMARK(BM_AreaTemperatureTable);

void BM_AreaProjector(benchmark::State& state)
{
    static EmitterArea const light([] {
        Node p = bench().node("emitterProjector", "cone");
        p.findInput(String("aperture")).set(60.0);
        Node e = bench().node("emitter", "projected");
        e.findInput(String("projector")).set(p);
        return e;
    }());
    radianceByDL(state, light);
}
BENCHMARK(BM_AreaProjector);

// The spot evaluates its connected colour at the cone's texture coordinate
// for every sample.
void BM_SpotEvaluatedColour(benchmark::State& state)
{
    static EmitterCone const light([] {
        Node s = bench().node("spotLight", "spot");
        s.findInput(String("aperture")).set(80.0);
        s.findInput(String("penumbra")).set(10.0);
        s.findInput(String("color")).connect(bench().warm().output(String("outColor")));
        return s;
    }());
    radianceByDL(state, light);
}
BENCHMARK(BM_SpotEvaluatedColour);

} // namespace
