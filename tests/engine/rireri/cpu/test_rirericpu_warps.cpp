// Path slots and stage queues: the batch discipline every stage follows, the
// construction of a thread's slot block, and the five operations that share
// emitter light between direct-light sampling and scattering.

#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/materials/material_boolean.h"

#include "engine/util/logdev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;

struct WarpDeleter {
    void operator()(ControlWarp* w) const noexcept { ControlWarp::destroy(w); }
};
using WarpPtr = std::unique_ptr<ControlWarp, WarpDeleter>;

WarpPtr makeWarp()
{
    WarpPtr w(ControlWarp::create());
    EXPECT_NE(w, nullptr);
    return w;
}

// One stage run as every stage does it; returns the slots it took.
std::vector<std::uint16_t> runStage(ControlWarp& w, WarpQueue q, bool flush)
{
    unsigned const n = w.takeBatch(q, flush);
    std::vector<std::uint16_t> taken;
    for (unsigned i = 0; i < n; ++i)
        taken.push_back(w.batchEntry(q, i));
    w.retire(q, n);
    return taken;
}

TEST(ControlWarp, FreshBlockIsAlignedEmptyAndBuildsSlotsAsTheyGoOut)
{
    WarpPtr const w = makeWarp();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.get()) % 32, 0u);
    for (unsigned q = 0; q < ControlWarp::queueCount; ++q) {
        EXPECT_EQ(w->heads[q], 0u);
        EXPECT_EQ(w->counts[q], 0u);
    }
    EXPECT_EQ(w->freshSlots, 0u);
    EXPECT_EQ(w->builtSlots, 0u);
    // Slots are built in order as they are handed out, each constructed
    // from zeroed bytes.
    for (unsigned k = 0; k < ControlWarp::slotCount; ++k) {
        ASSERT_EQ(w->takeFreshSlot(), k);
        ASSERT_EQ(w->builtSlots, k + 1);
    }
    for (unsigned k : {0u, 511u}) {
        EstimationWarp const& s = w->slots[k];
        EXPECT_EQ(s.sampler.rngState, 0xEA1B84321029EE21ULL);
        EXPECT_EQ(s.sampler.rngInc, 0xB47C73972972B7B7ULL);
        EXPECT_EQ(s.sampler.halton, nullptr);
        EXPECT_EQ(s.flags, 0u);
        EXPECT_EQ(s.result.y, 0.f);
        for (SampleEmitterDL const& d : s.dlSamples) {
            EXPECT_EQ(d.element, 0xFFFFFFFFu);
            EXPECT_EQ(d.flags, 0u);
        }
    }
    // A slot is a sample source.
    RandomManager& source = w->slots[3].sampler;
    EXPECT_EQ(static_cast<void*>(&source), static_cast<void*>(&w->slots[3]));
}

TEST(ControlWarp, PartialBatchWaitsForTheFlush)
{
    WarpPtr const w = makeWarp();
    for (std::uint16_t s = 0; s < 15; ++s)
        w->push(QueueHit, s);
    EXPECT_TRUE(runStage(*w, QueueHit, false).empty());
    EXPECT_EQ(w->counts[QueueHit], 15u);
    EXPECT_EQ(w->heads[QueueHit], 0u);

    std::vector<std::uint16_t> const taken = runStage(*w, QueueHit, true);
    ASSERT_EQ(taken.size(), 15u);
    for (std::uint16_t s = 0; s < 15; ++s)
        EXPECT_EQ(taken[s], s);
    EXPECT_EQ(w->counts[QueueHit], 0u);
    EXPECT_EQ(w->heads[QueueHit], 0u);

    // An empty queue gives nothing even when flushed.
    EXPECT_EQ(w->takeBatch(QueueHit, true), 0u);
}

