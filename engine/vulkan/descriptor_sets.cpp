// Bindings, set layouts, pools, sets and pipeline layouts of the kernels.

#include "engine/vulkan/descriptor_sets.h"

#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

namespace tq::quelt::vulkan {

void DescriptorSetBindings::add(VkDescriptorType type, VkShaderStageFlags stages, std::uint32_t count,
                                std::uint32_t binding)
{
    VkDescriptorSetLayoutBinding b{};
    b.binding = binding;
    b.descriptorType = type;
    b.descriptorCount = count;
    // A binding of count 0 still enters the list and keeps its number, but no shader stage can
    // access it.
    b.stageFlags = count == 0 ? 0 : stages;
    bindings.push_back(b);
}

// Bindings of one type share an entry. With two storage-buffer bindings of counts 1 and 3 and sets
// = 2, a single entry grows by 2 and then by 6, to 8 descriptors.
void DescriptorSetBindings::addRequiredPoolSizes(std::vector<VkDescriptorPoolSize>& sizes, std::uint32_t sets) const
{
    for (VkDescriptorSetLayoutBinding const& b : bindings) {
        // Looked up afresh for each binding, because emplace_back may move the entries and leave
        // an older pointer dangling.
        VkDescriptorPoolSize* entry = nullptr;
        for (VkDescriptorPoolSize& s : sizes)
            if (s.type == b.descriptorType)
                entry = &s;
        if (entry == nullptr)
            entry = &sizes.emplace_back(VkDescriptorPoolSize{b.descriptorType, 0});
        entry->descriptorCount += b.descriptorCount * sets;
    }
}

// Gives back the raw result without a warning; DescriptorSetManager::createPool reports it. As the
// flags stay 0, Vulkan does not let single sets be freed: they live until the pool is reset or
// destroyed.
VkResult DescriptorSetBindings::createPool(VulkanDevice const& device, std::uint32_t sets,
                                           VkDescriptorPool* out) const
{
    std::vector<VkDescriptorPoolSize> sizes;
    addRequiredPoolSizes(sizes, sets);
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = sets;
    info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    info.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    return device.functions().vkCreateDescriptorPool(device.logicalDevice, &info, nullptr, out);
}

void DescriptorSetManager::addComputeBinding(VkDescriptorType type, std::uint32_t count, std::uint32_t binding)
{
    bindings.add(type, VK_SHADER_STAGE_COMPUTE_BIT, count, binding);
}

// Takes the bindings as they are listed now; one added later is not part of this layout, nor of
// the sets and the pipeline layout built on it.
bool DescriptorSetManager::createLayout()
{
    if (m_device == nullptr)
        return false;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<std::uint32_t>(bindings.bindings.size());
    info.pBindings = bindings.bindings.empty() ? nullptr : bindings.bindings.data();
    return VkUtils::CheckError(
        m_device->functions().vkCreateDescriptorSetLayout(m_device->logicalDevice, &info, nullptr, &layout),
        "Failed to create vkCreateDescriptorSetLayout!");
}

bool DescriptorSetManager::createPool(std::uint32_t sets)
{
    if (m_device == nullptr || layout == VK_NULL_HANDLE)
        return false;
    // The pool has room for exactly the sets allocated right below, so a further allocation from
    // it cannot count on finding space.
    if (!VkUtils::CheckError(bindings.createPool(*m_device, sets, &pool), "Failed to create vkCreateDescriptorPool!"))
        return false;
    return allocateDescriptorSets(descriptorSets, sets);
}

bool DescriptorSetManager::allocateDescriptorSets(std::vector<VkDescriptorSet>& sets, std::uint32_t count)
{
    // Filled with null handles before any check, so that after a refusal the caller finds count
    // null entries and no stale sets.
    sets.assign(count, VK_NULL_HANDLE);
    if (m_device == nullptr || pool == VK_NULL_HANDLE)
        return false;
    // Vulkan does not accept an allocation of zero sets, so an empty request succeeds here without
    // a call.
    if (count == 0)
        return true;
    // Vulkan reads one layout per set, so the single layout is repeated: count 3 passes three
    // copies of the same handle.
    std::vector<VkDescriptorSetLayout> const layouts(count, layout);
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = count;
    info.pSetLayouts = layouts.data();
    return VkUtils::CheckError(m_device->functions().vkAllocateDescriptorSets(m_device->logicalDevice, &info, sets.data()),
                               "Failed to create vkAllocateDescriptorSets!");
}

// The one set layout becomes set 0 of the pipeline layout. The ranges are read only during the
// call and need not outlive it.
bool DescriptorSetManager::createPipelineLayout(std::uint32_t rangeCount, VkPushConstantRange const* ranges)
{
    if (m_device == nullptr || layout == VK_NULL_HANDLE)
        return false;
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &layout;
    info.pushConstantRangeCount = rangeCount;
    info.pPushConstantRanges = rangeCount == 0 ? nullptr : ranges;
    return VkUtils::CheckError(
        m_device->functions().vkCreatePipelineLayout(m_device->logicalDevice, &info, nullptr, &pipelineLayout),
        "Failed to create the pipeline layout!");
}

// May run more than once, as the destructor calls it again after an explicit release: handles are
// destroyed only when present and set to null afterwards. Since the bindings and the device
// pointer remain, createLayout can start the sequence anew.
void DescriptorSetManager::free() noexcept
{
    if (m_device == nullptr)
        return;
    auto const& f = m_device->functions();
    VkDevice const d = m_device->logicalDevice;
    if (pipelineLayout != VK_NULL_HANDLE)
        f.vkDestroyPipelineLayout(d, pipelineLayout, nullptr);
    // The sets go with their pool.
    if (pool != VK_NULL_HANDLE)
        f.vkDestroyDescriptorPool(d, pool, nullptr);
    if (layout != VK_NULL_HANDLE)
        f.vkDestroyDescriptorSetLayout(d, layout, nullptr);
    // Null handles also make createPool and createPipelineLayout refuse until there is a new
    // layout.
    pipelineLayout = VK_NULL_HANDLE;
    pool = VK_NULL_HANDLE;
    layout = VK_NULL_HANDLE;
    descriptorSets.clear();
}

} // namespace tq::quelt::vulkan
