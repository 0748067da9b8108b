#pragma once

// A pixel's four sub-pixels, each estimated from its own samples. A pixel's
// samples do not fall a quarter into each sub-pixel: the sequence tells the
// two rows apart by base-3 digits, which no run of samples splits evenly,
// so at 40 samples a sub-pixel holds 8 to 12 of them. Each sub-pixel's sum
// taken as a quarter of the pixel's samples came out up to 20 % off for a
// uniform sky, and the reduction to the film's pixels, which weighs a
// pixel's neighbours by their sub-pixels, turned that into 2 to 3 % of
// luminance noise over the whole image. Scaling the pixel's mean of all its
// samples by the ratio of the sub-pixels' own means mended the sky but was a
// ratio of noisy means: where the sub-pixels differ (an edge, a small light)
// it came out biased by up to 13 %, in a pattern fixed by each pixel's
// sample counts. The mean of each sub-pixel's own samples is unbiased at any
// count, and the pixel, the mean of its four sub-pixels, is then the mean
// over its area, not over where its samples happened to land.

#include <cstdint>

namespace tq::quelt::rireri::cpu {

struct SubPixelQuad {
    // Sub-pixel q is column q & 1 of row q >> 1.
    float sums[4] = {0.f, 0.f, 0.f, 0.f};
    std::uint32_t samples[4] = {0u, 0u, 0u, 0u};
    std::uint32_t pixelSamples = 0;

    // Each sub-pixel's mean luminance. A sub-pixel no sample landed in (a
    // pixel of fewer than four) takes the mean of those that have samples,
    // so the pixel stays the mean of what was seen; a pixel without samples
    // is black. Without counts of their own (ownCounts false) each
    // sub-pixel's sum is taken as a quarter of the pixel's samples.
    void means(float (&out)[4], bool ownCounts) const noexcept
    {
        float const quarter = pixelSamples ? 4.f / static_cast<float>(pixelSamples) : 0.f;
        for (unsigned q = 0; q < 4; ++q)
            out[q] = quarter * sums[q];
        if (!ownCounts || pixelSamples == 0)
            return;
        float seen = 0.f;
        unsigned sampled = 0;
        for (unsigned q = 0; q < 4; ++q) {
            if (samples[q] == 0)
                continue;
            out[q] = sums[q] / static_cast<float>(samples[q]);
            seen += out[q];
            ++sampled;
        }
        if (sampled == 0 || sampled == 4)
            return;
        float const fill = seen / static_cast<float>(sampled);
        for (unsigned q = 0; q < 4; ++q)
            if (samples[q] == 0)
                out[q] = fill;
    }
};

} // namespace tq::quelt::rireri::cpu
