#pragma once

// What the path tracer keeps on the compute device: the GPU film with its
// upload slots, the buffer-zeroing program, the ring of deferred sample
// batches that feeds the slots, and the raster preview's state with the
// slot for a raster program that nothing fills yet.
//
// Held apart from the solver's header so that the solver's sources need no
// Vulkan header; everything here runs on the solver's thread except the
// batches' push, which the path threads call.

#include "core/containers/quelt_small_types.h"
#include "engine/rireri/cpu/deferred_samples.h"

#include <cstdint>
#include <memory>

namespace tq::quelt::vulkan {
class VulkanContext;
template <class T>
class VulkanStagingBuffer;
} // namespace tq::quelt::vulkan
namespace tq::quelt::programVK {
class SensorSamples;
class CleanMemory;
class QsiGenerateImage;
} // namespace tq::quelt::programVK
namespace tq::quelt::jupiter {
class JupiterScene;
class JupiterRT;
class ProgramRaster;
} // namespace tq::quelt::jupiter

namespace tq::quelt::rireri::cpu {

class GpuFilm {
public:
    // Makes the preview's scene tables and its ray-traced state.
    GpuFilm();
    GpuFilm(GpuFilm const&) = delete;
    GpuFilm& operator=(GpuFilm const&) = delete;
    ~GpuFilm();

    // Frees what was made, then the film of size with slots of capacity
    // samples and the zeroing program on context; true only when both are
    // made. The batches are attached to the film's slots.
    bool createPrograms(vulkan::VulkanContext const& context, unsigned int capacity, uint2 size);
    // The film, the zeroing program and the raster program, if any.
    void freePrograms() noexcept;
    bool ready() const noexcept { return sensorSamples != nullptr; }

    // Hands the pending batches to the film as production (or interactive)
    // adds, in ring order; with all, also the partly filled one.
    void processPending(bool production, bool all);
    // The region navigation works on (first pixel, exclusive end) and the
    // pass in which each pixel renders, w x h, row by row.
    // A table of another size than the film's is not copied.
    void setRegion(uint2 begin, uint2 end, std::uint32_t const* passes, std::uint64_t count);
    // The film's pixel XYZ and merged sub-pixel luminance, which the final
    // image programs read; null before createPrograms succeeded.
    vulkan::VulkanStagingBuffer<float> const* xyz() const noexcept;
    vulkan::VulkanStagingBuffer<float> const* merged() const noexcept;
    // Zeroes the production film when production accumulation starts.
    void cleanProduction();
    // Zeroes the film's XYZ on the device when navigation starts: every
    // pixel takes one sample during navigation and the interactive adds
    // sum into what is there.
    void cleanInteractive();
    // Fills the pixels of the region not rendered by navigation pass
    // iteration in the interactive image (the device half of the image
    // programs' final image) from the rendered ones around them.
    void redrawUnrendered(programVK::QsiGenerateImage& images, std::uint32_t iteration);
    // The merge before an image: the bins merged, then, with the outlier
    // measure asked for, the outliers filtered after iterations production
    // iterations past the basic ones.
    void merge(bool filterOutliers, std::uint32_t iterations);
    // The navigation step's start when the raster path is on and a raster
    // program exists: the camera uniforms, then the frame into pixels.
    void rasterStep(Rgba8* pixels);

    DeferredSampleBatches batches;
    std::unique_ptr<programVK::SensorSamples> sensorSamples;
    std::unique_ptr<programVK::CleanMemory> cleanMemory;
    std::unique_ptr<jupiter::ProgramRaster> programRaster;
    std::unique_ptr<jupiter::JupiterScene> jupiterScene;
    std::unique_ptr<jupiter::JupiterRT> jupiterRT;
};

} // namespace tq::quelt::rireri::cpu
