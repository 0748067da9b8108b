#pragma once

// The colour-processor factory: the conversions between "linear" and "sRGB"
// or "Rec709" (names in any ASCII case) are the built-in curves, shared by
// every caller whatever a configuration defines under those names; every
// other pair is asked of the configuration given. Internal to the library.

#include "core/text/tq_string.h"

#include <OpenImageIO/color.h>

namespace oiioUtil {

// An empty pointer when the configuration cannot resolve the pair. The
// caller guards its configuration while this runs; applying the processor
// afterwards needs no lock.
OIIO::ColorProcessorHandle createColorProcessor(OIIO::ColorConfig& config, tq::String from, tq::String to,
                                                tq::String contextKey, tq::String contextValue);

} // namespace oiioUtil

namespace tq::quelt_sdk::impl {

// The transfer curves, single precision. Negative values take the linear
// segment, a NaN stays a NaN.
float srgbToLinear(float v) noexcept;
float linearToSrgb(float v) noexcept;
float rec709ToLinear(float v) noexcept;
float linearToRec709(float v) noexcept;

} // namespace tq::quelt_sdk::impl
