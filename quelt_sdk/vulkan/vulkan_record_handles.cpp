// The device-information handles read their records' fields directly; an
// empty handle answers each field's empty value. Vectors are handed out as
// copies, so no caller can change a record.

#include "quelt_sdk/handles/vulkan_records.h"
#include "quelt_sdk/vulkan/vulkan_records.h"

namespace tq::quelt_sdk {

namespace {

// Record and Field are deduced from the member pointer, so a getter names only the record's field.
// The static_cast makes no check at run time: the code relies on the handle holding the record
// class that the pointer belongs to.
template <class Record, class Field, class Handle>
Field field(Handle const& handle, Field Record::*member)
{
    auto const* record = static_cast<Record const*>(handle.get());
    // Field() value-initialises, so a bool answers false and a uint64_t 0 on an empty handle. Such
    // plain fields cannot tell an empty handle from a record that holds false or 0.
    return record ? record->*member : Field();
}

// List fields must go through here and not through field(), which would return the list without
// the dup().
template <class Record, class Vector, class Handle>
Vector vectorField(Handle const& handle, Vector Record::*member)
{
    auto const* record = static_cast<Record const*>(handle.get());
    return record ? (record->*member).dup() : Vector();
}

// The score is worked out by a record method and is no stored field, so there is no member pointer
// to deduce Record from and callers spell it out. An empty handle scores 0, the same as a device
// that is not a discrete GPU.
template <class Record, class Handle>
uint32_t scoreOf(Handle const& handle)
{
    auto const* record = static_cast<Record const*>(handle.get());
    return record ? record->score() : 0;
}

} // namespace

// ---- QueueFamily -----------------------------------------------------------------

QueueFamily::~QueueFamily() = default;

Nullable<unsigned int> QueueFamily::index() const { return field(*this, &impl::QueueFamily::index); }
Nullable<bool> QueueFamily::graphics() const { return field(*this, &impl::QueueFamily::graphics); }
Nullable<bool> QueueFamily::compute() const { return field(*this, &impl::QueueFamily::compute); }
Nullable<bool> QueueFamily::transfer() const { return field(*this, &impl::QueueFamily::transfer); }
Nullable<bool> QueueFamily::sparseBinding() const { return field(*this, &impl::QueueFamily::sparseBinding); }
Nullable<bool> QueueFamily::protectedMemory() const { return field(*this, &impl::QueueFamily::protectedMemory); }
// This and isComputeOnly are never both true. A family with graphics but no compute, or with
// neither, answers false to both.
bool QueueFamily::isComputeAndGraphics() const { return field(*this, &impl::QueueFamily::isComputeAndGraphics); }
bool QueueFamily::isComputeOnly() const { return field(*this, &impl::QueueFamily::isComputeOnly); }
Nullable<unsigned int> QueueFamily::queueCount() const { return field(*this, &impl::QueueFamily::queueCount); }
Nullable<unsigned int> QueueFamily::timestampValidBits() const
{
    return field(*this, &impl::QueueFamily::timestampValidBits);
}

// ---- ExtensionProperty and LayerProperty -------------------------------------------

ExtensionProperty::~ExtensionProperty() = default;

// Extensions of a physical device are numbered from 0 within that device, so the same extension
// can have different indices on two devices.
Nullable<unsigned int> ExtensionProperty::index() const { return field(*this, &impl::ExtensionProperty::index); }
String ExtensionProperty::name() const { return field(*this, &impl::ExtensionProperty::name); }
Nullable<unsigned int> ExtensionProperty::specVersion() const
{
    return field(*this, &impl::ExtensionProperty::specVersion);
}

LayerProperty::~LayerProperty() = default;

Nullable<unsigned int> LayerProperty::index() const { return field(*this, &impl::LayerProperty::index); }
String LayerProperty::name() const { return field(*this, &impl::LayerProperty::name); }
Nullable<unsigned int> LayerProperty::specVersion() const { return field(*this, &impl::LayerProperty::specVersion); }
Nullable<unsigned int> LayerProperty::implementationVersion() const
{
    return field(*this, &impl::LayerProperty::implementationVersion);
}

// ---- PhysicalDevice ----------------------------------------------------------------

PhysicalDevice::~PhysicalDevice() = default;

Nullable<unsigned int> PhysicalDevice::index() const { return field(*this, &impl::PhysicalDevice::index); }
// Vulkan's packed form, passed on undecoded: 1.0.0 arrives as 1 << 22 = 4194304.
Nullable<unsigned int> PhysicalDevice::apiVersion() const { return field(*this, &impl::PhysicalDevice::apiVersion); }
// The raw number; each vendor chooses its own packing, so it cannot be decoded like apiVersion.
Nullable<unsigned int> PhysicalDevice::driverVersion() const
{
    return field(*this, &impl::PhysicalDevice::driverVersion);
}
Nullable<unsigned int> PhysicalDevice::vendorId() const { return field(*this, &impl::PhysicalDevice::vendorId); }
Nullable<unsigned int> PhysicalDevice::deviceId() const { return field(*this, &impl::PhysicalDevice::deviceId); }
// The number is kept even when it lies past the known types; typeName() then says "unknown type"
// and the five is...() getters all answer false.
Nullable<unsigned int> PhysicalDevice::deviceType() const { return field(*this, &impl::PhysicalDevice::deviceType); }
String PhysicalDevice::typeName() const { return field(*this, &impl::PhysicalDevice::typeName); }
String PhysicalDevice::deviceName() const { return field(*this, &impl::PhysicalDevice::deviceName); }
String PhysicalDevice::pipelineCacheUuid() const { return field(*this, &impl::PhysicalDevice::pipelineCacheUuid); }
// In bytes, summed over the device-local heaps; the score uses only the whole GiB of it.
uint64_t PhysicalDevice::deviceLocalMemory() const { return field(*this, &impl::PhysicalDevice::deviceLocalMemory); }
// Each call duplicates the list, so a loop should hold one result and not call this for every
// element.
ExtensionPropertyVector PhysicalDevice::extensions() const
{
    return vectorField(*this, &impl::PhysicalDevice::extensions);
}
QueueFamilyVector PhysicalDevice::queueFamilies() const
{
    return vectorField(*this, &impl::PhysicalDevice::queueFamilies);
}
// Empty both when this handle is empty and when no family with queues offers graphics and compute
// together, so a caller has to test the result before relying on it.
QueueFamily PhysicalDevice::computeAndGraphicsQueue() const
{
    return field(*this, &impl::PhysicalDevice::computeAndGraphicsQueue);
}
QueueFamily PhysicalDevice::computeOnlyQueue() const { return field(*this, &impl::PhysicalDevice::computeOnlyQueue); }
bool PhysicalDevice::isOther() const { return field(*this, &impl::PhysicalDevice::isOther); }
bool PhysicalDevice::isIntegratedGpu() const { return field(*this, &impl::PhysicalDevice::isIntegratedGpu); }
bool PhysicalDevice::isDiscreteGpu() const { return field(*this, &impl::PhysicalDevice::isDiscreteGpu); }
bool PhysicalDevice::isVirtualGpu() const { return field(*this, &impl::PhysicalDevice::isVirtualGpu); }
bool PhysicalDevice::isCpu() const { return field(*this, &impl::PhysicalDevice::isCpu); }
uint32_t PhysicalDevice::score() const { return scoreOf<impl::PhysicalDevice>(*this); }

// ---- DeviceGroup -------------------------------------------------------------------

DeviceGroup::~DeviceGroup() = default;

Nullable<unsigned int> DeviceGroup::index() const { return field(*this, &impl::DeviceGroup::index); }
Nullable<bool> DeviceGroup::subsetAllocation() const { return field(*this, &impl::DeviceGroup::subsetAllocation); }
PhysicalDeviceVector DeviceGroup::physicalDevices() const
{
    return vectorField(*this, &impl::DeviceGroup::physicalDevices);
}
// Can be empty although physicalDevices() is not: a group holding just an integrated GPU lists
// that device, but its score of 0 keeps it from being chosen.
PhysicalDevice DeviceGroup::bestPhysicalDevice() const
{
    return field(*this, &impl::DeviceGroup::bestPhysicalDevice);
}
// Adds up the whole group: devices scoring 1472 and 640 give 2112, while bestPhysicalDevice() is
// the first of them alone.
uint32_t DeviceGroup::score() const { return scoreOf<impl::DeviceGroup>(*this); }

} // namespace tq::quelt_sdk
