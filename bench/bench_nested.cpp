// Cost of the per-surface bookkeeping of nested media (a path entering and
// leaving a glass in water, a shadow ray crossing a glass) and of making and
// judging one bevel probe, the work each of them adds per hit.

#include "engine/rireri/cpu/rirericpu_bevel_math.h"
#include "engine/rireri/cpu/rirericpu_nested.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/base/tangent_frame.h"
#include "engine/materials/material_boolean.h"
#include "engine/scene/scene.h"

#include <benchmark/benchmark.h>

#include "core/math/tq_random.h"

#include <memory>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;
namespace bevel = tq::quelt::rireri::cpu::impl;

// Sampling and evaluating do nothing and the other callbacks return constants, so the loops that
// use this material measure medium tracking with hardly any shading cost.
class Boundary final : public Material {
public:
    // The base gets an empty node, so there are no inputs to read: priority and ior are set here,
    // and onPrepare leaves them as they are.
    Boundary(std::int32_t p, float n) : Material(tq::quelt_sdk::Node())
    {
        priority = p;
        ior = specFilled(n);
        // The OR keeps the flags the base has already set; it yields an int, hence the cast back
        // to eight bits.
        flags = static_cast<std::uint8_t>(flags | trickyTransparency);
    }
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    bool onComputeAttenuation(SpecF& a, EvaluateContext&, VectorizedData const&) const override
    {
        a = specFilled(-1.f);
        return true;
    }
    bool onComputeEnteringTransparencyIorWoN(SpecF& i, SpecF const&, EvaluateContext&, VectorizedData const&,
                                             std::uint8_t) const override
    {
        i = ior;
        return true;
    }
    float onTrickyTransparencyFactor(EvaluateContext&) const override { return 1.f; }
    SpecF ior;
};

// The instances and the slot hold pointers to other members of the same World, so it has to stay
// where it was constructed.
struct World {
    World()
    {
        water.material = &waterMaterial;
        water.index = 1;
        glass.material = &glassMaterial;
        glass.index = 2;
        slot->mediums.reset(&skip);
    }
    Boundary waterMaterial{5, 1.33f}, glassMaterial{0, 1.5f};
    Instance water, glass;
    MaterialBoolean skip{tq::quelt_sdk::Node()};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::unique_ptr<EstimationWarp> slot = std::make_unique<EstimationWarp>();
    MaterialContext context{};
    VectorizedData wavelengths{};

    // Takes the path across one boundary: a non-null into is the ior being entered, null means the
    // path is leaving. When hit() returns false the surface is passed over and the medium state
    // gets no update.
    void surface(Instance const& i, SpecF const* into)
    {
        slot->instance = &i;
        slot->material = i.material;
        if (slot->mediums.hit(*slot)) {
            // On leaving, the ior comes from farIor, read after hit() and stored before
            // updateAfterBtdf is given the slot.
            slot->sample.crossedIor = into != nullptr ? into : slot->mediums.farIor;
            slot->mediums.updateAfterBtdf(scene->view(), *slot, context);
        }
    }
};

// The crossings are properly nested: into water, into glass, out of glass, out of water. Each
// iteration begins with startPath, so it does not build on the one before.
void BM_NestedGlassInWater(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        world.slot->mediums.startPath();
        world.surface(world.water, &world.waterMaterial.ior);
        world.surface(world.glass, &world.glassMaterial.ior);
        world.surface(world.glass, nullptr);
        world.surface(world.water, nullptr);
        benchmark::DoNotOptimize(world.slot->mediums.current);
    }
    // Items are surfaces, four per iteration: an iteration of 200 ns reports 20 million per
    // second.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_NestedGlassInWater);

void BM_NestedShadowThroughGlass(benchmark::State& state)
{
    World world;
    NestedMediumsDL& t = world.slot->mediumsDL;
    world.slot->dlSamples[0] = {};
    world.slot->dlSamples[0].flags = SampleEmitterDL::flagFrontSide;
    for (auto _ : state) {
        t.resetForRay();
        t.initialize(world.slot->evaluateContext, *world.slot, world.context);
        // The same glass is hit twice, once for each side of it the shadow ray crosses, and the
        // factor is read after both.
        for (int k = 0; k < 2; ++k)
            if (t.hit(world.glass, world.glassMaterial, world.skip))
                t.updateAfterBtdf(world.slot->evaluateContext, world.wavelengths, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f},
                                  1.f, 0, false);
        benchmark::DoNotOptimize(t.getTrickyTransmittanceFactorDL({0.f, 0.6f, 0.8f}));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NestedShadowThroughGlass);

void BM_BevelProbe(benchmark::State& state)
{
    tq::PcgRng rng;
    // The point lies on the plane z = 0 and v is a unit vector (0.36 + 0.64 = 1) pointing against
    // ng, as their dot product is -0.8.
    float3 const p{0.f, 0.f, 0.f}, ng{0.f, 0.f, 1.f}, v{0.f, 0.6f, -0.8f};
    auto frame = [](float3 n, float3& t, float3& b) {
        TangentFrame const f(n);
        t = f.tangent;
        b = f.bitangent;
    };
    float3 sum{0.f, 0.f, 0.f};
    for (auto _ : state) {
        // Four new random numbers per iteration vary the probe, so their generation is part of the
        // measured time.
        bevel::BevelProbe const probe = bevel::makeBevelProbe(p, 0.01f, rng.uniformFloat(), rng.uniformFloat(),
                                                            rng.uniformFloat(), rng.uniformFloat(), frame);
        float3 open;
        // The vector open has no initial value, so it is added only when openDirection returns
        // true; the probe normal below is added either way.
        if (bevel::openDirection(open, p, ng, probe.origin, probe.direction, v, 0.01f))
            sum = bevel::add(sum, open);
        sum = bevel::add(sum, bevel::bevelProbeNormal(v, ng, bevel::normalizeOrAxis(probe.direction)));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BevelProbe);

} // namespace
