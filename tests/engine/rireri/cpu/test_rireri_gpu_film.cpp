// The path tracer and the compute device: without a discrete GPU the
// bring-up answers "no device" on the developer channel only and the render
// is the processor film's; with the test device brought up instead, the GPU
// film is made for the render, which still comes from the processor film
// and says so once.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/vulkan/vulkan_device.h"
#include "tests/engine/scene_kit.h"
#include "tests/engine/vulkan/cpu_device.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using tq::LogType;
using tq::quelt::rireri::cpu::Solver;

namespace {

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

bool bringUpCpuDevice(tq::quelt::vulkan::VulkanContext& context)
{
    vulkan_test::CpuDevice const cpu = vulkan_test::findCpuDevice();
    return !cpu.device.isNull() && context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, false);
}

// The test device for as long as it lives.
struct TestDeviceSwitch {
    TestDeviceSwitch() { Solver::vulkanBringUpForTesting = &bringUpCpuDevice; }
    ~TestDeviceSwitch() { Solver::vulkanBringUpForTesting = nullptr; }
};

TEST(RireriGpuFilm, WithoutADiscreteGpuTheBringUpSaysNoDeviceQuietly)
{
    Solver solver(false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node());
    tq_test::LogCapture log;
    solver.createOnce();
    EXPECT_FALSE(solver.gpuAvailable);
    EXPECT_FALSE(solver.gpu.ready());
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

TEST(RireriGpuFilm, TheTestDeviceMakesTheGpuFilmAndTheImageStaysTheProcessorFilms)
{
    std::string const obj = scene_kit::cornellBoxObj();
    ASSERT_FALSE(obj.empty()) << "Embree's tutorial data is missing (scripts/install-deps brings embree-tools)";
    if (vulkan_test::findCpuDevice().device.isNull())
        GTEST_SKIP() << "no CPU-type Vulkan device";
    scene_kit::RenderSettings settings;
    settings.samples = 16;
    // One path thread: every pixel's samples come in the same order in both
    // renders.
    settings.threads = 1;
    auto render = [&](tq_test::LogCapture& log) {
        scene_kit::Kit kit(kDefinitions);
        EXPECT_TRUE(kit.ok()) << kit.error();
        scene_kit::cornellBox(kit, obj, {32, 32}, 1.f);
        scene_kit::RenderOutcome const out = kit.render(settings);
        EXPECT_TRUE(out.ended && !out.failed) << log.dump();
        return out.image;
    };
    tq_test::LogCapture plainLog;
    scene_kit::Image const plain = render(plainLog);
    EXPECT_EQ(plainLog.count(LogType::Warning), 0u) << plainLog.dump();

    TestDeviceSwitch const device;
    tq_test::LogCapture log;
    scene_kit::Image const withDevice = render(log);
    EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
    EXPECT_TRUE(log.has(LogType::Warning, "The GPU film is made but the path tracer's samples do not reach it yet: "
                                          "the image comes from the processor film."))
        << log.dump();
    ASSERT_EQ(withDevice.xyz.size(), plain.xyz.size());
    for (std::size_t i = 0; i < plain.xyz.size(); ++i) {
        ASSERT_EQ(withDevice.samples[i], plain.samples[i]) << i;
        ASSERT_EQ(withDevice.xyz[i].y, plain.xyz[i].y) << i;
    }
}

} // namespace
