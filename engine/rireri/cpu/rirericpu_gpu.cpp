// The path tracer's GPU film from the solver's side: making and freeing its
// programs, the path threads' records into the deferred batches, their
// hand-over to the film, the region and the navigation preview.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/rireri/cpu/rirericpu_warps.h"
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

bool Solver::createFilm(uint2 size, bool onGpu)
{
    // The film's image programs read two buffers of the GPU film: the film
    // goes before the GPU film is made anew.
    film.free();
    if (onGpu) {
        if (createGpuPrograms(kGpuSlotCapacity, size) &&
            film.create(size, parameters.alpha, vulkanContext.get(), gpu.xyz(), gpu.merged()))
            return true;
        logDevWarning("The GPU film cannot be made: the film stays on the processor.");
        gpuAvailable = false;
        film.free();
    }
    freeGpuPrograms();
    return film.create(size, parameters.alpha);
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

// ---- Path threads -----------------------------------------------------------------------

void Solver::pushGpuSample(EstimationWarp const& w)
{
    std::uint32_t const x = w.subPixel & 0xFFFFu;
    std::uint32_t const y = w.subPixel >> 16;
    if (iteration.state == IterationControl::NAVIGATION) {
        // The interactive film is the pixel grid and has no bins.
        gpu.batches.push(w.result, (x >> 1) | ((y >> 1) << 16), DeferredSampleBatches::kNoBin);
        return;
    }
    // The bins are the noise levels of the processor film, so that both
    // films merge the same partial sums.
    gpu.batches.push(w.result, w.subPixel, noiseLevelOf(w.levelTarget, x, y));
}

std::uint8_t Solver::noiseLevelOf(float const* levelTarget, std::uint32_t x, std::uint32_t y) const noexcept
{
    std::uint64_t const at = std::uint64_t(y) * sampleImages[0].image.width + x;
    for (std::uint32_t level = 0; level < sampleImages.size(); ++level) {
        float const* const data = sampleImages[level].image.data;
        if (data != nullptr && data + at == levelTarget)
            return static_cast<std::uint8_t>(level);
    }
    return DeferredSampleBatches::kNoBin;
}

// ---- Navigation -------------------------------------------------------------------------

void Solver::generatePreviewGpu(Tonemapping const& tonemapping, float exposure, String const& colorSpace)
{
    film.generateImageFromIPR_GPU(false, tonemapping, region[0], region[1], exposure);
    if (film.program != nullptr)
        gpu.redrawUnrendered(*film.program, iteration.iterations);
    film.readImageFromIPR_GPU();
    film.generateImageRgba8(colorSpace, nullptr, true);
}

} // namespace tq::quelt::rireri::cpu
