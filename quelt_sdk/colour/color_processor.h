#pragma once

// The transfer curves the colour transforms apply themselves between
// "linear" and "sRGB" or "Rec709" (names in any ASCII case), whatever a
// configuration defines under those names; the image module's built-in
// processors apply the same curves to whole images. Internal to the library.

#include "core/math/tq_colour_curves.h"

namespace tq::quelt_sdk::impl {

using colour::linearToRec709;
using colour::linearToSrgb;
using colour::rec709ToLinear;
using colour::srgbToLinear;

} // namespace tq::quelt_sdk::impl
