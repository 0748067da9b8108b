/*
 * Opens the Vulkan loader library by a name held in process-wide state, along two paths.
 * isVulkanLoaderLoaded makes the process-level attempt and records its flag and error texts there,
 * while each VulkanLoaderLibrary opens and closes a handle of its own and reports failure by
 * throwing. The functions on the shared state each lock its mutex, which is not recursive, so none
 * may call another while holding it.
 */
#include "quelt_sdk/vulkan/vulkan_loader.h"

#include "core/system/tq_dl.h"
#include "core/system/tq_os.h"

#include <mutex>
#include <stdexcept>

namespace tq::quelt_sdk::impl {

namespace {

// The loader's soname: the versioned name is the one installed without the
// development package.
constexpr char const* kLoaderLibrary = "libvulkan.so.1";

struct LoaderState {
    std::mutex mutex; // guards the three fields
    String name{kLoaderLibrary};
    bool loaded = false;
    StringVector errors;
};

LoaderState& loaderState()
{
    static LoaderState state;
    return state;
}

String loadFailure(String const& name)
{
    return String::format("Failed to load %s: %s", name.buf(), os::currentErrorMessage().buf());
}

} // namespace

String vulkanLoaderName()
{
    LoaderState& state = loaderState();
    std::lock_guard lock(state.mutex);
    return state.name;
}

bool isVulkanLoaderLoaded(bool load)
{
    LoaderState& state = loaderState();
    std::lock_guard lock(state.mutex);
    // Once the flag is set nothing is opened again, even if the name has changed since.
    if (state.loaded || !load)
        return state.loaded;
    state.errors.clear();
    // The handle is dropped on purpose: once loaded, the loader stays for the
    // life of the process.
    if (os::dlOpen(state.name, StringVector())) {
        state.loaded = true;
        return true;
    }
    state.errors.push_back(loadFailure(state.name));
    return false;
}

StringVector vulkanLoaderErrors()
{
    LoaderState& state = loaderState();
    std::lock_guard lock(state.mutex);
    return state.errors.dup();
}

void setVulkanLoaderNameForTesting(String name)
{
    LoaderState& state = loaderState();
    std::lock_guard lock(state.mutex);
    state.name = name;
}

VulkanLoaderLibrary::VulkanLoaderLibrary()
{
    String const name = vulkanLoaderName();
    m_handle = os::dlOpen(name, StringVector());
    if (!m_handle)
        throw std::runtime_error(loadFailure(name).buf());
    m_getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(os::dlSym("vkGetInstanceProcAddr", m_handle));
    if (!m_getInstanceProcAddr) {
        // The text is built before the close, which could replace the current error message. The
        // destructor does not run after a throwing constructor, so the handle is closed here.
        String const why = loadFailure(name);
        os::dlClose(m_handle);
        throw std::runtime_error(why.buf());
    }
}

VulkanLoaderLibrary::~VulkanLoaderLibrary()
{
    os::dlClose(m_handle);
}

} // namespace tq::quelt_sdk::impl
