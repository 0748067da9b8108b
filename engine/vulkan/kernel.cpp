// Building, binding, recording and submitting a compute kernel.

#include "engine/vulkan/kernel.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

#include <cstddef>

namespace tq::quelt::vulkan {

namespace {

// Turns one compute shader module into a pipeline and runs it through the context's command
// buffer. Construction makes the pipeline cache, createDescriptors() builds the rest in dependency
// order, and each dispatch then goes through buffers(), record() and execute(). Three flags gate
// that path: m_created admits createDescriptors(), m_ready admits binding and recording, and
// m_recorded admits one submission. The command buffer is shared through the context, so binding
// and recording both first wait for the submission the device holds as pending, which may be
// another kernel's.
std::uint32_t groupsCovering(std::uint32_t invocations, std::uint32_t groupSize) noexcept
{
    // A zero group size yields zero groups instead of a division by zero, and record() then leaves
    // out the dispatch.
    if (groupSize == 0)
        return 0;
    // Rounds up without forming invocations + groupSize - 1, which could wrap near the 32-bit
    // limit. With groups of 8, 1921 invocations give 240 + 1 = 241 groups, 1920 give 240 and 0
    // gives 0.
    return invocations / groupSize + (invocations % groupSize != 0 ? 1 : 0);
}

} // namespace

uint3 Kernel::GroupCount(Grid const& g, Invocation const& i) noexcept
{
    // The invocation's dimensions choose the case here, while createPipeline() goes by the grid's.
    // The two must agree, or the groups are counted with a size other than the one the shader was
    // specialised with.
    if (i.dimensions == 2)
        return uint3{groupsCovering(i.size2d.x, g.localSize2d.x), groupsCovering(i.size2d.y, g.localSize2d.y), 1};
    if (i.dimensions == 1)
        return uint3{groupsCovering(i.size1d, g.localSize1d), 1, 1};
    return uint3{0, 0, 0};
}

// The result of create() is not reported here: after a failure createDescriptors() returns false
// and ready() stays false. The context is held by reference and must outlive the kernel, since
// release() still reads its device.
Kernel::Kernel(VulkanContext const& context_, Grid const& grid_, tq::ds::Vector<unsigned char> const& code_,
               std::uint32_t pushConstantSize_)
    : context(context_), grid(grid_), commandBuffer(context_.device.commandBuffer),
      pushConstantSize(pushConstantSize_), code(code_)
{
    create();
}

Kernel::~Kernel()
{
    release();
}

bool Kernel::create()
{
    VulkanDevice const& device = context.device;
    if (device.logicalDevice == VK_NULL_HANDLE) {
        logWarning("A compute kernel needs a Vulkan context that was brought up.");
        return false;
    }
    descriptors.init(device);
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    m_created = VkUtils::CheckError(
        device.functions().vkCreatePipelineCache(device.logicalDevice, &info, nullptr, &pipelineCache),
        "Failed to create pipeline cache!");
    return m_created;
}

bool Kernel::createDescriptors()
{
    m_ready = false;
    // The order matters: the set layout comes from the bindings added so far, and the pipeline
    // layout is needed by createPipeline(). The pool holds one set, the one addWrite() and
    // record() use as descriptorSets[0].
    if (!m_created || !descriptors.createLayout() || !descriptors.createPool(1))
        return false;
    VkPushConstantRange const range{VK_SHADER_STAGE_COMPUTE_BIT, 0, pushConstantSize};
    // A kernel without a block passes a count of 0, so the range of size 0, which Vulkan does not
    // allow, is not read.
    if (!descriptors.createPipelineLayout(pushConstantSize != 0 ? 1 : 0, &range) || !createPipeline())
        return false;
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Starts signalled, so a wait on the fence before the first submission would return at once;
    // execute() resets it before each submit.
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VulkanDevice const& device = context.device;
    m_ready = VkUtils::CheckError(device.functions().vkCreateFence(device.logicalDevice, &info, nullptr, &fence),
                                  "Failed to create fence!");
    return m_ready;
}

bool Kernel::createPipeline()
{
    // A one-dimensional grid of 64 becomes {64, 1}. Constants 0 and 1 then read four bytes each,
    // at offsets 0 and 4 of localSize.
    localSize = grid.dimensions == 1 ? uint2{grid.localSize1d, 1} : grid.localSize2d;
    specializationEntries[0] = VkSpecializationMapEntry{0, offsetof(uint2, x), sizeof(std::uint32_t)};
    specializationEntries[1] = VkSpecializationMapEntry{1, offsetof(uint2, y), sizeof(std::uint32_t)};
    specialization.mapEntryCount = 2;
    specialization.pMapEntries = specializationEntries;
    specialization.dataSize = sizeof(localSize);
    specialization.pData = &localSize;

    VulkanDevice const& device = context.device;
    auto const& f = device.functions();
    VkShaderModule const module = VkUtils::CreateShaderModule(device, code);
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = &specialization;
    info.layout = descriptors.pipelineLayout;
    // The result is held rather than returned at once, so that the shader module is destroyed
    // after a failure too.
    bool const made =
        VkUtils::CheckError(f.vkCreateComputePipelines(device.logicalDevice, pipelineCache, 1, &info, nullptr, &pipeline),
                            "Failed to create compute pipelines!");
    // The pipeline keeps what it needs of the module.
    f.vkDestroyShaderModule(device.logicalDevice, module, nullptr);
    return made;
}

bool Kernel::addWrite(std::uint32_t binding, std::uint32_t type, VkDescriptorBufferInfo const& info)
{
    if (!m_ready) {
        logWarning("A compute kernel that was not made cannot be bound.");
        return false;
    }
    if (info.buffer == VK_NULL_HANDLE) {
        logWarning("A compute kernel cannot bind a buffer that was not made (binding %u).", binding);
        return false;
    }
    VkWriteDescriptorSet* w = writes.add();
    if (w == nullptr)
        return false;
    *w = VkWriteDescriptorSet{};
    w->sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w->dstSet = descriptors.descriptorSets[0];
    w->dstBinding = binding;
    w->dstArrayElement = 0;
    w->descriptorCount = 1;
    w->descriptorType = static_cast<VkDescriptorType>(type);
    // Stores the address, not the contents. The staging buffer's descriptor must stay alive until
    // applyWrites() has run, which buffers() ensures by calling it in the same expression.
    w->pBufferInfo = &info;
    return true;
}

bool Kernel::applyWrites()
{
    if (!m_ready)
        return false;
    // Updating a set the queue may still read is not allowed.
    if (!context.device.waitForPendingSubmission())
        return false;
    VulkanDevice const& device = context.device;
    device.functions().vkUpdateDescriptorSets(device.logicalDevice, static_cast<std::uint32_t>(writes.size),
                                              writes.data, 0, nullptr);
    return true;
}

bool Kernel::beginCommandRecord()
{
    // Cleared before anything can fail, so execute() refuses to submit if this recording is not
    // completed.
    m_recorded = false;
    if (!m_ready) {
        logWarning("A compute kernel that was not made cannot be dispatched.");
        return false;
    }
    if (!context.device.waitForPendingSubmission())
        return false;
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
    // Beginning resets the buffer: its pool lets single buffers be reset.
    return VkUtils::CheckError(context.device.functions().vkBeginCommandBuffer(commandBuffer, &info),
                               "Failed to begin command buffer!");
}

bool Kernel::endCommandRecord()
{
    m_recorded = VkUtils::CheckError(context.device.functions().vkEndCommandBuffer(commandBuffer),
                                     "Failed to end command buffer!");
    return m_recorded;
}

bool Kernel::record(Invocation const& invocation, void const* constants, std::uint32_t size)
{
    // Applies to kernels that have a block; without one, the constants are skipped below whatever
    // their size. A smaller size passes and fills the block from offset 0.
    if (pushConstantSize != 0 && size > pushConstantSize) {
        logWarning("A compute kernel's push constants of %u bytes exceed its block of %u.", size, pushConstantSize);
        return false;
    }
    if (!beginCommandRecord())
        return false;
    auto const& f = context.device.functions();
    if (pushConstantSize != 0 && size != 0)
        f.vkCmdPushConstants(commandBuffer, descriptors.pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, size,
                             constants);
    f.vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    f.vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, descriptors.pipelineLayout, 0, 1,
                              descriptors.descriptorSets.data(), 0, nullptr);
    uint3 const groups = GroupCount(grid, invocation);
    // With zero groups the recording still ends normally, so execute() submits and signals the
    // fence as usual, with no work done.
    if (groups.x != 0 && groups.y != 0)
        f.vkCmdDispatch(commandBuffer, groups.x, groups.y, groups.z);
    return endCommandRecord();
}

