// The merge kernels on the CPU device against host references: the merged
// sub-pixel luminance and its outlier measure, the outlier filter (spikes,
// the empty-neighbour rule, order independence) and the two half estimates
// of adaptive sampling, with pixels that have no samples.

#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "tests/engine/vulkan/kernel_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace vulkan_test;
using tq::quelt::vulkan::KernelMergeAdaptiveNoiseParams;
using tq::quelt::vulkan::KernelMergeFilterOutliersParams;
using tq::quelt::vulkan::KernelMergePrepareParams;

namespace {

constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;
constexpr std::uint32_t kWidth2 = 2 * kWidth;
constexpr std::uint32_t kHeight2 = 2 * kHeight;
constexpr std::uint32_t kPixels = kWidth * kHeight;
constexpr std::uint32_t kSubPixels = 4 * kPixels;
constexpr int kBins = 8;
// With this many samples a pixel's bins are their own estimates (32 / n = 1).
constexpr std::uint32_t kUnitSamples = 32;
constexpr float kSentinel = -123.0f;

using Bins = std::array<float, kBins>;

// ---- host references, written from the formulas -------------------------------

float gini8(Bins p, float factorGiniEnergy)
{
    std::sort(p.begin(), p.end());
    // Summed in float in the kernel's order, so that decisions at the
    // thresholds fall the same way.
    float num = 0, den = 0;
    for (int k = 0; k < kBins; ++k) {
        num += float(k + 1) * p[k];
        den += p[k];
    }
    float const highest = p[7];
    if (den < 1.1754944e-38f || highest < 0.75f)
        return 0.0f;
    if (highest < 1.5f) {
        float const t = (highest - 0.75f) / 0.75f;
        factorGiniEnergy *= t * t;
    }
    float const energy = std::min(highest * factorGiniEnergy, 1.0f);
    return std::clamp((2 * num / (8 * den) - 1.125f) * energy, 0.0f, 1.0f);
}

float gini21(std::vector<float>& v)
{
    std::sort(v.begin(), v.end());
    float num = 0, den = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
        num += float(k + 1) * v[k];
        den += v[k];
    }
    if (den < 1.1754944e-38f)
        return 0.0f;
    float const n = float(v.size());
    return std::clamp(2 * num / (n * den) - (n + 1) / n, 0.0f, 1.0f);
}

unsigned giniC(unsigned n, float g)
{
    return unsigned(g * float(n >> 1));
}

struct Film {
    std::vector<float> bins[kBins];
    std::vector<std::uint32_t> counts;

    Film() : counts(kPixels, kUnitSamples)
    {
        for (auto& b : bins)
            b.assign(kSubPixels, 1.0f);
    }
    static std::uint32_t pixelOf(std::uint32_t o2) { return (o2 / kWidth2 / 2) * kWidth + (o2 % kWidth2) / 2; }
    Bins binsOf(std::uint32_t o2, float f) const
    {
        Bins p;
        for (int k = 0; k < kBins; ++k)
            p[k] = f * bins[k][o2];
        return p;
    }
    void setBins(std::uint32_t x2, std::uint32_t y2, Bins const& p)
    {
        for (int k = 0; k < kBins; ++k)
            bins[k][y2 * kWidth2 + x2] = p[k];
    }
    void setPixel(std::uint32_t x, std::uint32_t y, Bins const& p)
    {
        for (std::uint32_t dy = 0; dy < 2; ++dy)
            for (std::uint32_t dx = 0; dx < 2; ++dx)
                setBins(2 * x + dx, 2 * y + dy, p);
    }
};

void referencePrepare(Film const& film, std::vector<float>& merged, std::vector<float>& measure)
{
    for (std::uint32_t o2 = 0; o2 < kSubPixels; ++o2) {
        std::uint32_t const n = film.counts[Film::pixelOf(o2)];
        if (n == 0) {
            merged[o2] = measure[o2] = 0.0f;
            continue;
        }
        Bins const p = film.binsOf(o2, 32.0f / float(n));
        float sum = 0;
        bool someEmpty = false;
        for (float v : p) {
            sum += v;
            someEmpty = someEmpty || v == 0.0f;
        }
        merged[o2] = sum * 0.125f;
        float const g = gini8(p, 1.0f);
        measure[o2] = someEmpty ? -g : g;
    }
}

