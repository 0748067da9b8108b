#include "engine/rireri/cpu/rirericpu_warps.h"

#include <cstdlib>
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
    void* memory = std::aligned_alloc(alignof(ControlWarp), sizeof(ControlWarp));
    if (!memory)
        return nullptr;
    std::memset(memory, 0, sizeof(ControlWarp));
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
    std::free(warp);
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
    for (unsigned k = 0; k < slotCount; ++k) {
        slots[k].sampler.seedSlot(k, halton);
        slots[k].mediums.reset(skipMaterial);
    }
    resetQueues();
}

void ControlWarp::restoreSamplers() noexcept
{
    for (EstimationWarp& slot : slots)
        slot.sampler.resetToDefault();
}

} // namespace tq::quelt::rireri::cpu
