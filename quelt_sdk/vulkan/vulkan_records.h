#pragma once

// The records behind the device-information handles (quelt_sdk/handles/
// vulkan_records.h). Each is built from plain data the loader reported and
// never changes afterwards, so handles on any thread read its fields without
// a lock. None keeps a Vulkan handle: what a physical device reports is read
// into PhysicalDeviceFacts while the instance lives, and the record is built
// from that, which lets the choice of queue families and the scores be worked
// out on hand-made records too.

#include "core/containers/tq_nullable.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/vulkan_records.h"
#include "quelt_sdk/interfaces/vulkan.h"
#include "quelt_sdk/vulkan/counted_record.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>
#include <vector>

namespace tq::quelt_sdk::impl {

class QueueFamily final : public CountedRecord<interfaces::IQueueFamily> {
public:
    QueueFamily(std::uint32_t index, VkQueueFamilyProperties const& properties);

    Nullable<unsigned int> index;
    Nullable<bool> graphics;
    Nullable<bool> compute;
    Nullable<bool> transfer;
    Nullable<bool> sparseBinding;
    Nullable<bool> protectedMemory;
    bool isComputeAndGraphics = false;
    bool isComputeOnly = false;
    Nullable<unsigned int> queueCount;
    Nullable<unsigned int> timestampValidBits;
};

class ExtensionProperty final : public CountedRecord<interfaces::IExtensionProperty> {
public:
    ExtensionProperty(std::uint32_t index, VkExtensionProperties const& properties);

    Nullable<unsigned int> index;
    String name;
    Nullable<unsigned int> specVersion;
};

class LayerProperty final : public CountedRecord<interfaces::ILayerProperty> {
public:
    LayerProperty(std::uint32_t index, VkLayerProperties const& properties);

    Nullable<unsigned int> index;
    String name;
    Nullable<unsigned int> specVersion;
    Nullable<unsigned int> implementationVersion;
};

// What one physical device reported, in the loader's order.
struct PhysicalDeviceFacts {
    VkPhysicalDeviceProperties properties{};
    std::vector<VkExtensionProperties> extensions;
    std::vector<VkQueueFamilyProperties> queueFamilies;
    VkPhysicalDeviceMemoryProperties memory{};
};

class PhysicalDevice final : public CountedRecord<interfaces::IPhysicalDevice> {
public:
    PhysicalDevice(std::uint32_t index, PhysicalDeviceFacts const& facts);

    // Discrete GPUs only: (queue points of both chosen families + 160) x the
    // whole GiB of device-local memory, in wrapping 32-bit arithmetic. A
    // chosen family's queue points are its queue count.
    std::uint32_t score() const noexcept;

    Nullable<unsigned int> index;
    Nullable<unsigned int> apiVersion;
    Nullable<unsigned int> driverVersion;
    Nullable<unsigned int> vendorId;
    Nullable<unsigned int> deviceId;
    Nullable<unsigned int> deviceType;
    String typeName;
    String deviceName;
    String pipelineCacheUuid;
    std::uint64_t deviceLocalMemory = 0;
    ExtensionPropertyVector extensions;
    QueueFamilyVector queueFamilies;
    quelt_sdk::QueueFamily computeAndGraphicsQueue;
    quelt_sdk::QueueFamily computeOnlyQueue;
    bool isOther = false;
    bool isIntegratedGpu = false;
    bool isDiscreteGpu = false;
    bool isVirtualGpu = false;
    bool isCpu = false;
};

class DeviceGroup final : public CountedRecord<interfaces::IDeviceGroup> {
public:
    // devices are the group's records in its device array's order.
    DeviceGroup(std::uint32_t index, bool subsetAllocation, PhysicalDeviceVector devices);

    std::uint32_t score() const noexcept; // the wrapping sum of its devices' scores

    Nullable<unsigned int> index;
    Nullable<bool> subsetAllocation;
    PhysicalDeviceVector physicalDevices;
    quelt_sdk::PhysicalDevice bestPhysicalDevice;
};

// The name of a Vulkan physical-device type value, "unknown type" past the five.
String physicalDeviceTypeName(std::uint32_t deviceType);

// The family with the most queues among those the test accepts, the first of
// equals; a family without queues is never chosen. Empty when none qualifies.
quelt_sdk::QueueFamily chooseQueueFamily(QueueFamilyVector const& families,
                                         bool (*qualifies)(QueueFamily const&));

// The element of the highest score above 0, the first of equals; empty when
// every element scores 0. Empty slots are passed over.
template <class Record, class Vector>
auto bestScoring(Vector const& candidates) -> typename Vector::value_type
{
    typename Vector::value_type best;
    std::uint32_t bestScore = 0;
    for (auto const& candidate : candidates) {
        if (candidate.isNull())
            continue;
        std::uint32_t const score = static_cast<Record const*>(candidate.get())->score();
        if (bestScore < score) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

} // namespace tq::quelt_sdk::impl
