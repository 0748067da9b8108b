// The sample-adding kernels on the CPU device against sums made on the host:
// interactive samples into the 1x1 film, production samples (both float-add
// variants) into the film, its sample counts and the eight luminance bins.

#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "tests/engine/vulkan/kernel_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vulkan_test;
using tq::quelt::float4;
using tq::quelt::vulkan::kEmptySampleSlot;
using tq::quelt::vulkan::KernelAddSamplesIprParams;
using tq::quelt::vulkan::KernelAddSamplesProductionParams;

namespace {

// Both sides are odd and they differ, so swapped axes or a wrong row stride put sums in other
// places.
constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;
constexpr std::uint32_t kPixels = kWidth * kHeight;
// Each pixel covers 2 by 2 sub-pixels, a grid of 74 by 46, or 3404 entries.
constexpr std::uint32_t kSubPixels = 4 * kPixels;
constexpr std::uint32_t kBins = 8;
// Each sum of this many ones is exact in float whatever the order.
constexpr std::uint32_t kContended = 100000;

// The coordinates travel as raw bits in w; a numeric conversion to float would change the bit
// pattern.
float4 record(float x, float y, float z, std::uint32_t coords)
{
    float4 r{x, y, z, 0.0f};
    std::memcpy(&r.w, &coords, sizeof coords);
    return r;
}

// x takes the low 16 bits and y the high ones, so both must stay below 65536. Interactive samples
// pack pixel coordinates, production samples sub-pixel coordinates.
std::uint32_t pack(std::uint32_t x, std::uint32_t y)
{
    return (y << 16) | x;
}

// Four bin bytes a word, the first in the low byte.
std::vector<std::uint32_t> packBins(std::vector<unsigned char> const& bins)
{
    // Rounds up to whole words. Bytes past the last bin stay 255, a value that names no bin: 30001
    // bins fill 7501 words and leave three such bytes.
    std::vector<std::uint32_t> words((bins.size() + 3) / 4, 0xFFFFFFFFu);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        std::uint32_t const shift = 8 * (i % 4);
        // Clears the byte, then sets it: bin 5 at index 6 goes into word 1, shifted by 16.
        words[i / 4] = (words[i / 4] & ~(0xFFu << shift)) | (std::uint32_t(bins[i]) << shift);
    }
    return words;
}

class SampleKernels : public KernelTest {
protected:
    // Runs one batch, one work item a sample, adding in place to xyz, so what the buffer held
    // before stays in the sums.
    void addIpr(std::vector<float4> const& samples, Buffer<float>& xyz)
    {
        auto k = kernel(vkk_add_samples_ipr(), grid1d(), sizeof(KernelAddSamplesIprParams), 2);
        auto records = make(samples);
        run(*k, over1d(std::uint32_t(samples.size())),
            KernelAddSamplesIprParams{{kWidth, kHeight}, std::uint32_t(samples.size()), 0}, *xyz, *records);
    }
};

TEST_F(SampleKernels, InteractiveSamplesAddIntoTheirPixelsAndEmptySlotsAddNothing)
{
    std::mt19937 rng(127);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    std::vector<float4> samples;
    // Summed in double, so host rounding stays negligible beside the 1e-5 tolerance.
    std::vector<double> want(3 * kPixels, 0.0);
    // Pixel 0 starts at 1 in every channel; later batches add on top.
    for (std::uint32_t c = 0; c < 3; ++c)
        want[c] = 1.0;
    for (int i = 0; i < 20000; ++i) {
        // The empty slot carries 5 in each channel: if its mark were ignored, the sums would
        // visibly grow.
        if (i % 7 == 3) {
            samples.push_back(record(5.0f, 5.0f, 5.0f, kEmptySampleSlot));
            continue;
        }
        // Far fewer pixels than samples: many pixels get several in one batch.
        std::uint32_t const x = rng() % kWidth, y = rng() % kHeight;
        float4 const s = record(value(rng), value(rng), value(rng), pack(x, y));
        samples.push_back(s);
        std::uint32_t const o = 3 * (y * kWidth + x);
        want[o] += s.x;
        want[o + 1] += s.y;
        want[o + 2] += s.z;
    }
    std::vector<float> start(3 * kPixels, 0.0f);
    start[0] = start[1] = start[2] = 1.0f;
    auto xyz = make(start);
    addIpr(samples, xyz);
    expectNearAll(read(*xyz), want, 1e-5, "XYZ");
}

TEST_F(SampleKernels, InteractiveSamplesOfOnePixelAllCount)
{
    // All samples hit the last pixel, so an update lost between concurrent work items leaves the
    // sum short of 100000.
    std::vector<float4> samples(kContended, record(1.0f, 1.0f, 1.0f, pack(kWidth - 1, kHeight - 1)));
    auto xyz = zeros<float>(3 * kPixels);
    addIpr(samples, xyz);
    std::vector<float> const got = read(*xyz);
    std::uint32_t const o = 3 * (kPixels - 1);
    EXPECT_EQ(got[o], float(kContended));
    EXPECT_EQ(got[o + 1], float(kContended));
    EXPECT_EQ(got[o + 2], float(kContended));
}

struct Variant {
    char const* name;
    tq::ds::Vector<unsigned char> const& (*code)();
    bool nativeFloatAtomics;
};

