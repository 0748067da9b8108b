// The layered material per variant, as the Atlas integrator calls it, in
// double precision: a coat over a rough conductor (NR) with an absorbing,
// scattering medium, over a dielectric (R), over the random walk (RW), and
// a sheet. The hit with its extended impact, and the whole cycle of a hit:
// hit, extended impact, one sample and two evaluations. None may allocate.

#include "bench/allocation_counter.h"
#include "bench/material_bench_spectra.h"
#include "bench/walk_random.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_layer.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

char const* const kVariants[] = {"NR coated conductor", "R coated dielectric", "RW coated subsurface", "sheet"};
char const* const kTypes[] = {"conductor", "dielectric", "subsurface", "sheet"};

struct Setup {
    Scene scene;
    std::unique_ptr<MaterialLayer> material;
    std::unique_ptr<MaterialContextBig> big = std::make_unique<MaterialContextBig>();
    VectorizedData spectral{};
    SpecF ior = specFilled(1.f);
    bench::Walk rng;
    float3 const wo{0.f, 0.6f, 0.8f};
    float3 const up{0.f, 0.f, 1.f};

    Node make(char const* type, char const* name)
    {
        return Node(scene.sdkScene.get()->createNode(String(type), String(name), String()));
    }

    explicit Setup(int variant)
    {
        (void)BsdfData::Prepare();
        (void)scene.sdkScene.get()->loadDefs(String("load-core-nodes-only"));
        Node node = make(kTypes[variant], "m");
        (void)node.findInput(String("roughness")).set(30.0);
        Node layer = node;
        if (variant != 3) {
            layer = make("layer", "coat");
            (void)layer.findInput(String("roughness")).set(10.0);
            (void)node.findInput(String("layer")).set(layer);
        }
        Node scattering = make("scattering", "scatter");
        (void)scattering.findInput(String("albedo")).set(0.5);
        (void)layer.findInput(String("scattering")).set(scattering);
        (void)layer.findInput(String("transmittance")).set(tq::math::Rgbad{{0.6, 0.7, 0.8, 1.0}});
        material = std::make_unique<MaterialLayer>(node);
        material->onPrepare();
        bench::fillBenchWavelengths(spectral);
    }

    bool hitAndImpact()
    {
        MaterialContext& c = big->context;
        std::memset(static_cast<void*>(&c), 0, sizeof(MaterialContext));
        c.spectral = &spectral;
        c.frameBlend = 1.f;
        c.frame = TangentFrame(up);
        if (!material->onHit(c, rng, wo, up, ior, nullptr, 0, false))
            return false;
        MaterialSamplesBPT samples{};
        samples.random = rng.uniformDouble2();
        samples.randomManager = &rng;
        material->onExtendedImpact(samples, c);
        return c.spectral != nullptr;
    }
};

void BM_HitAndImpact(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<int>(state.range(0)));
    state.SetLabel(kVariants[state.range(0)]);
    long const before = bench::allocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(s->hitAndImpact());
    if (bench::allocations() != before)
        state.SkipWithError("a hit allocated");
    state.SetItemsProcessed(state.iterations());
}

void BM_Cycle(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<int>(state.range(0)));
    state.SetLabel(kVariants[state.range(0)]);
    double3 const above{0.3, 0.0, 0.9539392014169457};
    double3 const below{0.0, 0.6, -0.8};
    double3 const ng{0.0, 0.0, 1.0};
    long const before = bench::allocations();
    for (auto _ : state) {
        if (!s->hitAndImpact())
            continue;
        MaterialContext& c = s->big->context;
        MaterialSamplesBPT samples{};
        samples.random = s->rng.uniformDouble2();
        samples.randomManager = &s->rng;
        s->material->onSample(samples, c);
        MaterialEvaluateBPT records{};
        s->material->onEvaluate(records, above, ng, c);
        s->material->onEvaluate(records, below, ng, c);
        benchmark::DoNotOptimize(samples.count);
        benchmark::DoNotOptimize(records.count);
    }
    if (bench::allocations() != before)
        state.SkipWithError("a cycle allocated");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_HitAndImpact)->DenseRange(0, 3);
BENCHMARK(BM_Cycle)->DenseRange(0, 3);
