#pragma once

// Running the embedded kernels on the CPU device: staging buffers made from
// host values and read back, kernels made with storage bindings 0 to n - 1,
// and a dispatch that binds, records, submits and waits.

#include "engine/vulkan/kernel.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "tests/engine/vulkan/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vulkan_test {

using tq::quelt::vulkan::Kernel;
using tq::quelt::vulkan::VulkanStagingBuffer;

inline Kernel::Grid grid1d()
{
    Kernel::Grid g;
    g.localSize1d = 128;
    g.dimensions = 1;
    return g;
}

inline Kernel::Grid grid2d()
{
    Kernel::Grid g;
    g.localSize2d = {16, 16};
    g.dimensions = 2;
    return g;
}

inline Kernel::Invocation over1d(std::uint32_t n)
{
    Kernel::Invocation i;
    i.size1d = n;
    i.dimensions = 1;
    return i;
}

inline Kernel::Invocation over2d(std::uint32_t w, std::uint32_t h)
{
    Kernel::Invocation i;
    i.size2d = {w, h};
    i.dimensions = 2;
    return i;
}

// Every element within relative of its reference (at least that much
// absolutely): kernel results agree with host sums up to the order of
// the float operations.
template <class Want>
void expectNearAll(std::vector<float> const& got, std::vector<Want> const& want, double relative, char const* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        double const w = double(want[i]);
        ASSERT_NEAR(got[i], w, relative * std::max(1.0, std::abs(w))) << what << " at " << i;
    }
}

class KernelTest : public CpuDeviceTest {
protected:
    template <class T>
    using Buffer = std::unique_ptr<VulkanStagingBuffer<T>>;

    // A buffer holding values on the device (at least one element).
    template <class T>
    Buffer<T> make(std::vector<T> const& values)
    {
        auto b = std::make_unique<VulkanStagingBuffer<T>>();
        std::uint32_t const n = values.empty() ? 1u : std::uint32_t(values.size());
        EXPECT_TRUE(b->create(context, n, tq::quelt::vulkan::kStagingFlags));
        if (!values.empty())
            std::memcpy(b->host.mapped, values.data(), values.size() * sizeof(T));
        EXPECT_TRUE(copy(*b, b->host.buffer, b->device.buffer));
        return b;
    }
    template <class T>
    Buffer<T> zeros(std::size_t n)
    {
        return make(std::vector<T>(n, T{}));
    }

    // The host half of b to its device half.
    template <class T>
    void toDevice(VulkanStagingBuffer<T> const& b)
    {
        ASSERT_TRUE(copy(b, b.host.buffer, b.device.buffer));
    }

    template <class T>
    std::vector<T> read(VulkanStagingBuffer<T> const& b)
    {
        EXPECT_TRUE(copy(b, b.device.buffer, b.host.buffer));
        return std::vector<T>(b.host.mapped, b.host.mapped + b.count);
    }

    // A ready kernel with bindings storage buffers at 0 to bindings - 1.
    std::unique_ptr<Kernel> kernel(tq::ds::Vector<unsigned char> const& code, Kernel::Grid const& grid,
                                   std::uint32_t pushConstantSize, std::uint32_t bindings)
    {
        auto k = std::make_unique<Kernel>(context, grid, code, pushConstantSize);
        for (std::uint32_t b = 0; b < bindings; ++b)
            k->descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, b);
        EXPECT_TRUE(k->createDescriptors());
        return k;
    }

    template <class P, class... B>
    static void run(Kernel& k, Kernel::Invocation const& invocation, P const& constants, B const&... buffers)
    {
        ASSERT_TRUE(k.buffers(buffers...));
        ASSERT_TRUE(k.buildCommandBuffer(invocation, constants));
        ASSERT_TRUE(k.execute(true));
    }

private:
    template <class T>
    bool copy(VulkanStagingBuffer<T> const& b, VkBuffer from, VkBuffer to)
    {
        return tq::quelt::vulkan::VkUtils::CopyBuffer(context.device, from, to, std::uint64_t(b.count) * sizeof(T),
                                                      context.device.commandPool, context.computeQueue, true);
    }
};

} // namespace vulkan_test
