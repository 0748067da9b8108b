#pragma once

// Two-dimensional FFTs of complex arrays for the lens effects' convolutions
// and the film's kernels, on the one-dimensional transforms of Eigen's FFT
// module (kissfft back end), optionally split over threads. The conventions
// are those of FFT: forward scaled by 1/N, inverse unscaled, every length a
// power of two; the two families agree up to rounding.

#include "core/containers/quelt_arrays.h"

#include <unsupported/Eigen/FFT>

#include <complex>
#include <vector>

namespace tq::quelt {

class FastFFT {
public:
    // Any value other than Inverse transforms forward.
    enum Edirection : int { Forward = 0, Inverse = 1 };

    // Each back end caches plans and scratch by length: a FastFFT serves one
    // thread at a time.
    FastFFT() = default;
    FastFFT(FastFFT const&) = delete;
    FastFFT& operator=(FastFFT const&) = delete;

    // `in` transformed into `out` (resized to its length). False when the
    // lengths differ or are not a power of two.
    bool compute1D(std::vector<std::complex<float>>& out, std::vector<std::complex<float>>& in, Edirection direction);

    // In place on the calling thread. False, with the data untouched, when a
    // side is not a power of two.
    static bool Compute2D(Vector2d<ComplexF, true>& data, Edirection direction);
    // The same with rows, then columns, shared among `threads` threads; 0
    // threads change nothing and succeed, 1 is Compute2D. The result does
    // not depend on the thread count.
    static bool Compute2DMT(Vector2d<ComplexF, true>& data, Edirection direction, unsigned int threads);
    // Rows (columns) `first` to `last` inclusive, each of `length` elements.
    static void ComputeRowRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                 unsigned int first, unsigned int last, Edirection direction);
    static void ComputeColumnRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                    unsigned int first, unsigned int last, Edirection direction);

    // Forward transform of real input: only the real parts are read, and the
    // whole complex spectrum is written back, scaled by 1 / (width * height).
    static bool Compute2Dre(Vector2d<ComplexF, true>& data);
    static bool Compute2DreMT(Vector2d<ComplexF, true>& data, unsigned int threads);
    static void ComputeReRowRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                   unsigned int first, unsigned int last);
    static void ComputeReColumnRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                      unsigned int first, unsigned int last);

    // FFT::Shift: the quadrant swap that moves zero frequency to (W/2, H/2).
    static bool Shift(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in);

private:
    // Complex columns gathered in blocks of 8 (one 64-byte cache line).
    static constexpr unsigned kColumnBlock = 8;
    static void transformColumns(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                 unsigned int first, unsigned int last, Edirection direction);

    // The real-input row pass needs every bin, not the half spectrum.
    void wantFullRealSpectrum() { forward.ClearFlag(Eigen::FFT<float>::HalfSpectrum); }

    Eigen::FFT<float> forward;
    Eigen::FFT<float> inverse;
};

} // namespace tq::quelt
