#pragma once

// A path thread's batch of 512 path slots and its ten stage queues.
//
// Every path lives in one slot between stages; a stage takes slots from its
// input queue, works on them and hands each to the next stage's queue, so no
// stage touches a slot it was not given. Queues are rings of 16-bit slot
// indices and stages take them in batches of 16, which lets the ray tracing
// stage intersect 16 rays at once. The whole batch is one aligned block,
// allocated once per thread; nothing here allocates afterwards.
//
// A slot is built (zero-filled and constructed) and seeded the first time it
// is handed out, not when the block is made or reseeded: the stage loop
// keeps far fewer than 512 paths in flight, and the pages of slots it never
// reaches stay untouched. Slots are handed out in index order after every
// reseeding, so a slot seeded on its way out holds exactly what seeding all
// of them at once would have left in it.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/base/evaluate_context.h"
#include "engine/base/hit_point.h"
#include "engine/base/material_context_rooms.h"
#include "engine/base/material_records.h"
#include "engine/rireri/cpu/rireri_random_manager.h"
#include "engine/rireri/cpu/rirericpu_nested.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/quelt_arrays.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace tq::quelt {

class Emitter;
class Instance;
class Material;

namespace rireri::cpu {

// The stage queues, by the stage that drains them.
enum WarpQueue : unsigned {
    QueueFree = 0,            // primary generation
    QueueTraceRays = 1,       // ray tracing
    QueueTraceRaysDL = 2,     // shadow rays
    QueueMiss = 3,            // miss stage
    QueueHit = 4,             // hit stage
    QueueBevel = 5,           // bevel stage
    QueueHitMaterials = 6,    // hit-material stage
    QueuePrepareDL = 7,       // direct-light preparation
    QueueComputeDL = 8,       // direct-light evaluation
    QueueSampleMaterial = 9,  // material sampling
};

// The state of one path between two stages. The sample source comes first,
// so that a slot can stand wherever a RandomManager& is expected. Slots
// start on cache lines, so that the layout below decides which fields share
// a line.
struct alignas(64) EstimationWarp {
    // Bits of `flags`.
    enum : std::uint16_t {
        // Bits 0-1: how emitter hits reached by scattering and direct-light
        // samples share a contribution (values below).
        flagTypeIllumination = 0x3,
        // The path has collapsed to its hero wavelength.
        flagDispersionApplied = 0x8,
        // `dlTransmittance` holds the current shadow ray's transmittance.
        flagDLTransmittance = 0x10,
    };

    // Type illumination values. Types 2 and 3 split a contribution by
    // smoothness between direct-light sampling and scattering, for emitters
    // that accept the split (emitter flag bits below).
    enum : std::uint16_t {
        typeCameraRay = 0,
        typeFull = 1,
        typeSplit = 2,
        typeSplitLobe = 3,
    };
    enum : std::uint16_t {
        emitterAcceptsSplit = 0x200,
        emitterAcceptsSplitLobe = 0x400,
    };

    EstimationWarp() noexcept;

    // Decides the type illumination after a scattering event from `sample`:
    // its smoothness, and whether it crossed the surface (which picks the
    // refraction split over the reflection one).
    void updateTypeIllumination() noexcept
    {
        updateTypeIllumination(sample.smoothness, sample.crossedIor != nullptr ? 1u : 0u);
    }
    // The same from the two values. Once a path is of type 1 it stays so;
    // smoothness −1 (nothing to judge) changes nothing.
    void updateTypeIllumination(float sampleSmoothness, std::uint32_t sampleLobe) noexcept;

    // Clamps the rough share of an XYZ contribution to luminance
    // `maxLuminance`; smooth shares pass unchanged.
    float3 computeContributionSmoothnessBased(float3 c, float smoothness, float maxLuminance) const noexcept;

    // The weight of a direct-light contribution from emitter `e` under the
    // path's type. Over the band where the split applies it is one minus the
    // probability with which updateTypeIllumination lets scattering take the
    // emitter over.
    float weightIlluminationContributionDL(Emitter const& e, MaterialContribution const& mc) const noexcept;
    float weightIlluminationContributionDL(std::uint16_t emitterFlags, float contributionSmoothness) const noexcept;

    // The chance that the ray material sampling sends from this vertex along
    // a lobe of smoothness `contributionSmoothness` (through the surface when
    // `crossing`) counts a hit on an instance of render flags
    // `instanceFlags`. The hit stage passes an instance hidden from the ray's
    // type, which updateTypeIllumination sets from the lobe, so such a ray
    // never takes an emitter's light from direct lighting.
    float chanceScatteringSees(Flags instanceFlags, float contributionSmoothness, bool crossing) const noexcept;