TEST(ControlWarp, FullBatchesRunInOrderAcrossTheWrap)
{
    WarpPtr const w = makeWarp();
    // Walk the head close to the end of the ring first.
    std::uint16_t next = 0;
    for (int round = 0; round < 31; ++round) {
        for (int i = 0; i < 16; ++i)
            w->push(QueueTraceRays, next++);
        w->push(QueueTraceRays, next++);
        ASSERT_EQ(runStage(*w, QueueTraceRays, false).size(), 16u);
    }
    // 31 entries stayed behind after 31 batches; the head sits at 496.
    EXPECT_EQ(w->counts[QueueTraceRays], 31u);
    EXPECT_EQ(w->heads[QueueTraceRays], 496u);
    for (int i = 0; i < 20; ++i)
        w->push(QueueTraceRays, next++);
    // Positions 496 + 31 ... run past 511 into the start of the ring.
    std::uint16_t expected = 496;
    while (w->counts[QueueTraceRays] > 0) {
        for (std::uint16_t s : runStage(*w, QueueTraceRays, true))
            ASSERT_EQ(s, expected++);
    }
    EXPECT_EQ(expected, next);
    EXPECT_EQ(w->heads[QueueTraceRays], 0u);

    // The queues are independent.
    w->push(QueueMiss, 7);
    EXPECT_EQ(w->counts[QueueMiss], 1u);
    EXPECT_EQ(w->counts[QueueFree], 0u);
    w->resetQueues();
    EXPECT_EQ(w->counts[QueueMiss], 0u);
}

// Seeding reaches each slot when it next goes out fresh: what it then holds
// is what seeding every slot at once would have left, whether the slot was
// in use before, is handed out again without a reseed or was never built.
TEST(ControlWarp, SeedingGivesEverySlotItsOwnFixedStream)
{
    WarpPtr const w = makeWarp();
    auto const data = std::make_unique<HaltonData>(4, 4);
    MaterialBoolean const skip{tq::quelt_sdk::Node()};
    auto expectSeeded = [&](unsigned k) {
        EstimationWarp const& slot = w->slots[k];
        EXPECT_EQ(slot.sampler.rngInc, 2u * k + 1u) << k;
        EXPECT_EQ(slot.sampler.rngState, 0xE22D15F483D6ABF7ULL + k * 0xB0A3E85A992AFE5CULL) << k;
        EXPECT_EQ(slot.sampler.halton, data.get()) << k;
        // Only the base medium, current, with index 1 and no instance.
        EXPECT_EQ(slot.mediums.count, 1u) << k;
        EXPECT_EQ(slot.mediums.current, 0u) << k;
        EXPECT_EQ(slot.mediums.pendingMaterial, nullptr) << k;
        EXPECT_EQ(slot.mediums.skipMaterial, &skip) << k;
        NestedMedium const& base = slot.mediums.currentRecord();
        EXPECT_EQ(base.flags, NestedMedium::used | NestedMedium::hasIor) << k;
        EXPECT_EQ(base.instance, nullptr) << k;
        EXPECT_EQ(base.material, nullptr) << k;
        for (float v : base.ior.v)
            EXPECT_EQ(v, 1.f) << k;
    };
    for (unsigned k = 0; k < 9; ++k)
        w->takeFreshSlot();
    w->push(QueueFree, 3);
    // A path left deep in a medium stack.
    NestedMediums& m = w->slots[5].mediums;
    m.count = 4;
    m.current = 3;
    m.pendingMaterial = &skip;
    m.records[0].flags = 0;
    m.records[0].ior.v[6] = 1.5f;
    w->seedSlots(data.get(), &skip);
    EXPECT_EQ(w->counts[QueueFree], 0u);
    EXPECT_EQ(w->freshSlots, 0u);
    for (unsigned k = 0; k < 6; ++k)
        ASSERT_EQ(w->takeFreshSlot(), k);
    for (unsigned k : {0u, 1u, 5u})
        expectSeeded(k);

    // Handed out again without a reseed (a later iteration), a slot keeps
    // the stream it has run on; one first reached now still gets the seed.
    (void)w->slots[2].sampler.uniformUint();
    std::uint64_t const advanced = w->slots[2].sampler.rngState;
    w->resetQueues();
    for (unsigned k = 0; k < ControlWarp::slotCount; ++k)
        ASSERT_EQ(w->takeFreshSlot(), k);
    EXPECT_EQ(w->slots[2].sampler.rngState, advanced);
    for (unsigned k : {6u, 8u, 9u, 255u, 511u})
        expectSeeded(k);

    w->restoreSamplers();
    EXPECT_EQ(w->slots[7].sampler.rngState, 0xEA1B84321029EE21ULL);
    EXPECT_EQ(w->slots[7].sampler.halton, nullptr);
    // A restored block owes no slot a seed.
    w->resetQueues();
    EXPECT_EQ(w->takeFreshSlot(), 0u);
    EXPECT_EQ(w->slots[0].sampler.halton, nullptr);
}

