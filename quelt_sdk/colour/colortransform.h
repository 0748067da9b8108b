#pragma once

// Conversions of the film's float images out of the working space "linear"
// into a named colour space. An empty name means "sRGB". Between "linear" and
// "sRGB" or "Rec709" the built-in curves are used; other names go through the
// process's colour configuration. Internal to the library.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

// Into 8-bit RGBA; an empty `target` is first created with the source's
// size. Every alpha byte is 255 afterwards, whether the conversion worked or
// not. False when the sizes are zero or differ, or the conversion does not
// exist or fails (those two log their cause).
bool colorConfigGenerateRgba8(quelt::Vector2d<quelt::float3, true> const& source,
                              quelt::Vector2d<quelt::Rgba8, true>& target, String colorSpace);

// `source` into `target`, which the caller has sized like the source. False
// when a size is zero or the sizes differ, or when the conversion does not
// exist or fails (those two log their cause).
bool colorConfigTransformRgb(quelt::Vector2d<quelt::float3, true> const& source,
                             quelt::Vector2d<quelt::float3, true>& target, String colorSpace);
// In place on RGBA data; the colour channels are converted as they are
// (premultiplied values are not unpremultiplied), alpha is kept.
bool colorConfigTransformRgb(quelt::Vector2d<quelt::float4, true>& image, String colorSpace);

} // namespace tq::quelt_sdk
