// Production sample adds per second on this machine's CPU Vulkan device
// (lavapipe), for the compare-exchange and the native float-atomic kernels,
// with samples spread over a 1920 by 1080 film and with every sample on one
// sub-pixel. Lavapipe is not the device the kernels are written for: the
// figures are recorded, not held to a target.

#include "engine/vulkan/kernel.h"
#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "engine/vulkan/vulkan_device.h"
#include "tests/engine/vulkan/cpu_device.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace tq::quelt::vulkan;
using tq::quelt::float4;

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kSamples = 1u << 18;
constexpr std::uint32_t kBins = 8;

template <class T>
std::unique_ptr<VulkanStagingBuffer<T>> upload(VulkanContext const& context, std::vector<T> const& values)
{
    auto b = std::make_unique<VulkanStagingBuffer<T>>();
    if (!b->create(context, std::uint32_t(values.size()), kStagingFlags))
        return nullptr;
    std::memcpy(b->host.mapped, values.data(), values.size() * sizeof(T));
    if (!VkUtils::CopyBuffer(context.device, b->host.buffer, b->device.buffer, values.size() * sizeof(T),
                             context.device.commandPool, context.computeQueue, true))
        return nullptr;
    return b;
}

void addSamples(benchmark::State& state, bool native, bool contended)
{
    vulkan_test::CpuDevice const cpu = vulkan_test::findCpuDevice();
    VulkanContext context;
    if (cpu.device.isNull() || !context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, !native)) {
        state.SkipWithError("no CPU Vulkan device");
        return;
    }
    if (native && !context.shaderAtomicFloat) {
        state.SkipWithError("the device has no float atomic add");
        return;
    }
    std::mt19937 rng(5);
    std::vector<float4> records(kSamples);
    for (float4& r : records) {
        std::uint32_t const x = contended ? 7 : rng() % (2 * kWidth);
        std::uint32_t const y = contended ? 3 : rng() % (2 * kHeight);
        std::uint32_t const coords = (y << 16) | x;
        r = float4{0.5f, 1.0f, 0.25f, 0.0f};
        std::memcpy(&r.w, &coords, sizeof coords);
    }
    std::vector<std::uint32_t> binWords(kSamples / 4);
    for (std::uint32_t& w : binWords)
        w = 0x03020100u + 0x04040404u * (rng() % 2);
    std::uint32_t const pixels = kWidth * kHeight;
    std::unique_ptr<VulkanStagingBuffer<float>> bins[kBins];
    for (auto& b : bins)
        b = upload(context, std::vector<float>(4 * pixels, 0.0f));
    auto counts = upload(context, std::vector<std::uint32_t>(pixels, 0));
    auto xyz = upload(context, std::vector<float>(3 * pixels, 0.0f));
    auto samples = upload(context, records);
    auto indexes = upload(context, binWords);
    Kernel::Grid grid;
    grid.localSize1d = 128;
    grid.dimensions = 1;
    Kernel kernel(context, grid, native ? vkk_add_samples_production_atomic_float_ext() : vkk_add_samples_production(),
                  sizeof(KernelAddSamplesProductionParams));
    for (std::uint32_t b = 0; b < 12; ++b)
        kernel.descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, b);
    if (!counts || !xyz || !samples || !indexes || !kernel.createDescriptors() ||
        !kernel.buffers(*bins[0], *bins[1], *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts, *xyz,
                        *samples, *indexes)) {
        state.SkipWithError("the kernel or its buffers were not made");
        return;
    }
    Kernel::Invocation invocation;
    invocation.size1d = kSamples;
    invocation.dimensions = 1;
    KernelAddSamplesProductionParams const params{{kWidth, kHeight}, kSamples, 0};
    for (auto _ : state) {
        if (!kernel.buildCommandBuffer(invocation, params) || !kernel.execute(true)) {
            state.SkipWithError("the dispatch failed");
            return;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSamples);
}

void BM_AddSamplesCompareExchangeSpread(benchmark::State& s) { addSamples(s, false, false); }
void BM_AddSamplesCompareExchangeOnePixel(benchmark::State& s) { addSamples(s, false, true); }
void BM_AddSamplesNativeAtomicSpread(benchmark::State& s) { addSamples(s, true, false); }
void BM_AddSamplesNativeAtomicOnePixel(benchmark::State& s) { addSamples(s, true, true); }

BENCHMARK(BM_AddSamplesCompareExchangeSpread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddSamplesCompareExchangeOnePixel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddSamplesNativeAtomicSpread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddSamplesNativeAtomicOnePixel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
