/*
 * Takes a one-time snapshot of the Vulkan device groups, extensions and layers while the
 * implementation object is constructed, and answers the public handle's queries from it. Data
 * flows from the loader library through a context and an instance into plain C structures, which
 * are then wrapped in indexed records. A failure on the way becomes a line of text in the error
 * list instead of leaving the constructor. The public methods at the end hand out duplicated lists
 * or compute an answer from the stored groups.
 */
#include "quelt_sdk/vulkan/quelt_vulkan.h"

#include "quelt_sdk/handles/vulkan_info.h"
#include "quelt_sdk/vulkan/vulkan_enumerate.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"
#include "quelt_sdk/vulkan/vulkan_records.h"

#include <exception>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

constexpr char const* kApplicationName = "Quelt";
constexpr std::uint32_t kApplicationVersion = 1;
// The snapshot only reads what the loader reports, which Vulkan 1.0 covers.
constexpr std::uint32_t kSnapshotApiVersion = VK_API_VERSION_1_0;

PhysicalDeviceFacts readPhysicalDevice(vk::raii::Instance const& instance, VkPhysicalDevice handle)
{
    vk::raii::InstanceDispatcher const& d = *instance.getDispatcher();
    PhysicalDeviceFacts facts;
    d.vkGetPhysicalDeviceProperties(handle, &facts.properties);
    facts.extensions = enumerate<VkExtensionProperties>(
        "vk::PhysicalDevice::enumerateDeviceExtensionProperties", [&](std::uint32_t* n, VkExtensionProperties* p) {
            return d.vkEnumerateDeviceExtensionProperties(handle, nullptr, n, p);
        });
    // The first call, with no array, only asks for the number of families; the second fills the
    // array and writes back how many it stored, so the list is trimmed to that number.
    std::uint32_t families = 0;
    d.vkGetPhysicalDeviceQueueFamilyProperties(handle, &families, nullptr);
    facts.queueFamilies.resize(families);
    d.vkGetPhysicalDeviceQueueFamilyProperties(handle, &families, facts.queueFamilies.data());
    facts.queueFamilies.resize(families);
    d.vkGetPhysicalDeviceMemoryProperties(handle, &facts.memory);
    return facts;
}

quelt_sdk::DeviceGroup makeDeviceGroup(vk::raii::Instance const& instance, std::uint32_t index,
                                       vk::PhysicalDeviceGroupProperties const& group)
{
    PhysicalDeviceVector devices;
    // The group's device array has a fixed size of VK_MAX_DEVICE_GROUP_SIZE, so a larger reported
    // count must not drive the loop past its end.
    std::uint32_t const count =
        group.physicalDeviceCount < VK_MAX_DEVICE_GROUP_SIZE ? group.physicalDeviceCount : VK_MAX_DEVICE_GROUP_SIZE;
    devices.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PhysicalDeviceFacts const facts = readPhysicalDevice(instance, static_cast<VkPhysicalDevice>(group.physicalDevices[i]));
        // The index is the device's position within this group, so numbering starts again at 0 in
        // the next group.
        devices.push_back(quelt_sdk::PhysicalDevice(new PhysicalDevice(i, facts)));
    }
    return quelt_sdk::DeviceGroup(new DeviceGroup(index, group.subsetAllocation != VK_FALSE, devices));
}

} // namespace

// Whatever take() stored before an exception stays. If reading the second device group throws, the
// list holds the first group, while extensions and layers are still empty.
VulkanInfo::VulkanInfo()
{
    // A Vulkan error is a standard one too, so it is caught first.
    try {
        take();
    } catch (vk::SystemError const& e) {
        errors.push_back(String("vk::SystemError: ") << e.what());
    } catch (std::exception const& e) {
        errors.push_back(String("std::exception: ") << e.what());
    } catch (...) {
        errors.push_back("unknown error");
    }
}

VulkanInfo::~VulkanInfo() = default;

