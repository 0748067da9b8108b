#pragma once

// What Vulkan the machine has. isLoaded() tells whether the Vulkan loader can
// be loaded in this process; a VulkanInfo is a snapshot of the installation
// (the instance extensions and layers and the device groups with their
// devices and queue families, vulkan_records.h) that ranks the groups.
//
// The loader is opened at run time, never linked, so the library loads and
// answers where Vulkan is missing. Taking a snapshot never throws and logs
// nothing: a failure leaves its text in errors() and the snapshot holds what
// was gathered before it. Copies share one snapshot, which never changes.

#include "core/text/tq_stringvector.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/vulkan_records.h"
#include "quelt_sdk/interfaces/vulkan.h"

#include <cstddef>

namespace tq::quelt_sdk {

class TQ_API VulkanInfo : public RefersTo<interfaces::IVulkanInfo> {
public:
    // Whether the loader has been loaded in this process; with load set it is
    // first loaded when it is not yet. A failed load is tried again by the
    // next call; a success holds for the life of the process.
    static bool isLoaded(bool load);

    // A new snapshot, taken now.
    VulkanInfo();
    // A handle of no snapshot, which answers empty values and false.
    explicit VulkanInfo(std::nullptr_t) noexcept {}
    VulkanInfo(VulkanInfo const&) noexcept = default;
    VulkanInfo& operator=(VulkanInfo const&) noexcept = default;
    ~VulkanInfo() override;

    // The failures met while the snapshot was taken, in order.
    StringVector errors() const;
    DeviceGroupVector deviceGroups() const;
    ExtensionPropertyVector extensions() const; // of the instance
    LayerPropertyVector layers() const;

    // The first group of the highest score; empty when no group scores above
    // 0, as on a machine without a discrete GPU of 1 GiB or more.
    DeviceGroup bestDeviceGroup() const;
    // The best group has a best device, and that device a family with both
    // compute and graphics queues.
    bool haveComputeAndGraphicsQueue() const;
};

} // namespace tq::quelt_sdk
