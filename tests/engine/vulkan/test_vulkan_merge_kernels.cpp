// The merge kernels on the CPU device against host references: the merged
// sub-pixel luminance and its outlier measure, the outlier filter (spikes,
// the empty-neighbour rule, order independence) and the two half estimates
// of adaptive sampling, with pixels that have no samples.

#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "tests/engine/vulkan/kernel_test_support.h"
#include "tests/engine/vulkan/merge_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace vulkan_test;
using namespace merge_reference;
using tq::quelt::vulkan::KernelMergeAdaptiveNoiseParams;
using tq::quelt::vulkan::KernelMergeFilterOutliersParams;
using tq::quelt::vulkan::KernelMergePrepareParams;

namespace {

class MergeKernels : public KernelTest {
protected:
    void upload(Film const& film)
    {
        for (int k = 0; k < kBins; ++k)
            bins[k] = make(film.bins[k]);
        counts = make(film.counts);
        subCounts = make(film.subCounts);
    }

    // Prepare, with the measure when asked; merged and measure start at the sentinel.
    void prepare(Film const& film, float monGiniFactor)
    {
        upload(film);
        merged = make(std::vector<float>(kSubPixels, kSentinel));
        measure = make(std::vector<float>(kSubPixels, kSentinel));
        auto k = kernel(vkk_merge_illuminances_prepare(), grid2d(), sizeof(KernelMergePrepareParams), 12);
        run(*k, over2d(kWidth2, kHeight2), KernelMergePrepareParams{{kWidth2, kHeight2}, monGiniFactor}, *merged,
            *measure, *bins[0], *bins[1], *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts,
            *subCounts);
    }

    // Filters merged, reading neighbours from a copy of it as it is now.
    void filter(float iterations)
    {
        auto before = make(read(*merged));
        auto k =
            kernel(vkk_merge_illuminances_filter_outliers(), grid2d(), sizeof(KernelMergeFilterOutliersParams), 13);
        run(*k, over2d(kWidth2, kHeight2), KernelMergeFilterOutliersParams{{kWidth2, kHeight2}, iterations}, *merged,
            *measure, *bins[0], *bins[1], *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts,
            *before, *subCounts);
    }

