#pragma once

// The error of a render, from two independent renders of the same scene
// (other seeds) when no converged reference is at hand, or against one.

#include "tests/engine/scene_kit.h"

#include <algorithm>
#include <cstddef>

namespace bench {

// How far two images' pixels (Y) lie apart, as a fraction of their squared
// mean: `image` over the image's squared mean, `perPixel` over every pixel's
// own (with a floor of 1 % of the image mean, so that black pixels do not
// divide by zero), which lets the dim pixels weigh as much as the bright
// ones. Against a reference the means are the reference's. Between two
// independent renders they are the renders' and the figures are halved: the
// difference of two renders has twice the variance of one. So a figure is
// the relative mean squared error of one render either way.
struct RelativeMse {
    double image = 0.0;
    double perPixel = 0.0;
};

constexpr double kPixelMeanFloor = 0.01;

inline RelativeMse relativeMse(scene_kit::Image const& a, scene_kit::Image const& b, bool bIsReference)
{
    std::size_t const n = std::min(a.xyz.size(), b.xyz.size());
    RelativeMse out;
    if (n == 0)
        return out;
    auto const meanOf = [&](std::size_t i) {
        return bIsReference ? double(b.xyz[i].y) : 0.5 * (double(a.xyz[i].y) + double(b.xyz[i].y));
    };
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        mean += meanOf(i);
    mean /= double(n);
    if (!(mean > 0.0))
        return out;
    double const floor = kPixelMeanFloor * mean;
    double squares = 0.0;
    double relative = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double const d = double(a.xyz[i].y) - double(b.xyz[i].y);
        double const m = meanOf(i);
        squares += d * d;
        relative += d * d / (m * m + floor * floor);
    }
    double const scale = bIsReference ? 1.0 : 0.5;
    out.image = scale * squares / double(n) / (mean * mean);
    out.perPixel = scale * relative / double(n);
    return out;
}

} // namespace bench