    // At a dispersive interface the path keeps only the sample's hero
    // wavelength, once per path and with probability the context's detail
    // weight.
    void applyDispersionIfNeeded(MaterialSample& ms, MaterialContext const& mc) noexcept
    {
        applyDispersionIfNeeded(ms.wavelengthIndex, ms.weight.v, mc.frameBlend);
    }
    void applyDispersionIfNeeded(std::uint8_t sampleWavelength, float (&sampleSpectral)[8], float detailWeight) noexcept;

    std::uint16_t typeIllumination() const noexcept { return flags & flagTypeIllumination; }

    // The fields are laid out by how often the stages touch them, not by
    // meaning: a stage visits a batch of 16 slots, and between two visits of
    // one slot the other slots in flight (up to about 150) push its lines
    // out of the first-level cache, so every line a stage touches is a miss.
    // What every stage reads comes first, in as few lines as possible; what
    // direct lighting alone uses follows; what only some scenes or only the
    // path's ends touch comes last.
    RireriRandomManager<256u> sampler;
    Instance const* instance = nullptr;
    Material const* material = nullptr;
    // The path's eight wavelengths.
    VectorizedData const* wavelengths = nullptr;
    // The lone point light's radiance at those wavelengths from its table,
    // set with them; null when the table does not hold them.
    SpecF const* loneLightRadiance = nullptr;
    // The medium record of the interface being crossed, or null.
    NestedMedium const* interfaceMedium = nullptr;
    std::uint16_t flags = 0;
    std::uint8_t lobeIndex = 0;
    std::uint8_t depth = 0;
    std::uint8_t wavelengthIndex = 0;
    // Diffuse, glossy, refraction, scattering, volumetric.
    std::uint8_t bounces[5] = {};
    // Surfaces passed through in a row since the last real hit, and
    // surfaces the current shadow ray has passed.
    std::uint16_t continuations = 0;
    std::uint16_t shadowPasses = 0;
    float prevSmoothness = 0.f;
    float pathRoughness = 0.f;
    float bsdfPdfB = 0.f;
    float segmentLength = 0.f;
    float mediumDistance = 0.f;
    float albedoWeight = 0.f;
    RTCRayHit rayHit = {};
    SpecF throughput = {};
    float2 emitterSample = {};
    // The path's last scattering sample; for a new path the camera sample.
    MaterialSample sample = {};
    HitPoint hitPoint = {};
    // The vertex that chose the current ray, kept to weight emitters the ray
    // hits.
    struct PrevVertex {
        float3 origin;
        float3 normal;
        float density;
        float smoothness;
    } prevVertex = {};
    // CIE XYZ; y is luminance.
    float3 result = {};
    // The launch whose camera the context's camera record holds
    // (Solver::cameraEpoch); 0 for none.
    std::uint64_t cameraEpoch = 0;
    // Three floats of the solver's XYZ image that receive the result.
    float* pixelTarget = nullptr;
    // One float of the noise-level image of the sample's level (adaptive
    // phase only).
    float* levelTarget = nullptr;
    // Low 16 bits the sub-pixel x, high 16 bits the sub-pixel y.
    std::uint32_t subPixel = 0;
    float2 filmPosition = {};
    // On a line of its own: its bookkeeping and record 0's head share one.
    alignas(64) NestedMediums mediums = {};
    // Only bevelled materials use it; it fills the gap before the next line.
    struct Bevel {
        float3 normalSum;
        float3 openSum;
        std::uint8_t probesLeft;
        std::uint8_t probeCount;
        std::uint8_t openCount;
    } bevel = {};
    // The material's response toward the direct-light samples. Its count
    // ends the record, and shares a line with what follows.
    alignas(64) MaterialEvaluate dlContributions = {};
    // The current shadow ray's transmittance through media.
    SpecF dlTransmittance = {};
    std::uint32_t dlSampleIndex = 0;
    NestedMediumsDL mediumsDL = {};
    // The shadow ray or bevel probe.
    RTCRayHit auxRayHit = {};
    Array<SampleEmitterDL, 8u> dlSamples;
    // Handed to node evaluation at this path's hits.
    EvaluateContext evaluateContext;
    float2 uvs[16] = {};
    float wavelengthPdf[8] = {};
    float exposureInverse[8] = {};
    float3 albedo = {};
    float3 normal = {};
};

// Cache-line aligned (which includes the 32 bytes the lane records need),
// as its slots are.
class alignas(64) ControlWarp {
public:
    using MaterialContextBig = quelt::MaterialContextBig;

