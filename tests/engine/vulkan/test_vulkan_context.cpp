// The Vulkan context: the product's choice (discrete GPUs only, so false on a
// machine whose only device is the CPU driver), the bring-up on the CPU
// device through the test entry, memory types, result checks and the
// preview's projection.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/vulkan/opencl_system.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_loader.h"
#include "tests/engine/vulkan/vulkan_test_device.h"
#include "tests/quelt_sdk/vulkan/device_records_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

using namespace vulkan_test;
using tq::LogType;
using tq::quelt::Matrix4x4;
using tq::quelt::vulkan::NameList;
using tq::quelt::vulkan::VkUtils;
using tq::quelt::vulkan::VulkanPhysicalDevice;

namespace {

// Bring-ups through the test entry on the CPU-type device.
class VulkanBringUp : public CpuDeviceFound {};

// Reads a null best device group as having no discrete GPU. The caller asks isLoaded first, and
// the && keeps this from running when that answers false.
bool hasDiscreteGpu()
{
    return !tq::quelt_sdk::VulkanInfo().bestDeviceGroup().isNull();
}

} // namespace

TEST(VulkanContext, WithoutADiscreteGpuTheEngineKeepsToTheProcessor)
{
    // The developer channel reads its switch once, on first use.
    ::setenv("QUELT_LOG_DEV", "1", 1);
    if (tq::quelt_sdk::VulkanInfo::isLoaded(true) && hasDiscreteGpu())
        GTEST_SKIP() << "this machine has a discrete GPU";

    // The engine is built before any Vulkan call of its own is made, so the checks below see what
    // one failed initializeVulkan leaves behind.
    tq::quelt::Engine engine{tq::quelt_sdk::Node()};
    // The text starts out non-empty on purpose. Expecting an empty string afterwards proves that
    // the call clears it even though it returns false; an untouched argument would still read
    // "stale".
    tq::String error("stale");
    tq_test::LogCapture log;
    EXPECT_FALSE(engine.initializeVulkan(error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(log.has(LogType::Info, "Initializing Vulkan.")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Error initializing vulkan!")) << log.dump();
    EXPECT_FALSE(log.contains("Vulkan initialized correctly"));
    // Nothing is left half made.
    tq::quelt::vulkan::VulkanContext const& context = *engine.vulkanContext;
    EXPECT_EQ(context.instance, VK_NULL_HANDLE);
    EXPECT_EQ(context.device.logicalDevice, VK_NULL_HANDLE);
    EXPECT_EQ(context.computeQueue, VK_NULL_HANDLE);
    EXPECT_TRUE(context.deviceGroupIndex.isNull());
    // The OpenCL system object exists even after the failure, so code may dereference it, but it
    // lists no platforms.
    EXPECT_NE(engine.openclSystem, nullptr);
    EXPECT_EQ(engine.openclSystem->platforms.size, 0u);
}

TEST_F(VulkanBringUp, TheTestBringUpTakesOneQueueOfTheComputeAndGraphicsFamily)
{
    // The family index comes from the device record. The context must report this same number in
    // its own index and in both family entries of its device.
    unsigned int const family = cpu.device.computeAndGraphicsQueue().index().value();

    // The two flags are opposites because the CPU device offers the extension: shown, it is
    // enabled and listed; hidden, the list is empty and the shader flag is false.
    struct Case {
        bool hideAtomicFloat;
        bool atomicFloat;
    } const cases[] = {{false, true}, {true, false}};
    // One context brought up twice over: a second bring-up starts afresh.
    VulkanContext context;
    // The order of the cases matters. The pass with the extension runs first, so if the second
    // bring-up kept old state, deviceExtensions would still hold one name where none is expected.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.hideAtomicFloat ? "float atomics hidden" : "float atomics offered");
        ASSERT_TRUE(context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, c.hideAtomicFloat));
        EXPECT_NE(context.instance, VK_NULL_HANDLE);
        EXPECT_NE(context.physicalDevice.physicalDevice, VK_NULL_HANDLE);
        EXPECT_EQ(context.deviceGroupIndex.value(), cpu.group.index().value());
        EXPECT_EQ(context.physicalDeviceIndex.value(), cpu.device.index().value());
        EXPECT_EQ(context.computeAndGraphicsQueueFamilyIndex.value(), family);

        EXPECT_NE(context.computeQueue, VK_NULL_HANDLE);
        // One queue serves both uses, so the two handles are equal and work sent through either
        // name lands on the same queue.
        EXPECT_EQ(context.graphicsQueue, context.computeQueue);
        // The pool is made on the device's compute-only entry, which the
        // bring-up fills with the compute-and-graphics family.
        EXPECT_EQ(context.device.computeAndGraphicsQueueFamily.value(), family);
        EXPECT_EQ(context.device.computeOnlyQueueFamily.value(), family);
        EXPECT_NE(context.device.commandPool, VK_NULL_HANDLE);
        EXPECT_NE(context.device.commandBuffer, VK_NULL_HANDLE);
        EXPECT_GT(context.device.memoryProperties.memoryTypeCount, 0u);

        EXPECT_EQ(context.shaderAtomicFloat, c.atomicFloat);
        // This has to be an assertion that stops the test, because the next step reads element 0,
        // which does not exist in an empty list.
        ASSERT_EQ(context.deviceExtensions.size(), c.atomicFloat ? 1u : 0u);
        if (c.atomicFloat) {
            EXPECT_STREQ(context.deviceExtensions[0], "VK_EXT_shader_atomic_float");
        }
        // Headless: no surface or other instance extension is asked for.
        EXPECT_TRUE(context.getRequiredExtensions().empty());
        EXPECT_FALSE(context.enableValidationLayers);
        EXPECT_EQ(context.debugMessenger, VK_NULL_HANDLE);
    }
    // The context is still the one from the second pass, where float atomics were hidden. The
    // query goes to the physical device itself, so the extension is found all the same. An empty
    // list of names is supported by any device, and one unknown name among known ones is enough
    // for a refusal.
    EXPECT_TRUE(VulkanPhysicalDevice::CheckDeviceExtensionSupport(context.instanceFunctions(),
                                                                  context.physicalDevice.physicalDevice,
                                                                  {"VK_EXT_shader_atomic_float"}));
    EXPECT_TRUE(VulkanPhysicalDevice::CheckDeviceExtensionSupport(context.instanceFunctions(),
                                                                  context.physicalDevice.physicalDevice, {}));
    EXPECT_FALSE(VulkanPhysicalDevice::CheckDeviceExtensionSupport(
        context.instanceFunctions(), context.physicalDevice.physicalDevice,
        {"VK_EXT_shader_atomic_float", "VK_QUELT_no_such_extension"}));

    // Release is called by hand here so that the cleared handles can be looked at while the
    // context object still exists.
    context.release();
    EXPECT_EQ(context.instance, VK_NULL_HANDLE);
    EXPECT_EQ(context.device.logicalDevice, VK_NULL_HANDLE);
    EXPECT_EQ(context.computeQueue, VK_NULL_HANDLE);
}

TEST_F(VulkanBringUp, ABringUpOnRecordsTheInstanceCannotMatchFails)
{
    // Records made by hand: a group index past what the instance enumerates,
    // and a device whose only family has no graphics.
    impl::PhysicalDeviceFacts const computeOnly =
        facts(VK_PHYSICAL_DEVICE_TYPE_CPU, kGiB, {family(VK_QUEUE_COMPUTE_BIT, 1)});
    // Each case spoils one input and leaves the other usable: a group index that does not exist, a
    // device without a graphics family, and a null group. That way a failure can be put down to a
    // single cause.
    struct Case {
        char const* what;
        tq::quelt_sdk::DeviceGroup group;
        tq::quelt_sdk::PhysicalDevice device;
        char const* warning; // the start of the warning; empty: none
    } const cases[] = {
        {"group index 7", group(7, {discrete8GiB()}), cpu.device,
         "Vulkan device 0 of group 7 is not among the "},
        {"no compute-and-graphics family", cpu.group, device(0, computeOnly), ""},
        {"no group", tq::quelt_sdk::DeviceGroup(), cpu.device, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new context for each case keeps the null checks honest, since no handle can be left
        // from the case before.
        VulkanContext context;
        tq_test::LogCapture log;
        EXPECT_FALSE(context.initVulkanOnDeviceForTesting(c.group, c.device, false));
        // An empty warning skips the log check. It does not demand that the log stays silent.
        if (*c.warning) {
            EXPECT_TRUE(log.hasPrefix(LogType::Warning, c.warning)) << log.dump();
        }
        // Nothing half made stays.
        EXPECT_EQ(context.instance, VK_NULL_HANDLE);
        EXPECT_EQ(context.device.logicalDevice, VK_NULL_HANDLE);
    }
}

TEST_F(VulkanBringUp, AnErrorInsideTheBringUpBecomesFalseWithAWarning)
{
    // The process keeps its loaded flag, but the context's own opening of the
    // loader now fails and throws.
    tq::quelt_sdk::impl::setVulkanLoaderNameForTesting("libquelt-test-no-such-loader.so.1");
    VulkanContext context;
    tq_test::LogCapture log;
    bool const ok = context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, false);
    // The usual loader name is put back before any expectation runs, because the name outlives
    // this test and later bring-ups in the same process would otherwise fail too.
    tq::quelt_sdk::impl::setVulkanLoaderNameForTesting("libvulkan.so.1");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(
        log.hasPrefix(LogType::Warning, "Vulkan bring-up failed: Failed to load libquelt-test-no-such-loader.so.1"))
        << log.dump();
    EXPECT_EQ(context.instance, VK_NULL_HANDLE);
}

TEST_F(VulkanBringUp, ADeviceOnAnEmptyQueueFamilyPairRaisesBadOptionalAccess)
{
    VulkanContext context;
    ASSERT_TRUE(context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, true));

    // The call is made on the class and not on an object, so what it sets is not tied to the
    // device created next. The first argument is the family the context found and the second is
    // empty, and creating a device then reads an optional that has no value.
    VulkanDevice::SetQueueFamilies(context.computeAndGraphicsQueueFamilyIndex, {});
    VulkanDevice second;
    VkPhysicalDeviceFeatures const features{};
    try {
        second.create(context.instanceFunctions(), context.physicalDevice.physicalDevice, features, false, {}, {},
                      false);
        // Reached when create returns normally, which would mean that the missing family went
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (std::bad_optional_access const& e) {
        // This is the wording of libstdc++. The standard leaves the text of what() to the library,
        // so another one may word it differently.
        EXPECT_STREQ(e.what(), "bad optional access");
    }
    EXPECT_EQ(second.logicalDevice, VK_NULL_HANDLE);
}

TEST(VulkanDevice, MemoryTypesAreFoundByBitsAndProperties)
{
    // No Vulkan call is needed here: the lookup works on memoryProperties, which the test fills by
    // hand, so the device never gets a logical handle.
    VulkanDevice device;
    VkPhysicalDeviceMemoryProperties& m = device.memoryProperties;
    m.memoryTypeCount = 3;
    m.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    m.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    m.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                     VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    std::uint32_t const host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Bit i of typeBits allows memory type i. With bits 0b100 and the host flags, type 1 would fit
    // but is not allowed, so the answer is 2. Properties of 0 ask for nothing, so the first
    // allowed type, 0, is taken. Bits 0b1000 name type 3, which lies past the count of 3, so
    // nothing is found.
    struct Case {
        std::uint32_t typeBits;
        std::uint32_t properties;
        bool found;
        std::uint32_t index;
    } const cases[] = {
        {0b111, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, true, 0},
        {0b111, host, true, 1}, // the first that has them all
        {0b100, host, true, 2}, // a type the bits leave out is passed over
        {0b111, host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, true, 2},
        {0b111, 0, true, 0},
        {0b011, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, false, 0},
        {0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, 0},
        {0b1000, 0, false, 0}, // past the type count
        {0b111, VK_MEMORY_PROPERTY_PROTECTED_BIT, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bits " << c.typeBits << ", properties " << c.properties);
        // The flag starts as the opposite of the expected answer, so the check after the call
        // fails if getMemoryType does not write it.
        VkBool32 found = c.found ? VK_FALSE : VK_TRUE;
        EXPECT_EQ(device.getMemoryType(c.typeBits, c.properties, &found), c.index);
        EXPECT_EQ(found, c.found ? VK_TRUE : VK_FALSE);
        if (c.found) {
            // Without the flag pointer there is no way to report a miss, so the same lookup throws
            // instead of returning index 0, which is also a valid type.
            EXPECT_EQ(device.getMemoryType(c.typeBits, c.properties), c.index);
        } else {
            try {
                device.getMemoryType(c.typeBits, c.properties);
                ADD_FAILURE() << "no exception";
            } catch (std::runtime_error const& e) {
                EXPECT_STREQ(e.what(), "Could not find a matching memory type");
            }
        }
    }
}

TEST(VkUtils, CheckErrorWarnsOnlyOnFailure)
{
    tq_test::LogCapture log;
    EXPECT_TRUE(VkUtils::CheckError(VK_SUCCESS, "must not show"));
    EXPECT_EQ(log.count(), 0u) << log.dump();
    // Incomplete and the other positive codes are no success either.
    EXPECT_FALSE(VkUtils::CheckError(VK_ERROR_OUT_OF_DEVICE_MEMORY, "Unable to allocate enough GPU memory."));
    EXPECT_FALSE(VkUtils::CheckError(VK_INCOMPLETE, "a partial answer"));
    EXPECT_TRUE(log.has(LogType::Warning, "Unable to allocate enough GPU memory.")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Warning, "a partial answer")) << log.dump();
    // The total is checked last: one message for each of the two failing calls, and still none
    // from the success.
    EXPECT_EQ(log.count(), 2u) << log.dump();
}

TEST(VkUtils, ThePerspectiveMatrixIsTheProjectionTransposed)
{
    float const fov = 0.9f, aspect = 1.6f, near = 0.25f, far = 40.0f;
    // Half the field of view, tan(0.45), is about 0.483. The vertical scale 1 / t is then about
    // 2.07, and the horizontal one, divided by the aspect of 1.6, about 1.29.
    float const t = std::tan(fov / 2.0f);
    // Row-major, element (row, column).
    float expected[4][4] = {};
    expected[0][0] = 1.0f / (aspect * t);
    expected[1][1] = 1.0f / t;
    // With near 0.25 and far 40 this is 40.25 / 39.75, about 1.0126, and the offset in the next
    // column is -20 / 39.75, about -0.5031. At z = 0.25 they give -0.25, at z = 40 they give 40;
    // divided by w, which equals z, the depths are -1 and 1.
    expected[2][2] = (far + near) / (far - near);
    expected[2][3] = -2.0f * near * far / (far - near);
    // Copies z into w, so the later division shrinks things with distance and points in front of
    // the camera have positive z.
    expected[3][2] = 1.0f;

    // The elements lie column after column: element (2, 3) is at m[14] and element (3, 2) at
    // m[11]. Swapping the two indices would exchange the depth offset with the 1 that feeds w.
    Matrix4x4 const m = VkUtils::PerspectiveMatrix(fov, aspect, near, far);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.m[4 * c + r], expected[r][c]) << "row " << r << ", column " << c;

    // Read column by column, it projects: the near plane to depth -1, the far
    // plane to 1, the edge of the field of view to the edge of the image.
    auto project = [&](float x, float y, float z) {
        float clip[4];
        float const p[4] = {x, y, z, 1.0f};
        for (int r = 0; r < 4; ++r) {
            clip[r] = 0.0f;
            for (int c = 0; c < 4; ++c)
                clip[r] += m.m[4 * c + r] * p[c];
        }
        return std::array<float, 3>{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
    };
    EXPECT_NEAR(project(0.0f, 0.0f, near)[2], -1.0f, 1e-5f);
    EXPECT_NEAR(project(0.0f, 0.0f, far)[2], 1.0f, 1e-5f);
    // At depth 3 the edge of the view is at y = 3t. The scale 1 / t makes that 3, and dividing by
    // w = 3 gives 1. The horizontal edge lies farther out by the aspect.
    EXPECT_NEAR(project(0.0f, 3.0f * t, 3.0f)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(project(3.0f * t * aspect, 0.0f, 3.0f)[0], 1.0f, 1e-5f);
}
