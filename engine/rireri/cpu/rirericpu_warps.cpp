#include "engine/rireri/cpu/rirericpu_warps.h"

#include "core/containers/quelt_arrays.h"

#include <cstring>
#include <new>

namespace tq::quelt::rireri::cpu {

EstimationWarp::EstimationWarp() noexcept
{
    // An unused emitter sample names no element.
    for (SampleEmitterDL& s : dlSamples) {
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.element = 0xFFFFFFFFu;
        s.flags = 0;
    }
}

ControlWarp* ControlWarp::create() noexcept
{
    // Not cleared: the slots' pages are written only when a slot is built.
    // A block of its own (about 3 MiB), given back whole when the warp goes:
    // every solver makes a warp per path thread.
    static_assert(alignof(ControlWarp) <= quelt::impl::kRawAlignment);
    void* memory = quelt::impl::allocBlock(sizeof(ControlWarp));
    if (!memory)
        return nullptr;
    // Default-initialised: the slots' bytes stay as they are.
    ControlWarp* warp = ::new (memory) ControlWarp;
    warp->resetQueues();
    return warp;
}

void ControlWarp::destroy(ControlWarp* warp) noexcept
{
    if (!warp)
        return;
    warp->restoreSamplers();
    warp->materialContexts.free();
    warp->~ControlWarp();
    quelt::impl::freeBlock(static_cast<void*>(warp));
}

void ControlWarp::buildSlot(std::uint32_t k) noexcept
{
    // Slots are built in index order, so every slot below k is built.
    void* at = &slots[k];
    std::memset(at, 0, sizeof(EstimationWarp));
    ::new (at) EstimationWarp;
    builtSlots = k + 1;
}

void ControlWarp::resetQueues() noexcept
{
    for (unsigned q = 0; q < queueCount; ++q) {
        heads[q] = 0;
        counts[q] = 0;
    }
    freshSlots = 0;
}

void ControlWarp::seedSlots(HaltonData const* halton, Material const* skipMaterial) noexcept
{
    seedHalton = halton;
    seedSkip = skipMaterial;
    seedPending = true;
    seededSlots = 0;
    resetQueues();
}

void ControlWarp::restoreSamplers() noexcept
{
    for (std::uint32_t k = 0; k < builtSlots; ++k)
        slots[k].sampler.resetToDefault();
    // Every built slot is back at its allocation state, and a slot built
    // later starts there: no seed is owed to any of them.
    seedPending = false;
    seededSlots = builtSlots;
}

} // namespace tq::quelt::rireri::cpu