class ProductionSamples : public SampleKernels, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        SampleKernels::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the context is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetParam().nativeFloatAtomics && !context.shaderAtomicFloat)
            GTEST_SKIP() << "the device has no float atomic add";
        // The compare-exchange variant is what a device without the
        // extension runs: bring the device up with it hidden.
        if (!GetParam().nativeFloatAtomics) {
            ASSERT_TRUE(context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, true));
        }
        // Buffers are made after the context is settled, and start at zero so that their contents
        // after one add() are the sums of that batch alone.
        for (auto& b : bins)
            b = zeros<float>(kSubPixels);
        counts = zeros<std::uint32_t>(kPixels);
        subCounts = zeros<std::uint32_t>(kSubPixels);
        xyz = zeros<float>(3 * kPixels);
    }

    // Needs one bin byte a sample, in the same order. Bins and subCounts are indexed by sub-pixel,
    // counts and xyz by pixel.
    void add(std::vector<float4> const& samples, std::vector<unsigned char> const& binBytes)
    {
        auto k = kernel(GetParam().code(), grid1d(), sizeof(KernelAddSamplesProductionParams), 13);
        auto records = make(samples);
        auto indexes = make(packBins(binBytes));
        run(*k, over1d(std::uint32_t(samples.size())),
            KernelAddSamplesProductionParams{{kWidth, kHeight}, std::uint32_t(samples.size()), 0}, *bins[0], *bins[1],
            *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts, *xyz, *records, *indexes,
            *subCounts);
    }

    Buffer<float> bins[kBins];
    Buffer<std::uint32_t> counts;
    Buffer<std::uint32_t> subCounts;
    Buffer<float> xyz;
};

TEST_P(ProductionSamples, RandomBatchesAgreeWithTheHostSumsAndSlotsWithoutABinAddNothing)
{
    std::mt19937 rng(1270);
    std::uniform_real_distribution<float> value(0.0f, 3.0f);
    std::vector<float4> samples;
    std::vector<unsigned char> binBytes;
    std::vector<double> wantXyz(3 * kPixels, 0.0);
    std::vector<std::uint32_t> wantCounts(kPixels, 0);
    std::vector<std::uint32_t> wantSubCounts(kSubPixels, 0);
    std::vector<std::vector<double>> wantBins(kBins, std::vector<double>(kSubPixels, 0.0));
    // Bins run from 0 to 7, so 8 is the first value outside them and 255 the last a byte can hold.
    unsigned char const noBin[] = {8, 9, 200, 255};
    for (int i = 0; i < 30001; ++i) {
        std::uint32_t const x2 = rng() % (2 * kWidth), y2 = rng() % (2 * kHeight);
        float4 const s = record(value(rng), value(rng), value(rng), pack(x2, y2));
        samples.push_back(s);
        // Every fifth sample has real coordinates and colour but no valid bin, so it must leave
        // the XYZ sums, both counts and the bins untouched. The index cycles through the four
        // values: i = 2, 7, 12, 17 give 8, 9, 200, 255.
        if (i % 5 == 2) {
            binBytes.push_back(noBin[(i / 5) % 4]);
            continue;
        }
        unsigned char const bin = static_cast<unsigned char>(rng() % kBins);
        binBytes.push_back(bin);
        // Halving the sub-pixel coordinates gives the pixel: (73, 5) falls in pixel (36, 2), index
        // 2 * 37 + 36 = 110.
        std::uint32_t const o1 = (y2 / 2) * kWidth + x2 / 2;
        wantXyz[3 * o1] += s.x;
        wantXyz[3 * o1 + 1] += s.y;
        wantXyz[3 * o1 + 2] += s.z;
        ++wantCounts[o1];
        ++wantSubCounts[y2 * 2 * kWidth + x2];
        // A bin collects only the Y channel, at sub-pixel resolution, while XYZ is summed for the
        // whole pixel.
        wantBins[bin][y2 * 2 * kWidth + x2] += s.y;
    }
    add(samples, binBytes);
    // Float sums depend on the order of addition and get a tolerance; the integer counts must
    // match exactly.
    expectNearAll(read(*xyz), wantXyz, 1e-5, "XYZ");
    EXPECT_EQ(read(*counts), wantCounts);
    EXPECT_EQ(read(*subCounts), wantSubCounts);
    for (std::uint32_t b = 0; b < kBins; ++b)
        expectNearAll(read(*bins[b]), wantBins[b], 1e-5, "bin");
}

TEST_P(ProductionSamples, SamplesOfOneSubPixelAllCount)
{
    // The last column and an odd row: sub-pixel index 5 * 74 + 73 = 443.
    std::uint32_t const x2 = 2 * kWidth - 1, y2 = 5;
    std::vector<float4> const samples(kContended, record(1.0f, 1.0f, 1.0f, pack(x2, y2)));
    std::vector<unsigned char> binBytes(kContended);
    // Dealing the bins out in turn gives each exactly 100000 / 8 = 12500 samples, so the bin sums
    // can be compared exactly.
    for (std::uint32_t i = 0; i < kContended; ++i)
        binBytes[i] = static_cast<unsigned char>(i % kBins);
    add(samples, binBytes);
    std::uint32_t const o1 = (y2 / 2) * kWidth + x2 / 2;
    std::vector<float> const got = read(*xyz);
    EXPECT_EQ(got[3 * o1], float(kContended));
    EXPECT_EQ(got[3 * o1 + 1], float(kContended));
    EXPECT_EQ(got[3 * o1 + 2], float(kContended));
    EXPECT_EQ(read(*counts)[o1], kContended);
    EXPECT_EQ(read(*subCounts)[y2 * 2 * kWidth + x2], kContended);
    for (std::uint32_t b = 0; b < kBins; ++b)
        EXPECT_EQ(read(*bins[b])[y2 * 2 * kWidth + x2], float(kContended / kBins)) << b;
}

// Runs each production test once per variant. The names become part of the test names, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, ProductionSamples,
                         ::testing::Values(Variant{"compareExchange", &vkk_add_samples_production, false},
                                           Variant{"nativeFloatAtomics",
                                                   &vkk_add_samples_production_atomic_float_ext, true}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
