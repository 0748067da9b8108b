// The transform runs on the caller's thread whatever thread count is asked
// for: rows and columns are not yet shared among workers.

#include "engine/images/fast_fft.h"

#include <unsupported/Eigen/FFT>

#include <complex>
#include <vector>

namespace tq::quelt {

namespace {

bool isPowerOfTwo(std::uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

// Transforms rows, then columns, through one plan object and one pair of scratch vectors. Eigen
// leaves its forward transform unscaled, so nothing is normalised until the column pass.
bool FastFFT::Compute2DreMT(Vector2d<ComplexF, true>& data, unsigned int /*threads*/)
{
    std::uint32_t const w = data.width, h = data.height;
    if (!isPowerOfTwo(w) || !isPowerOfTwo(h) || data.data == nullptr)
        return false;
    Eigen::FFT<float> fft;
    std::vector<std::complex<float>> in, out;
    in.resize(w);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            in[x] = {data(x, y).re, data(x, y).im};
        // fwd resizes out to the length of in, so the same vector serves rows of w and later
        // columns of h elements.
        fft.fwd(out, in);
        for (std::uint32_t x = 0; x < w; ++x)
            data(x, y) = {out[x].real(), out[x].imag()};
    }
    // Applied once, as columns are written back: a constant 4 x 2 image of ones sums to 8 at (0,
    // 0) and is stored as 1.
    float const norm = 1.0f / (float(w) * float(h));
    in.resize(h);
    for (std::uint32_t x = 0; x < w; ++x) {
        for (std::uint32_t y = 0; y < h; ++y)
            in[y] = {data(x, y).re, data(x, y).im};
        fft.fwd(out, in);
        for (std::uint32_t y = 0; y < h; ++y)
            data(x, y) = {out[y].real() * norm, out[y].imag() * norm};
    }
    return true;
}

bool FastFFT::Shift(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in)
{
    std::uint32_t const w = in.width, h = in.height;
    if (!isPowerOfTwo(w) || !isPowerOfTwo(h) || out.width != w || out.height != h)
        return false;
    // Half a side is added modulo the side, so for w = 4 column 0 goes to 2 and column 3 to 1. The
    // two arrays must not share storage, or texels would be overwritten before they are read.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            out((x + w / 2) % w, (y + h / 2) % h) = in(x, y);
    return true;
}

} // namespace tq::quelt
