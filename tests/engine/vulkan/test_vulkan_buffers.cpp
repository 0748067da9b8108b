// The compute layer's buffers on the CPU device: sizes and descriptors of
// the staging halves, fills and copies that round-trip their data, failed
// steps that leave nothing behind, and re-creation without leaks.

#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "tests/engine/vulkan/vulkan_test_device.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vulkan_test;
using tq::LogType;
using tq::quelt::float4;
using tq::quelt::vulkan::BufferHostMapped;
using tq::quelt::vulkan::BufferUniform;
using tq::quelt::vulkan::kStagingFlags;
using tq::quelt::vulkan::liveBufferCount;
using tq::quelt::vulkan::liveMemoryCount;
using tq::quelt::vulkan::VkUtils;
using tq::quelt::vulkan::VulkanStagingBuffer;

namespace {

// Keeps the numbers of live buffers and memory blocks from the start of a test, so that each test
// can compare against them once its own buffers have gone out of scope.
class VulkanBuffers : public CpuDeviceTest {
protected:
    void SetUp() override
    {
        CpuDeviceTest::SetUp();
        // Read after the base has set up the device, so whatever that step leaves alive belongs to
        // the baseline and is not taken for a leak.
        buffersBefore = liveBufferCount();
        memoryBefore = liveMemoryCount();
    }
    void expectNothingLeft() const
    {
        EXPECT_EQ(liveBufferCount(), buffersBefore);
        EXPECT_EQ(liveMemoryCount(), memoryBefore);
    }

    // Copies a staging buffer's device half to its host half.
    template <class T>
    bool download(VulkanStagingBuffer<T> const& staging)
    {
        // The last argument asks the copy to wait until the device is done, so the host half can
        // be read as soon as this returns true.
        return VkUtils::CopyBuffer(context.device, staging.device.buffer, staging.host.buffer,
                                   std::uint64_t(staging.count) * sizeof(T), context.device.commandPool,
                                   context.computeQueue, true);
    }
    template <class T>
    bool upload(VulkanStagingBuffer<T> const& staging)
    {
        // The reverse direction, also waited for, so the host half may be overwritten right
        // afterwards.
        return VkUtils::CopyBuffer(context.device, staging.host.buffer, staging.device.buffer,
                                   std::uint64_t(staging.count) * sizeof(T), context.device.commandPool,
                                   context.computeQueue, true);
    }

    std::int64_t buffersBefore = 0;
    std::int64_t memoryBefore = 0;
};

// Records the size and usage of every buffer the device makes.
struct BufferLog {
    struct Made {
        VkDeviceSize size;
        VkBufferUsageFlags usage;
    };
    // The real function is saved before the hook replaces it, which holds because table and real
    // are initialised in the order of their declaration.
    explicit BufferLog(VulkanDevice& device) : table(device.functionsForTesting()), real(table.vkCreateBuffer)
    {
        active = this;
        table.vkCreateBuffer = &create;
    }
    // Must run before the device goes, as it writes to the device's table; the tests ensure this
    // by keeping the log as a local variable.
    ~BufferLog()
    {
        table.vkCreateBuffer = real;
        active = nullptr;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice d, VkBufferCreateInfo const* info,
                                                 VkAllocationCallbacks const* a, VkBuffer* out)
    {
        // Noted before the call is passed on, so a buffer whose creation fails is listed too.
        active->made.push_back({info->size, info->usage});
        return active->real(d, info, a, out);
    }

