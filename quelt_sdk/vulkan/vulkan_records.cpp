/*
 * Turns the plain structures Vulkan reports into finished records and ranks them. A PhysicalDevice
 * builds its extension and queue family records first, then chooses two families from them and
 * adds up its local memory; its score is computed from those results on each call. A DeviceGroup
 * picks its best device and sums scores the same way, so a change to the device score also changes
 * which device and which group win.
 */
#include "quelt_sdk/vulkan/vulkan_records.h"

#include <array>

namespace tq::quelt_sdk::impl {

namespace {

// Extension and layer names are NUL-terminated within their array; a name
// that fills it is cut to the bytes before the last.
constexpr unsigned long kMaxPropertyNameBytes = VK_MAX_EXTENSION_NAME_SIZE - 1;
// 2^30 bytes are one GiB, so shifting a byte count right by this drops any partial GiB.
constexpr unsigned kGiBShift = 30;
// What any discrete GPU of a whole GiB earns before its queues count.
constexpr std::uint32_t kDiscreteGpuBasePoints = 160;

// Indexed by the numeric VkPhysicalDeviceType, 0 for OTHER up to 4 for CPU, so the order must
// follow that enum.
constexpr std::array<char const*, 5> kDeviceTypeNames = {
    "VK_PHYSICAL_DEVICE_TYPE_OTHER",       "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU",
    "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU", "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU",
    "VK_PHYSICAL_DEVICE_TYPE_CPU"};

bool flagSet(VkFlags flags, VkFlags bit)
{
    return (flags & bit) != 0;
}

// An empty choice adds nothing, so a device without a compute-only family still scores through its
// other family and the base points.
std::uint32_t queuePoints(quelt_sdk::QueueFamily const& chosen)
{
    auto const* family = static_cast<QueueFamily const*>(chosen.get());
    if (!family || !(family->isComputeAndGraphics || family->isComputeOnly))
        return 0;
    return family->queueCount.valueOr(0);
}

String hexBytes(std::uint8_t const* bytes, std::size_t count)
{
    String text;
    for (std::size_t i = 0; i < count; ++i)
        text << String::toHex(bytes[i]);
    return text;
}

} // namespace

// Members are initialised in the order the class declares them. The two is... flags read graphics
// and compute, so those must stay declared ahead of them.
QueueFamily::QueueFamily(std::uint32_t index, VkQueueFamilyProperties const& properties)
    : index(index)
    , graphics(flagSet(properties.queueFlags, VK_QUEUE_GRAPHICS_BIT))
    , compute(flagSet(properties.queueFlags, VK_QUEUE_COMPUTE_BIT))
    , transfer(flagSet(properties.queueFlags, VK_QUEUE_TRANSFER_BIT))
    , sparseBinding(flagSet(properties.queueFlags, VK_QUEUE_SPARSE_BINDING_BIT))
    , protectedMemory(flagSet(properties.queueFlags, VK_QUEUE_PROTECTED_BIT))
    , isComputeAndGraphics(graphics.value() && compute.value())
    , isComputeOnly(compute.value() && !graphics.value())
    , queueCount(properties.queueCount)
    , timestampValidBits(properties.timestampValidBits)
{
}

ExtensionProperty::ExtensionProperty(std::uint32_t index, VkExtensionProperties const& properties)
    : index(index), name(properties.extensionName, kMaxPropertyNameBytes), specVersion(properties.specVersion)
{
}

LayerProperty::LayerProperty(std::uint32_t index, VkLayerProperties const& properties)
    : index(index)
    , name(properties.layerName, kMaxPropertyNameBytes)
    , specVersion(properties.specVersion)
    , implementationVersion(properties.implementationVersion)
{
}

String physicalDeviceTypeName(std::uint32_t deviceType)
{
    return deviceType < kDeviceTypeNames.size() ? String(kDeviceTypeNames[deviceType]) : String("unknown type");
}

quelt_sdk::QueueFamily chooseQueueFamily(QueueFamilyVector const& families, bool (*qualifies)(QueueFamily const&))
{
    quelt_sdk::QueueFamily chosen;
    std::uint32_t most = 0;
    for (quelt_sdk::QueueFamily const& candidate : families) {
        auto const* family = static_cast<QueueFamily const*>(candidate.get());
        if (!family || !qualifies(*family))
            continue;
        std::uint32_t const count = family->queueCount.valueOr(0);
        // Strictly greater, so with counts 4, 16, 16 the second family wins, and a count of 0
        // never beats the starting 0.
        if (count > most) {
            chosen = candidate;
            most = count;
        }
    }
    return chosen;
}

PhysicalDevice::PhysicalDevice(std::uint32_t index, PhysicalDeviceFacts const& facts)
{
    VkPhysicalDeviceProperties const& p = facts.properties;
    // The parameter hides the field of the same name, hence this->.
    this->index = index;
    apiVersion = p.apiVersion;
    driverVersion = p.driverVersion;
    vendorId = p.vendorID;
    deviceId = p.deviceID;
    deviceType = static_cast<unsigned int>(p.deviceType);
    deviceName = String(p.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
    isOther = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_OTHER;
    isIntegratedGpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    isDiscreteGpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    isVirtualGpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
    isCpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    typeName = physicalDeviceTypeName(static_cast<std::uint32_t>(p.deviceType));
    pipelineCacheUuid = hexBytes(p.pipelineCacheUUID, VK_UUID_SIZE);

    extensions.reserve(facts.extensions.size());
    for (std::uint32_t i = 0; i < facts.extensions.size(); ++i)
        extensions.push_back(quelt_sdk::ExtensionProperty(new ExtensionProperty(i, facts.extensions[i])));
    queueFamilies.reserve(facts.queueFamilies.size());
    for (std::uint32_t i = 0; i < facts.queueFamilies.size(); ++i)
        queueFamilies.push_back(quelt_sdk::QueueFamily(new QueueFamily(i, facts.queueFamilies[i])));

    // Must follow the loop that fills queueFamilies. The lambdas capture nothing, which lets them
    // convert to the plain function pointer that chooseQueueFamily takes.
    computeAndGraphicsQueue =
        chooseQueueFamily(queueFamilies, [](QueueFamily const& f) { return f.isComputeAndGraphics; });
    computeOnlyQueue = chooseQueueFamily(queueFamilies, [](QueueFamily const& f) { return f.isComputeOnly; });

    // The heap array has VK_MAX_MEMORY_HEAPS entries, so the reported count is capped to keep the
    // loop inside it.
    std::uint32_t const heaps = facts.memory.memoryHeapCount < VK_MAX_MEMORY_HEAPS ? facts.memory.memoryHeapCount
                                                                                    : VK_MAX_MEMORY_HEAPS;
    for (std::uint32_t i = 0; i < heaps; ++i) {
        if (flagSet(facts.memory.memoryHeaps[i].flags, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
            deviceLocalMemory += facts.memory.memoryHeaps[i].size;
    }
}

std::uint32_t PhysicalDevice::score() const noexcept
{
    if (!isDiscreteGpu)
        return 0;
    // Rounds down: one byte short of 8 GiB counts as 7. With chosen families of 16 and 8 queues, a
    // full 8 GiB gives (16 + 8 + 160) * 8 = 1472. Below 1 GiB the factor is 0, so even a discrete
    // GPU scores 0 and is never picked as best.
    auto const wholeGiB = static_cast<std::uint32_t>(deviceLocalMemory >> kGiBShift);
    return (queuePoints(computeAndGraphicsQueue) + queuePoints(computeOnlyQueue) + kDiscreteGpuBasePoints) *
           wholeGiB;
}

// bestPhysicalDevice is chosen from the physicalDevices member, not the parameter, so that field
// must stay declared before it.
DeviceGroup::DeviceGroup(std::uint32_t index, bool subsetAllocation, PhysicalDeviceVector devices)
    : index(index)
    , subsetAllocation(subsetAllocation)
    , physicalDevices(devices)
    , bestPhysicalDevice(bestScoring<PhysicalDevice>(physicalDevices))
{
}

std::uint32_t DeviceGroup::score() const noexcept
{
    // Empty slots are skipped, and a group with no devices scores 0, which bestDeviceGroup never
    // selects.
    std::uint32_t sum = 0;
    for (quelt_sdk::PhysicalDevice const& device : physicalDevices) {
        if (!device.isNull())
            sum += static_cast<PhysicalDevice const*>(device.get())->score();
    }
    return sum;
}

} // namespace tq::quelt_sdk::impl
