// The compute-kernel layer on the CPU device: workgroup counts, the write
// list, kernels without push constants, creation steps that fail, the
// pending no-wait submission, and the buffer-zeroing program.

#include "engine/vulkan/clean_memory.h"
#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "resources/kernel_test_write_invocation_index.h"
#include "tests/engine/vulkan/kernel_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vulkan_test;
using tq::quelt::uint3;
using tq::quelt::programVK::CleanMemory;
using tq::quelt::vulkan::KernelMemoryZeroParams;

namespace {

// Replaces the kernel layer's device functions with ones that record what
// they were given and fail at the step named by failAt: "cache", "layout",
// "pool", "sets", "pipeline layout", "module", "pipeline", "fence" or
// "submit". The real functions are back when the object goes.
class KernelCalls {
public:
    // m_real is a copy of the table taken before any entry is replaced, so the hooks can forward
    // to the real functions and the destructor can put them back.
    explicit KernelCalls(tq::quelt::vulkan::VulkanDevice& device) : m_table(device.functionsForTesting()), m_real(m_table)
    {
        // The hooks are plain static functions without an object, so they find the recorder
        // through this pointer. Only one may exist at a time: a second would copy the hooks as its
        // real functions, and each hook would then call itself without end.
        s_active = this;
        m_table.vkCreatePipelineCache = &cache;
        m_table.vkCreateDescriptorSetLayout = &layout;
        m_table.vkCreateDescriptorPool = &pool;
        m_table.vkAllocateDescriptorSets = &sets;
        m_table.vkCreatePipelineLayout = &pipelineLayout;
        m_table.vkCreateShaderModule = &module;
        m_table.vkCreateComputePipelines = &pipeline;
        m_table.vkCreateFence = &fence;
        m_table.vkQueueSubmit = &submit;
        m_table.vkCmdDispatch = &dispatch;
        m_table.vkCmdPushConstants = &push;
        m_table.vkUpdateDescriptorSets = &update;
        m_table.vkWaitForFences = &wait;
    }
    ~KernelCalls()
    {
        // Restores the whole table at once. A kernel that outlives this object is destroyed
        // through the real functions.
        m_table = m_real;
        s_active = nullptr;
    }
    // A copy's destructor would restore the table and clear s_active while the first object was
    // still recording.
    KernelCalls(KernelCalls const&) = delete;
    KernelCalls& operator=(KernelCalls const&) = delete;

    // While empty it matches no step and the hooks only record and forward. It can be changed or
    // cleared between calls.
    std::string failAt;
    std::vector<uint3> dispatches;
    std::vector<std::uint32_t> pushSizes;
    // The push constant range count of each pipeline layout asked for, noted before the step may
    // fail.
    std::vector<std::uint32_t> rangeCounts;
    std::vector<std::uint32_t> updateCounts;
    // Counts calls to vkWaitForFences, whatever they return.
    int waits = 0;

private:
    static constexpr VkResult kFailure = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // Compares the whole string, so "layout" does not also fail "pipeline layout" or "pipeline". A
    // failing step returns without calling the real function and leaves the output handle as it
    // was.
    static bool fails(char const* step) { return s_active->failAt == step; }

