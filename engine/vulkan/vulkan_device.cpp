// The logical device, its command pool and buffer, memory types, and the
// process-wide queue-family pair the context publishes.

#include "engine/vulkan/vulkan_device.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/vk_utils.h"
#include "quelt_sdk/vulkan/vulkan_enumerate.h"

#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace tq::quelt::vulkan {

namespace {

// One queue per family, all of one priority: the compute layer submits to a
// single queue.
constexpr float kQueuePriority = 1.0f;

struct QueueFamilyPair {
    std::mutex mutex; // guards both entries
    Nullable<unsigned int> computeAndGraphics;
    Nullable<unsigned int> computeOnly;
};

// The pair is a function-local static, so it is built on first use, once even if threads race for
// it. Callers get a reference because both sides must lock the same mutex.
QueueFamilyPair& queueFamilies()
{
    static QueueFamilyPair pair;
    return pair;
}

// Turns an empty entry into std::bad_optional_access, which the context's bring-up catches and
// reports as a failure.
unsigned int valueOf(Nullable<unsigned int> const& family)
{
    if (!family.hasValue())
        throw std::bad_optional_access();
    return family.value();
}

} // namespace

// Strikes each offered extension off the set of wanted names and succeeds when nothing is left. An
// empty list therefore passes, and a name given twice counts once.
bool VulkanPhysicalDevice::CheckDeviceExtensionSupport(vk::raii::InstanceDispatcher const& functions,
                                                       VkPhysicalDevice device, NameList const& names)
{
    std::vector<VkExtensionProperties> const offered = quelt_sdk::impl::enumerate<VkExtensionProperties>(
        "vk::PhysicalDevice::enumerateDeviceExtensionProperties", [&](std::uint32_t* n, VkExtensionProperties* p) {
            return functions.vkEnumerateDeviceExtensionProperties(device, nullptr, n, p);
        });
    // Held as std::string so that names compare by their text; a set of char const* would compare
    // addresses and never match the driver's own arrays.
    std::set<std::string> missing(names.begin(), names.end());
    for (VkExtensionProperties const& extension : offered)
        missing.erase(extension.extensionName);
    return missing.empty();
}

VulkanDevice::VulkanDevice() = default;

VulkanDevice::~VulkanDevice()
{
    destroy();
}

void VulkanDevice::SetQueueFamilies(Nullable<unsigned int> computeAndGraphics, Nullable<unsigned int> computeOnly)
{
    QueueFamilyPair& pair = queueFamilies();
    // Both entries change under one lock, so a device being created cannot copy one old and one
    // new family.
    std::lock_guard lock(pair.mutex);
    pair.computeAndGraphics = computeAndGraphics;
    pair.computeOnly = computeOnly;
}

bool VulkanDevice::create(vk::raii::InstanceDispatcher const& instance, VkPhysicalDevice physicalDevice,
                          VkPhysicalDeviceFeatures const& features, bool enableValidationLayers,
                          NameList const& layers, NameList const& extensions, bool shaderAtomicFloat)
{
    // Makes a repeated create start from an empty device instead of leaking the previous pool and
    // logical device.
    destroy();
    {
        // The families are copied into members under the lock, which ends before any driver call.
        // A later SetQueueFamilies does not alter this device.
        QueueFamilyPair& pair = queueFamilies();
        std::lock_guard lock(pair.mutex);
        computeAndGraphicsQueueFamily = pair.computeAndGraphics;
        computeOnlyQueueFamily = pair.computeOnly;
    }
    // The set merges equal families, because Vulkan wants each family named once among the queue
    // infos: a published pair of 0 and 0 gives one entry, 0 and 2 gives two. An empty entry throws
    // here, before anything is created.
    std::set<unsigned int> const families{valueOf(computeAndGraphicsQueueFamily), valueOf(computeOnlyQueueFamily)};
    std::vector<VkDeviceQueueCreateInfo> queues;
    for (unsigned int family : families) {
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueFamilyIndex = family;
        queue.queueCount = 1;
        queue.pQueuePriorities = &kQueuePriority;
        queues.push_back(queue);
    }

    // Of the float atomics, only 32-bit add on storage buffers is asked for.
    VkPhysicalDeviceShaderAtomicFloatFeaturesEXT atomicFloat{};
    atomicFloat.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_FLOAT_FEATURES_EXT;
    atomicFloat.shaderBufferFloat32AtomicAdd = VK_TRUE;

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The feature record is chained only when the caller also lists the extension that defines it.
    // It is declared at function scope because vkCreateDevice reads it through this pointer.
    info.pNext = shaderAtomicFloat ? &atomicFloat : nullptr;
    info.queueCreateInfoCount = static_cast<std::uint32_t>(queues.size());
    info.pQueueCreateInfos = queues.data();
    info.pEnabledFeatures = &features;
    if (enableValidationLayers) {
        info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
        info.ppEnabledLayerNames = layers.data();
    }
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();

    VkDevice created = VK_NULL_HANDLE;
    if (instance.vkCreateDevice(physicalDevice, &info, nullptr, &created) != VK_SUCCESS) {
        logError("Failed to create logical device!");
        return false;
    }
    // Stored before the remaining steps, so that destroy() can clean up when the pool or the
    // command buffer fails.
    logicalDevice = created;
    m_functions = std::make_unique<vk::raii::DeviceDispatcher>(instance.vkGetDeviceProcAddr, logicalDevice);
    instance.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

    // No kernel can be dispatched without the pool and its buffer, so either
    // failing fails the device.
    if (!createCommandPool())
        return false;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (!VkUtils::CheckError(allocateCommandBuffer(commandPool, &buffer), "Failed to allocate command buffers!"))
        return false;
    commandBuffer = buffer;
    return true;
}

