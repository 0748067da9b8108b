// The path tracer's GPU film from the solver's side: making and freeing its
// programs, the hand-over of the deferred sample batches and the region.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/util/logdev.h"

namespace tq::quelt::rireri::cpu {

bool Solver::createGpuPrograms(unsigned int capacity, uint2 size)
{
    freeGpuPrograms();
    if (gpu.createPrograms(*vulkanContext, capacity, size))
        return true;
    gpu.freePrograms();
    return false;
}

void Solver::freeGpuPrograms()
{
    gpu.freePrograms();
}

void Solver::processPendingImageSamplesPRO(bool all)
{
    gpu.processPending(true, all);
}

void Solver::processPendingImageSamplesIPR(bool all)
{
    gpu.processPending(false, all);
}

void Solver::setGpuRegion()
{
    if (!gpu.ready())
        return;
    uint2 const end{region[0].x + region[1].x, region[0].y + region[1].y};
    film.setRegionVK(region[0], end);
    std::uint64_t const passes = std::uint64_t(firstPhaseTable.width) * firstPhaseTable.height;
    gpu.setRegion(region[0], end, firstPhaseTable.data, passes);
}

} // namespace tq::quelt::rireri::cpu