    static constexpr unsigned slotCount = 512;
    static constexpr unsigned queueCount = 10;
    // Stages take full batches only, unless flushed.
    static constexpr unsigned batchSize = 16;

    // One cache-line aligned block with every queue empty and no slot built
    // yet; null when memory runs out.
    static ControlWarp* create() noexcept;
    static void destroy(ControlWarp* warp) noexcept;

    // Every queue empty and no slot handed out.
    void resetQueues() noexcept;
    // Every queue empty, every slot's stream back at its fixed seed with the
    // solver's Halton data, and every slot's medium stack back at the base
    // medium with `skipMaterial` for boolean surfaces: how a thread starts,
    // recovers from an abort and begins each first-phase iteration. Each
    // slot takes the seed when it is next handed out fresh.
    void seedSlots(HaltonData const* halton, Material const* skipMaterial) noexcept;
    // Every slot's source back to its state at allocation.
    void restoreSamplers() noexcept;
    // Slot k as seeding every slot at once would have left it: the slots up
    // to k built, and those not seeded since the last seedSlots seeded.
    EstimationWarp& readySlot(std::uint32_t k) noexcept
    {
        while (builtSlots <= k)
            buildSlot(builtSlots);
        for (; seededSlots <= k; ++seededSlots) {
            if (seedPending) {
                slots[seededSlots].sampler.seedSlot(seededSlots, seedHalton);
                slots[seededSlots].mediums.reset(seedSkip);
            }
        }
        return slots[k];
    }
    // The next never-used slot since the last reset, ready (the caller
    // checks freshSlots < slotCount). Fresh slots go out in index order, so
    // each call builds or seeds at most the one slot.
    std::uint16_t takeFreshSlot() noexcept
    {
        std::uint32_t const k = freshSlots++;
        readySlot(k);
        return static_cast<std::uint16_t>(k);
    }

    // Entries a stage takes from queue q now: a full batch, or with `flush`
    // whatever is left (at most a batch).
    unsigned takeBatch(WarpQueue q, bool flush) const noexcept
    {
        unsigned const c = counts[q];
        if (c < batchSize && !flush)
            return 0;
        return c < batchSize ? c : batchSize;
    }

    // Entry i of the batch at the head of queue q.
    std::uint16_t batchEntry(WarpQueue q, unsigned i) const noexcept
    {
        return queues[q][(heads[q] + i) & (slotCount - 1)];
    }

    void push(WarpQueue q, std::uint16_t slot) noexcept
    {
        queues[q][(heads[q] + counts[q]) & (slotCount - 1)] = slot;
        ++counts[q];
    }

    // Drops the n entries a stage took; an emptied queue starts over at 0.
    void retire(WarpQueue q, unsigned n) noexcept
    {
        counts[q] -= n;
        heads[q] = counts[q] == 0 ? 0 : (heads[q] + n) & (slotCount - 1);
    }

    // One context per slot, written by the hit stage and the material's hit
    // preparation; each room as large as the scene's largest material needs.
    // Created by the solver right after the block (and again when a restart
    // brings materials that need more); released with it.
    MaterialContextRooms materialContexts;
    // The slots' storage; slot k exists once it has been handed out.
    class Slots {
    public:
        EstimationWarp& operator[](std::size_t k) noexcept
        {
            return *std::launder(reinterpret_cast<EstimationWarp*>(bytes) + k);
        }
        EstimationWarp const& operator[](std::size_t k) const noexcept
        {
            return *std::launder(reinterpret_cast<EstimationWarp const*>(bytes) + k);
        }

    private:
        alignas(EstimationWarp) unsigned char bytes[slotCount * sizeof(EstimationWarp)];
    };
    Slots slots;
    std::uint16_t queues[queueCount][slotCount];
    std::uint32_t heads[queueCount];
    // Slots ever handed out since the last reset: the next never-used index.
    std::uint32_t freshSlots;
    std::uint32_t counts[queueCount];
    // Slots built so far (0 to builtSlots - 1); never falls.
    std::uint32_t builtSlots = 0;
    // Slots made ready since the last seedSlots, which hold their seed.
    std::uint32_t seededSlots = 0;
    // The seed of the last seedSlots, until restoreSamplers drops it.
    bool seedPending = false;
    HaltonData const* seedHalton = nullptr;
    Material const* seedSkip = nullptr;

private:
    ControlWarp() noexcept = default;
    ~ControlWarp() = default;
    void buildSlot(std::uint32_t k) noexcept;
};

static_assert(std::is_trivially_destructible_v<EstimationWarp>, "built slots are released with their block");

} // namespace rireri::cpu
} // namespace tq::quelt
