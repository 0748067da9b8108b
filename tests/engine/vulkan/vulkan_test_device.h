#pragma once

// A Vulkan context brought up on this machine's CPU-type device (lavapipe,
// from mesa-vulkan-drivers) through the test-only entry, since the product's
// choice takes discrete GPUs only; and command functions that fail at a step
// a test names, installed over a device's dispatch table.

#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/handles/vulkan_info.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"
#include "tests/engine/vulkan/cpu_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vulkan_test {

using tq::quelt::vulkan::VulkanContext;
using tq::quelt::vulkan::VulkanDevice;

// Tests on the CPU-type device: skipped without a loader, failed without the
// device.
class CpuDeviceFound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tq::quelt_sdk::VulkanInfo::isLoaded(true))
            GTEST_SKIP() << "no Vulkan loader";
        cpu = findCpuDevice();
        ASSERT_FALSE(cpu.device.isNull()) << "no CPU-type device (is mesa-vulkan-drivers installed?)";
    }

    CpuDevice cpu;
};

// ... with a context brought up on it.
class CpuDeviceTest : public CpuDeviceFound {
protected:
    void SetUp() override
    {
        CpuDeviceFound::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, false));
    }

    VulkanContext context;
};

// Replaces the command functions of one device with ones that record their
// calls and fail at the step named by failAt: "allocate", "begin", "end",
// "submit", "wait" (the queue drained, then the device reported lost) or
// "wait out of memory" (the queue drained, then out of host memory). The
// real functions are back when the object goes.
class CommandFaults {
public:
    explicit CommandFaults(VulkanDevice& device) : m_table(device.functionsForTesting()), m_real(m_table)
    {
        s_active = this;
        m_table.vkAllocateCommandBuffers = &allocate;
        m_table.vkBeginCommandBuffer = &begin;
        m_table.vkEndCommandBuffer = &end;
        m_table.vkQueueSubmit = &submit;
        m_table.vkQueueWaitIdle = &waitIdle;
        m_table.vkFreeCommandBuffers = &release;
    }
    ~CommandFaults()
    {
        m_table = m_real;
        s_active = nullptr;
    }
    CommandFaults(CommandFaults const&) = delete;
    CommandFaults& operator=(CommandFaults const&) = delete;

    std::string failAt;
    std::vector<std::string> calls;

    bool called(std::string const& step) const
    {
        for (std::string const& c : calls)
            if (c == step)
                return true;
        return false;
    }

private:
    static constexpr VkResult kFailure = VK_ERROR_OUT_OF_DEVICE_MEMORY;

    static bool fails(char const* step)
    {
        s_active->calls.push_back(step);
        return s_active->failAt == step;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL allocate(VkDevice d, VkCommandBufferAllocateInfo const* i, VkCommandBuffer* b)
    {
        return fails("allocate") ? kFailure : s_active->m_real.vkAllocateCommandBuffers(d, i, b);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL begin(VkCommandBuffer b, VkCommandBufferBeginInfo const* i)
    {
        return fails("begin") ? kFailure : s_active->m_real.vkBeginCommandBuffer(b, i);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL end(VkCommandBuffer b)
    {
        return fails("end") ? kFailure : s_active->m_real.vkEndCommandBuffer(b);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue q, std::uint32_t n, VkSubmitInfo const* s, VkFence f)
    {
        return fails("submit") ? kFailure : s_active->m_real.vkQueueSubmit(q, n, s, f);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL waitIdle(VkQueue q)
    {
        bool const lost = fails("wait");
        VkResult const result = s_active->m_real.vkQueueWaitIdle(q);
        if (s_active->failAt == "wait out of memory")
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        return lost ? VK_ERROR_DEVICE_LOST : result;
    }
    static VKAPI_ATTR void VKAPI_CALL release(VkDevice d, VkCommandPool p, std::uint32_t n, VkCommandBuffer const* b)
    {
        s_active->calls.push_back("free");
        s_active->m_real.vkFreeCommandBuffers(d, p, n, b);
    }

    static inline CommandFaults* s_active = nullptr;
    vk::raii::DeviceDispatcher& m_table;
    vk::raii::DeviceDispatcher const m_real;
};

} // namespace vulkan_test