std::vector<float> referenceFilter(Film const& film, std::vector<float> const& before,
                                   std::vector<float> const& measure, float iterations)
{
    std::vector<float> merged = before;
    for (std::uint32_t j = 0; j < kHeight2; ++j) {
        for (std::uint32_t i = 0; i < kWidth2; ++i) {
            std::uint32_t const o2 = j * kWidth2 + i;
            float r = measure[o2];
            std::uint32_t const n = film.counts[Film::pixelOf(o2)];
            if (!(std::abs(r) > 0.25f) || n == 0)
                continue;
            std::vector<float> list;
            unsigned empty = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    int const x = int(i) + dx, y = int(j) + dy;
                    if (x < 0 || y < 0 || x >= int(kWidth2) || y >= int(kHeight2) || dx * dx + dy * dy >= 8)
                        continue;
                    float const v = before[y * kWidth2 + x];
                    empty += v == 0.0f;
                    list.push_back(v);
                }
            bool outlier = false;
            if (r < 0) {
                r = -r;
                float const percentEmpty = std::max(0.25f, 0.9f - iterations * 0.025f);
                outlier = float(empty) > float(list.size()) * percentEmpty;
            } else {
                float const g = gini21(list);
                if (g > 0.25f)
                    outlier = before[o2] >= list[list.size() - 1 - giniC(unsigned(list.size()), g)];
            }
            if (!outlier)
                continue;
            Bins p = film.binsOf(o2, 32.0f / float(n));
            std::sort(p.begin(), p.end());
            unsigned const c = giniC(8, r);
            unsigned const m = 8 - 2 * c;
            float sum = 0;
            for (unsigned k = c; k < c + m; ++k)
                sum += p[k];
            merged[o2] = sum / float(m);
        }
    }
    return merged;
}

// A film of uneven bins, some pixels without samples, some bins empty.
Film randomFilm(unsigned seed)
{
    Film film;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::uint32_t o = 0; o < kPixels; ++o)
        film.counts[o] = o % 11 == 4 ? 0 : 1 + rng() % 200;
    for (auto& b : film.bins)
        for (float& v : b) {
            float const x = u(rng);
            // Mostly moderate, a few empty, a few fireflies.
            v = x < 0.1f ? 0.0f : x > 0.97f ? 40.0f * x : 2.0f * x;
        }
    return film;
}

class MergeKernels : public KernelTest {
protected:
    void upload(Film const& film)
    {
        for (int k = 0; k < kBins; ++k)
            bins[k] = make(film.bins[k]);
        counts = make(film.counts);
    }

    // Prepare, with the measure when asked; merged and measure start at the sentinel.
    void prepare(Film const& film, float monGiniFactor)
    {
        upload(film);
        merged = make(std::vector<float>(kSubPixels, kSentinel));
        measure = make(std::vector<float>(kSubPixels, kSentinel));
        auto k = kernel(vkk_merge_illuminances_prepare(), grid2d(), sizeof(KernelMergePrepareParams), 11);
        run(*k, over2d(kWidth2, kHeight2), KernelMergePrepareParams{{kWidth2, kHeight2}, monGiniFactor}, *merged,
            *measure, *bins[0], *bins[1], *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts);
    }

    // Filters merged, reading neighbours from a copy of it as it is now.
    void filter(float iterations)
    {
        auto before = make(read(*merged));
        auto k =
            kernel(vkk_merge_illuminances_filter_outliers(), grid2d(), sizeof(KernelMergeFilterOutliersParams), 12);
        run(*k, over2d(kWidth2, kHeight2), KernelMergeFilterOutliersParams{{kWidth2, kHeight2}, iterations}, *merged,
            *measure, *bins[0], *bins[1], *bins[2], *bins[3], *bins[4], *bins[5], *bins[6], *bins[7], *counts,
            *before);
    }

    Buffer<float> bins[kBins];
    Buffer<std::uint32_t> counts;
    Buffer<float> merged;
    Buffer<float> measure;
};

TEST_F(MergeKernels, PrepareMergesTheBinsAndMeasuresTheirSpread)
{
    Film film = randomFilm(11);
    // Equal bins spread evenly; all in one bin is the largest spread, and
    // negative because bins were empty; a pixel without samples gives 0.
    film.counts[0] = kUnitSamples;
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
