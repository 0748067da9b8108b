// The reduction kernel: each weight is the mean of a normal density over the
// source pixel it covers, so a sub-pixel's weight reflects its whole area,
// not just its centre.

#include "engine/film/reducing_kernel.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

void ComputeReducingKernel(float sharpness, float (&weights)[16])
{
    // A negative sharpness would take the root of a negative number and turn
    // every weight into NaN; an unset one (NaN) means the default.
    if (std::isnan(sharpness))
        sharpness = 50.0f;
    sharpness = std::clamp(sharpness, 0.0f, 100.0f);

    // Standard deviation in output pixels: 0.55 at sharpness 0 down to 0.30.
    float const sigma = 0.55f - 0.25f * std::sqrt(sharpness * 0.01f);
    float const invSigma2 = 1.0f / (sigma * sigma);
    float const norm = 1.0f / ((sigma * 2.5066283f) * (sigma * 2.5066283f));

    // Sample offsets from the window centre, half an output pixel per source
    // pixel; the kernel is separable in its sample grid, so tabulate a^2 / 2.
    float half[4][16];
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 16; ++j) {
            float const a = std::fabs((float(r) - 1.96875f) + float(j) * 0.0625f) * 0.5f;
            half[r][j] = a * a * 0.5f;
        }

    double raw[16];
    double total = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int j = 0; j < 16; ++j)
                for (int k = 0; k < 16; ++k)
                    sum += double(std::exp(-(half[r][j] + half[c][k]) * invSigma2) * norm);
            float const w = float(sum * 0.00390625);
            raw[4 * r + c] = double(w);
            total += double(w);
        }
    for (int i = 0; i < 16; ++i)
        weights[i] = float(raw[i] / total);
}

} // namespace tq::quelt
