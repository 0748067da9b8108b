// The copy of the device's preview image to the host: every step of the
// command buffer is checked, and the buffer is freed on every path.

#include "engine/film/qsigenerateimage.h"
#include "tests/engine/film_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace film_test;
using tq::LogType;

namespace {

// A device whose command functions record their calls and fail where asked.
struct FakeDevice {
    std::string failAt;
    std::vector<std::string> calls;
    VkDeviceSize copied = 0;
    int freed = 0;
};
FakeDevice* g_device = nullptr;

VkResult result(char const* step)
{
    g_device->calls.push_back(step);
    return g_device->failAt == step ? VK_ERROR_DEVICE_LOST : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL allocate(VkDevice, VkCommandBufferAllocateInfo const* info, VkCommandBuffer* out)
{
    *out = reinterpret_cast<VkCommandBuffer>(std::uintptr_t(0x1234));
    return info->commandBufferCount == 1 ? result("allocate") : VK_ERROR_UNKNOWN;
}
VKAPI_ATTR VkResult VKAPI_CALL begin(VkCommandBuffer, VkCommandBufferBeginInfo const*)
{
    return result("begin");
}
VKAPI_ATTR void VKAPI_CALL copy(VkCommandBuffer, VkBuffer, VkBuffer, uint32_t count, VkBufferCopy const* regions)
{
    g_device->calls.push_back("copy");
    g_device->copied = count == 1 ? regions[0].size : 0;
}
VKAPI_ATTR VkResult VKAPI_CALL end(VkCommandBuffer)
{
    return result("end");
}
VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue, uint32_t, VkSubmitInfo const*, VkFence)
{
    return result("submit");
}
VKAPI_ATTR VkResult VKAPI_CALL waitIdle(VkQueue)
{
    return result("wait");
}
VKAPI_ATTR void VKAPI_CALL release(VkDevice, VkCommandPool, uint32_t, VkCommandBuffer const*)
{
    ++g_device->freed;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL lookup(VkDevice, char const* name)
{
    struct Entry {
        char const* name;
        PFN_vkVoidFunction fn;
    } const table[] = {
        {"vkAllocateCommandBuffers", reinterpret_cast<PFN_vkVoidFunction>(&allocate)},
        {"vkBeginCommandBuffer", reinterpret_cast<PFN_vkVoidFunction>(&begin)},
        {"vkCmdCopyBuffer", reinterpret_cast<PFN_vkVoidFunction>(&copy)},
        {"vkEndCommandBuffer", reinterpret_cast<PFN_vkVoidFunction>(&end)},
        {"vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(&submit)},
        {"vkQueueWaitIdle", reinterpret_cast<PFN_vkVoidFunction>(&waitIdle)},
        {"vkFreeCommandBuffers", reinterpret_cast<PFN_vkVoidFunction>(&release)},
    };
    for (Entry const& e : table)
        if (std::strcmp(e.name, name) == 0)
            return e.fn;
    return nullptr;
}

} // namespace

TEST(QsiDeviceRead, EveryStepIsCheckedAndTheCommandBufferFreed)
{
    struct Case {
        char const* failAt;
        char const* message; // empty: no error
        bool freed;
    } const cases[] = {
        {"", "", true},
        {"allocate", "Cannot read the preview image: no command buffer (Vulkan error -4).", false},
        {"begin", "Cannot read the preview image: begin failed (Vulkan error -4).", true},
        {"end", "Cannot read the preview image: end failed (Vulkan error -4).", true},
        {"submit", "Cannot read the preview image: submit failed (Vulkan error -4).", true},
        {"wait", "Cannot read the preview image: wait failed (Vulkan error -4).", true},
    };
    for (Case const& c : cases) {
        FakeDevice device;
        device.failAt = c.failAt;
        g_device = &device;
        tq::quelt::vulkan::VulkanContext context;
        context.device = reinterpret_cast<VkDevice>(std::uintptr_t(0x1));
        context.getDeviceProcAddr = &lookup;
        tq::quelt::vulkan::VulkanStagingBuffer<float> samples;
        TestFilm film;
        // The programs stay allocated after a failed set-up, with the context.
        EXPECT_FALSE(film.create({2, 2}, String("none"), &context, &samples, &samples));
        ASSERT_NE(film.program, nullptr);
        film.program->imageBuffer.count = 12;

        tq_test::LogCapture log;
        film.readImageFromIPR_GPU();
        if (*c.message == '\0') {
            EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
            EXPECT_EQ(device.copied, 48u);
        } else {
            EXPECT_TRUE(log.has(LogType::Error, c.message)) << c.failAt << "\n" << log.dump();
        }
        EXPECT_EQ(device.freed, c.freed ? 1 : 0) << c.failAt;
        // Nothing runs after the failed step.
        EXPECT_EQ(device.calls.back(), *c.failAt ? std::string(c.failAt) : std::string("wait")) << c.failAt;
        g_device = nullptr;
    }
}

TEST(QsiDeviceRead, WithoutADeviceNothingIsRecorded)
{
    tq::quelt::vulkan::VulkanContext context;
    tq::quelt::vulkan::VulkanStagingBuffer<float> samples;
    TestFilm film;
    EXPECT_FALSE(film.create({2, 2}, String("none"), &context, &samples, &samples));
    tq_test::LogCapture log;
    film.readImageFromIPR_GPU();
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read the preview image: no device.")) << log.dump();
    film.free();
    EXPECT_EQ(film.program, nullptr);
    film.readImageFromIPR_GPU(); // processor mode: nothing to read
}