TEST(EstimationWarp, TypeIlluminationAtTheBandEdges)
{
    auto const data = std::make_unique<HaltonData>(1, 1);
    data->sampler.init_random(7369937085ULL);
    auto typeAfter = [&](std::uint16_t startType, float s, std::uint32_t lobe, float u) {
        // u is the next quasi-random number: dimension 0 of a chosen index.
        auto w = std::make_unique<EstimationWarp>();
        w->sampler.seedSlot(0, data.get());
        w->sampler.dimension = 0;
        // Dimension 0 is the base-2 radical inverse: the index holds u's
        // binary digits reversed.
        std::uint64_t idx = 0;
        std::uint64_t const digits = static_cast<std::uint64_t>(std::ldexp(double(u), 20));
        for (int b = 0; b < 20; ++b)
            if (digits & (1ULL << (19 - b)))
                idx |= 1ULL << b;
        w->sampler.haltonIndex = idx;
        w->flags = static_cast<std::uint16_t>(0x18 | startType);
        w->updateTypeIllumination(s, lobe);
        EXPECT_EQ(w->flags & 0x18, 0x18) << "other bits kept";
        return std::pair{w->typeIllumination(), w->sampler.dimension};
    };
    struct Case {
        std::uint16_t start;
        float s;
        std::uint32_t lobe;
        float u;
        std::uint16_t type;
        unsigned drawn;
    };
    for (Case c : {
             Case{0, -1.f, 0, 0.5f, 0, 0},     // nothing to judge
             Case{2, -1.f, 0, 0.5f, 2, 0},
             Case{0, 0.4f, 0, 0.5f, 1, 0},     // rough: full
             Case{0, 0.73f, 0, 0.f, 1, 0},     // the low edge is still full
             Case{0, -0.73f, 0, 0.f, 1, 0},
             Case{0, 0.995f, 0, 0.5f, 2, 0},   // mirror-like: split without a draw
             Case{0, -0.995f, 5, 0.5f, 3, 0},  // lobe word set: type 3
             Case{2, 1.f, 0, 0.5f, 2, 0},
             Case{1, 0.999f, 0, 0.5f, 1, 0},   // type 1 stays for the whole path
             Case{0, 0.8625f, 0, 0.25f, 2, 1}, // p = 0.5 beats u = 0.25
             Case{0, 0.8625f, 1, 0.75f, 1, 1}, // ...but not u = 0.75
             Case{3, 0.93f, 1, 0.5f, 3, 1},    // p ≈ 0.755
         }) {
        auto const [type, drawn] = typeAfter(c.start, c.s, c.lobe, c.u);
        EXPECT_EQ(type, c.type) << "start " << c.start << " s " << c.s << " u " << c.u;
        EXPECT_EQ(drawn, c.drawn) << "s " << c.s;
    }
}

