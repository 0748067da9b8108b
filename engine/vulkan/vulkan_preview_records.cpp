// Release of the raster preview's plain buffer and image records.

#include "engine/vulkan/vulkan_buffers.h"

#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

namespace tq::quelt::vulkan {

// Unlike the texture, this record gets its device from the caller, which must pass the one that
// created the handles. There is no wait here, so the GPU must have finished with the buffer. A
// second call finds null handles and destroys nothing.
void VulkanBuffer::free(VulkanDevice const& device) noexcept
{
    if (device.logicalDevice != VK_NULL_HANDLE) {
        if (buffer != VK_NULL_HANDLE)
            device.functions().vkDestroyBuffer(device.logicalDevice, buffer, nullptr);
        if (memory != VK_NULL_HANDLE)
            device.functions().vkFreeMemory(device.logicalDevice, memory, nullptr);
    }
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
}

void VulkanTexture::free() noexcept
{
    if (context != nullptr && context->device.logicalDevice != VK_NULL_HANDLE) {
        VulkanDevice const& device = context->device;
        vk::raii::DeviceDispatcher const& f = device.functions();
        // The view goes before the image it refers to, and the memory last, once no image is bound
        // to it.
        if (view != VK_NULL_HANDLE)
            f.vkDestroyImageView(device.logicalDevice, view, nullptr);
        if (image != VK_NULL_HANDLE)
            f.vkDestroyImage(device.logicalDevice, image, nullptr);
        if (sampler != VK_NULL_HANDLE)
            f.vkDestroySampler(device.logicalDevice, sampler, nullptr);
        if (memory != VK_NULL_HANDLE)
            f.vkFreeMemory(device.logicalDevice, memory, nullptr);
    }
    // Handles are cleared even when a missing context or device skipped the destruction.
    view = VK_NULL_HANDLE;
    image = VK_NULL_HANDLE;
    sampler = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
}

} // namespace tq::quelt::vulkan
