#pragma once

// How a camera's render region and output resolution become the pixels that
// are rendered. Pure functions: no state, callable from any thread.

#include "core/math/tq_math.h"

namespace tq::quelt_sdk {

// A render region (size and offset in pixels, the offset from the top-left
// corner and possibly negative) cut to an image of the given resolution.
// The values are rounded to whole pixels first (halves away from zero); the
// part left of or above the image is cut off, and a region that keeps no
// area becomes size 0 x 0 at its offset held inside the image.
math::RegionT<int> constrainRegion(math::Vec2d size, math::Vec2d offset, math::Vec2d resolution);

// The resolution a render uses for a requested one; fullSize asks for the
// request exactly.
math::Vec2u renderedResolution(math::Vec2u resolution, bool fullSize);

} // namespace tq::quelt_sdk