    // VKAPI_ATTR and VKAPI_CALL give the hooks the calling convention that the table's function
    // pointers require. Forwarding must go through m_real, because the entry in m_table is the
    // hook itself.
    static VKAPI_ATTR VkResult VKAPI_CALL cache(VkDevice d, VkPipelineCacheCreateInfo const* i,
                                                VkAllocationCallbacks const* a, VkPipelineCache* o)
    {
        return fails("cache") ? kFailure : s_active->m_real.vkCreatePipelineCache(d, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL layout(VkDevice d, VkDescriptorSetLayoutCreateInfo const* i,
                                                 VkAllocationCallbacks const* a, VkDescriptorSetLayout* o)
    {
        return fails("layout") ? kFailure : s_active->m_real.vkCreateDescriptorSetLayout(d, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL pool(VkDevice d, VkDescriptorPoolCreateInfo const* i,
                                               VkAllocationCallbacks const* a, VkDescriptorPool* o)
    {
        return fails("pool") ? kFailure : s_active->m_real.vkCreateDescriptorPool(d, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL sets(VkDevice d, VkDescriptorSetAllocateInfo const* i, VkDescriptorSet* o)
    {
        return fails("sets") ? kFailure : s_active->m_real.vkAllocateDescriptorSets(d, i, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL pipelineLayout(VkDevice d, VkPipelineLayoutCreateInfo const* i,
                                                         VkAllocationCallbacks const* a, VkPipelineLayout* o)
    {
        s_active->rangeCounts.push_back(i->pushConstantRangeCount);
        return fails("pipeline layout") ? kFailure : s_active->m_real.vkCreatePipelineLayout(d, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL module(VkDevice d, VkShaderModuleCreateInfo const* i,
                                                 VkAllocationCallbacks const* a, VkShaderModule* o)
    {
        return fails("module") ? kFailure : s_active->m_real.vkCreateShaderModule(d, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL pipeline(VkDevice d, VkPipelineCache c, std::uint32_t n,
                                                   VkComputePipelineCreateInfo const* i, VkAllocationCallbacks const* a,
                                                   VkPipeline* o)
    {
        return fails("pipeline") ? kFailure : s_active->m_real.vkCreateComputePipelines(d, c, n, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL fence(VkDevice d, VkFenceCreateInfo const* i, VkAllocationCallbacks const* a,
                                                VkFence* o)
    {
        return fails("fence") ? kFailure : s_active->m_real.vkCreateFence(d, i, a, o);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue q, std::uint32_t n, VkSubmitInfo const* s, VkFence f)
    {
        // A submission refused here never reaches the queue, so nothing will signal its fence.
        return fails("submit") ? kFailure : s_active->m_real.vkQueueSubmit(q, n, s, f);
    }
    static VKAPI_ATTR void VKAPI_CALL dispatch(VkCommandBuffer b, std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        s_active->dispatches.push_back(uint3{x, y, z});
        s_active->m_real.vkCmdDispatch(b, x, y, z);
    }
    static VKAPI_ATTR void VKAPI_CALL push(VkCommandBuffer b, VkPipelineLayout l, VkShaderStageFlags s,
                                          std::uint32_t offset, std::uint32_t size, void const* v)
    {
        // The size is in bytes.
        s_active->pushSizes.push_back(size);
        s_active->m_real.vkCmdPushConstants(b, l, s, offset, size, v);
    }
    static VKAPI_ATTR void VKAPI_CALL update(VkDevice d, std::uint32_t n, VkWriteDescriptorSet const* w,
                                            std::uint32_t copies, VkCopyDescriptorSet const* c)
    {
        // One entry per call, holding the number of writes in that call.
        s_active->updateCounts.push_back(n);
        s_active->m_real.vkUpdateDescriptorSets(d, n, w, copies, c);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL wait(VkDevice d, std::uint32_t n, VkFence const* f, VkBool32 all,
                                               std::uint64_t timeout)
    {
        ++s_active->waits;
        return s_active->m_real.vkWaitForFences(d, n, f, all, timeout);
    }

    static inline KernelCalls* s_active = nullptr;
    // Must be declared before m_real: members are initialised in declaration order, and m_real is
    // copied through this reference.
    vk::raii::DeviceDispatcher& m_table;
    vk::raii::DeviceDispatcher const m_real;
};

class VulkanKernel : public KernelTest {
protected:
    // The test kernel: no push constants, one binding, 1D groups of 128
    // unless grid says otherwise.
    std::unique_ptr<Kernel> indexKernel(Kernel::Grid const& grid = grid1d())
    {
        return kernel(tq::res::kernel_test_write_invocation_indexBytes(), grid, 0, 1);
    }
};

TEST(VulkanKernelGroups, GroupsCoverTheInvocationsAndOtherDimensionsDispatchNothing)
{
    // Counts round up, so 129 invocations in groups of 128 take 2 groups, and 33 by 17 in groups
    // of 16 by 16 take 3 by 2. No invocations give 0 in that dimension, which makes the dispatch
    // empty. A dimension count other than 1 or 2, here 0 and 3, gives 0 in all three.
    struct Case {
        Kernel::Grid grid;
        Kernel::Invocation invocation;
        uint3 groups;
    } const cases[] = {
        {grid1d(), over1d(0), {0, 1, 1}},
        {grid1d(), over1d(1), {1, 1, 1}},
        {grid1d(), over1d(128), {1, 1, 1}},
        {grid1d(), over1d(129), {2, 1, 1}},
        {grid2d(), over2d(33, 17), {3, 2, 1}},
        {grid2d(), over2d(16, 16), {1, 1, 1}},
        {grid2d(), over2d(0, 5), {0, 1, 1}},
        {grid1d(), Kernel::Invocation{{4, 4}, 4, 0}, {0, 0, 0}},
        {grid1d(), Kernel::Invocation{{4, 4}, 4, 3}, {0, 0, 0}},
    };
    for (Case const& c : cases) {
        // GroupCount needs neither a kernel nor a device, which is why this test does without the
        // fixture.
        uint3 const g = Kernel::GroupCount(c.grid, c.invocation);
        EXPECT_EQ(g.x, c.groups.x) << c.invocation.size1d << " " << c.invocation.dimensions;
        EXPECT_EQ(g.y, c.groups.y) << c.invocation.size1d << " " << c.invocation.dimensions;
        EXPECT_EQ(g.z, c.groups.z) << c.invocation.size1d << " " << c.invocation.dimensions;
    }
}

TEST_F(VulkanKernel, DispatchesRunWholeGroupsWithoutPushConstantsWhenTheKernelHasNone)
{
    // In place before the kernel is built, so that the pipeline layout made during creation is
    // recorded too.
    KernelCalls calls(context.device);
    auto k = indexKernel();
    ASSERT_TRUE(k->ready());
    // One layout with no range at all. Vulkan does not allow a push constant range of size 0, so a
    // kernel without constants has to leave the range out.
    ASSERT_EQ(calls.rangeCounts, (std::vector<std::uint32_t>{0}));

    // Longer than the 256 invocations of two groups, so the last 44 elements show that nothing ran
    // beyond them.
    auto out = zeros<std::uint32_t>(300);
    run(*k, over1d(129), Kernel::NoConstants{}, *out);
    ASSERT_EQ(calls.dispatches.size(), 1u);
    EXPECT_EQ(calls.dispatches[0].x, 2u);
    EXPECT_TRUE(calls.pushSizes.empty());
    // Two groups of 128: the kernel writes every invocation it runs.
    std::vector<std::uint32_t> const got = read(*out);
    // The kernel stores its index plus 1, which tells invocation 0 apart from an element that was
    // never written.
    for (std::uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(got[i], i < 256 ? i + 1 : 0u) << i;

    // Nothing is dispatched for no invocations or an unknown dimension.
    run(*k, over1d(0), Kernel::NoConstants{}, *out);
    run(*k, Kernel::Invocation{{8, 8}, 8, 3}, Kernel::NoConstants{}, *out);
    // Still the one dispatch from above: neither call reached vkCmdDispatch.
    EXPECT_EQ(calls.dispatches.size(), 1u);
}

TEST_F(VulkanKernel, TwoDimensionalDispatchesTakeTheGridFromTheSpecializationConstants)
{
    KernelCalls calls(context.device);
    auto k = indexKernel(grid2d());
    // Room for 3 by 2 groups of 16 by 16, which is 1536 invocations, and 5 more elements that must
    // stay 0.
    auto out = zeros<std::uint32_t>(3 * 16 * 2 * 16 + 5);
    run(*k, over2d(33, 17), Kernel::NoConstants{}, *out);
    ASSERT_EQ(calls.dispatches.size(), 1u);
    EXPECT_EQ(calls.dispatches[0].x, 3u);
    EXPECT_EQ(calls.dispatches[0].y, 2u);
    EXPECT_EQ(calls.dispatches[0].z, 1u);
    // 48 by 32 invocations ran, each once.
    std::vector<std::uint32_t> const got = read(*out);
    // The recorded counts show only the host's arithmetic. The 1536 values written show that the
    // shader itself ran groups of 256 invocations.
    for (std::uint32_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i < 48 * 32 ? i + 1 : 0u) << i;
}

TEST_F(VulkanKernel, EveryBindingCallHoldsExactlyItsOwnWrites)
{
    KernelCalls calls(context.device);
    // Three bindings here, although the same shader runs with one elsewhere. Nothing is dispatched
    // in this test; only the list of descriptor writes matters.
    auto k = kernel(vkk_memory_zero_4bytes(), grid1d(), sizeof(KernelMemoryZeroParams), 3);
    auto a = zeros<std::uint32_t>(4);
    auto b = zeros<float>(4);
    auto c = zeros<tq::quelt::float4>(4);
    // Repeated so that writes left over from earlier calls would show: a list that only grew would
    // hold 3000 entries at the end instead of 3.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(k->buffers(*a, *b, *c));
    EXPECT_EQ(k->writes.size, 3u);
    // Bindings are numbered in the order the buffers are passed.
    for (std::uint32_t b2 = 0; b2 < 3; ++b2)
        EXPECT_EQ(k->writes.data[b2].dstBinding, b2);
    // The write points at the descriptor inside the buffer object, not at a copy, so the buffer
    // must still exist when vkUpdateDescriptorSets reads it.
    EXPECT_EQ(k->writes.data[2].pBufferInfo, &c->device.descriptor);
    ASSERT_EQ(calls.updateCounts.size(), 1000u);
    for (std::uint32_t n : calls.updateCounts)
        ASSERT_EQ(n, 3u);
}

TEST_F(VulkanKernel, TheZeroKernelClearsTheWordsItIsToldAndNoMore)
{
    KernelCalls calls(context.device);
    auto k = kernel(vkk_memory_zero_4bytes(), grid1d(), sizeof(KernelMemoryZeroParams), 1);
    auto out = make(std::vector<std::uint32_t>(300, 0xDEADBEEFu));
    // Two whole groups run, 256 invocations for 129 words. The count in the push constants is what
    // keeps the last 127 from writing.
    run(*k, over1d(129), KernelMemoryZeroParams{129}, *out);
    // One push of 4 bytes, the size of the single word count.
    EXPECT_EQ(calls.pushSizes, (std::vector<std::uint32_t>{4}));
    std::vector<std::uint32_t> const got = read(*out);
    for (std::uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(got[i], i < 129 ? 0u : 0xDEADBEEFu) << i;
}

TEST_F(VulkanKernel, AKernelWithAFailedCreationStepRefusesEveryDispatch)
{
    // The shader module step is absent because it raises an exception instead of returning false;
    // the next test covers it.
    struct Case {
        char const* step;
        char const* message;
    } const cases[] = {
        {"cache", "Failed to create pipeline cache!"},
        {"layout", "Failed to create vkCreateDescriptorSetLayout!"},
        {"pool", "Failed to create vkCreateDescriptorPool!"},
        {"sets", "Failed to create vkAllocateDescriptorSets!"},
        {"pipeline layout", "Failed to create the pipeline layout!"},
        {"pipeline", "Failed to create compute pipelines!"},
        {"fence", "Failed to create fence!"},
    };
    auto out = make(std::vector<std::uint32_t>(8, 7u));
    for (Case const& c : cases) {
        // Declared before calls so that it is destroyed after it, when the real functions are back
        // in the table.
        std::unique_ptr<Kernel> k;
        KernelCalls calls(context.device);
        calls.failAt = c.step;
        tq_test::LogCapture log;
        // The final 4 is the size of the push constants in bytes. The binding has to be added
        // before createDescriptors, which builds the descriptor objects from it.
        k = std::make_unique<Kernel>(context, grid1d(), vkk_memory_zero_4bytes(), 4);
        k->descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0);
        EXPECT_FALSE(k->createDescriptors()) << c.step;
        EXPECT_FALSE(k->ready()) << c.step;
        EXPECT_TRUE(log.has(tq::LogType::Warning, c.message)) << c.step;
        // From here on no hook fails, so the refusals below come from the kernel's own state. It
        // does not try the missing step again.
        calls.failAt.clear();
        EXPECT_FALSE(k->buffers(*out)) << c.step;
        EXPECT_FALSE(k->buildCommandBuffer(over1d(8), KernelMemoryZeroParams{8})) << c.step;
        EXPECT_FALSE(k->execute(true)) << c.step;
        EXPECT_TRUE(calls.dispatches.empty()) << c.step;
    }
    // The 7s are still there, so none of the refused attempts wrote to the buffer.
    EXPECT_EQ(read(*out), std::vector<std::uint32_t>(8, 7u));
}

TEST_F(VulkanKernel, AShaderModuleThatIsNotMadeRaisesAndTheZeroProgramIsNotMade)
{
    KernelCalls calls(context.device);
    calls.failAt = "module";
    Kernel k(context, grid1d(), vkk_memory_zero_4bytes(), 4);
    k.descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0);
    try {
        // Expected to throw; reaching the next line means that it returned.
        k.createDescriptors();
        ADD_FAILURE() << "no error raised";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Failed to create shader module!");
    }
    EXPECT_FALSE(k.ready());

    tq_test::LogCapture log;
    CleanMemory clean(context);
    // Here the same failure becomes a return value: create reports false, logs the exception's
    // text as a warning and leaves no kernel behind.
    EXPECT_FALSE(clean.create());
    EXPECT_EQ(clean.kernel, nullptr);
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Failed to create shader module!"));
    auto out = make(std::vector<std::uint32_t>(8, 7u));
    // Without a kernel, clear refuses and leaves the buffer alone.
    EXPECT_FALSE(clean.clear(*out));
    EXPECT_EQ(read(*out), std::vector<std::uint32_t>(8, 7u));
}

TEST_F(VulkanKernel, AFailedSubmissionWaitsForNothingAndLeavesTheOutputs)
{
    // Built before the hooks go in, so creation is untouched and only the submission in the block
    // below fails.
    auto k = kernel(vkk_memory_zero_4bytes(), grid1d(), sizeof(KernelMemoryZeroParams), 1);
    auto out = make(std::vector<std::uint32_t>(8, 7u));
    {
        KernelCalls calls(context.device);
        calls.failAt = "submit";
        tq_test::LogCapture log;
        ASSERT_TRUE(k->buffers(*out));
        ASSERT_TRUE(k->buildCommandBuffer(over1d(8), KernelMemoryZeroParams{8}));
        EXPECT_FALSE(k->execute(true));
        EXPECT_TRUE(log.has(tq::LogType::Warning, "Failed to submit queue!"));
        // Waiting here could block, since a submission that failed never signals its fence. For
        // the same reason the device must not list it as pending.
        EXPECT_EQ(calls.waits, 0);
        EXPECT_EQ(context.device.pendingSubmission(), VK_NULL_HANDLE);
        // The commands were for that one submission.
        EXPECT_FALSE(k->execute(true));
    }
    EXPECT_EQ(read(*out), std::vector<std::uint32_t>(8, 7u));
    // The kernel still works.
    run(*k, over1d(8), KernelMemoryZeroParams{8}, *out);
    EXPECT_EQ(read(*out), std::vector<std::uint32_t>(8, 0u));
}

TEST_F(VulkanKernel, TheNextRecordingWaitsForASubmissionMadeWithoutWaiting)
{
    auto zero = kernel(vkk_memory_zero_4bytes(), grid1d(), sizeof(KernelMemoryZeroParams), 1);
    auto index = indexKernel();
    auto a = make(std::vector<std::uint32_t>(1000, 7u));
    auto b = zeros<std::uint32_t>(200);
    // Installed after the kernels and buffers are made, so waits during their setup are not
    // counted.
    KernelCalls calls(context.device);
    ASSERT_TRUE(zero->buffers(*a));
    ASSERT_TRUE(zero->buildCommandBuffer(over1d(1000), KernelMemoryZeroParams{1000}));
    // Returns without waiting for the fence. The device remembers it as the pending submission,
    // and whoever records next has to wait for it.
    ASSERT_TRUE(zero->execute(false));
    EXPECT_EQ(context.device.pendingSubmission(), zero->fence);
    EXPECT_EQ(calls.waits, 0);
    // Rebinding the other kernel waits first, since a set may be in use.
    run(*index, over1d(200), Kernel::NoConstants{}, *b);
    // A lower bound, because the run may also wait for its own submission.
    EXPECT_GE(calls.waits, 1);
    EXPECT_EQ(context.device.pendingSubmission(), VK_NULL_HANDLE);
    // The earlier clear has finished as well, although nobody waited for it explicitly.
    EXPECT_EQ(read(*a), std::vector<std::uint32_t>(1000, 0u));
    std::vector<std::uint32_t> const got = read(*b);
    EXPECT_EQ(got.front(), 1u);
    EXPECT_EQ(got.back(), 200u);

    // A kernel destroyed with its submission pending waits for it.
    ASSERT_TRUE(zero->buffers(*b));
    ASSERT_TRUE(zero->buildCommandBuffer(over1d(200), KernelMemoryZeroParams{200}));
    ASSERT_TRUE(zero->execute(false));
    // Taken after the submission, so that the difference holds only the waits made by the
    // destructor.
    int const before = calls.waits;
    // Vulkan forbids destroying a fence, descriptor pool or pipeline that the device is still
    // using, so the destructor has to wait before it releases them. Exactly one wait is expected,
    // after which the device has nothing pending.
    zero.reset();
    EXPECT_EQ(calls.waits, before + 1);
    EXPECT_EQ(context.device.pendingSubmission(), VK_NULL_HANDLE);
    // Before the clear b held 1 to 200, so the zeros show that the pending work was completed and
    // not dropped.
    EXPECT_EQ(read(*b), std::vector<std::uint32_t>(200, 0u));
}

TEST_F(VulkanKernel, TheZeroProgramClearsWholeBuffersOfAnyElementType)
{
    CleanMemory clean(context);
    {
        tq_test::LogCapture log;
        auto out = make(std::vector<float>(5, 1.0f));
        // Before create there is no kernel, and clear answers with a warning and false instead of
        // failing hard.
        EXPECT_FALSE(clean.clear(*out));
        EXPECT_TRUE(log.has(tq::LogType::Warning, "The buffer-zeroing program was not made."));
    }
    ASSERT_TRUE(clean.create());
    // 851 elements of four floats are 3404 words. A clear that counted elements instead of words
    // would leave three quarters of the buffer untouched.
    auto colours = make(std::vector<tq::quelt::float4>(37 * 23, tq::quelt::float4{1, 2, 3, 4}));
    ASSERT_TRUE(clean.clear(*colours));
    for (tq::quelt::float4 const& c : read(*colours))
        ASSERT_TRUE(c.x == 0 && c.y == 0 && c.z == 0 && c.w == 0);
    clean.free();
    // Back to the state before create, with no kernel held.
    EXPECT_EQ(clean.kernel, nullptr);
}

} // namespace
