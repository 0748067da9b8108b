#pragma once

// A convolution kernel: its values as a float image and, for convolution by
// FFT, its zero-padded spectrum.

#include "engine/images/image_float.h"

namespace tq::quelt {

class FilterFloat {
public:
    static constexpr int kVectorArrays = 6;

    FilterFloat() = default;
    FilterFloat(FilterFloat const&) = delete;
    FilterFloat& operator=(FilterFloat const&) = delete;
    ~FilterFloat();

    // Releases the vector arrays (each vector's storage, then the array).
    void free();

    // `kernel` becomes a copy of `image`, scaled to sum 1 when `normalise`
    // and the sum is positive. False when the copy cannot be allocated.
    bool create(ImageFloat const& image, bool normalise);
    // A normalised Gaussian of `size` cells with deviation `sigma` (cells),
    // centred between the middle cells of an even side. False, with the
    // kernel untouched, when a side is 0.
    bool createGaussian(uint2 size, float sigma);
    // The kernel's spectrum at `paddedSize` (sides powers of two). False,
    // with the spectrum as it was, when the kernel does not fit; false with
    // it empty when the transform refuses the size.
    bool createFFT(uint2 paddedSize, unsigned int threads);

    ImageFloat kernel;
    Vector2d<ComplexF, true> spectrum;
    // Each an owned array of vectors with its element count; nothing fills
    // them yet, `free` releases them.
    Vector<float, true>* vectorArrays[kVectorArrays] = {};
    std::uint32_t vectorArrayCounts[kVectorArrays] = {};

private:
    void normaliseKernel();
};

} // namespace tq::quelt
