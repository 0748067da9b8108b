#pragma once

// Vulkan-Hpp's RAII classes on a loader the library opened itself: no
// prototypes and no dynamic-loader tool, so every entry point comes through
// the vkGetInstanceProcAddr handed to vk::raii::Context and nothing refers to
// a loader symbol at link time.

#include "quelt_sdk/vulkan/vulkan_c.h"

#ifndef VULKAN_HPP_DISPATCH_LOADER_DYNAMIC
#  define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 1
#endif
#ifndef VULKAN_HPP_ENABLE_DYNAMIC_LOADER_TOOL
#  define VULKAN_HPP_ENABLE_DYNAMIC_LOADER_TOOL 0
#endif
#include <vulkan/vulkan_raii.hpp>