TEST(EstimationWarp, DirectLightWeightAndScatterProbabilityAddUpToOne)
{
    EstimationWarp w;
    constexpr std::uint16_t both = EstimationWarp::emitterAcceptsSplit | EstimationWarp::emitterAcceptsSplitLobe;
    struct Case {
        std::uint16_t type;
        std::uint16_t emitter;
        float s;
        float weight;
    };
    for (Case c : {
             Case{2, both, 0.995f, 0.f},
             Case{2, both, 0.999f, 0.f},
             Case{2, both, 0.73f, 1.f},
             Case{2, both, 0.4f, 1.f},
             Case{1, both, 0.999f, 1.f},                                // type 1 counts fully
             Case{2, 0, 0.999f, 1.f},                                   // emitter takes no split
             Case{2, EstimationWarp::emitterAcceptsSplitLobe, 0.999f, 1.f},
             Case{3, EstimationWarp::emitterAcceptsSplit, 0.999f, 1.f},
             Case{3, EstimationWarp::emitterAcceptsSplitLobe, 0.999f, 0.f},
             Case{2, both, 0.8625f, 0.5f},
         }) {
        w.flags = c.type;
        EXPECT_NEAR(w.weightIlluminationContributionDL(c.emitter, c.s), c.weight, 2e-6f)
            << "type " << c.type << " emitter " << c.emitter << " s " << c.s;
    }
    EXPECT_EQ((w.flags = 2, w.weightIlluminationContributionDL(both, 0.995f)), 0.f);
    EXPECT_EQ((w.flags = 2, w.weightIlluminationContributionDL(both, 0.73f)), 1.f);

    // Over the band the direct-light weight and the probability that the
    // scattered ray takes the emitter over sum to 1.
    for (float s = 0.73f; s <= 0.995f; s += 0.005f) {
        w.flags = 2;
        float const weight = w.weightIlluminationContributionDL(both, s);
        float const p = s * 3.773585f - 2.754717f;
        EXPECT_NEAR(weight + p, 1.f, 1e-5f) << s;
    }
}

TEST(EstimationWarp, CameraTypeInDirectLightIsRecordedAndTreatedAsType3)
{
    clearRuntimeAsserts();
    EstimationWarp w;
    w.flags = 0;
    EXPECT_NEAR(w.weightIlluminationContributionDL(EstimationWarp::emitterAcceptsSplitLobe, 0.8625f), 0.5f, 2e-6f);
    EXPECT_EQ(w.weightIlluminationContributionDL(EstimationWarp::emitterAcceptsSplit, 0.999f), 1.f);
    EXPECT_EQ(w.weightIlluminationContributionDL(EstimationWarp::emitterAcceptsSplitLobe, 0.5f), 1.f)
        << "rough contributions count fully before the type matters";
    EXPECT_FALSE(runtimeAssertHasOccurred());
    EXPECT_EQ(w.weightIlluminationContributionDL(EstimationWarp::emitterAcceptsSplitLobe, 0.999f), 0.f);
    EXPECT_TRUE(runtimeAssertHasOccurred()) << "three slips recorded";
    clearRuntimeAsserts();
}

// The ray material sampling sends takes its type from the lobe (as
// TypeIlluminationAtTheBandEdges draws it), and the type picks the switch
// of an instance's render flags that lets the ray count a hit on it.
TEST(EstimationWarp, ChanceThatTheScatteredRayCountsAHit)
{
    EstimationWarp w;
    constexpr Flags indirect = instanceVisibleToIndirect;
    constexpr Flags reflection = instanceVisibleInReflection;
    constexpr Flags refraction = instanceVisibleInRefraction;
    constexpr Flags all = indirect | reflection | refraction;
    struct Case {
        std::uint16_t type;
        Flags flags;
        float s;
        bool crossing;
        float chance;
    };
    for (Case c : {
             Case{1, all, 0.f, false, 1.f},
             Case{1, 0, 0.f, false, 0.f},
             Case{1, reflection | refraction, 0.999f, false, 0.f}, // type 1 stays
             Case{0, reflection | refraction, 0.73f, false, 0.f},  // the low edge is still full
             Case{0, indirect, -0.73f, false, 1.f},
             Case{0, reflection, 0.995f, false, 1.f},              // mirror-like: always split
             Case{0, indirect | refraction, 0.995f, false, 0.f},
             Case{0, refraction, -0.999f, true, 1.f},              // through the surface: type 3
             Case{3, indirect | reflection, 0.999f, true, 0.f},
             Case{0, reflection, 0.8625f, false, 0.5f},            // p = 0.5
             Case{2, indirect, 0.93f, false, 0.245283f},           // 1 - p
             Case{2, indirect | reflection, 0.93f, false, 1.f},
             Case{2, 0, 0.93f, false, 0.f},
         }) {
        w.flags = c.type;
        EXPECT_NEAR(w.chanceScatteringSees(c.flags, c.s, c.crossing), c.chance, 2e-6f)
            << "type " << c.type << " flags " << c.flags << " s " << c.s;
    }
}

