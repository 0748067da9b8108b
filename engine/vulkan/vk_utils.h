#pragma once

// Small helpers of the compute layer: the check of a Vulkan result, the
// projection matrix of the raster preview, the one-time copy between two
// buffers and the read-back of an image into a buffer.

#include "core/containers/quelt_small_types.h"
#include "core/containers/tq_vector.h"
#include "core/math/tq_quadratic.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>

namespace tq::quelt::vulkan {

class VulkanDevice;

class VkUtils {
public:
    // True on success; otherwise logs message as a warning and is false.
    static bool CheckError(VkResult result, char const* message);

    // The perspective projection of a camera looking along +z (fov the
    // vertical angle in radians): depth from near to far maps to -1 to 1
    // after the divide by w = z. Built row-major and returned transposed,
    // the column-major form the preview's shaders read.
    static Matrix4x4 PerspectiveMatrix(float fov, float aspect, float near, float far);

    // A shader module of the SPIR-V words in code (a whole number of them).
    // Raises std::runtime_error "Failed to create shader module!" when it is
    // not made.
    static VkShaderModule CreateShaderModule(VulkanDevice const& device, tq::ds::Vector<unsigned char> const& code);

    // Copies size bytes from the start of source to the start of destination
    // with a one-time command buffer from pool, submitted to queue. Every
    // step is checked: a failure warns, frees the command buffer (never
    // submitting a half-recorded one) and gives false. The command buffer
    // goes back to the pool only once the copy has ended, so the queue is
    // drained even when wait is false.
    static bool CopyBuffer(VulkanDevice const& device, VkBuffer source, VkBuffer destination, std::uint64_t size,
                           VkCommandPool pool, VkQueue queue, bool wait);

    // Copies the colour image (in the general layout, rows packed, 4 bytes a
    // pixel at size) into buffer with a one-time command buffer from pool on
    // queue, drains the queue and leaves the image in the general layout
    // again. The device is the image's; its functions come from its table.
    // Failures are warned about and end the call.
    static void ImageToBuffer(VkBuffer& buffer, VkCommandPool pool, VkQueue queue, VulkanDevice const& device,
                              VkImage image, uint2 size);
};

} // namespace tq::quelt::vulkan
