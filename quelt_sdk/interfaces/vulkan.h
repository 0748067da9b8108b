#pragma once

// The records of the Vulkan device information: a snapshot of the machine's
// Vulkan installation and the device groups, physical devices, queue families,
// extensions and layers it found. They are read-only data built once by the
// library; their handles read them directly, so the interfaces add nothing to
// the counted base.

#include "core/containers/tq_refcounted.h"

namespace tq::quelt_sdk::interfaces {

class IDeviceGroup : public IRefCounted {};
class IPhysicalDevice : public IRefCounted {};
class IQueueFamily : public IRefCounted {};
class IExtensionProperty : public IRefCounted {};
class ILayerProperty : public IRefCounted {};
class IVulkanInfo : public IRefCounted {};

} // namespace tq::quelt_sdk::interfaces
