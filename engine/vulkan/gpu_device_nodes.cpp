// The look for GPU device nodes before the Vulkan drivers are loaded.

#include "engine/vulkan/gpu_device_nodes.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace tq::quelt::vulkan {

namespace {

bool startsWith(std::string const& name, char const* prefix)
{
    return name.rfind(prefix, 0) == 0;
}

// "nvidia" followed by a GPU number only: nvidiactl, nvidia-uvm and
// nvidia-modeset exist without a GPU behind them.
bool isNvidiaGpuNode(std::string const& name)
{
    constexpr std::size_t kPrefix = 6; // "nvidia"
    if (!startsWith(name, "nvidia") || name.size() == kPrefix)
        return false;
    for (std::size_t i = kPrefix; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Whether a directory holds an entry the predicate accepts; false when it
// cannot be read.
template <class Accept>
bool anyEntry(std::filesystem::path const& dir, Accept accept)
{
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (accept(it->path().filename().string()))
            return true;
    return false;
}

} // namespace

bool MayReachGpuHardware(char const* devRoot)
{
#if defined(__linux__)
    std::filesystem::path const root(devRoot != nullptr ? devRoot : "/dev");
    if (anyEntry(root / "dri",
                 [](std::string const& name) { return startsWith(name, "renderD") || startsWith(name, "card"); }))
        return true;
    return anyEntry(root, [](std::string const& name) { return name == "dxg" || isNvidiaGpuNode(name); });
#else
    (void)devRoot;
    return true;
#endif
}

} // namespace tq::quelt::vulkan
