#pragma once

// The engine's Vulkan device: the context that opens an instance of its own
// and one logical device with one queue, one command pool and one primary
// command buffer, on the physical device the SDK's device information ranks
// best. Every buffer and kernel of the compute layer is made on a context
// whose initVulkan returned true.
//
// Nothing links the loader: the context opens it at run time and reaches
// instance and device functions through the dispatch tables it loads from
// vkGetInstanceProcAddr, so a machine without Vulkan gets a context that
// failed to initialise and the path tracer keeps to the processor.
//
// Threads: bring-up and everything made on the context run on the solver's
// thread. The process-wide queue-family pair is the only shared state and is
// read and written under its mutex.

#include "core/containers/tq_nullable.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vk::raii {
class ContextDispatcher;
class InstanceDispatcher;
class DeviceDispatcher;
} // namespace vk::raii

namespace tq::quelt_sdk {
class DeviceGroup;
class PhysicalDevice;
namespace impl {
class VulkanLoaderLibrary;
}
} // namespace tq::quelt_sdk

namespace tq::quelt::vulkan {

// Layer and extension names as Vulkan takes them: static texts.
using NameList = std::vector<char const*>;

// The one device extension the kernels can use: 32-bit float atomic add on
// storage buffers.
inline constexpr char const* kShaderAtomicFloatExtension = "VK_EXT_shader_atomic_float";

class VulkanPhysicalDevice {
public:
    // Whether the device offers every named extension. Raises a
    // vk::SystemError when the device's extensions cannot be listed.
    static bool CheckDeviceExtensionSupport(vk::raii::InstanceDispatcher const& functions, VkPhysicalDevice device,
                                            NameList const& names);

    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
};

class VulkanDevice {
public:
    VulkanDevice();
    VulkanDevice(VulkanDevice const&) = delete;
    VulkanDevice& operator=(VulkanDevice const&) = delete;
    // Destroys the logical device; everything made on it must be released
    // before.
    ~VulkanDevice();

    // The process-wide pair the context publishes and create() copies; an
    // empty argument empties its entry.
    static void SetQueueFamilies(Nullable<unsigned int> computeAndGraphics, Nullable<unsigned int> computeOnly);

    // One queue per distinct family of the published pair, every feature the
    // physical device reports, the given layers (only with validation) and
    // extensions, and the float-atomic feature record when asked; then the
    // memory properties, the command pool and the command buffer. False,
    // with a message, when the device, the pool or the buffer is not made.
    // Raises std::bad_optional_access when a family of the pair is empty.
    bool create(vk::raii::InstanceDispatcher const& instance, VkPhysicalDevice physicalDevice,
                VkPhysicalDeviceFeatures const& features, bool enableValidationLayers, NameList const& layers,
                NameList const& extensions, bool shaderAtomicFloat);
    // The pool on computeOnlyQueueFamily, its buffers resettable one by one;
    // false with a warning when it is not made. Raises
    // std::bad_optional_access when that family is empty.
    bool createCommandPool();
    // The first memory type allowed by typeBits that has every property
    // asked for. Without one: with found, *found false and 0; without,
    // std::runtime_error "Could not find a matching memory type".
    std::uint32_t getMemoryType(std::uint32_t typeBits, std::uint32_t properties, VkBool32* found = nullptr) const;
    // One primary command buffer from pool.
    VkResult allocateCommandBuffer(VkCommandPool pool, VkCommandBuffer* out) const;
    // The pool (and with it the command buffer), then the logical device.
    void destroy();

    // A submission of commandBuffer made without waiting, by the fence it
    // signals: the buffer is not recorded again before someone waited for
    // it. Logically part of the command buffer's use, so settable on a
    // const device.
    void setPendingSubmission(VkFence fence) const noexcept { m_pendingFence = fence; }
    VkFence pendingSubmission() const noexcept { return m_pendingFence; }
    // Waits without a time limit for the pending submission, if any, and
    // forgets it; false, with a warning, when the wait fails.
    bool waitForPendingSubmission() const;

