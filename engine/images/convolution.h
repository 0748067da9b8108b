#pragma once

// Circular convolution of a float image with a kernel given by its forward
// spectrum, through the FFT: the lens effects' way of spreading an image by
// a point-spread function.

#include "core/containers/quelt_arrays.h"
#include "engine/images/image_float.h"

namespace tq::quelt {

struct Convolution {
    // `out`, at the size it already has, receives the input convolved with
    // the kernel and shifted by `offset`: pixel (x, y) reads the product's
    // texel ((x + offset.x) mod W, (y + offset.y) mod H), as a magnitude.
    // False, with `out` untouched, when the input's size differs from the
    // spectrum's or a transform fails.
    static bool Compute(ImageFloat& out, Vector2d<ComplexF, true> const& kernelSpectrum, ImageFloat const& in,
                        uint2 offset, unsigned int threads);
    // The input first padded with zeros to the spectrum's size (clipped when
    // larger). With the kernel in the spectrum's top-left corner and an
    // offset of half its size, every pixel gets the kernel centred on it and
    // nothing wraps around.
    static bool ComputeWithPadding(ImageFloat& out, Vector2d<ComplexF, true> const& kernelSpectrum,
                                   ImageFloat const& in, uint2 offset, unsigned int threads);
};

} // namespace tq::quelt