TEST(EstimationWarp, RoughShareOfContributionsIsClamped)
{
    EstimationWarp const w;
    float3 const c{4.f, 10.f, 2.f};
    struct Case {
        float s;
        float y; // luminance after clamping to 1
    };
    for (Case k : {
             Case{0.3f, 10.f},
             Case{0.4f, 10.f},  // the edge, as the weights' own 0.4
             Case{0.97f, 10.f},
             Case{0.99f, 10.f},
             Case{0.73f, 1.f},  // k = 0
             Case{0.8f, 1.f},   // t clamped to 0
             Case{0.93f, 1.f},
             Case{0.95f, 0.25f * 10.f + 1.f}, // t = 0.5, k = 0.25
             Case{0.565f, 0.5f * 10.f + 1.f}, // k = 0.5
         }) {
        float3 const r = w.computeContributionSmoothnessBased(c, k.s, 1.f);
        EXPECT_NEAR(r.y, k.y, 1e-4f) << k.s;
    }
    // The rough share keeps its colour when it is scaled.
    float3 const r = w.computeContributionSmoothnessBased(c, 0.8f, 1.f);
    EXPECT_NEAR(r.x, 0.4f, 1e-6f);
    EXPECT_NEAR(r.z, 0.2f, 1e-6f);
    // Below the limit nothing changes.
    float3 const dim = w.computeContributionSmoothnessBased({0.1f, 0.2f, 0.3f}, 0.8f, 1.f);
    EXPECT_NEAR(dim.y, 0.2f, 1e-7f);
    EXPECT_NEAR(dim.z, 0.3f, 1e-7f);
}

TEST(EstimationWarp, DispersionAppliesOncePerPath)
{
    auto w = std::make_unique<EstimationWarp>();
    float spectral[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    w->applyDispersionIfNeeded(255, spectral, 1.f);
    EXPECT_EQ(spectral[0], 1.f) << "no hero wavelength";
    w->applyDispersionIfNeeded(2, spectral, 1e-10f);
    EXPECT_EQ(spectral[0], 1.f) << "no detail";
    EXPECT_EQ(w->flags, 0u);

    w->applyDispersionIfNeeded(2, spectral, 1.f);
    EXPECT_EQ(w->flags & EstimationWarp::flagDispersionApplied, EstimationWarp::flagDispersionApplied);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(spectral[i], i == 2 ? 24.f : 0.f);

    float second[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    w->applyDispersionIfNeeded(5, second, 1.f);
    for (float v : second)
        EXPECT_EQ(v, 1.f) << "already collapsed";

    // A partial detail weight draws one number and applies below it.
    int applied = 0;
    for (int k = 0; k < 4000; ++k) {
        w->flags = 0;
        float lanes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        std::uint64_t const before = w->sampler.rngState;
        w->applyDispersionIfNeeded(0, lanes, 0.25f);
        ASSERT_NE(w->sampler.rngState, before);
        applied += lanes[0] == 8.f;
    }
    EXPECT_NEAR(applied / 4000.0, 0.25, 0.03);
}

// The stages call the record forms: they read the slot's sample and the
// hit's context.
TEST(EstimationWarp, RecordFormsReadSampleAndContext)
{
    auto w = std::make_unique<EstimationWarp>();
    SpecF const glass = specFilled(1.5f);
    w->sample.smoothness = 1.f;
    w->sample.crossedIor = &glass;
    w->updateTypeIllumination();
    EXPECT_EQ(w->typeIllumination(), EstimationWarp::typeSplitLobe) << "a crossing sample takes the lobe split";
    w->flags = 0;
    w->sample.crossedIor = nullptr;
    w->updateTypeIllumination();
    EXPECT_EQ(w->typeIllumination(), EstimationWarp::typeSplit);

    MaterialSample ms{};
    ms.weight = specFilled(1.f);
    ms.wavelengthIndex = 6;
    MaterialContext mc{};
    mc.frameBlend = 0.f;
    w->applyDispersionIfNeeded(ms, mc);
    EXPECT_EQ(ms.weight.v[0], 1.f) << "no detail, no dispersion";
    mc.frameBlend = 1.f;
    w->applyDispersionIfNeeded(ms, mc);
    EXPECT_EQ(ms.weight.v[6], 8.f);
    EXPECT_EQ(ms.weight.v[0], 0.f);
}

} // namespace