    // The hook is a plain function pointer without room for an object, so it reaches the log
    // through this static. Only one log can be in use at a time.
    static inline BufferLog* active = nullptr;
    vk::raii::DeviceDispatcher& table;
    PFN_vkCreateBuffer real;
    std::vector<Made> made;
};

constexpr VkBufferUsageFlags kStagingUsage =
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// These overloads let one generic test body compare each element type exactly. No tolerance is
// needed, since a copy must not change a value.
bool same(float a, float b)
{
    return a == b;
}
bool same(unsigned int a, unsigned int b)
{
    return a == b;
}
bool same(float4 a, float4 b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

TEST(VulkanBufferUsage, FlagsChooseTheUsageBits)
{
    // Flag 4 asks for both transfer directions, but flag 1 takes precedence: 1 | 4 gives storage
    // and destination without source. Flag 16 adds the uniform usage to whatever the other bits
    // choose.
    constexpr VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    constexpr VkBufferUsageFlags src = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    constexpr VkBufferUsageFlags dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    constexpr VkBufferUsageFlags uniform = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    struct Case {
        unsigned char flags;
        VkBufferUsageFlags usage;
    } const cases[] = {
        {0, storage},       {4, storage | src | dst}, {1, storage | dst},           {2, storage | dst},
        {1 | 4, storage | dst}, {16, storage | uniform}, {16 | 4, storage | uniform | src | dst},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::quelt::vulkan::bufferUsageFromFlags(c.flags), c.usage) << int(c.flags);
}

TEST_F(VulkanBuffers, AStagingBufferOfNFloatsIsTwoBuffersOfFourNBytes)
{
    // 37 floats are 148 bytes. An odd count would reveal a size that had been rounded up to some
    // block.
    constexpr std::uint32_t n = 37;
    BufferLog made(context.device);
    {
        VulkanStagingBuffer<float> staging;
        ASSERT_TRUE(staging.create(context, n, kStagingFlags));
        // Fatal, because the per-buffer checks that follow say nothing if the list does not hold
        // exactly the two halves.
        ASSERT_EQ(made.made.size(), 2u);
        for (BufferLog::Made const& m : made.made) {
            EXPECT_EQ(m.size, 4u * n);
            EXPECT_EQ(m.usage, kStagingUsage);
        }
        EXPECT_EQ(liveBufferCount(), buffersBefore + 2);
        EXPECT_EQ(liveMemoryCount(), memoryBefore + 2);

        EXPECT_EQ(staging.count, n);
        EXPECT_EQ(staging.host.count, n);
        EXPECT_EQ(staging.device.count, n);
        EXPECT_NE(staging.host.mapped, nullptr);
        EXPECT_NE(staging.host.buffer, staging.device.buffer);
        EXPECT_EQ(staging.host.memoryFlags, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                                VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
        EXPECT_EQ(staging.device.memoryFlags, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        // Kernels bind the device half as a storage buffer, whole.
        EXPECT_EQ(staging.descriptorType, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        EXPECT_EQ(staging.device.descriptor.buffer, staging.device.buffer);
        EXPECT_EQ(staging.device.descriptor.offset, 0u);
        EXPECT_EQ(staging.device.descriptor.range, VK_WHOLE_SIZE);
        EXPECT_GT(staging.device.alignment, 0u);
    }
    // Checked outside the inner scope, after the destructor of the staging buffer has released
    // both halves.
    expectNothingLeft();
}

TEST_F(VulkanBuffers, FillsAndCopiesRoundTripEveryElementType)
{
    // The type of the first argument selects the element type. A fatal assertion in here ends just
    // this call of the lambda, and the other types still run.
    auto roundTrip = [&](auto value, auto pattern) {
        using T = decltype(value);
        constexpr std::uint32_t n = 1000;
        VulkanStagingBuffer<T> staging;
        ASSERT_TRUE(staging.create(context, n, kStagingFlags));

        // The fill writes the device half, which the host cannot read directly, so it is checked
        // through a download.
        ASSERT_TRUE(staging.device.fillSlow(value));
        ASSERT_TRUE(download(staging));
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_TRUE(same(staging.host.mapped[i], value)) << i;

        // A pattern up, the host half cleared, and back down.
        for (std::uint32_t i = 0; i < n; ++i)
            staging.host.mapped[i] = pattern(i);
        ASSERT_TRUE(upload(staging));
        // Without this overwrite the pattern would still be in the host half, and the last loop
        // would pass even if the download had copied nothing.
        for (std::uint32_t i = 0; i < n; ++i)
            staging.host.mapped[i] = value;
        ASSERT_TRUE(download(staging));
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_TRUE(same(staging.host.mapped[i], pattern(i))) << i;
    };
    roundTrip(0.0f, [](std::uint32_t i) { return 0.5f * float(i) - 3.0f; });
    // The product wraps modulo 2^32, which is well defined for unsigned values: i = 2 gives
    // 1013904226. Neighbouring elements thus differ in many bits.
    roundTrip(0xDEADBEEFu, [](std::uint32_t i) { return i * 2654435761u; });
    // The components follow different rules, so swapped components are noticed. Multiples of 0.25
    // this small are exact in a float.
    roundTrip(float4{1.0f, -2.0f, 0.0f, 8.5f},
              [](std::uint32_t i) { return float4{float(i), -float(i), 0.25f * float(i), 7.0f}; });
    expectNothingLeft();
}

TEST_F(VulkanBuffers, ReCreationLeavesNoOldBufferAlive)
{
    // A buffer may be released before it is created again or simply created over; in the second
    // case create() itself has to give up the old halves.
    struct Case {
        char const* what;
        bool releaseFirst;
    } const cases[] = {{"released first", true}, {"created over", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        VulkanStagingBuffer<unsigned int> staging;
        ASSERT_TRUE(staging.create(context, 16, kStagingFlags));
        if (c.releaseFirst) {
            staging.release();
            EXPECT_EQ(staging.count, 0u);
            EXPECT_EQ(staging.host.mapped, nullptr);
            EXPECT_EQ(staging.device.buffer, VK_NULL_HANDLE);
            expectNothingLeft();
        }
        ASSERT_TRUE(staging.create(context, 4096, kStagingFlags));
        // Two more than at the start, not four: the halves of 16 elements must be gone once those
        // of 4096 exist.
        EXPECT_EQ(liveBufferCount(), buffersBefore + 2);
        EXPECT_EQ(liveMemoryCount(), memoryBefore + 2);
        EXPECT_EQ(staging.count, 4096u);
        ASSERT_TRUE(staging.device.fillSlow(7u));
        ASSERT_TRUE(download(staging));
        // The last element lies far beyond the old 16, so it shows that fill and copy use the new
        // size.
        EXPECT_EQ(staging.host.mapped[4095], 7u);
    }
    expectNothingLeft();
}

TEST_F(VulkanBuffers, MemoryNoTypeOffersRaisesAndLeaksNothing)
{
    // This device as one without host-visible memory.
    for (std::uint32_t i = 0; i < context.device.memoryProperties.memoryTypeCount; ++i)
        context.device.memoryProperties.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    {
        BufferHostMapped<float> host;
        // Caught by hand instead of with EXPECT_THROW, so that the message can be checked as well.
        try {
            host.create(context, 8, kStagingFlags);
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& e) {
            EXPECT_STREQ(e.what(), "Could not find a matching memory type");
        }
        EXPECT_EQ(host.mapped, nullptr);
        VulkanStagingBuffer<float4> staging;
        // Vulkan tells which memory types suit a buffer only after the buffer is made, so the
        // exception can arrive with a buffer already alive. The count at the end shows that it is
        // destroyed all the same.
        EXPECT_THROW(staging.create(context, 8, kStagingFlags), std::runtime_error);
    }
    expectNothingLeft();
}

TEST_F(VulkanBuffers, AFailedStepOfACopyOrFillLeavesNothingBehind)
{
    // "submitted" means that the submit call was reached, even if it then failed. "freed" is false
    // where no command buffer was obtained, and where running out of memory during the wait leaves
    // it unknown whether the copy has ended.
    struct Case {
        char const* failAt;
        char const* warning;
        bool submitted;
        bool freed; // a copy still pending keeps its buffer until the pool goes
    } const cases[] = {
        {"allocate", "Unable to allocate the command buffer of a GPU copy.", false, false},
        {"begin", "Unable to begin the command buffer of a GPU copy.", false, true},
        {"end", "Unable to record a GPU copy.", false, true},
        {"submit", "Unable to submit a GPU copy.", true, true},
        {"wait", "Unable to wait for a GPU copy.", true, true},
        {"wait out of memory", "Unable to wait for a GPU copy.", true, false},
    };
    // Made once and used for all twelve runs, six failures each for a copy and a fill, so a
    // failure that damaged the buffer would disturb the later runs.
    VulkanStagingBuffer<float> staging;
    ASSERT_TRUE(staging.create(context, 64, kStagingFlags));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.failAt);
        for (bool fill : {false, true}) {
            SCOPED_TRACE(fill ? "fillSlow" : "CopyBuffer");
            // Set up anew in each run, so the recorded calls belong to one operation alone.
            CommandFaults faults(context.device);
            faults.failAt = c.failAt;
            tq_test::LogCapture log;
            EXPECT_FALSE(fill ? staging.device.fillSlow(1.0f) : upload(staging));
            EXPECT_TRUE(log.has(LogType::Warning, c.warning)) << log.dump();
            EXPECT_EQ(faults.called("submit"), c.submitted);
            EXPECT_EQ(faults.called("free"), c.freed);
            // The temporary buffer of the fill is gone too.
            EXPECT_EQ(liveBufferCount(), buffersBefore + 2);
            // The baseline plus the two halves of the staging buffer.
            EXPECT_EQ(liveMemoryCount(), memoryBefore + 2);
        }
    }
    // The device still works.
    ASSERT_TRUE(staging.device.fillSlow(2.0f));
    ASSERT_TRUE(download(staging));
    // The value 2 differs from the 1 used by the failed fills, so an old result cannot be mistaken
    // for this one.
    EXPECT_EQ(staging.host.mapped[63], 2.0f);
}

TEST_F(VulkanBuffers, ACopyNotWaitedForStillEndsBeforeItsBufferIsFreed)
{
    VulkanStagingBuffer<float> staging;
    ASSERT_TRUE(staging.create(context, 256, kStagingFlags));
    for (std::uint32_t i = 0; i < 256; ++i)
        staging.host.mapped[i] = float(i);
    // With no failing step chosen, this just records the order of the calls.
    CommandFaults faults(context.device);
    ASSERT_TRUE(VkUtils::CopyBuffer(context.device, staging.host.buffer, staging.device.buffer, 256 * sizeof(float),
                                    context.device.commandPool, context.computeQueue, false));
    // The caller passes false for waiting, yet "wait" still comes before "free", because a command
    // buffer may not be freed while the device is executing it.
    std::vector<std::string> const expected{"allocate", "begin", "end", "submit", "wait", "free"};
    EXPECT_EQ(faults.calls, expected);
}

TEST_F(VulkanBuffers, AFillWithoutADeviceOrElementsFails)
{
    // Default-constructed and never created, so it knows no device to fill through. The call must
    // report this with a warning and false instead of using null handles.
    tq::quelt::vulkan::BufferDevice<float> loose;
    tq_test::LogCapture log;
    EXPECT_FALSE(loose.fillSlow(1.0f));
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot fill a GPU buffer that was not made on a device.")) << log.dump();

    // Vulkan has no empty buffer.
    VulkanStagingBuffer<float> empty;
    // Zero elements would mean a buffer of zero bytes, which Vulkan forbids; create() has to
    // return false and leave nothing alive.
    EXPECT_FALSE(empty.create(context, 0, kStagingFlags));
    EXPECT_TRUE(log.has(LogType::Warning, "Unable to create GPU buffer.")) << log.dump();
    expectNothingLeft();
}

TEST_F(VulkanBuffers, TheUniformBufferIsSixtyFourZeroedMappedBytes)
{
    BufferLog made(context.device);
    {
        BufferUniform uniform;
        EXPECT_EQ(uniform.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        ASSERT_TRUE(uniform.create(context));
        // Exactly one buffer: the uniform buffer is written by the host directly and has no
        // separate device half.
        ASSERT_EQ(made.made.size(), 1u);
        EXPECT_EQ(made.made[0].size, 64u);
        EXPECT_EQ(made.made[0].usage, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        EXPECT_EQ(uniform.memoryFlags, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        // Fatal, as the loop below reads through this pointer. The 64 bytes are four float4 of 16
        // bytes each.
        ASSERT_NE(uniform.mapped, nullptr);
        for (std::uint32_t i = 0; i < BufferUniform::kCount; ++i)
            EXPECT_TRUE(same(uniform.mapped[i], float4{0.0f, 0.0f, 0.0f, 0.0f})) << i;
        EXPECT_EQ(uniform.descriptor.buffer, uniform.buffer);
    }
    expectNothingLeft();
}
