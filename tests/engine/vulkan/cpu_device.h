#pragma once

// The CPU-type Vulkan device of this machine (lavapipe, from
// mesa-vulkan-drivers), found in a snapshot of the SDK's device
// information; shared by the tests and the kernel benchmarks, so it needs no
// test framework.

#include "quelt_sdk/handles/vulkan_info.h"

namespace vulkan_test {

// The first CPU-type device of the snapshot and its group; both null when
// there is none.
struct CpuDevice {
    tq::quelt_sdk::DeviceGroup group;
    tq::quelt_sdk::PhysicalDevice device;
};

inline CpuDevice findCpuDevice()
{
    CpuDevice found;
    tq::quelt_sdk::VulkanInfo const info;
    tq::quelt_sdk::DeviceGroupVector const groups = info.deviceGroups();
    for (unsigned int g = 0; g < groups.size() && found.device.isNull(); ++g) {
        tq::quelt_sdk::PhysicalDeviceVector const devices = groups[g].physicalDevices();
        for (unsigned int d = 0; d < devices.size(); ++d) {
            if (devices[d].isCpu() && !devices[d].computeAndGraphicsQueue().isNull()) {
                found = CpuDevice{groups[g], devices[d]};
                break;
            }
        }
    }
    return found;
}

} // namespace vulkan_test
