// The path tracer's GPU film on the CPU device: records pushed by several
// threads through the ring of deferred batches reach the film whole, with
// writers waiting while the ring is full; the programs are released
// without leaks; the region and its pass table reach the device.

#include "engine/rireri/cpu/gpu_film.h"
#include "engine/vulkan/programgenerateimage.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "tests/engine/vulkan/kernel_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace vulkan_test;
using tq::quelt::float3;
using tq::quelt::uint2;
using tq::quelt::rireri::cpu::GpuFilm;
using tq::quelt::vulkan::liveBufferCount;
using tq::quelt::vulkan::liveMemoryCount;

namespace {

constexpr uint2 kFilm{37, 23};
// Small slots, so that the writers come round the ring many times.
constexpr std::uint32_t kCapacity = 64;

using GpuFilmTest = KernelTest;

std::uint32_t pack(std::uint32_t x, std::uint32_t y)
{
    return (y << 16) | x;
}

TEST_F(GpuFilmTest, RecordsFromManyThreadsReachTheFilmWholeThroughTheRing)
{
    std::int64_t const buffers = liveBufferCount(), memory = liveMemoryCount();
    {
        GpuFilm gpu;
        ASSERT_TRUE(gpu.createPrograms(context, kCapacity, kFilm));
        ASSERT_TRUE(gpu.ready());
        gpu.cleanProduction();

        constexpr unsigned kWriters = 4;
        constexpr std::uint32_t kPerWriter = 5000;
        std::atomic<unsigned> running{kWriters};
        std::vector<std::thread> writers;
        for (unsigned t = 0; t < kWriters; ++t)
            writers.emplace_back([&, t] {
                for (std::uint32_t i = 0; i < kPerWriter; ++i) {
                    std::uint32_t const n = t * kPerWriter + i;
                    std::uint32_t const x2 = n % (2 * kFilm.x), y2 = (n / 7) % (2 * kFilm.y);
                    // Every fifth record takes no bin: it is counted in no
                    // luminance and in no pixel.
                    std::uint8_t const bin = n % 5 == 3 ? 0xFF : std::uint8_t(n % 8);
                    gpu.batches.push(float3{1.0f, 2.0f, 0.5f}, pack(x2, y2), bin);
                }
                running.fetch_sub(1, std::memory_order_release);
            });
        // The solver thread's part: hand over full batches while the writers
        // work, the rest once they are idle.
        while (running.load(std::memory_order_acquire) != 0)
            gpu.processPending(true, false);
        for (std::thread& w : writers)
            w.join();
        gpu.processPending(true, true);
        EXPECT_EQ(gpu.batches.pending(), 0u);

        std::vector<double> wantY(4 * kFilm.x * kFilm.y, 0.0);
        std::vector<std::uint32_t> wantCounts(kFilm.x * kFilm.y, 0);
        std::vector<double> wantBin0(4 * kFilm.x * kFilm.y, 0.0);
        for (std::uint32_t n = 0; n < kWriters * kPerWriter; ++n) {
            if (n % 5 == 3)
                continue;
            std::uint32_t const x2 = n % (2 * kFilm.x), y2 = (n / 7) % (2 * kFilm.y);
            ++wantCounts[(y2 / 2) * kFilm.x + x2 / 2];
            if (n % 8 == 0)
                wantBin0[y2 * 2 * kFilm.x + x2] += 2.0;
        }
        tq::quelt::programVK::SensorSamples& film = *gpu.sensorSamples;
        EXPECT_EQ(read(film.numSamplesDone), wantCounts);
        std::vector<float> const bin0 = read(film.luminances[0]);
        for (std::size_t i = 0; i < bin0.size(); ++i)
            ASSERT_EQ(bin0[i], float(wantBin0[i])) << i;
        std::vector<float> const xyz = read(film.xyz);
        for (std::uint32_t o = 0; o < wantCounts.size(); ++o)
            ASSERT_EQ(xyz[3 * o + 1], 2.0f * float(wantCounts[o])) << o;

        // A second round starts from an empty ring.
        gpu.cleanProduction();
        gpu.batches.push(float3{1.0f, 1.0f, 1.0f}, pack(3, 3), 2);
        gpu.processPending(true, true);
        EXPECT_EQ(read(film.numSamplesDone)[1 * kFilm.x + 1], 1u);

        // The region and the pass of each pixel reach the device.
        std::vector<std::uint32_t> passes(kFilm.x * kFilm.y);
        for (std::uint32_t i = 0; i < passes.size(); ++i)
            passes[i] = i % 4;
        gpu.setRegion(uint2{2, 3}, uint2{30, 20}, passes.data(), passes.size());
        EXPECT_EQ(film.regionSize.x, 28u);
        EXPECT_EQ(film.regionSize.y, 17u);
        EXPECT_EQ(read(film.iterations), passes);

        gpu.freePrograms();
        EXPECT_FALSE(gpu.ready());
        EXPECT_EQ(liveBufferCount(), buffers);
        // Pushing without a film drops the record.
        gpu.batches.push(float3{1.0f, 1.0f, 1.0f}, pack(0, 0), 0);
    }
    EXPECT_EQ(liveBufferCount(), buffers);
    EXPECT_EQ(liveMemoryCount(), memory);
}

} // namespace
