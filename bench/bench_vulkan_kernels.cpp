// Production sample adds per second on this machine's CPU Vulkan device
// (lavapipe), for the compare-exchange and the native float-atomic kernels,
// with samples spread over a 1920 by 1080 film and with every sample on one
// sub-pixel; the merge and the final image of a 1920 by 1080 film on that
// device beside the processor film's same steps; and the path tracer's
// bring-up answering "no device" on a machine without a discrete GPU.
// Lavapipe is not the device the kernels are written for: the figures are
// recorded, not held to a target.

#include "engine/camera/tonemapping.h"
#include "engine/film/qsi.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/vulkan/kernel.h"
#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "engine/vulkan/programgenerateimage.h"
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

// ---- Merge and final image ------------------------------------------------------------

// The sub-pixel filter of a film whose sharpness is 50 does not matter for
// the cost: a plain mean of the central 2 x 2.
constexpr float kWeights[16] = {0, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, 0.25f, 0.25f, 0, 0, 0, 0, 0};

void BM_MergeAndFinalImageGpu(benchmark::State& state)
{
    vulkan_test::CpuDevice const cpu = vulkan_test::findCpuDevice();
    VulkanContext context;
    if (cpu.device.isNull() || !context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, false)) {
        state.SkipWithError("no CPU Vulkan device");
        return;
    }
    tq::quelt::uint2 const size{kWidth, kHeight};
    // Slots are not what is measured: small ones.
    tq::quelt::programVK::SensorSamples film(context);
    tq::quelt::programVK::QsiGenerateImage images(context);
    tq::quelt::Vector2d<tq::quelt::float3, true> image;
    if (!film.create(1024, size) || !images.create(size, film.xyz, film.merged) || !image.create(size)) {
        state.SkipWithError("the GPU film was not made");
        return;
    }
    film.cleanBuffersPRO(true);
    for (std::uint32_t b = 0; b < kBins; ++b)
        film.luminances[b].device.fillSlow(0.5f + 0.1f * float(b));
    film.numSamplesDone.device.fillSlow(32u);
    film.xyz.device.fillSlow(0.7f);
    tq::quelt::Reinhard reinhard;
    for (auto _ : state) {
        film.executeMergeIlluminancesStagePrepare(1.0f, true);
        film.executeMergeIlluminancesStageFilterOutliers(8, true);
        images.executeFinalImageGenPRO(image, kWeights, reinhard, 1.0f, true);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}

// The processor film's film, without the guides a denoiser would ask for.
class PlainFilm final : public tq::quelt::qsi::Qsi {
public:
    bool onGenerateAlbedoAndNormalImages2x2() override { return false; }
    bool onGenerateAlbedoAndNormalImages1x1_from2x2() override { return false; }
};

void BM_MergeAndFinalImageCpu(benchmark::State& state)
{
    tq::quelt::uint2 const size{kWidth, kHeight};
    tq::quelt::uint2 const sub{2 * kWidth, 2 * kHeight};
    PlainFilm film;
    tq::quelt::ImageFloat bins[kBins];
    tq::quelt::ImageFloat merged;
    tq::quelt::ImageFloat3 xyz;
    bool ok = film.create(size, tq::String("none"), nullptr, nullptr, nullptr) && film.sampleCounts.create(size) &&
              merged.create(sub) && xyz.create(size);
    for (std::uint32_t b = 0; ok && b < kBins; ++b) {
        ok = bins[b].create(sub);
        if (ok)
            std::fill(bins[b].image.data, bins[b].image.data + bins[b].image.count, 0.5f + 0.1f * float(b));
    }
    if (!ok) {
        state.SkipWithError("the film was not made");
        return;
    }
    film.createThreads(static_cast<unsigned int>(state.range(0)));
    std::fill(film.sampleCounts.data, film.sampleCounts.data + std::size_t(kWidth) * kHeight, 32u);
    std::fill(xyz.image.data, xyz.image.data + xyz.image.count, tq::quelt::float3{0.7f, 0.7f, 0.7f});
    tq::quelt::Reinhard reinhard;
    for (auto _ : state) {
        // The path tracer's processor merge: the mean of the bins.
        for (std::uint32_t y = 0; y < sub.y; ++y)
            for (std::uint32_t x = 0; x < sub.x; ++x) {
                float sum = 0.0f;
                for (auto const& b : bins)
                    sum += b.at(x, y);
                unsigned int const n = film.sampleCounts(x / 2, y / 2);
                merged.at(x, y) = n ? 4.0f * sum / float(n) : 0.0f;
            }
        film.generateImageFromPRO_CPU(false, reinhard, xyz, merged, {0, 0}, size, 1.0f,
                                      tq::quelt::qsi::kTonemappingClamped, false);
        benchmark::DoNotOptimize(film.image1x1.data);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}

BENCHMARK(BM_MergeAndFinalImageGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeAndFinalImageCpu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The bring-up's answer without a discrete GPU ----------------------------------

// Warm: the loader is open after the first call, as it is for the second
// render of a process.
void BM_BringUpWithoutDiscreteGpu(benchmark::State& state)
{
    VulkanContext context;
    // The first call opens the loader and finds no discrete GPU.
    if (context.initVulkan()) {
        state.SkipWithError("this machine has a discrete GPU: the answer is not \"no device\"");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(context.initVulkan());
}

BENCHMARK(BM_BringUpWithoutDiscreteGpu)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
