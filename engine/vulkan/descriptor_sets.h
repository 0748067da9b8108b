#pragma once

// The descriptor-set side of a compute kernel (and of the raster preview):
// the list of bindings, the set layout made from it, a pool for a number of
// sets, the sets and the pipeline layout over the one set layout.
//
// Lists are standard containers: running out of memory raises
// std::bad_alloc, which the programs turn into a failed creation.
//
// Threads: made, used and released on the solver's thread.

#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>
#include <vector>

namespace tq::quelt::vulkan {

class VulkanDevice;

class DescriptorSetBindings {
public:
    // Appends a binding; one of count 0 gets no stages.
    void add(VkDescriptorType type, VkShaderStageFlags stages, std::uint32_t count, std::uint32_t binding);
    // Adds count times sets descriptors of each binding's type to sizes,
    // appending an entry for a type not yet listed.
    void addRequiredPoolSizes(std::vector<VkDescriptorPoolSize>& sizes, std::uint32_t sets) const;
    // A pool for sets sets of these bindings, no flags.
    VkResult createPool(VulkanDevice const& device, std::uint32_t sets, VkDescriptorPool* out) const;
    // Nothing is held on the device.
    void free() noexcept {}

    std::vector<VkDescriptorSetLayoutBinding> bindings;
};

class DescriptorSetManager {
public:
    DescriptorSetManager() = default;
    DescriptorSetManager(DescriptorSetManager const&) = delete;
    DescriptorSetManager& operator=(DescriptorSetManager const&) = delete;
    ~DescriptorSetManager() { free(); }

    void init(VulkanDevice const& device) noexcept { m_device = &device; }
    // A binding the compute stage sees.
    void addComputeBinding(VkDescriptorType type, std::uint32_t count, std::uint32_t binding);

    // Each step warns and gives false on failure; a step needs the ones
    // before it (init, then the layout, then the pool) and refuses without.
    bool createLayout();
    // The pool for sets sets, then that many sets in descriptorSets.
    bool createPool(std::uint32_t sets);
    bool allocateDescriptorSets(std::vector<VkDescriptorSet>& sets, std::uint32_t count);
    bool createPipelineLayout(std::uint32_t rangeCount, VkPushConstantRange const* ranges);
    // The pipeline layout, the pool (and with it the sets) and the set
    // layout, each when present. The bindings stay.
    void free() noexcept;

    DescriptorSetBindings bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> descriptorSets;

private:
    VulkanDevice const* m_device = nullptr;
};

} // namespace tq::quelt::vulkan
