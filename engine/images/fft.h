#pragma once

// A self-contained iterative radix-2 FFT on separate real and imaginary
// arrays. Forward transforms are scaled by 1/N and inverse ones are not, so
// a forward transform followed by an inverse one gives the input back; the
// two-dimensional form transforms every row and then every column. The
// height-map generator uses it; the lens effects use FastFFT, which follows
// the same conventions.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

struct FFT {
    // Any value other than Forward transforms inversely.
    enum Edirection : int { Forward = 0, Inverse = 1 };

    // N complex values held as a real-part and an imaginary-part array,
    // transformed in place. False, with both untouched, when their lengths
    // differ or the length is not a power of two.
    static bool Compute1D(Vector<float, true>& re, Vector<float, true>& im, Edirection direction);
    // Every row, then every column, in place. False with the data untouched
    // when a side is not a power of two or the scratch rows cannot be had.
    static bool Compute2D(Vector2d<ComplexF, true>& data, Edirection direction);
    // The source's quadrants swapped into the destination, zero frequency
    // moving from (0, 0) to (W/2, H/2). False when a side of the source is
    // not a power of two or the destination is smaller than the source; the
    // destination is never resized.
    static bool Shift(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in);
};

namespace impl {

// Exactly one bit set: 0 is no power of two.
constexpr bool isPowerOfTwo(std::uint32_t n) noexcept
{
    return n != 0 && (n & (n - 1)) == 0;
}

// The quadrant swap both transform families share.
bool shiftQuadrants(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in);

} // namespace impl

} // namespace tq::quelt
