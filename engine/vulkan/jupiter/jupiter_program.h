#pragma once

// The preview programs: a base that holds the context, the command pool, the
// descriptor sets and the bound buffers, and the raster program that draws
// the scene through the active camera and reads the picture back into an
// 8-bit image.
//
// What exists is the frame around the drawing: the camera uniforms, the
// submission of the recorded command buffer with the read-back of the colour
// image, and the release of every resource. The six creation steps are empty
// (no preview shaders exist), so nothing records the command buffer; whoever
// records it must leave the picture in the first texture in the general
// layout, which the read-back expects.
//
// Threads: everything on the solver's thread.

#include "core/containers/quelt_arrays.h"
#include "core/containers/quelt_small_types.h"
#include "engine/vulkan/descriptor_sets.h"
#include "engine/vulkan/jupiter/scene_raster.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>
#include <vector>

namespace tq::quelt {
struct SceneView;
}

namespace tq::quelt::vulkan {
class VulkanContext;
}

namespace tq::quelt::jupiter {

class JupiterProgram {
public:
    struct BindedBuffer {
        vulkan::VulkanBuffer buffer;
        std::uint32_t binding = 0;
    };

    JupiterProgram(JupiterProgram const&) = delete;
    JupiterProgram& operator=(JupiterProgram const&) = delete;

    // The creation steps, in the order a program runs them.
    virtual void onCreate() = 0;
    virtual void onCreateDescriptors() = 0;
    virtual void onCreateCommandPool() = 0;
    virtual void onCreatePipelines() = 0;
    virtual void onCreateCommandBuffers() = 0;
    virtual void onBuildCommandBuffer() = 0;

    // Every bound buffer released, last first; the list is empty after.
    void free() noexcept;

    vulkan::VulkanContext const* context;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    vulkan::DescriptorSetManager descriptors;
    Vector<BindedBuffer, false> bindedBuffers;

protected:
    explicit JupiterProgram(vulkan::VulkanContext const& context) noexcept;
    // Programs are destroyed as what they are, never through the base.
    ~JupiterProgram();
};

class ProgramRaster final : public JupiterProgram {
public:
    // The vertex input state of the two pipelines.
    struct VertexDescriptions {
        std::vector<VkVertexInputBindingDescription> bindings;
        std::vector<VkVertexInputAttributeDescription> attributes;
    };
    static constexpr unsigned kStorageBuffers = 15;
    struct StorageBuffers {
        vulkan::VulkanBuffer buffers[kStorageBuffers];
    };

    // scene: whose active camera it draws; not owned.
    ProgramRaster(vulkan::VulkanContext const& context, SceneView const* scene) noexcept;
    ~ProgramRaster();

    void onCreate() override {}
    void onCreateDescriptors() override {}
    void onCreateCommandPool() override {}
    void onCreatePipelines() override {}
    void onCreateCommandBuffers() override {}
    void onBuildCommandBuffer() override {}

    void updateUniformBuffers() { scene.updateUniformBuffers(); }
    // Sends the recorded command buffer and copies the colour image, 4 bytes
    // a pixel at the camera's resolution, into pixels. Failures are warned
    // about and the call goes on; nothing is copied when the read-back
    // memory cannot be mapped, and never more than the read-back buffer
    // holds.
    void submit(Rgba8* pixels, unsigned int unused);
    // The descriptor sets, the pipelines that exist, the scene's buffers and
    // the read-back buffer.
    void free() noexcept;

    SceneView const* source;
    SceneRaster scene;
    VkPipeline pipelineSolid = VK_NULL_HANDLE;
    VkPipeline pipelineWireframe = VK_NULL_HANDLE;
    VertexDescriptions vertexDescriptions;
    vulkan::VulkanBuffer vertexBuffer;
    vulkan::VulkanBuffer indexBuffer;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    std::vector<VkSemaphore> presentSemaphores;
    std::vector<VkSemaphore> renderSemaphores;
    std::vector<VkFence> fences;
    StorageBuffers storage;
    // Host-visible memory the colour image is copied into.
    vulkan::VulkanBuffer readBack;
    // The bytes readBack holds; submit copies no more.
    std::uint64_t readBackSize = 0;
    // The colour image, then the depth image.
    vulkan::VulkanTexture textures[2];
};

} // namespace tq::quelt::jupiter
