#pragma once

// The Vulkan loader library, opened at run time by name. The process keeps a
// loaded flag (set by the first successful load, never reset) and the texts
// of the last failed attempt; a snapshot opens a handle of its own for as
// long as its instance lives.

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

namespace tq::quelt_sdk::impl {

// "libvulkan.so.1" unless a test named another library.
String vulkanLoaderName();

// VulkanInfo::isLoaded: with load set and the flag still clear, one attempt
// that replaces the error texts.
bool isVulkanLoaderLoaded(bool load);

// The texts of the last failed load attempt ("Failed to load <name>: <why>").
StringVector vulkanLoaderErrors();

// Tests only: later loads and snapshots open this library instead. The
// loaded flag is left as it is.
void setVulkanLoaderNameForTesting(String name);

// One opened handle of the loader library, closed with the object.
class VulkanLoaderLibrary {
public:
    // Throws std::runtime_error with "Failed to load <name>: <why>" when the
    // library does not open or has no vkGetInstanceProcAddr.
    VulkanLoaderLibrary();
    ~VulkanLoaderLibrary();
    VulkanLoaderLibrary(VulkanLoaderLibrary const&) = delete;
    VulkanLoaderLibrary& operator=(VulkanLoaderLibrary const&) = delete;

    PFN_vkGetInstanceProcAddr getInstanceProcAddr() const noexcept { return m_getInstanceProcAddr; }

private:
    void* m_handle = nullptr;
    PFN_vkGetInstanceProcAddr m_getInstanceProcAddr = nullptr;
};

} // namespace tq::quelt_sdk::impl
