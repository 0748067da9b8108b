#pragma once

// The records of the Vulkan device information (vulkan_info.h): one per
// device group, physical device, queue family, extension and layer the Vulkan
// loader reported, built once and read-only afterwards, with the library's
// ranking of devices: a score per device and per group, each group's best
// device and the queue families a compute program should use on a device.
//
// Every index is the position in the loader's enumeration order, so an
// instance created later finds the same group, device and family at it.
// Copying a handle shares the record. An empty handle answers an empty
// optional, an empty handle or vector, an empty text, 0 or false.
//
// The vectors a record hands out are copies of its own: editing one leaves
// the record unchanged.

#include "core/containers/tq_nullable.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/interfaces/vulkan.h"

#include <cstdint>

namespace tq::quelt_sdk {

class TQ_API QueueFamily : public RefersTo<interfaces::IQueueFamily> {
public:
    QueueFamily() noexcept = default;
    explicit QueueFamily(interfaces::IQueueFamily* record) noexcept : RefersTo(record) {}
    QueueFamily(QueueFamily const&) noexcept = default;
    QueueFamily& operator=(QueueFamily const&) noexcept = default;
    ~QueueFamily() override;

    Nullable<unsigned int> index() const; // in the device's list of families
    // The family's queue flags.
    Nullable<bool> graphics() const;
    Nullable<bool> compute() const;
    Nullable<bool> transfer() const;
    Nullable<bool> sparseBinding() const;
    Nullable<bool> protectedMemory() const;
    bool isComputeAndGraphics() const; // graphics and compute
    bool isComputeOnly() const;        // compute without graphics
    Nullable<unsigned int> queueCount() const;
    Nullable<unsigned int> timestampValidBits() const;
};

class TQ_API ExtensionProperty : public RefersTo<interfaces::IExtensionProperty> {
public:
    ExtensionProperty() noexcept = default;
    explicit ExtensionProperty(interfaces::IExtensionProperty* record) noexcept : RefersTo(record) {}
    ExtensionProperty(ExtensionProperty const&) noexcept = default;
    ExtensionProperty& operator=(ExtensionProperty const&) noexcept = default;
    ~ExtensionProperty() override;

    Nullable<unsigned int> index() const;
    String name() const;
    Nullable<unsigned int> specVersion() const;
};

class TQ_API LayerProperty : public RefersTo<interfaces::ILayerProperty> {
public:
    LayerProperty() noexcept = default;
    explicit LayerProperty(interfaces::ILayerProperty* record) noexcept : RefersTo(record) {}
    LayerProperty(LayerProperty const&) noexcept = default;
    LayerProperty& operator=(LayerProperty const&) noexcept = default;
    ~LayerProperty() override;

    Nullable<unsigned int> index() const;
    String name() const;
    Nullable<unsigned int> specVersion() const;
    Nullable<unsigned int> implementationVersion() const;
};

} // namespace tq::quelt_sdk

TQ_SDK_DECLARE_HANDLE_VECTOR(QueueFamilyVector, QueueFamily)
TQ_SDK_DECLARE_HANDLE_VECTOR(ExtensionPropertyVector, ExtensionProperty)
TQ_SDK_DECLARE_HANDLE_VECTOR(LayerPropertyVector, LayerProperty)

namespace tq::quelt_sdk {

class TQ_API PhysicalDevice : public RefersTo<interfaces::IPhysicalDevice> {
public:
    PhysicalDevice() noexcept = default;
    explicit PhysicalDevice(interfaces::IPhysicalDevice* record) noexcept : RefersTo(record) {}
    PhysicalDevice(PhysicalDevice const&) noexcept = default;
    PhysicalDevice& operator=(PhysicalDevice const&) noexcept = default;
    ~PhysicalDevice() override;

    Nullable<unsigned int> index() const; // in its group's device array
    Nullable<unsigned int> apiVersion() const;
    Nullable<unsigned int> driverVersion() const;
    Nullable<unsigned int> vendorId() const;
    Nullable<unsigned int> deviceId() const;
    Nullable<unsigned int> deviceType() const; // the Vulkan physical-device type value
    // "VK_PHYSICAL_DEVICE_TYPE_CPU" and its kin, "unknown type" past the five.
    String typeName() const;
    String deviceName() const;
    String pipelineCacheUuid() const; // 32 lower-case hexadecimal digits
    uint64_t deviceLocalMemory() const; // bytes in the device-local heaps
    ExtensionPropertyVector extensions() const;
    QueueFamilyVector queueFamilies() const;
    // The compute-and-graphics and the compute-only family with the most
    // queues (the first of equals); empty when no such family has a queue.
    QueueFamily computeAndGraphicsQueue() const;
    QueueFamily computeOnlyQueue() const;
    bool isOther() const;
    bool isIntegratedGpu() const;
    bool isDiscreteGpu() const;
    bool isVirtualGpu() const;
    bool isCpu() const;
    // Only discrete GPUs with at least 1 GiB of device-local memory score:
    // (queues of the two chosen families + 160) x whole GiB.
    uint32_t score() const;
};

} // namespace tq::quelt_sdk

TQ_SDK_DECLARE_HANDLE_VECTOR(PhysicalDeviceVector, PhysicalDevice)

namespace tq::quelt_sdk {

class TQ_API DeviceGroup : public RefersTo<interfaces::IDeviceGroup> {
public:
    DeviceGroup() noexcept = default;
    explicit DeviceGroup(interfaces::IDeviceGroup* record) noexcept : RefersTo(record) {}
    DeviceGroup(DeviceGroup const&) noexcept = default;
    DeviceGroup& operator=(DeviceGroup const&) noexcept = default;
    ~DeviceGroup() override;

    Nullable<unsigned int> index() const; // in the instance's list of groups
    Nullable<bool> subsetAllocation() const;
    PhysicalDeviceVector physicalDevices() const;
    // The first device of the highest score; empty when every device scores 0.
    PhysicalDevice bestPhysicalDevice() const;
    uint32_t score() const; // the sum of its devices' scores
};

} // namespace tq::quelt_sdk

TQ_SDK_DECLARE_HANDLE_VECTOR(DeviceGroupVector, DeviceGroup)

// X(Class, Elem) for the five vectors of the device information.
#define TQ_SDK_DEVICE_INFO_VECTORS(X)            \
    X(QueueFamilyVector, QueueFamily)             \
    X(ExtensionPropertyVector, ExtensionProperty) \
    X(LayerPropertyVector, LayerProperty)         \
    X(PhysicalDeviceVector, PhysicalDevice)       \
    X(DeviceGroupVector, DeviceGroup)
