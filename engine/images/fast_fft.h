#pragma once

// Two-dimensional FFTs of complex arrays for the lens effects' convolutions.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

struct FastFFT {
    // Forward transform in place of real input (imaginary parts 0), scaled
    // by 1 / (width * height) so that a convolution by spectrum products
    // keeps the image's energy. False, with `data` untouched, unless both
    // sides are powers of two.
    static bool Compute2DreMT(Vector2d<ComplexF, true>& data, unsigned int threads);
    // `in` written into `out` (of the same size) with the quadrants swapped:
    // element (x, y) goes to ((x + W/2) mod W, (y + H/2) mod H). False
    // unless both sides of `in` are powers of two.
    static bool Shift(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in);
};

} // namespace tq::quelt
