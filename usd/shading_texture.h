#pragma once

// The rules the texture reader applies to a normal map's encoding, declared
// so the tests reach them; they stay inside the library.

#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

// Whether a normal map's green channel is flipped: true for a path named
// after the DirectX convention ("dx", "directx") and for one that names no
// convention, false for one named after OpenGL ("gl"). ASCII case is ignored.
bool normalMapFlipsGreen(String const& path);

// Which channels of a normal map run against the native decoding.
struct NormalDecoding {
    bool flipRed = false;
    bool flipGreen = false;
};

// From the texture's scale and bias when either is authored away from its
// fallback, else from the file's name.
NormalDecoding normalDecodingOf(math::Vec4d const& scale, math::Vec4d const& bias, String const& path);

} // namespace tq::quelt_sdk
