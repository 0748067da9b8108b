// Stand-in for the film-fit functions: the region clipping is complete, but
// the rendered resolution is not capped yet. A render that is not asked for
// at full size still renders every pixel of its request, however many.

#include "quelt_sdk/film_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tq::quelt_sdk {

namespace {

constexpr double kIntMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
constexpr double kIntMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());

// Whole pixels, halves away from zero, held in low .. INT32_MAX so that no
// value wraps on the way to an integer. A size that is not a number is no
// size, an offset that is not a number no offset.
std::int64_t wholePixels(double v, double low)
{
    if (std::isnan(v))
        return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(v), low, kIntMax));
}

} // namespace

math::RegionT<int> constrainRegion(math::Vec2d size, math::Vec2d offset, math::Vec2d resolution)
{
    std::int64_t const sw = wholePixels(size.x(), 0.0);
    std::int64_t const sh = wholePixels(size.y(), 0.0);
    std::int64_t const rx = wholePixels(resolution.x(), 0.0);
    std::int64_t const ry = wholePixels(resolution.y(), 0.0);
    std::int64_t const x = wholePixels(offset.x(), kIntMin);
    std::int64_t const y = wholePixels(offset.y(), kIntMin);

    std::int64_t const ox = std::max<std::int64_t>(x, 0);
    std::int64_t const oy = std::max<std::int64_t>(y, 0);
    // The part of the region left of or above the image is cut off.
    std::int64_t w = sw + std::min<std::int64_t>(x, 0);
    std::int64_t h = sh + std::min<std::int64_t>(y, 0);
    if (oy >= ry || ox >= rx || w <= 0 || h <= 0)
        return {0, 0, static_cast<int>(std::clamp<std::int64_t>(ox, 0, rx)),
                static_cast<int>(std::clamp<std::int64_t>(oy, 0, ry))};
    if (ox + w > rx)
        w = rx - ox;
    if (oy + h > ry)
        h = ry - oy;
    return {static_cast<int>(std::max<std::int64_t>(w, 0)), static_cast<int>(std::max<std::int64_t>(h, 0)),
            static_cast<int>(ox), static_cast<int>(oy)};
}

math::Vec2u renderedResolution(math::Vec2u resolution, bool)
{
    return resolution;
}

} // namespace tq::quelt_sdk
