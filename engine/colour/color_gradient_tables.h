#pragma once

// The published colour maps behind the global gradients, sRGB-encoded.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::impl {

extern Rgb const kMagmaEncoded[256];
extern Rgb const kInfernoEncoded[256];
extern Rgb const kTurboEncoded[256];
extern Rgb const kViridisEncoded[256];

} // namespace tq::quelt::impl
