#include "quelt_sdk/film_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tq::quelt_sdk {

namespace {

// Aspects below this (or not numbers) would make the fitted film degenerate.
constexpr double kMinAspect = 0.001;

// 1920 x 1080: what an interactive or preview render renders at most.
constexpr std::uint64_t kMaxInteractivePixels = 2073600;

constexpr double kIntMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
constexpr double kIntMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());

// std::max(v, floor) would return a NaN v; this takes the floor for it.
double atLeast(double v, double floor)
{
    return v >= floor ? v : floor;
}

// The terms both the fit and the horizontal test start from: the image
// aspect r, the pixel aspect p, q = W / r and the film height.
struct FitTerms {
    double r;
    double p;
    double q;
    double h;
};

FitTerms fitTerms(math::Vec2d film, math::Vec2d resolution, double pixelAspect)
{
    double const r = atLeast(resolution.x() / resolution.y(), kMinAspect);
    return {r, atLeast(pixelAspect, kMinAspect), film.x() / r, film.y()};
}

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

FilmFit filmFitFromString(String name)
{
    String const text = name.trim(true, true);
    if (text.compareNoCase("vertical") == 0)
        return FilmFit::Vertical;
    if (text.compareNoCase("fill") == 0)
        return FilmFit::Fill;
    if (text.compareNoCase("overscan") == 0)
        return FilmFit::Overscan;
    return FilmFit::Horizontal;
}

String filmFitToString(FilmFit fit)
{
    switch (fit) {
    case FilmFit::Vertical: return "vertical";
    case FilmFit::Fill: return "fill";
    case FilmFit::Overscan: return "overscan";
    default: return "horizontal";
    }
}

math::Vec2d fitFilmToResolution(FilmFit fit, math::Vec2d film, math::Vec2d resolution, double pixelAspect)
{
    // The order of the operations is fixed (q = W / r first), so fitted films
    // stay the same to the bit from one release to the next; the width fit
    // keeps W only up to rounding.
    FitTerms const t = fitTerms(film, resolution, pixelAspect);
    math::Vec2d const keepWidth{t.q * t.r, t.q / t.p};
    math::Vec2d const keepHeight{(t.r * t.h) * t.p, t.h};
    bool const widthFilmLarger = keepWidth.x() * keepWidth.y() > keepHeight.x() * keepHeight.y();
    // Fill keeps the smaller film, overscan the larger; a tie, or an area
    // that is not a number, gives fill the width fit and overscan the height.
    switch (fit) {
    case FilmFit::Vertical: return keepHeight;
    case FilmFit::Fill: return widthFilmLarger ? keepHeight : keepWidth;
    case FilmFit::Overscan: return widthFilmLarger ? keepWidth : keepHeight;
    default: return keepWidth;
    }
}

bool isFilmFitHorizontal(FilmFit fit, math::Vec2d film, math::Vec2d resolution, double pixelAspect)
{
    FitTerms const t = fitTerms(film, resolution, pixelAspect);
    // The two film areas of the fit, multiplied out in another order: in a
    // near tie the answer may differ from the fit by rounding.
    bool const widthFilmLarger = ((t.q * t.q) * t.r) / t.p > ((t.h * t.h) * t.p) * t.r;
    switch (fit) {
    case FilmFit::Vertical: return false;
    case FilmFit::Fill: return !widthFilmLarger;
    case FilmFit::Overscan: return widthFilmLarger;
    default: return true;
    }
}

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

math::Vec2u renderedResolution(math::Vec2u resolution, bool fullSize)
{
    if (fullSize)
        return resolution;
    // The product of two 32-bit sides fits 64 bits exactly.
    std::uint64_t const pixels = std::uint64_t{resolution.x()} * resolution.y();
    if (pixels <= kMaxInteractivePixels)
        return resolution;
    // Both sides shrink by one factor, so the aspect stays; truncation keeps
    // the count at or just below the cap.
    double const s = std::sqrt(static_cast<double>(kMaxInteractivePixels) / static_cast<double>(pixels));
    return math::Vec2u{static_cast<std::uint32_t>(resolution.x() * s), static_cast<std::uint32_t>(resolution.y() * s)};
}

} // namespace tq::quelt_sdk
