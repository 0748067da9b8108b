// The result check, the preview's projection and the one-time buffer copy.

#include "engine/vulkan/vk_utils.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tq::quelt::vulkan {

bool VkUtils::CheckError(VkResult result, char const* message)
{
    if (result == VK_SUCCESS)
        return true;
    logWarning("%s", message);
    return false;
}

Matrix4x4 VkUtils::PerspectiveMatrix(float fov, float aspect, float near, float far)
{
    float const t = std::tan(fov / 2.0f);
    float const depth = far - near;
    // Row-major: element (row, column) is m[4 * row + column].
    Matrix4x4 rows{};
    rows.m[0] = 1.0f / (aspect * t);
    rows.m[5] = 1.0f / t;
    rows.m[10] = (far + near) / depth;
    rows.m[11] = -2.0f * near * far / depth;
    rows.m[14] = 1.0f;
    Matrix4x4 transposed{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            transposed.m[4 * c + r] = rows.m[4 * r + c];
    return transposed;
}

VkShaderModule VkUtils::CreateShaderModule(VulkanDevice const& device, tq::ds::Vector<unsigned char> const& code)
{
    std::size_t const bytes = code.size();
    if (bytes == 0 || bytes % sizeof(std::uint32_t) != 0)
        throw std::runtime_error("Failed to create shader module!");
    // The byte vector promises no word alignment; Vulkan reads words.
    std::vector<std::uint32_t> words(bytes / sizeof(std::uint32_t));
    std::memcpy(words.data(), code.data(), bytes);
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (device.functions().vkCreateShaderModule(device.logicalDevice, &info, nullptr, &module) != VK_SUCCESS)
        throw std::runtime_error("Failed to create shader module!");
    return module;
}

bool VkUtils::CopyBuffer(VulkanDevice const& device, VkBuffer source, VkBuffer destination, std::uint64_t size,
                         VkCommandPool pool, VkQueue queue, bool /*wait*/)
{
    vk::raii::DeviceDispatcher const& f = device.functions();
    VkDevice const logical = device.logicalDevice;

    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!CheckError(device.allocateCommandBuffer(pool, &commands),
                    "Unable to allocate the command buffer of a GPU copy."))
        return false;

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    bool ok = CheckError(f.vkBeginCommandBuffer(commands, &begin), "Unable to begin the command buffer of a GPU copy.");
    if (ok) {
        VkBufferCopy const region{0, 0, size};
        f.vkCmdCopyBuffer(commands, source, destination, 1, &region);
        ok = CheckError(f.vkEndCommandBuffer(commands), "Unable to record a GPU copy.");
    }
    if (ok) {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        ok = CheckError(f.vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "Unable to submit a GPU copy.");
        // A submitted buffer goes back to the pool only once it has run, so
        // the queue is drained whether or not the caller waits.
        if (ok) {
            VkResult const waited = f.vkQueueWaitIdle(queue);
            ok = CheckError(waited, "Unable to wait for a GPU copy.");
            // A lost device ends its work; a wait that ran out of memory may
            // leave the copy pending, and its buffer then goes with the pool.
            if (!ok && waited != VK_ERROR_DEVICE_LOST)
                return false;
        }
    }
    f.vkFreeCommandBuffers(logical, pool, 1, &commands);
    return ok;
}

namespace {

// The colour aspect of mip 0 and layer 0: the whole of a preview image.
VkImageSubresourceRange colourRange() noexcept
{
    VkImageSubresourceRange range{};
    range.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    range.levelCount = 1;
    range.layerCount = 1;
    return range;
}

void layoutBarrier(vk::raii::DeviceDispatcher const& f, VkCommandBuffer commands, VkImage image, VkImageLayout from,
                   VkImageLayout to, VkAccessFlags fromAccess, VkAccessFlags toAccess, VkPipelineStageFlags fromStage,
                   VkPipelineStageFlags toStage)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = fromAccess;
    barrier.dstAccessMask = toAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = colourRange();
    f.vkCmdPipelineBarrier(commands, fromStage, toStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

} // namespace

void VkUtils::ImageToBuffer(VkBuffer& buffer, VkCommandPool pool, VkQueue queue, VulkanDevice const& device,
                            VkImage image, uint2 size)
{
    vk::raii::DeviceDispatcher const& f = device.functions();
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!CheckError(device.allocateCommandBuffer(pool, &commands), "Failed to allocated command buffers!"))
        return;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!CheckError(f.vkBeginCommandBuffer(commands, &begin), "Failed to begin command buffer!")) {
        f.vkFreeCommandBuffers(device.logicalDevice, pool, 1, &commands);
        return;
    }

    layoutBarrier(f, commands, image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    // Row length and image height 0: rows packed at the image's width.
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.layerCount = 1;
    region.imageExtent = VkExtent3D{size.x, size.y, 1};
    f.vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    layoutBarrier(f, commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                  VK_ACCESS_TRANSFER_READ_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);

    // A command buffer that did not end is never submitted.
    if (CheckError(f.vkEndCommandBuffer(commands), "Failed to end command buffer!")) {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        CheckError(f.vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "Failed to submit queue!");
        // The buffer goes back to the pool only once the queue has run it.
        CheckError(f.vkQueueWaitIdle(queue), "Failed to wait for the queue!");
    }
    f.vkFreeCommandBuffers(device.logicalDevice, pool, 1, &commands);
}

} // namespace tq::quelt::vulkan
