#pragma once

// One compute pipeline made from one embedded module, with its descriptor
// set, its push-constant range, its workgroup shape and a fence.
//
// A kernel is complete after its constructor, its bindings and
// createDescriptors(). A kernel any of whose creation steps failed refuses
// every dispatch (ready() is false), so a program can fail its own creation.
//
// Every dispatch follows one protocol: bind the buffers, record the context's
// one command buffer, submit it to the compute queue and wait on the
// kernel's fence. A submission made without waiting stays pending on the
// device until the next recording of any kernel, which waits for it first:
// the command buffer is never re-recorded while the queue may still run it.
//
// Threads: everything on the solver's thread, one dispatch after the other.

#include "core/containers/quelt_arrays.h"
#include "core/containers/quelt_small_types.h"
#include "core/containers/tq_vector.h"
#include "engine/vulkan/descriptor_sets.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>
#include <type_traits>

namespace tq::quelt::vulkan {

class VulkanContext;

class Kernel {
public:
    // The workgroup shape: one-dimensional groups of localSize1d, or
    // two-dimensional ones of localSize2d.
    struct Grid {
        uint2 localSize2d{1, 1};
        std::uint32_t localSize1d = 1;
        std::uint32_t dimensions = 1;
    };
    // The invocations of one dispatch; dimensions other than 1 and 2
    // dispatch nothing.
    struct Invocation {
        uint2 size2d{0, 0};
        std::uint32_t size1d = 0;
        std::uint32_t dimensions = 1;
    };
    // The push-constant block of a kernel that has none.
    struct NoConstants {};

    // Workgroups per axis that cover the invocation with groups of the grid;
    // all zero when the invocation's dimensions are neither 1 nor 2.
    static uint3 GroupCount(Grid const& grid, Invocation const& invocation) noexcept;

    // code is owned by its accessor and outlives the kernel. Runs create().
    Kernel(VulkanContext const& context, Grid const& grid, tq::ds::Vector<unsigned char> const& code,
           std::uint32_t pushConstantSize);
    Kernel(Kernel const&) = delete;
    Kernel& operator=(Kernel const&) = delete;
    // Waits for a pending submission of its own, then releases everything.
    ~Kernel();

    // Hands the device to the descriptors and makes the pipeline cache.
    bool create();
    // After every binding was added: the set layout, a pool with one set,
    // the pipeline layout, the pipeline and the fence. Stops at the first
    // failure, with its warning. Raises std::runtime_error when the shader
    // module cannot be made and std::bad_alloc when memory runs out.
    bool createDescriptors();
    bool ready() const noexcept { return m_ready; }

    // Binds the device half of the i-th staging buffer to binding i: the
    // write list holds exactly the writes of this call. False, with nothing
    // applied, when the kernel is not ready or a buffer was never made.
    template <class... Buffers>
    bool buffers(Buffers const&... staging)
    {
        writes.size = 0;
        std::uint32_t binding = 0;
        return (addWrite(binding++, staging.descriptorType, staging.device.descriptor) && ...) && applyWrites();
    }

    // Records the dispatch: the push constants (when the kernel has a
    // block), the pipeline, the set and the workgroups.
    template <class P>
    bool buildCommandBuffer(Invocation const& invocation, P const& constants)
    {
        static_assert(std::is_trivially_copyable_v<P>, "push constants travel as bytes");
        std::uint32_t const size = std::is_empty_v<P> ? 0 : static_cast<std::uint32_t>(sizeof(P));
        return record(invocation, &constants, size);
    }

    // Submits the recorded commands; with wait, returns once they ran.
    // False, with a warning, when nothing is recorded, the submission fails
    // or the wait does.
    bool execute(bool wait);

    // Waits for a pending submission, then begins the command buffer.
    bool beginCommandRecord();
    bool endCommandRecord();

    VulkanContext const& context;
    DescriptorSetManager descriptors;
    // The writes of the last buffers() call.
    Vector<VkWriteDescriptorSet, true> writes;
    VkSpecializationInfo specialization{};
    VkSpecializationMapEntry specializationEntries[2]{};
    Grid grid;
    // The workgroup size given to specialization constants 0 and 1.
    uint2 localSize{1, 1};
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::uint32_t pushConstantSize = 0;
    tq::ds::Vector<unsigned char> const& code;

private:
    bool addWrite(std::uint32_t binding, std::uint32_t type, VkDescriptorBufferInfo const& info);
    bool applyWrites();
    bool createPipeline();
    bool record(Invocation const& invocation, void const* constants, std::uint32_t size);
    void release() noexcept;

    bool m_created = false;
    bool m_ready = false;
    bool m_recorded = false;
};

} // namespace tq::quelt::vulkan
