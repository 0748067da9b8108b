// The path tracer's solver engine: its Vulkan context and the OpenCL slot
// beside it.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/util/logdev.h"
#include "engine/vulkan/opencl_system.h"
#include "engine/vulkan/vulkan_device.h"

namespace tq::quelt {

Engine::Engine(quelt_sdk::Node pass)
    : passNode(std::move(pass)), vulkanContext(std::make_unique<vulkan::VulkanContext>()),
      openclSystem(std::make_unique<ocl::OpenCLsystem>())
{
}

Engine::~Engine() = default;

bool Engine::initializeVulkan(String& error)
{
    error = String();
    logDevInfo("Initializing Vulkan.");
    bool const ok = vulkanContext->initVulkan();
    if (ok)
        logDevInfo("Vulkan initialized correctly");
    else
        logDevError("Error initializing vulkan!");
    return ok;
}

} // namespace tq::quelt
