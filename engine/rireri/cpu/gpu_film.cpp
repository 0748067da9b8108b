// The path tracer's compute-device side: creation and release of the GPU
// film and its programs, and the hand-over of deferred sample batches.

#include "engine/rireri/cpu/gpu_film.h"

#include "engine/vulkan/clean_memory.h"
#include "engine/vulkan/jupiter/jupiter_program.h"
#include "engine/vulkan/jupiter/jupiter_scene.h"
#include "engine/vulkan/programgenerateimage.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"

#include <cstring>
#include <new>

namespace tq::quelt::rireri::cpu {

// The preview's state is built here and lives as long as the object; the film and the zeroing
// program come later, from createPrograms.
GpuFilm::GpuFilm()
    : jupiterScene(std::make_unique<jupiter::JupiterScene>()), jupiterRT(std::make_unique<jupiter::JupiterRT>())
{
    jupiterRT->init();
}

GpuFilm::~GpuFilm()
{
    // Going through freePrograms detaches the ring before its slot memory goes and calls free() on
    // the zeroing program, which destroying the members alone would not do here.
    freePrograms();
}

bool GpuFilm::createPrograms(vulkan::VulkanContext const& context, unsigned int capacity, uint2 size)
{
    // The old film goes first, so a failure below leaves ready() false and processPending,
    // setRegion and the merge calls returning at once.
    freePrograms();
    auto samples = std::unique_ptr<programVK::SensorSamples>(new (std::nothrow) programVK::SensorSamples(context));
    auto clean = std::unique_ptr<programVK::CleanMemory>(new (std::nothrow) programVK::CleanMemory(context));
    // The null tests come first, because nothrow new returns null when memory runs out. On failure
    // the two locals destroy whatever was made and the members stay null.
    if (samples == nullptr || clean == nullptr || !samples->create(capacity, size) || !clean->create())
        return false;
    sensorSamples = std::move(samples);
    cleanMemory = std::move(clean);
    // The ring writes straight into the film's mapped memory, so its capacity must be the one the
    // film was created with.
    batches.attach(sensorSamples->samplesMapped, sensorSamples->indexesMapped, capacity);
    return true;
}

void GpuFilm::freePrograms() noexcept
{
    // Detaching sets the ring's capacity to 0, so a later push returns at once instead of writing
    // into freed slots. No path thread may be pushing meanwhile.
    batches.detach();
    sensorSamples.reset();
    if (cleanMemory != nullptr)
        cleanMemory->free();
    cleanMemory.reset();
    programRaster.reset();
}

void GpuFilm::processPending(bool production, bool all)
{
    if (sensorSamples == nullptr)
        return;
    programVK::SensorSamples& film = *sensorSamples;
    // drain reopens a slot as soon as this callback returns, and path threads may then overwrite
    // its host memory. The count is below the capacity only for the partly filled batch that all
    // allows.
    batches.drain(all, [&](std::uint32_t count, std::uint32_t slot) {
        if (production)
            film.executeAddSamplesProduction(count, slot);
        else
            film.executeAddSamplesIPR(count, slot);
    });
}

void GpuFilm::setRegion(uint2 begin, uint2 end, std::uint32_t const* passes, std::uint64_t count)
{
    if (sensorSamples == nullptr)
        return;
    programVK::SensorSamples& film = *sensorSamples;
    film.regionBegin = begin;
    film.regionEnd = end;
    // The subtraction is unsigned, so end must not lie before begin: 10 to 74 gives 64.
    film.regionSize = uint2{end.x - begin.x, end.y - begin.y};
    vulkan::VulkanStagingBuffer<std::uint32_t>& table = film.iterations;
    // The region above is already in force when the table is rejected here; the old passes then
    // stay on the device.
    if (passes == nullptr || table.host.mapped == nullptr || count != table.count)
        return;
    std::memcpy(table.host.mapped, passes, std::size_t(table.count) * sizeof(std::uint32_t));
    vulkan::VulkanContext const& c = *film.context;
    vulkan::VkUtils::CopyBuffer(c.device, table.host.buffer, table.device.buffer,
                                std::uint64_t(table.count) * sizeof(std::uint32_t), c.device.commandPool,
                                c.computeQueue, true);
}

vulkan::VulkanStagingBuffer<float> const* GpuFilm::xyz() const noexcept
{
    // The pointer leads into the film itself and dies with it, so it must be fetched again after
    // createPrograms or freePrograms.
    return sensorSamples != nullptr ? &sensorSamples->xyz : nullptr;
}

vulkan::VulkanStagingBuffer<float> const* GpuFilm::merged() const noexcept
{
    return sensorSamples != nullptr ? &sensorSamples->merged : nullptr;
}

void GpuFilm::cleanProduction()
{
    if (sensorSamples != nullptr)
        sensorSamples->cleanBuffersPRO(true);
}

void GpuFilm::cleanInteractive()
{
    if (sensorSamples != nullptr && cleanMemory != nullptr)
        cleanMemory->clear(sensorSamples->xyz);
}

void GpuFilm::redrawUnrendered(programVK::QsiGenerateImage& images, std::uint32_t iteration)
{
    if (sensorSamples != nullptr)
        sensorSamples->executeImageReconstructionFiltered(images.finalImage, iteration);
}

void GpuFilm::merge(bool filterOutliers, std::uint32_t iterations)
{
    if (sensorSamples == nullptr)
        return;
    // The prepare stage runs in both cases and gets the choice as 1 or 0; iterations matters only
    // to the filter stage, which follows it.
    sensorSamples->executeMergeIlluminancesStagePrepare(filterOutliers ? 1.0f : 0.0f, true);
    if (filterOutliers)
        sensorSamples->executeMergeIlluminancesStageFilterOutliers(iterations, true);
}

void GpuFilm::rasterStep(Rgba8* pixels)
{
    if (programRaster == nullptr || pixels == nullptr)
        return;
    // The uniforms are updated before the submit so that the frame is drawn with the current
    // camera.
    programRaster->updateUniformBuffers();
    programRaster->submit(pixels, 0);
}

} // namespace tq::quelt::rireri::cpu