// The order is fixed: the context needs the loader's entry point, and the instance needs the
// context.
void VulkanInfo::take()
{
    m_library = std::make_unique<VulkanLoaderLibrary>();
    m_context = std::make_unique<vk::raii::Context>(m_library->getInstanceProcAddr());

    vk::ApplicationInfo const application(kApplicationName, kApplicationVersion, kApplicationName,
                                          kApplicationVersion, kSnapshotApiVersion);
    // The create info stores only the address of the application record, so that record must be a
    // named local that outlives this call.
    m_instance = std::make_unique<vk::raii::Instance>(*m_context, vk::InstanceCreateInfo({}, &application));

    vk::raii::ContextDispatcher const& global = *m_context->getDispatcher();
    vk::raii::InstanceDispatcher const& local = *m_instance->getDispatcher();
    VkInstance const instance = static_cast<VkInstance>(**m_instance);
    // Calling a missing entry point would jump through a null pointer. The check throws a
    // vk::SystemError instead, which the constructor turns into an error line.
    if (!local.vkEnumeratePhysicalDeviceGroups)
        vk::resultCheck(vk::Result::eErrorExtensionNotPresent, "vk::Instance::enumeratePhysicalDeviceGroups");

    // The C++ form of the group record comes with its structure type set,
    // which the driver needs to see in what it fills.
    std::vector<vk::PhysicalDeviceGroupProperties> const groups = enumerate<vk::PhysicalDeviceGroupProperties>(
        "vk::Instance::enumeratePhysicalDeviceGroups", [&](std::uint32_t* n, vk::PhysicalDeviceGroupProperties* p) {
            // The cast is valid because the C++ record has the same layout as the C structure.
            return local.vkEnumeratePhysicalDeviceGroups(instance, n, reinterpret_cast<VkPhysicalDeviceGroupProperties*>(p));
        });
    std::vector<VkExtensionProperties> const instanceExtensions = enumerate<VkExtensionProperties>(
        "vk::enumerateInstanceExtensionProperties", [&](std::uint32_t* n, VkExtensionProperties* p) {
            // A null layer name asks for the extensions of the implementation and of implicitly
            // enabled layers, not those of one named layer.
            return global.vkEnumerateInstanceExtensionProperties(nullptr, n, p);
        });
    std::vector<VkLayerProperties> const instanceLayers = enumerate<VkLayerProperties>(
        "vk::enumerateInstanceLayerProperties",
        [&](std::uint32_t* n, VkLayerProperties* p) { return global.vkEnumerateInstanceLayerProperties(n, p); });

    // The lists are filled only after the three instance-level enumerations have succeeded, so a
    // failure in one of them leaves all three lists empty.
    for (std::uint32_t i = 0; i < groups.size(); ++i)
        deviceGroups.push_back(makeDeviceGroup(*m_instance, i, groups[i]));
    for (std::uint32_t i = 0; i < instanceExtensions.size(); ++i)
        extensions.push_back(quelt_sdk::ExtensionProperty(new ExtensionProperty(i, instanceExtensions[i])));
    for (std::uint32_t i = 0; i < instanceLayers.size(); ++i)
        layers.push_back(quelt_sdk::LayerProperty(new LayerProperty(i, instanceLayers[i])));
}

quelt_sdk::DeviceGroup bestDeviceGroup(DeviceGroupVector const& groups)
{
    return bestScoring<DeviceGroup>(groups);
}

bool haveComputeAndGraphicsQueue(DeviceGroupVector const& groups)
{
    // Only the best device of the best group decides: a suitable queue on another device does not
    // make this true.
    return !bestDeviceGroup(groups).bestPhysicalDevice().computeAndGraphicsQueue().isNull();
}

} // namespace tq::quelt_sdk::impl

namespace tq::quelt_sdk {

namespace {

impl::VulkanInfo const* snapshotOf(VulkanInfo const& info)
{
    // The cast is unchecked and relies on the handle referring to the type its constructor
    // creates. A null pointer stays null, which callers test for.
    return static_cast<impl::VulkanInfo const*>(info.get());
}

// A copy of one of the snapshot's lists, so no caller can change the snapshot.
template <class List>
List copyOf(VulkanInfo const& info, List impl::VulkanInfo::*member)
{
    impl::VulkanInfo const* snapshot = snapshotOf(info);
    // Copying a list handle can share its contents, hence dup(). A handle without a snapshot gives
    // an empty list.
    return snapshot ? (snapshot->*member).dup() : List();
}

} // namespace

bool VulkanInfo::isLoaded(bool load)
{
    return impl::isVulkanLoaderLoaded(load);
}

// Constructing this handle runs the whole enumeration again, including creating a Vulkan instance,
// so keeping one handle is cheaper than making one per query.
VulkanInfo::VulkanInfo() : RefersTo(new impl::VulkanInfo()) {}

VulkanInfo::~VulkanInfo() = default;

StringVector VulkanInfo::errors() const { return copyOf(*this, &impl::VulkanInfo::errors); }
DeviceGroupVector VulkanInfo::deviceGroups() const { return copyOf(*this, &impl::VulkanInfo::deviceGroups); }
ExtensionPropertyVector VulkanInfo::extensions() const { return copyOf(*this, &impl::VulkanInfo::extensions); }
LayerPropertyVector VulkanInfo::layers() const { return copyOf(*this, &impl::VulkanInfo::layers); }

DeviceGroup VulkanInfo::bestDeviceGroup() const
{
    impl::VulkanInfo const* snapshot = snapshotOf(*this);
    // This reads the snapshot's own list, since nothing here changes it and a copy would be
    // wasted.
    return snapshot ? impl::bestDeviceGroup(snapshot->deviceGroups) : DeviceGroup();
}

bool VulkanInfo::haveComputeAndGraphicsQueue() const
{
    impl::VulkanInfo const* snapshot = snapshotOf(*this);
    return snapshot && impl::haveComputeAndGraphicsQueue(snapshot->deviceGroups);
}

} // namespace tq::quelt_sdk
