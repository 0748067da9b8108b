#pragma once

// The rule the texture reader applies to a normal map's file path, declared
// so the tests reach it; it stays inside the library.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

// Whether a normal map's green channel is flipped: true for a path named
// after the DirectX convention ("dx", "directx") and for one that names no
// convention, false for one named after OpenGL ("gl"). ASCII case is ignored.
bool normalMapFlipsGreen(String const& path);

} // namespace tq::quelt_sdk
