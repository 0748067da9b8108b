#pragma once

// How a pixel's luminance is split over its four sub-pixels. A pixel's
// samples do not fall a quarter into each sub-pixel: the sequence tells the
// two rows apart by base-3 digits, which no run of samples splits evenly,
// so at 40 samples a sub-pixel holds 8 to 12 of them. Each sub-pixel's sum
// taken as a quarter of the pixel's samples came out up to 20 % off for a
// uniform sky, and the reduction to the film's pixels, which weighs a pixel's
// neighbours by their sub-pixels, turned that into 2 to 3 % of luminance
// noise over the whole image. The split therefore follows the sub-pixels'
// own means, while the pixel keeps the mean of all its samples: its colour
// and the images made from the pixel alone stay as they were.

#include <cstdint>

namespace tq::quelt::rireri::cpu {

struct SubPixelQuad {
    // Sub-pixel q is column q & 1 of row q >> 1.
    float sums[4] = {0.f, 0.f, 0.f, 0.f};
    std::uint32_t samples[4] = {0u, 0u, 0u, 0u};
    std::uint32_t pixelSamples = 0;

    // Four times each sub-pixel's share of the pixel's mean (so that the
    // four add up to four times the mean, as four equal sub-pixels would),
    // in proportion to the sub-pixels' own means. A sub-pixel no sample
    // landed in (a pixel of fewer than four) takes the pixel's mean; a pixel
    // without samples is black. Without counts of their own (ownCounts
    // false), or with means that add up to nothing to split by, each
    // sub-pixel's sum is taken as a quarter of the pixel's samples.
    void means(float (&out)[4], bool ownCounts) const noexcept
    {
        float const quarter = pixelSamples ? 4.f / static_cast<float>(pixelSamples) : 0.f;
        float total = 0.f;
        std::uint32_t taken = 0;
        for (unsigned q = 0; q < 4; ++q) {
            out[q] = quarter * sums[q];
            total += sums[q];
            taken += samples[q];
        }
        if (!ownCounts || taken == 0)
            return;
        float const fill = total / static_cast<float>(taken);
        float own[4];
        float ownSum = 0.f;
        for (unsigned q = 0; q < 4; ++q) {
            own[q] = samples[q] ? sums[q] / static_cast<float>(samples[q]) : fill;
            ownSum += own[q];
        }
        if (!(ownSum > kSmallestNormal))
            return;
        float const k = quarter * total / ownSum;
        for (unsigned q = 0; q < 4; ++q)
            out[q] = k * own[q];
    }

    static constexpr float kSmallestNormal = 1.17549435e-38f;
};

} // namespace tq::quelt::rireri::cpu