bool VulkanDevice::createCommandPool()
{
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // A command buffer may be submitted only to a queue of its pool's family. The context takes
    // its queue from the compute-and-graphics family, so this works because it publishes that
    // family in both entries.
    info.queueFamilyIndex = valueOf(computeOnlyQueueFamily);
    VkCommandPool pool = VK_NULL_HANDLE;
    if (!VkUtils::CheckError(m_functions->vkCreateCommandPool(logicalDevice, &info, nullptr, &pool),
                             "Failed to create command pool!"))
        return false;
    commandPool = pool;
    return true;
}

VkResult VulkanDevice::allocateCommandBuffer(VkCommandPool pool, VkCommandBuffer* out) const
{
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    return m_functions->vkAllocateCommandBuffers(logicalDevice, &info, out);
}

// Scans in index order. With typeBits 0b110 and properties 0x6, type 0 is barred by its bit, type
// 1 with flags 0x1 lacks the properties, and type 2 with flags 0x7 is returned.
std::uint32_t VulkanDevice::getMemoryType(std::uint32_t typeBits, std::uint32_t properties, VkBool32* found) const
{
    // The second bound keeps the shift below the 32 bits of typeBits.
    for (std::uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        bool const allowed = (typeBits >> i) & 1u;
        if (allowed && (memoryProperties.memoryTypes[i].propertyFlags & properties) == properties) {
            if (found)
                *found = VK_TRUE;
            return i;
        }
    }
    if (!found)
        throw std::runtime_error("Could not find a matching memory type");
    *found = VK_FALSE;
    // 0 is also a valid index, so a caller passing found must test it before using the result.
    return 0;
}

void VulkanDevice::destroy()
{
    // A device never created, or already destroyed, has no function table, so the handle is tested
    // before the table is used.
    if (logicalDevice != VK_NULL_HANDLE) {
        // Destroying the pool frees the command buffer with it.
        if (commandPool != VK_NULL_HANDLE)
            m_functions->vkDestroyCommandPool(logicalDevice, commandPool, nullptr);
        m_functions->vkDestroyDevice(logicalDevice, nullptr);
    }
    commandBuffer = VK_NULL_HANDLE;
    commandPool = VK_NULL_HANDLE;
    logicalDevice = VK_NULL_HANDLE;
    // Only the handle is forgotten; the fence is neither waited for nor destroyed here.
    m_pendingFence = VK_NULL_HANDLE;
    m_functions.reset();
    memoryProperties = VkPhysicalDeviceMemoryProperties{};
}

bool VulkanDevice::waitForPendingSubmission() const
{
    if (m_pendingFence == VK_NULL_HANDLE)
        return true;
    // Cleared before the wait, so a failed wait is reported once and the next call returns true.
    // The fence itself is neither reset nor destroyed.
    VkFence const fence = std::exchange(m_pendingFence, VK_NULL_HANDLE);
    return VkUtils::CheckError(m_functions->vkWaitForFences(logicalDevice, 1, &fence, VK_TRUE, UINT64_MAX),
                               "Failed to wait for a pending submission!");
}

} // namespace tq::quelt::vulkan