    // The device's functions; only after a successful create.
    vk::raii::DeviceDispatcher const& functions() const noexcept { return *m_functions; }
    // Tests only: to replace single functions with failing ones.
    vk::raii::DeviceDispatcher& functionsForTesting() noexcept { return *m_functions; }

    Nullable<unsigned int> computeAndGraphicsQueueFamily;
    // The family the command pool is made on.
    Nullable<unsigned int> computeOnlyQueueFamily;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice logicalDevice = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    // The one primary command buffer kernels record into.
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;

private:
    std::unique_ptr<vk::raii::DeviceDispatcher> m_functions;
    mutable VkFence m_pendingFence = VK_NULL_HANDLE;
};

class VulkanContext {
public:
    VulkanContext();
    VulkanContext(VulkanContext const&) = delete;
    VulkanContext& operator=(VulkanContext const&) = delete;
    ~VulkanContext();

    // The whole bring-up: choose the best discrete GPU from the SDK's device
    // information, then create the instance, the physical device and the
    // logical device. A second call starts afresh; a failure releases what
    // was made. Never throws: a runtime error met on the way becomes false
    // with a warning. A machine without a GPU device node answers before
    // any driver is loaded (gpu_device_nodes.h); one found without a
    // loader or a discrete GPU is not asked again for the life of the
    // process.
    bool initVulkan();

    bool createInstance();
    // What a window system would need (none: no window is ever opened) and,
    // with validation, the debug-utils extension.
    NameList getRequiredExtensions() const;
    // The device at the recorded group and device indices (0 when empty) of
    // this context's own instance; false when they lie outside what it
    // enumerates. The extension list is not consulted.
    bool pickPhysicalDevice(VulkanPhysicalDevice& out, VkInstance forInstance, NameList const& extensions) const;
    // Nothing while validation is off, which it always is.
    void setupDebugMessenger();
    // The logical device, then the instance; the context is empty again.
    void release();

    // Tests only: the creation half of initVulkan on the device the test
    // names (from a snapshot of the SDK's device information), whatever its
    // type; with hideShaderAtomicFloat the float-atomic extension is taken
    // as absent.
    bool initVulkanOnDeviceForTesting(quelt_sdk::DeviceGroup const& group, quelt_sdk::PhysicalDevice const& device,
                                      bool hideShaderAtomicFloat);

    // The instance's functions; only after a successful createInstance.
    vk::raii::InstanceDispatcher const& instanceFunctions() const noexcept { return *m_instanceFunctions; }

    VulkanPhysicalDevice physicalDevice;
    VulkanDevice device;
    VkInstance instance = VK_NULL_HANDLE;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    // Every submission of the compute layer goes to this queue.
    VkQueue computeQueue = VK_NULL_HANDLE;
    // Stays null: validation is off.
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    bool shaderAtomicFloat = false;
    NameList validationLayers;
    bool enableValidationLayers = false;
    Nullable<unsigned int> deviceGroupIndex;
    Nullable<unsigned int> physicalDeviceIndex;
    Nullable<unsigned int> computeAndGraphicsQueueFamilyIndex;
    // Recorded only; no queue is taken from it.
    Nullable<unsigned int> computeOnlyQueueFamilyIndex;
    // The device extensions the logical device was created with.
    NameList deviceExtensions;

private:
    void reset();
    // Validation stays off: no layer is ever asked for.
    void chooseValidation();
    // Records the indices of the chosen group, device and families and
    // publishes the queue families; false when an index is missing.
    bool record(quelt_sdk::DeviceGroup const& group, quelt_sdk::PhysicalDevice const& device);
    // Instance, physical device, features, the optional extension, logical
    // device and its queues.
    bool create(bool hideShaderAtomicFloat);

    std::unique_ptr<quelt_sdk::impl::VulkanLoaderLibrary> m_library;
    std::unique_ptr<vk::raii::ContextDispatcher> m_globalFunctions;
    std::unique_ptr<vk::raii::InstanceDispatcher> m_instanceFunctions;
};

} // namespace tq::quelt::vulkan
