// The interactive preview image of the film.

#include "engine/film/qsi.h"

#include "core/system/tq_logging.h"
#include "engine/camera/tonemapping.h"
#include "engine/colour/colour_conversion.h"
#include "engine/film/qsigenerateimage.h"
#include "engine/images/image_float3.h"

#include <algorithm>

namespace tq::quelt::qsi {

namespace {

// Limits to [0, 1]; a NaN becomes 0.
float unit(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

} // namespace

void Qsi::generateImageFromIPR_CPU(bool /*unused*/, String colorSpace, Tonemapping const& tonemapping,
                                   unsigned int /*unusedCount*/, ImageFloat3 const& xyz, uint2 origin, uint2 size,
                                   float exposure, bool /*unusedFlag*/)
{
    // The region is kept inside both images: a caller's region past their
    // edge is cut rather than read or written out of bounds.
    Vector2d<float3, true> const& sums = xyz.image;
    std::uint64_t const x1 = std::min<std::uint64_t>({std::uint64_t(origin.x) + size.x, image1x1.width, sums.width});
    std::uint64_t const y1 =
        std::min<std::uint64_t>({std::uint64_t(origin.y) + size.y, image1x1.height, sums.height});
    // Each pixel stands alone: the rows are spread over the pool, so the
    // previews before the first production sample do not keep the path
    // threads waiting on one thread's tone mapping.
    if (sums.data != nullptr && image1x1.data != nullptr && x1 > origin.x && y1 > origin.y) {
        uint2 const cut{std::uint32_t(x1 - origin.x), std::uint32_t(y1 - origin.y)};
        runRegionJob(origin, cut, true, [&](ThreadRegion& band) {
            for (std::uint64_t y = origin.y + band.regionY0; y < origin.y + band.regionY1; ++y) {
                for (std::uint64_t x = origin.x; x < x1; ++x) {
                    float3 const s = sums(std::uint32_t(x), std::uint32_t(y));
                    float3 const t = tonemapping.onCompute(float3{s.x * exposure, s.y * exposure, s.z * exposure});
                    Rgb const rgb = ColorConversion::XyzToRgb(Xyz{t.x, t.y, t.z});
                    image1x1(std::uint32_t(x), std::uint32_t(y)) = float3{unit(rgb.r), unit(rgb.g), unit(rgb.b)};
                }
            }
        });
    }
    generateImageRgba8(colorSpace, nullptr, true);
}

void Qsi::generateImageFromIPR_GPU(bool /*unused*/, Tonemapping const& tonemapping, uint2 /*unusedA*/,
                                   uint2 /*unusedB*/, float exposure)
{
    if (program != nullptr)
        program->executeImageGenerationIPR(exposure, tonemapping, true);
}

void Qsi::readImageFromIPR_GPU()
{
    if (program == nullptr)
        return;
    vulkan::VulkanContext const& context = program->context;
    vulkan::VulkanStagingBuffer<float> const& staging = program->imageBuffer;
    if (context.getDeviceProcAddr == nullptr || context.device == VK_NULL_HANDLE) {
        logError("Cannot read the preview image: no device.");
        return;
    }
    auto proc = [&](char const* name) { return context.getDeviceProcAddr(context.device, name); };
    auto const allocate = reinterpret_cast<PFN_vkAllocateCommandBuffers>(proc("vkAllocateCommandBuffers"));
    auto const begin = reinterpret_cast<PFN_vkBeginCommandBuffer>(proc("vkBeginCommandBuffer"));
    auto const copy = reinterpret_cast<PFN_vkCmdCopyBuffer>(proc("vkCmdCopyBuffer"));
    auto const end = reinterpret_cast<PFN_vkEndCommandBuffer>(proc("vkEndCommandBuffer"));
    auto const submit = reinterpret_cast<PFN_vkQueueSubmit>(proc("vkQueueSubmit"));
    auto const waitIdle = reinterpret_cast<PFN_vkQueueWaitIdle>(proc("vkQueueWaitIdle"));
    auto const release = reinterpret_cast<PFN_vkFreeCommandBuffers>(proc("vkFreeCommandBuffers"));
    if (!allocate || !begin || !copy || !end || !submit || !waitIdle || !release) {
        logError("Cannot read the preview image: the device lacks a command function.");
        return;
    }

    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = context.commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkResult result = allocate(context.device, &allocateInfo, &commands);
    if (result != VK_SUCCESS) {
        logError("Cannot read the preview image: no command buffer (Vulkan error %d).", int(result));
        return;
    }

    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    char const* step = "begin";
    result = begin(commands, &beginInfo);
    if (result == VK_SUCCESS) {
        VkBufferCopy region{0, 0, staging.count * sizeof(float)};
        copy(commands, staging.device.buffer, staging.host.buffer, 1, &region);
        step = "end";
        result = end(commands);
    }
    if (result == VK_SUCCESS) {
        VkSubmitInfo submitInfo{};
        submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submitInfo.commandBufferCount = 1;
        submitInfo.pCommandBuffers = &commands;
        step = "submit";
        result = submit(context.queue, 1, &submitInfo, VK_NULL_HANDLE);
    }
    if (result == VK_SUCCESS) {
        step = "wait";
        result = waitIdle(context.queue);
    }
    if (result != VK_SUCCESS)
        logError("Cannot read the preview image: %s failed (Vulkan error %d).", step, int(result));
    release(context.device, context.commandPool, 1, &commands);
}

} // namespace tq::quelt::qsi
