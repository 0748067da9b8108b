#pragma once

// Statistics over sets of independent Atlas renders (other host ids): a
// region's mean over the renders, its standard error taken from the spread
// of the renders' own means, so that the image's own variation across the
// region does not enter.

#include "tests/engine/atlas/atlas_kit_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace atlas_kit {

inline RegionStats meanOverRenders(std::vector<scene_kit::Image> const& images, std::uint32_t x0, std::uint32_t y0,
                                   std::uint32_t x1, std::uint32_t y1)
{
    RegionStats r;
    if (images.size() < 2)
        return r;
    double sum = 0.0;
    double squares = 0.0;
    for (scene_kit::Image const& image : images) {
        double const m = image.meanY(x0, y0, x1, y1);
        sum += m;
        squares += m * m;
    }
    double const n = double(images.size());
    r.mean = sum / n;
    r.standardError = std::sqrt(std::max(0.0, (squares - sum * r.mean) / (n - 1.0)) / n);
    return r;
}

// The standard error of the difference of two independent means.
inline double differenceError(RegionStats const& a, RegionStats const& b)
{
    return std::sqrt(a.standardError * a.standardError + b.standardError * b.standardError);
}

} // namespace atlas_kit
