/*
 * Builds records from the inside out: queue families go into facts, facts into a device, devices
 * into a group, which the tests then query through the public handles. Each helper sets just the
 * fields that the choices and scores need, and tests adjust the copy of the facts they get back.
 */
#pragma once

// Hand-made device records: what a loader would report, built without one.

#include "quelt_sdk/vulkan/vulkan_records.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vulkan_test {

namespace impl = tq::quelt_sdk::impl;
using tq::quelt_sdk::DeviceGroup;
using tq::quelt_sdk::DeviceGroupVector;
using tq::quelt_sdk::PhysicalDevice;
using tq::quelt_sdk::PhysicalDeviceVector;

// Widened to 64 bits because multiples such as 8 * kGiB, which is 2^33, do not fit in 32.
constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
constexpr VkQueueFlags kComputeAndGraphics = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;

inline VkQueueFamilyProperties family(VkQueueFlags flags, std::uint32_t queues)
{
    VkQueueFamilyProperties f{};
    f.queueFlags = flags;
    f.queueCount = queues;
    f.timestampValidBits = 64;
    return f;
}

inline impl::PhysicalDeviceFacts facts(VkPhysicalDeviceType type, std::uint64_t deviceLocalBytes,
                                       std::vector<VkQueueFamilyProperties> families)
{
    impl::PhysicalDeviceFacts f;
    f.properties.deviceType = type;
    f.queueFamilies = std::move(families);
    // One heap, all of it device-local. A test that adds heaps must raise this count too.
    f.memory.memoryHeapCount = 1;
    f.memory.memoryHeaps[0].size = deviceLocalBytes;
    f.memory.memoryHeaps[0].flags = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    return f;
}

inline PhysicalDevice device(std::uint32_t index, impl::PhysicalDeviceFacts const& f)
{
    return PhysicalDevice(new impl::PhysicalDevice(index, f));
}

inline DeviceGroup group(std::uint32_t index, std::initializer_list<impl::PhysicalDeviceFacts> devices)
{
    PhysicalDeviceVector records;
    // Devices are numbered from 0 in list order, so a device's index tells its position in the
    // group.
    std::uint32_t i = 0;
    for (impl::PhysicalDeviceFacts const& f : devices)
        records.push_back(device(i++, f));
    return DeviceGroup(new impl::DeviceGroup(index, false, records));
}

// The worked example: a discrete GPU of 8 GiB with 16 compute-and-graphics
// queues and 8 compute-only ones.
inline impl::PhysicalDeviceFacts discrete8GiB()
{
    return facts(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8 * kGiB,
                 {family(kComputeAndGraphics, 16), family(VK_QUEUE_COMPUTE_BIT, 8)});
}

} // namespace vulkan_test
