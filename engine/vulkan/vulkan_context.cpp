// The bring-up of the engine's Vulkan context: choosing the device from the
// SDK's device information, then the instance, the physical device and the
// logical device with its queues.

#include "engine/vulkan/vulkan_device.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/gpu_device_nodes.h"
#include "quelt_sdk/handles/vulkan_info.h"
#include "quelt_sdk/vulkan/vulkan_enumerate.h"
#include "quelt_sdk/vulkan/vulkan_loader.h"

#include <atomic>
#include <exception>

namespace tq::quelt::vulkan {

namespace {

constexpr char const* kApplicationName = "Vulkan App";
constexpr char const* kEngineName = "No Engine";
constexpr std::uint32_t kApplicationVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
constexpr std::uint32_t kEngineVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
// Vulkan 1.2; the device groups pickPhysicalDevice enumerates are core from
// 1.1 on.
constexpr std::uint32_t kApiVersion = VK_API_VERSION_1_2;
constexpr char const* kDebugUtilsExtension = "VK_EXT_debug_utils";

// Runs a bring-up so that no exception leaves it: a bad optional access, an
// enumeration that fails, a loader that does not open or exhausted memory
// become false with a warning.
template <class Step>
bool guarded(Step step) noexcept
{
    try {
        return step();
    } catch (std::exception const& e) {
        logWarning("Vulkan bring-up failed: %s", e.what());
    } catch (...) {
        logWarning("Vulkan bring-up failed: unknown error");
    }
    return false;
}

// The machine's Vulkan devices do not change under a running process: once
// the device information found no loader or no discrete GPU, later
// bring-ups (one per solver, so one per render) answer at once instead of
// opening an instance to enumerate the devices again, which costs about a
// tenth of a second with a CPU driver installed.
std::atomic<bool> g_noDiscreteGpu{false};

} // namespace

VulkanContext::VulkanContext() = default;

VulkanContext::~VulkanContext()
{
    release();
}

void VulkanContext::release()
{
    device.destroy();
    if (instance != VK_NULL_HANDLE) {
        m_instanceFunctions->vkDestroyInstance(instance, nullptr);
    }
    instance = VK_NULL_HANDLE;
    physicalDevice.physicalDevice = VK_NULL_HANDLE;
    graphicsQueue = computeQueue = VK_NULL_HANDLE;
    shaderAtomicFloat = false;
    deviceExtensions.clear();
    m_instanceFunctions.reset();
    m_globalFunctions.reset();
    m_library.reset();
}

void VulkanContext::reset()
{
    release();
    validationLayers.clear();
    enableValidationLayers = false;
    deviceGroupIndex.reset();
    physicalDeviceIndex.reset();
    computeAndGraphicsQueueFamilyIndex.reset();
    computeOnlyQueueFamilyIndex.reset();
    VulkanDevice::SetQueueFamilies({}, {});
}

void VulkanContext::chooseValidation()
{
    validationLayers.clear();
    enableValidationLayers = !validationLayers.empty();
}

bool VulkanContext::initVulkan()
{
    bool const ok = guarded([&] {
        reset();
        if (g_noDiscreteGpu.load(std::memory_order_acquire))
            return false;
        // Without a GPU device node no driver can report a discrete GPU:
        // the drivers are not loaded just to say so.
        if (!MayReachGpuHardware() || !quelt_sdk::VulkanInfo::isLoaded(true)) {
            g_noDiscreteGpu.store(true, std::memory_order_release);
            return false;
        }
        quelt_sdk::DeviceGroup group;
        quelt_sdk::PhysicalDevice best;
        {
            quelt_sdk::VulkanInfo const info;
            if (!info.haveComputeAndGraphicsQueue()) {
                g_noDiscreteGpu.store(true, std::memory_order_release);
                return false;
            }
            chooseValidation();
            group = info.bestDeviceGroup();
            best = group.bestPhysicalDevice();
        }
        // Only a discrete GPU is taken: an integrated GPU or a CPU driver
        // never runs the kernels.
        if (best.isNull() || !best.isDiscreteGpu()) {
            g_noDiscreteGpu.store(true, std::memory_order_release);
            return false;
        }
        return record(group, best) && create(false);
    });
    // Nothing half made stays behind a failure.
    if (!ok)
        release();
    return ok;
}

bool VulkanContext::initVulkanOnDeviceForTesting(quelt_sdk::DeviceGroup const& group,
                                                 quelt_sdk::PhysicalDevice const& chosen, bool hideShaderAtomicFloat)
{
    bool const ok = guarded([&] {
        reset();
        if (!quelt_sdk::VulkanInfo::isLoaded(true))
            return false;
        chooseValidation();
        return record(group, chosen) && create(hideShaderAtomicFloat);
    });
    if (!ok)
        release();
    return ok;
}

bool VulkanContext::record(quelt_sdk::DeviceGroup const& group, quelt_sdk::PhysicalDevice const& chosen)
{
    if (group.isNull() || chosen.isNull())
        return false;
    quelt_sdk::QueueFamily const computeAndGraphics = chosen.computeAndGraphicsQueue();
    quelt_sdk::QueueFamily const computeOnly = chosen.computeOnlyQueue();
    if (!group.index().hasValue() || !chosen.index().hasValue() || computeAndGraphics.isNull() ||
        !computeAndGraphics.index().hasValue())
        return false;
    deviceGroupIndex = group.index();
    physicalDeviceIndex = chosen.index();
    computeAndGraphicsQueueFamilyIndex = computeAndGraphics.index();
    if (!computeOnly.isNull())
        computeOnlyQueueFamilyIndex = computeOnly.index();
    // Both entries get the compute-and-graphics family, so the pool and the
    // one queue share it; the compute-only family stays unused.
    VulkanDevice::SetQueueFamilies(computeAndGraphicsQueueFamilyIndex, computeAndGraphicsQueueFamilyIndex);
    return true;
}

bool VulkanContext::create(bool hideShaderAtomicFloat)
{
    if (!createInstance())
        return false;
    setupDebugMessenger();
    if (!pickPhysicalDevice(physicalDevice, instance, deviceExtensions))
        return false;
    VkPhysicalDeviceFeatures features{};
    m_instanceFunctions->vkGetPhysicalDeviceFeatures(physicalDevice.physicalDevice, &features);

    deviceExtensions.clear();
    shaderAtomicFloat = !hideShaderAtomicFloat &&
                        VulkanPhysicalDevice::CheckDeviceExtensionSupport(
                            *m_instanceFunctions, physicalDevice.physicalDevice, {kShaderAtomicFloatExtension});
    if (shaderAtomicFloat)
        deviceExtensions.push_back(kShaderAtomicFloatExtension);

    if (!device.create(*m_instanceFunctions, physicalDevice.physicalDevice, features, enableValidationLayers,
                       validationLayers, deviceExtensions, shaderAtomicFloat))
        return false;
    // Graphics and compute share queue 0 of the one family.
    unsigned int const family = computeAndGraphicsQueueFamilyIndex.value();
    device.functions().vkGetDeviceQueue(device.logicalDevice, family, 0, &graphicsQueue);
    device.functions().vkGetDeviceQueue(device.logicalDevice, family, 0, &computeQueue);
    return true;
}

NameList VulkanContext::getRequiredExtensions() const
{
    // No window is ever opened, so no surface extension is asked for: the
    // context runs headless.
    NameList extensions;
    if (enableValidationLayers)
        extensions.push_back(kDebugUtilsExtension);
    return extensions;
}

bool VulkanContext::createInstance()
{
    m_library = std::make_unique<quelt_sdk::impl::VulkanLoaderLibrary>();
    m_globalFunctions = std::make_unique<vk::raii::ContextDispatcher>(m_library->getInstanceProcAddr());

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = kApplicationName;
    application.applicationVersion = kApplicationVersion;
    application.pEngineName = kEngineName;
    application.engineVersion = kEngineVersion;
    application.apiVersion = kApiVersion;

    NameList const extensions = getRequiredExtensions();
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
    if (enableValidationLayers) {
        info.enabledLayerCount = static_cast<std::uint32_t>(validationLayers.size());
        info.ppEnabledLayerNames = validationLayers.data();
    }

    // A driver may throw through the loader; that counts as a failure too.
    VkInstance created = VK_NULL_HANDLE;
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    try {
        result = m_globalFunctions->vkCreateInstance(&info, nullptr, &created);
    } catch (...) {
        result = VK_ERROR_INITIALIZATION_FAILED;
    }
    if (result != VK_SUCCESS) {
        logError("vkCreateInstance failed.");
        return false;
    }
    instance = created;
    m_instanceFunctions = std::make_unique<vk::raii::InstanceDispatcher>(m_library->getInstanceProcAddr(), instance);
    return true;
}

void VulkanContext::setupDebugMessenger()
{
    // Validation is never on (no layer is ever asked for), so there is no
    // messenger to make and debugMessenger stays null.
}

bool VulkanContext::pickPhysicalDevice(VulkanPhysicalDevice& out, VkInstance forInstance,
                                       NameList const& /*extensions*/) const
{
    // The context's instance is expected to enumerate groups and devices in
    // the order of the SDK's; indices past what it enumerates fail the
    // bring-up rather than pick another device.
    std::vector<vk::PhysicalDeviceGroupProperties> const groups =
        quelt_sdk::impl::enumerate<vk::PhysicalDeviceGroupProperties>(
            "vk::Instance::enumeratePhysicalDeviceGroups", [&](std::uint32_t* n, vk::PhysicalDeviceGroupProperties* p) {
                return m_instanceFunctions->vkEnumeratePhysicalDeviceGroups(
                    forInstance, n, reinterpret_cast<VkPhysicalDeviceGroupProperties*>(p));
            });
    unsigned int const groupIndex = deviceGroupIndex.valueOr(0);
    unsigned int const deviceIndex = physicalDeviceIndex.valueOr(0);
    if (groupIndex >= groups.size() || deviceIndex >= groups[groupIndex].physicalDeviceCount ||
        deviceIndex >= VK_MAX_DEVICE_GROUP_SIZE) {
        logWarning("Vulkan device %u of group %u is not among the %u groups this instance enumerates.", deviceIndex,
                   groupIndex, static_cast<unsigned int>(groups.size()));
        return false;
    }
    out.physicalDevice = static_cast<VkPhysicalDevice>(groups[groupIndex].physicalDevices[deviceIndex]);
    return true;
}

} // namespace tq::quelt::vulkan
