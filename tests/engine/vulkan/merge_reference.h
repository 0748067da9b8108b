#pragma once

// Host references of the merge kernels, written from their formulas, on a
// 37 x 23 film: the merged sub-pixel luminance (the mean of each
// sub-pixel's own samples) with its outlier measure and the
// outlier filter.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace merge_reference {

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

inline float gini8(Bins p, float factorGiniEnergy)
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

inline float gini21(std::vector<float>& v)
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

inline unsigned giniC(unsigned n, float g)
{
    return unsigned(g * float(n >> 1));
}

struct Film {
    std::vector<float> bins[kBins];
    std::vector<std::uint32_t> counts;
    // Per sub-pixel; a quarter of the pixel's each unless a test says.
    std::vector<std::uint32_t> subCounts;

    Film() : counts(kPixels, kUnitSamples), subCounts(kSubPixels, kUnitSamples / 4)
    {
        for (auto& b : bins)
            b.assign(kSubPixels, 1.0f);
    }
    static std::uint32_t pixelOf(std::uint32_t o2) { return (o2 / kWidth2 / 2) * kWidth + (o2 % kWidth2) / 2; }
    // The offset of sub-pixel q (column q & 1 of row q >> 1) of the pixel of o2.
    static std::uint32_t mateOf(std::uint32_t o2, std::uint32_t q)
    {
        std::uint32_t const x2 = (o2 % kWidth2) & ~1u, y2 = (o2 / kWidth2) & ~1u;
        return (y2 + (q >> 1)) * kWidth2 + x2 + (q & 1u);
    }
    // n samples for pixel (x, y), a quarter in each sub-pixel.
    void setSamples(std::uint32_t x, std::uint32_t y, std::uint32_t n)
    {
        counts[y * kWidth + x] = n;
        for (std::uint32_t q = 0; q < 4; ++q)
            subCounts[(2 * y + (q >> 1)) * kWidth2 + 2 * x + (q & 1u)] = n / 4;
    }
    float binSum(std::uint32_t o2) const
    {
        float sum = 0;
        for (int k = 0; k < kBins; ++k)
            sum += bins[k][o2];
        return sum;
    }
    // The mean of the sub-pixel's own samples, or for one without samples
    // the mean of its pixel's sub-pixels that have some; false when none
    // has, and the quarter split stays.
    bool subPixelMean(std::uint32_t o2, float& mean) const
    {
        float seen = 0;
        std::uint32_t sampled = 0;
        mean = 0;
        for (std::uint32_t q = 0; q < 4; ++q) {
            std::uint32_t const o = mateOf(o2, q);
            if (subCounts[o] == 0)
                continue;
            float const m = binSum(o) / float(subCounts[o]);
            seen += m;
            ++sampled;
            if (o == o2)
                mean = m;
        }
        if (sampled == 0)
            return false;
        if (subCounts[o2] == 0)
            mean = seen / float(sampled);
        return true;
    }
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

inline void referencePrepare(Film const& film, std::vector<float>& merged, std::vector<float>& measure)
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
        float mean = 0;
        merged[o2] = film.subPixelMean(o2, mean) ? mean : sum * 0.125f;
        float const g = gini8(p, 1.0f);
        measure[o2] = someEmpty ? -g : g;
    }
}

inline std::vector<float> referenceFilter(Film const& film, std::vector<float> const& before,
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
            float replaced = sum / float(m);
            if (film.subCounts[o2] != 0)
                replaced *= float(n) / (4.0f * float(film.subCounts[o2]));
            merged[o2] = replaced;
        }
    }
    return merged;
}

// A film of uneven bins, some pixels without samples, some bins empty, and
// each pixel's samples split unevenly over its sub-pixels, some of which
// have none.
inline Film randomFilm(unsigned seed)
{
    Film film;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::uint32_t o = 0; o < kPixels; ++o) {
        std::uint32_t const n = o % 11 == 4 ? 0 : 1 + rng() % 200;
        film.counts[o] = n;
        std::uint32_t const x2 = 2 * (o % kWidth), y2 = 2 * (o / kWidth);
        std::uint32_t left = n;
        for (std::uint32_t q = 0; q < 4; ++q) {
            std::uint32_t const share = q == 3 ? left : std::min<std::uint32_t>(left, rng() % (n / 2 + 1));
            film.subCounts[(y2 + (q >> 1)) * kWidth2 + x2 + (q & 1u)] = share;
            left -= share;
        }
    }
    for (auto& b : film.bins)
        for (float& v : b) {
            float const x = u(rng);
            // Mostly moderate, a few empty, a few fireflies.
            v = x < 0.1f ? 0.0f : x > 0.97f ? 40.0f * x : 2.0f * x;
        }
    return film;
}

} // namespace merge_reference
