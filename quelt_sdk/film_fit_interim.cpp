// Stand-in for the film-fit functions: the film fit and both forms of the
// region clipping are complete, but the rendered resolution is not capped yet. A render that is not asked for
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

math::Vec2d fitFilmToResolution(FilmFit fit, math::Vec2d film, math::Vec2d resolution, double pixelAspect)
{
    // std::max keeps 0.001 for a value that is not a number as well.
    double const pa = std::max(pixelAspect, 0.001);
    double const ar = std::max(resolution.x() / resolution.y(), 0.001);
    double const fx = film.x();
    double const fy = film.y();
    math::Vec2d const keepWidth{fx, fx / ar / pa};
    math::Vec2d const keepHeight{pa * ar * fy, fy};
    // The film is relatively wider than the image.
    bool const wider = fx * fx / (ar * pa) > ar * pa * fy * fy;
    switch (fit) {
    case FilmFit::Vertical: return keepHeight;
    case FilmFit::Fill: return wider ? math::Vec2d{ar * pa * fy, fy} : keepWidth;
    case FilmFit::Overscan: return wider ? keepWidth : math::Vec2d{ar * pa * fy, fy};
    default: return keepWidth;
    }
}

math::RegionT<std::uint32_t> constrainRegion(math::Vec2u size, math::Vec2i offset, math::Vec2u resolution)
{
    // Signed 64-bit throughout: sizes and resolutions of 2^31 pixels or more
    // cannot wrap into negative values.
    std::int64_t const sw = size.x();
    std::int64_t const sh = size.y();
    std::int64_t const rx = resolution.x();
    std::int64_t const ry = resolution.y();
    std::int64_t const x = offset.x();
    std::int64_t const y = offset.y();
    std::int64_t const ox = std::max<std::int64_t>(x, 0);
    std::int64_t const oy = std::max<std::int64_t>(y, 0);
    std::int64_t w = sw + std::min<std::int64_t>(x, 0);
    std::int64_t h = sh + std::min<std::int64_t>(y, 0);
    if (oy >= ry || ox >= rx || w <= 0 || h <= 0)
        return {0, 0, static_cast<std::uint32_t>(std::min(ox, rx)), static_cast<std::uint32_t>(std::min(oy, ry))};
    w = std::min(w, rx - ox);
    h = std::min(h, ry - oy);
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(ox),
            static_cast<std::uint32_t>(oy)};
}

math::Vec2u renderedResolution(math::Vec2u resolution, bool)
{
    return resolution;
}

} // namespace tq::quelt_sdk
