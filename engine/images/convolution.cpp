// Convolution by spectrum products: both spectra are scaled by 1/(W·H), the
// inverse transform is not, so the product's inverse is the convolution
// divided by W·H once, which the final factor undoes.

#include "engine/images/convolution.h"

#include "engine/images/fast_fft.h"

#include <cmath>

namespace tq::quelt {

bool Convolution::Compute(ImageFloat& out, Vector2d<ComplexF, true> const& kernel, ImageFloat const& in, uint2 offset,
                          unsigned int threads)
{
    std::uint32_t const w = kernel.width, h = kernel.height;
    if (in.width() != w || in.height() != h || w == 0 || h == 0)
        return false;
    // The transforms do nothing at all with no thread; the convolution then
    // runs on one rather than report a result it did not compute.
    threads = threads == 0 ? 1 : threads;
    Vector2d<ComplexF, true> product;
    if (!in.computeFFT(product, threads))
        return false;
    std::uint64_t const n = std::uint64_t(w) * h;
    for (std::uint64_t i = 0; i < n; ++i) {
        ComplexF const s = product.data[i];
        ComplexF const k = kernel.data[i];
        product.data[i] = ComplexF{s.re * k.re - s.im * k.im, s.re * k.im + s.im * k.re};
    }
    if (!FastFFT::Compute2DMT(product, FastFFT::Inverse, threads))
        return false;
    float const scale = float(w) * float(h);
    for (std::uint32_t y = 0; y < out.height(); ++y) {
        std::uint32_t const sy = std::uint32_t((std::uint64_t(y) + offset.y) % h);
        for (std::uint32_t x = 0; x < out.width(); ++x) {
            std::uint32_t const sx = std::uint32_t((std::uint64_t(x) + offset.x) % w);
            out.at(x, y) = std::fabs(product(sx, sy).re) * scale;
        }
    }
    return true;
}

bool Convolution::ComputeWithPadding(ImageFloat& out, Vector2d<ComplexF, true> const& kernel, ImageFloat const& in,
                                     uint2 offset, unsigned int threads)
{
    ImageFloat padded;
    in.extend(padded, uint2{kernel.width, kernel.height}, 0.0f);
    if (padded.empty())
        return false;
    return Compute(out, kernel, padded, offset, threads);
}

} // namespace tq::quelt
