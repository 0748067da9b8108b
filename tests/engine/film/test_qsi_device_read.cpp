// The copy of the device's preview image to the host, on the CPU device:
// every step of the copy is checked, a failed one is reported, and the
// command buffer goes back to its pool on every path after allocation.

#include "engine/vulkan/programgenerateimage.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "tests/engine/film_fixture.h"
#include "tests/engine/vulkan/vulkan_test_device.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace film_test;
using tq::LogType;

namespace {

constexpr std::uint32_t kFloats = 2 * 2 * 3;

class QsiDeviceRead : public vulkan_test::CpuDeviceTest {};

} // namespace

TEST_F(QsiDeviceRead, ThePreviewComesBackOrTheFailureIsReported)
{
    struct Case {
        char const* failAt; // empty: nothing fails
        bool freed;
    } const cases[] = {
        {"", true}, {"allocate", false}, {"begin", true}, {"end", true}, {"submit", true}, {"wait", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(*c.failAt ? c.failAt : "no failure");
        tq::quelt::vulkan::VulkanStagingBuffer<float> samples;
        TestFilm film;
        // The programs only keep the sample buffers for later dispatches.
        ASSERT_TRUE(film.create({2, 2}, String("none"), &context, &samples, &samples));
        ASSERT_NE(film.program, nullptr);
        tq::quelt::vulkan::VulkanStagingBuffer<float>& preview = film.program->finalImage;
        ASSERT_EQ(preview.count, kFloats);
        for (std::uint32_t i = 0; i < kFloats; ++i)
            preview.host.mapped[i] = -1.0f;
        ASSERT_TRUE(preview.device.fillSlow(0.25f));

        vulkan_test::CommandFaults faults(context.device);
        faults.failAt = c.failAt;
        tq_test::LogCapture log;
        film.readImageFromIPR_GPU();
        bool const failed = *c.failAt != '\0';
        EXPECT_EQ(log.has(LogType::Error, "Cannot read the preview image from the device."), failed) << log.dump();
        EXPECT_EQ(faults.called("free"), c.freed);
        // Only a completely recorded buffer is submitted.
        bool const recorded = !failed || std::string(c.failAt) == "submit" || std::string(c.failAt) == "wait";
        EXPECT_EQ(faults.called("submit"), recorded);
        // The image arrives whenever the copy ran.
        bool const copied = !failed || std::string(c.failAt) == "wait";
        EXPECT_EQ(preview.host.mapped[kFloats - 1], copied ? 0.25f : -1.0f);
    }
}

TEST(QsiDeviceReadWithoutDevice, NothingIsRecorded)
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
