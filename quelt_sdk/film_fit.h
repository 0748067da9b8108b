#pragma once

// How a camera's film is fitted to the image and how its render region and
// output resolution become the pixels that are rendered. Pure functions: no
// state, callable from any thread.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"

#include <cstdint>

namespace tq::quelt_sdk {

// How the sensor is fitted to the image when their aspect ratios differ.
enum class FilmFit : int32_t {
    Horizontal = 0,
    Vertical = 1,
    Fill = 2,
    Overscan = 3,
};

// "vertical", "fill" or "overscan" in any letter case, blanks around allowed;
// any other text, the empty one included, is horizontal.
TQ_API FilmFit filmFitFromString(String name);
// "horizontal", "vertical", "fill" or "overscan"; a value outside the four
// gives "horizontal".
TQ_API String filmFitToString(FilmFit fit);

// The film size fitted to the aspect of an image of `resolution` pixels with
// the given pixel aspect (width over height of one pixel): horizontal keeps
// the film width, vertical its height, fill the fit of the two that is the
// smaller film and overscan the larger. A mode outside the four acts as
// horizontal; aspects below 0.001 (or not numbers) count as 0.001.
math::Vec2d fitFilmToResolution(FilmFit fit, math::Vec2d film, math::Vec2d resolution, double pixelAspect);

// Whether fitFilmToResolution with the same arguments keeps the film width.
// The film areas are compared in another order of operations, so in a near
// tie of fill or overscan the answer can differ from the fit by rounding.
bool isFilmFitHorizontal(FilmFit fit, math::Vec2d film, math::Vec2d resolution, double pixelAspect);

// A render region of whole pixels (the offset from the top-left corner, possibly
// negative) cut to an image of `resolution` pixels: the part left of or above
// the image and the part beyond its right or bottom edge are cut off. A region
// that keeps no area becomes size 0 x 0 at its offset held inside the image.
math::RegionT<std::uint32_t> constrainRegion(math::Vec2u size, math::Vec2i offset, math::Vec2u resolution);

// A render region (size and offset in pixels, the offset from the top-left
// corner and possibly negative) cut to an image of the given resolution.
// The values are rounded to whole pixels first (halves away from zero); the
// part left of or above the image is cut off, and a region that keeps no
// area becomes size 0 x 0 at its offset held inside the image.
math::RegionT<int> constrainRegion(math::Vec2d size, math::Vec2d offset, math::Vec2d resolution);

// The resolution a render uses for a requested one. With fullSize, the
// request exactly (final renders ask so); otherwise a request of more than
// 1920 x 1080 pixels shrinks, keeping its aspect, to at most that many.
math::Vec2u renderedResolution(math::Vec2u resolution, bool fullSize);

} // namespace tq::quelt_sdk
