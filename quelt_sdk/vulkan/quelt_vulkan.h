#pragma once

// The snapshot behind a VulkanInfo handle. Its constructor takes it: an
// instance on the loader (application and engine "Quelt", version 1, no
// layers or extensions, API 1.0), then the device groups, the instance
// extensions and the instance layers in the loader's order, and only then the
// records. A failure ends the snapshot with one text in errors and keeps the
// records finished before it; nothing is thrown or logged.

#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/vulkan_records.h"
#include "quelt_sdk/interfaces/vulkan.h"
#include "quelt_sdk/vulkan/counted_record.h"
#include "quelt_sdk/vulkan/vulkan_loader.h"

#include <memory>

namespace vk::raii {
class Context;
class Instance;
} // namespace vk::raii

namespace tq::quelt_sdk::impl {

class VulkanInfo final : public CountedRecord<interfaces::IVulkanInfo> {
public:
    VulkanInfo();
    ~VulkanInfo() override;

    StringVector errors;
    DeviceGroupVector deviceGroups;
    ExtensionPropertyVector extensions;
    LayerPropertyVector layers;

private:
    void take();

    // Declared in the order they are made, so the instance goes first, then
    // the loader context and last the library it came from.
    std::unique_ptr<VulkanLoaderLibrary> m_library;
    std::unique_ptr<vk::raii::Context> m_context;
    std::unique_ptr<vk::raii::Instance> m_instance;
};

// The group of the highest score above 0, the first of equals; empty when
// every group scores 0.
quelt_sdk::DeviceGroup bestDeviceGroup(DeviceGroupVector const& groups);

// The best group's best device has a compute-and-graphics queue family.
bool haveComputeAndGraphicsQueue(DeviceGroupVector const& groups);

} // namespace tq::quelt_sdk::impl