    Buffer<float> bins[kBins];
    Buffer<std::uint32_t> counts;
    Buffer<std::uint32_t> subCounts;
    Buffer<float> merged;
    Buffer<float> measure;
};

TEST_F(MergeKernels, PrepareMergesTheBinsAndMeasuresTheirSpread)
{
    Film film = randomFilm(11);
    // Equal bins spread evenly; all in one bin is the largest spread, and
    // negative because bins were empty; a pixel without samples gives 0.
    film.setSamples(0, 0, kUnitSamples);
    film.setBins(0, 0, Bins{3, 3, 3, 3, 3, 3, 3, 3});
    film.setBins(1, 0, Bins{0, 0, 0, 8, 0, 0, 0, 0});
    film.counts[kWidth + 1] = 0;
    film.setPixel(1, 1, Bins{5, 1, 9, 2, 0, 3, 3, 3});
    prepare(film, 1.0f);

    std::vector<float> const m = read(*merged), g = read(*measure);
    EXPECT_FLOAT_EQ(m[0], 3.0f);
    EXPECT_FLOAT_EQ(g[0], 0.0f);
    EXPECT_FLOAT_EQ(m[1], 1.0f);
    EXPECT_FLOAT_EQ(g[1], -0.875f);
    for (std::uint32_t o2 : {2 * kWidth2 + 2, 3 * kWidth2 + 3}) {
        EXPECT_EQ(m[o2], 0.0f);
        EXPECT_EQ(g[o2], 0.0f);
    }
    std::vector<float> wantMerged(kSubPixels), wantMeasure(kSubPixels);
    referencePrepare(film, wantMerged, wantMeasure);
    expectNearAll(m, wantMerged, 2e-5, "merged");
    expectNearAll(g, wantMeasure, 2e-5, "measure");
    for (float v : m)
        ASSERT_TRUE(std::isfinite(v));
}

// Pixels whose samples fell unevenly into their sub-pixels: each sub-pixel is
// the mean of its own samples. A uniform sky shows the sky; a bright
// sub-pixel beside three grey ones keeps 4 and 1 (a share of the pixel's
// mean by the ratio of the own means gave 4.34 and 1.09).
TEST_F(MergeKernels, PrepareTakesEachSubPixelsOwnMean)
{
    Film film;
    std::uint32_t const shares[4] = {12, 8, 9, 11};
    struct Case {
        std::uint32_t x, y;
        float perSample[4];
    } const cases[] = {{3, 3, {1.f, 1.f, 1.f, 1.f}}, {5, 2, {4.f, 1.f, 1.f, 1.f}}};
    for (Case const& c : cases) {
        film.counts[c.y * kWidth + c.x] = 40;
        for (std::uint32_t q = 0; q < 4; ++q) {
            float const v = c.perSample[q] * float(shares[q]) / 8.0f;
            film.setBins(2 * c.x + (q & 1u), 2 * c.y + (q >> 1), Bins{v, v, v, v, v, v, v, v});
            film.subCounts[(2 * c.y + (q >> 1)) * kWidth2 + 2 * c.x + (q & 1u)] = shares[q];
        }
    }
    prepare(film, 0.0f);
    std::vector<float> const m = read(*merged);
    for (Case const& c : cases)
        for (std::uint32_t q = 0; q < 4; ++q)
            EXPECT_FLOAT_EQ(m[(2 * c.y + (q >> 1)) * kWidth2 + 2 * c.x + (q & 1u)], c.perSample[q])
                << "pixel " << c.x << ", " << c.y << " sub-pixel " << q;
}

TEST_F(MergeKernels, PrepareWritesNoMeasureUnlessAsked)
{
    prepare(randomFilm(12), 0.0f);
    EXPECT_EQ(read(*measure), std::vector<float>(kSubPixels, kSentinel));
    EXPECT_NE(read(*merged)[0], kSentinel);
}

TEST_F(MergeKernels, ASpikeAmongFlatNeighboursIsTrimmedToTheMeanOfItsMiddleBins)
{
    Film film;
    // Seven bins agree, one caught a firefly: measure 0.84, so three bins go
    // at each end and the middle two (1 and 1) remain.
    film.setBins(20, 10, Bins{1, 1, 200, 1, 1, 1, 1, 1});
    prepare(film, 1.0f);
    EXPECT_FLOAT_EQ(read(*merged)[10 * kWidth2 + 20], 207.0f / 8);
    filter(0.0f);
    std::vector<float> const m = read(*merged);
    EXPECT_FLOAT_EQ(m[10 * kWidth2 + 20], 1.0f);
    // Nothing else moved.
    EXPECT_EQ(std::count(m.begin(), m.end(), 1.0f), std::ptrdiff_t(kSubPixels));
}

TEST_F(MergeKernels, ASubPixelWithEmptyBinsIsAnOutlierOnlyAmongMostlyEmptyNeighbours)
{
    // The sub-pixel's bins are all empty but one (measure -0.875). Its three
    // pixel mates and the pixel to its left are empty: 7 of its 21
    // neighbours. That share counts once the render has gone on long enough.
    struct Case {
        float iterations;
        float merged;
    } const cases[] = {{0.0f, 1.0f}, {20.0f, 1.0f}, {30.0f, 0.0f}};
    for (Case const& c : cases) {
        Film film;
        film.setPixel(5, 5, Bins{0, 0, 0, 0, 0, 0, 0, 0});
        film.setPixel(4, 5, Bins{0, 0, 0, 0, 0, 0, 0, 0});
        film.setBins(10, 10, Bins{0, 0, 0, 0, 0, 0, 0, 8});
        prepare(film, 1.0f);
        ASSERT_FLOAT_EQ(read(*measure)[10 * kWidth2 + 10], -0.875f);
        filter(c.iterations);
        EXPECT_FLOAT_EQ(read(*merged)[10 * kWidth2 + 10], c.merged) << c.iterations;
    }
}

TEST_F(MergeKernels, TheFilterAgreesWithTheReferenceWhateverTheOrderOfReplacement)
{
    Film const film = randomFilm(13);
    prepare(film, 1.0f);
    std::vector<float> const before = read(*merged);
    std::vector<float> const g = read(*measure);
    ASSERT_GT(std::count_if(g.begin(), g.end(), [](float v) { return std::abs(v) > 0.25f; }), 100);
    filter(3.0f);
    std::vector<float> const want = referenceFilter(film, before, g, 3.0f);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        changed += want[i] != before[i];
    EXPECT_GT(changed, 50u);
    expectNearAll(read(*merged), want, 2e-5, "filtered");
}

TEST_F(MergeKernels, AdaptiveNoiseSplitsThePixelBinsIntoTwoHalfEstimates)
{
    Film film = randomFilm(14);
    film.counts[0] = 8;
    // Summed over the four sub-pixels and scaled by 8 / 8: bins 4..1 and 8..5.
    for (std::uint32_t s = 0; s < 4; ++s)
        film.setBins(s % 2, s / 2, Bins{0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2});
    upload(film);
    auto r = make(std::vector<float>(kPixels, kSentinel));
    auto a = make(std::vector<float>(kPixels, kSentinel));
    auto b = make(std::vector<float>(kPixels, kSentinel));
    auto k = kernel(vkk_merge_illuminances_for_adaptative_noise(), grid2d(), sizeof(KernelMergeAdaptiveNoiseParams),
                    12);
    run(*k, over2d(kWidth, kHeight), KernelMergeAdaptiveNoiseParams{{kWidth, kHeight}, {kWidth2, kHeight2}}, *r, *a,
        *b, *bins[0], *bins[1], *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts);

    std::vector<float> wantR(kPixels), wantA(kPixels), wantB(kPixels);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint32_t const o1 = y * kWidth + x;
            std::uint32_t const n = film.counts[o1];
            if (n == 0) {
                wantR[o1] = wantA[o1] = wantB[o1] = 0.0f;
                continue;
            }
            std::uint32_t const o2 = 2 * y * kWidth2 + 2 * x;
            Bins p{};
            for (std::uint32_t s : {o2, o2 + 1, o2 + kWidth2, o2 + kWidth2 + 1})
                for (int k2 = 0; k2 < kBins; ++k2)
                    p[k2] += film.bins[k2][s];
            for (float& v : p)
                v *= 8.0f / float(n);
            std::sort(p.begin(), p.end());
            wantA[o1] = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
            wantB[o1] = (p[4] + p[5] + p[6] + p[7]) * 0.25f;
            wantR[o1] = (wantA[o1] + wantB[o1]) * 0.5f;
        }
    EXPECT_FLOAT_EQ(wantA[0], 2.5f);
    EXPECT_FLOAT_EQ(wantB[0], 6.5f);
    expectNearAll(read(*a), wantA, 2e-5, "lower half");
    expectNearAll(read(*b), wantB, 2e-5, "upper half");
    expectNearAll(read(*r), wantR, 2e-5, "mean");
}

} // namespace
