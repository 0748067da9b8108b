#pragma once

// The Vulkan C types, without the prototypes of the loader's functions: the
// library opens the loader at run time and reaches every function through
// vkGetInstanceProcAddr, so nothing may refer to a loader symbol at link time.

#ifndef VK_NO_PROTOTYPES
#  define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>
