// The per-hit calls of the substrate and volumetric materials as the
// integrators make them: hit, sample and evaluation in both precisions, the
// albedo and the nested-media entry. None may allocate.

#include "bench/allocation_counter.h"
#include "bench/material_bench_spectra.h"
#include "bench/walk_random.h"

#include "engine/base/evaluate_context.h"
#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_substrate.h"
#include "engine/materials/material_volumetric.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/interfaces/scene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;
using tq::String;

using bench::Walk;

// The benchmark argument indexes this table for both the node type and the label. Its order is
// tied to the kind == 4 test in Setup and to the ranges registered at the end, so a new entry
// means checking those too.
char const* const kTypes[] = {"conductor", "dielectric", "orenNayar", "subsurface", "volumetricMaterial"};

// One material of a core node type and a context hit on it.
struct Setup {
    // Declared before the material so that it is destroyed after it: the material is built from a
    // node of this scene.
    Scene scene;
    std::unique_ptr<Material> material;
    std::unique_ptr<MaterialContextBig> big = std::make_unique<MaterialContextBig>();
    VectorizedData spectral{};
    SpecF ior = specFilled(1.f);
    Walk rng;
    float3 const wo{0.f, 0.6f, 0.8f};
    float3 const up{0.f, 0.f, 1.f};

    // The order matters: definitions are loaded before the node is made, inputs are set before the
    // material reads the node, and wavelengths are filled before the hit that points at them. The
    // closing hit leaves a filled context, so sampling and evaluation can be timed without a hit
    // of their own.
    explicit Setup(int kind)
    {
        (void)BsdfData::Prepare();
        tq::quelt_sdk::interfaces::IScene* sdk = scene.sdkScene.get();
        (void)sdk->loadDefs(String("load-core-nodes-only"));
        tq::quelt_sdk::Node node(sdk->createNode(String(kTypes[kind]), String("m"), String()));
        if (node.hasInput(String("roughness"), tq::quelt_sdk::AttrType::Null))
            (void)node.findInput(String("roughness")).set(30.0);
        if (kind == 4)
            material = std::make_unique<MaterialVolumetric>(node);
        else
            material = std::make_unique<MaterialSubstrate>(node);
        material->onPrepare();
        bench::fillBenchWavelengths(spectral);
        hit();
    }

    bool hit()
    {
        // Clears only the first sizeof(MaterialContext) bytes, not the whole big block, and wipes
        // the fields set below, which is why they are set again on each hit. BM_Hit times this
        // work as well.
        std::memset(static_cast<void*>(big.get()), 0, sizeof(MaterialContext));
        MaterialContext& c = big->context;
        // Points into this Setup, which must therefore stay where it was built; run holds it by
        // pointer.
        c.spectral = &spectral;
        c.frameBlend = 1.f;
        c.frame = TangentFrame(up);
        return material->onHit(c, rng, wo, up, ior, nullptr, 0, false);
    }
};

template <class Call>
void run(benchmark::State& state, Call&& call)
{
    auto const s = std::make_unique<Setup>(static_cast<int>(state.range(0)));
    state.SetLabel(kTypes[state.range(0)]);
    // Read after the Setup is built, so the allocations of scene and material do not count.
    long const before = bench::allocations();
    for (auto _ : state)
        call(*s);
    // Compares totals over the whole loop, so a single allocation in one iteration is enough to
    // fail the run.
    if (bench::allocations() != before)
        state.SkipWithError("a per-hit call allocated");
    state.SetItemsProcessed(state.iterations());
}

void BM_Hit(benchmark::State& state)
{
    run(state, [](Setup& s) { benchmark::DoNotOptimize(s.hit()); });
}

void BM_SampleFloat(benchmark::State& state)
{
    run(state, [](Setup& s) {
        MaterialSample sample{};
        s.material->onSample(sample, s.rng, s.big->context);
        benchmark::DoNotOptimize(sample);
    });
}

void BM_EvaluateFloat(benchmark::State& state)
{
    run(state, [](Setup& s) {
        MaterialEvaluate records;
        records.count = 0;
        // The direction has unit length (0.09 + 0.91 = 1) and lies in the xz plane, while wo lies
        // in the yz plane; both are above the surface.
        s.material->onEvaluate(records, s.big->context, float3{0.3f, 0.f, 0.95393920f}, s.up);
        benchmark::DoNotOptimize(records.count);
    });
}

void BM_SampleDouble(benchmark::State& state)
{
    run(state, [](Setup& s) {
        MaterialSamplesBPT samples{};
        samples.randomManager = &s.rng;
        // Drawn inside the loop, so its cost is part of the measured time.
        samples.random = s.rng.uniformDouble2();
        s.material->onSample(samples, s.big->context);
        benchmark::DoNotOptimize(samples.count);
    });
}

void BM_EvaluateDouble(benchmark::State& state)
{
    run(state, [](Setup& s) {
        MaterialEvaluateBPT records;
        records.count = 0;
        records.frontOnly = records.restricted = records.cosineWeighted = false;
        s.material->onEvaluate(records, double3{0.3, 0.0, 0.9539392}, double3{0, 0, 1}, s.big->context);
        benchmark::DoNotOptimize(records.count);
    });
}

void BM_Albedo(benchmark::State& state)
{
    run(state, [](Setup& s) {
        SpecF albedo;
        benchmark::DoNotOptimize(s.material->onAlbedo(albedo, s.big->context));
        benchmark::DoNotOptimize(albedo);
    });
}

void BM_MediumVolume(benchmark::State& state)
{
    // Built once and captured by reference, which keeps its construction out of the timing and the
    // allocation count.
    EvaluateContext eval = EvaluateContext::make(tq::quelt_sdk::Path(), tq::quelt_sdk::Input(), nullptr, false);
    run(state, [&eval](Setup& s) {
        NestedMedium medium{};
        s.material->onMediumVolume(medium, eval, s.spectral);
        benchmark::DoNotOptimize(medium);
    });
}

} // namespace

BENCHMARK(BM_Hit)->DenseRange(0, 4);
BENCHMARK(BM_SampleFloat)->DenseRange(0, 4);
// DenseRange includes both ends: 0 to 3 runs the four substrate types and leaves out the
// volumetric one.
BENCHMARK(BM_EvaluateFloat)->DenseRange(0, 3);
BENCHMARK(BM_SampleDouble)->DenseRange(0, 3);
BENCHMARK(BM_EvaluateDouble)->DenseRange(0, 3);
BENCHMARK(BM_Albedo)->DenseRange(0, 3);
BENCHMARK(BM_MediumVolume)->Arg(4);
