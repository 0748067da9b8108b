// The preview programs' release and the raster program's submission with its
// read-back.

#include "engine/vulkan/jupiter/jupiter_program.h"

#include "core/system/tq_logging.h"
#include "engine/camera/camera.h"
#include "engine/vulkan/jupiter/jupiter_camera.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

#include <cstring>

namespace tq::quelt::jupiter {

namespace {

constexpr std::uint64_t kBytesPerPixel = 4;

} // namespace

JupiterProgram::JupiterProgram(vulkan::VulkanContext const& ctx) noexcept : context(&ctx)
{
    // The creation steps of the descriptor manager refuse until they have a device.
    descriptors.init(ctx.device);
}

JupiterProgram::~JupiterProgram()
{
    free();
}

void JupiterProgram::free() noexcept
{
    // The test comes before the decrement, so the unsigned index never wraps inside the loop: size
    // 2 visits 1 and 0, size 0 nothing.
    for (std::uint64_t i = bindedBuffers.size; i-- > 0;)
        bindedBuffers[i].buffer.free(context->device);
    bindedBuffers.free();
}

ProgramRaster::ProgramRaster(vulkan::VulkanContext const& ctx, SceneView const* sceneSource) noexcept
    : JupiterProgram(ctx), source(sceneSource), scene(sceneSource, &ctx.device)
{
    textures[0].context = textures[1].context = &ctx;
}

// The free() called here is this class's own, which hides the base's. The bound buffers are
// released later, when the base destructor runs, so the context must outlive the whole program.
ProgramRaster::~ProgramRaster()
{
    free();
    textures[1].free();
    textures[0].free();
    // Nothing makes these yet; released all the same so that a completed
    // preview cannot leak them.
    vulkan::VulkanDevice const& device = context->device;
    for (unsigned i = kStorageBuffers; i-- > 0;)
        storage.buffers[i].free(device);
    indexBuffer.free(device);
    vertexBuffer.free(device);
}

// Can be called ahead of the destructor, which calls it again: the pipeline handles are null by
// then. Bound buffers, textures, storage, vertex and index buffers are not touched.
void ProgramRaster::free() noexcept
{
    descriptors.free();
    vulkan::VulkanDevice const& device = context->device;
    if (device.logicalDevice != VK_NULL_HANDLE) {
        vk::raii::DeviceDispatcher const& f = device.functions();
        if (pipelineSolid != VK_NULL_HANDLE)
            f.vkDestroyPipeline(device.logicalDevice, pipelineSolid, nullptr);
        if (pipelineWireframe != VK_NULL_HANDLE)
            f.vkDestroyPipeline(device.logicalDevice, pipelineWireframe, nullptr);
    }
    pipelineSolid = pipelineWireframe = VK_NULL_HANDLE;
    scene.free();
    readBack.free(device);
    // With size 0, submit turns down any image that has pixels until a new buffer and its size are
    // set.
    readBackSize = 0;
}

// The caller's pixels must have room for the whole image: 1920 x 1080 needs 8294400 bytes. On each
// early return they are left unchanged.
void ProgramRaster::submit(Rgba8* pixels, unsigned int /*unused*/)
{
    vulkan::VulkanDevice const& device = context->device;
    vk::raii::DeviceDispatcher const& f = device.functions();

    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &commandBuffer;
    // A failed submission still reads back whatever the image holds.
    vulkan::VkUtils::CheckError(f.vkQueueSubmit(context->graphicsQueue, 1, &info, VK_NULL_HANDLE),
                                "Failed to submit queue!");

    // Looked up after the submission, so without a camera the commands are still sent and only the
    // read-back is dropped.
    Camera const* camera = activeCamera(source);
    if (camera == nullptr)
        return;
    uint2 const size = camera->sensor.resolution;
    // The 64-bit factor stands first, so the whole product is formed in 64 bits: 65536 x 65536
    // pixels give 17179869184 bytes, which 32 bits would cut to 0.
    std::uint64_t const bytes = kBytesPerPixel * size.x * size.y;
    // The copy writes the whole image into the buffer: a buffer made for a
    // smaller image would be written past its end.
    if (bytes > readBackSize) {
        logWarning("The raster preview's read-back buffer holds %llu bytes, the image %llu.",
                   static_cast<unsigned long long>(readBackSize), static_cast<unsigned long long>(bytes));
        return;
    }
    // Fills the read-back buffer from the colour image, so it has to come before the mapping and
    // copy below.
    vulkan::VkUtils::ImageToBuffer(readBack.buffer, commandPool, context->graphicsQueue, device, textures[0].image,
                                   size);

    void* mapped = nullptr;
    if (f.vkMapMemory(device.logicalDevice, readBack.memory, 0, bytes, 0, &mapped) != VK_SUCCESS ||
        mapped == nullptr) {
        logWarning("Failed to map memory!");
        return;
    }
    // The mapped address is valid only until the unmap, hence the copy into the caller's memory
    // first.
    std::memcpy(static_cast<void*>(pixels), mapped, bytes);
    f.vkUnmapMemory(device.logicalDevice, readBack.memory);
}

} // namespace tq::quelt::jupiter