bool Kernel::execute(bool wait)
{
    if (!m_ready || !m_recorded) {
        logWarning("A compute kernel was submitted without recorded commands.");
        return false;
    }
    // Recorded for one dispatch only.
    m_recorded = false;
    VulkanDevice const& device = context.device;
    auto const& f = device.functions();
    // A fence must be unsignalled and out of use when submitted. The wait in beginCommandRecord()
    // has already finished any earlier submission that was pending.
    if (!VkUtils::CheckError(f.vkResetFences(device.logicalDevice, 1, &fence), "Failed to reset fence!"))
        return false;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    // A failed submission signals nothing, so nothing is waited for.
    if (!VkUtils::CheckError(f.vkQueueSubmit(context.computeQueue, 1, &submit, fence), "Failed to submit queue!"))
        return false;
    // Registered after the submit has succeeded, so the device does not wait on a fence that
    // nothing will signal. With wait false, the next binding or recording does the waiting.
    device.setPendingSubmission(fence);
    return !wait || device.waitForPendingSubmission();
}

void Kernel::release() noexcept
{
    VulkanDevice const& device = context.device;
    if (device.logicalDevice == VK_NULL_HANDLE)
        return;
    // The queue may still be using the pipeline and the set, and the device still refers to this
    // fence, so the wait comes before any destruction. Another kernel's pending submission is left
    // alone.
    if (fence != VK_NULL_HANDLE && device.pendingSubmission() == fence)
        device.waitForPendingSubmission();
    auto const& f = device.functions();
    if (fence != VK_NULL_HANDLE)
        f.vkDestroyFence(device.logicalDevice, fence, nullptr);
    if (pipeline != VK_NULL_HANDLE)
        f.vkDestroyPipeline(device.logicalDevice, pipeline, nullptr);
    if (pipelineCache != VK_NULL_HANDLE)
        f.vkDestroyPipelineCache(device.logicalDevice, pipelineCache, nullptr);
    descriptors.free();
    fence = VK_NULL_HANDLE;
    pipeline = VK_NULL_HANDLE;
    pipelineCache = VK_NULL_HANDLE;
    m_ready = false;
}

} // namespace tq::quelt::vulkan
