// The radix-2 transform: bit-reversal permutation, then butterflies whose
// twiddle factors come from a recurrence instead of a table, all in single
// precision.

#include "engine/images/fft.h"

#include <bit>
#include <cmath>
#include <utility>

namespace tq::quelt {

// Reorders the input by bit-reversed index, then merges blocks of 1, 2, 4 and so on up to N / 2 in
// place. A length of 1 has no levels and passes through unchanged.
bool FFT::Compute1D(Vector<float, true>& re, Vector<float, true>& im, Edirection direction)
{
    if (re.size != im.size || re.size > 0xffffffffull || !impl::isPowerOfTwo(std::uint32_t(re.size)))
        return false;
    auto const n = std::uint32_t(re.size);
    // The number of levels: the significant bits of N - 1.
    unsigned const levels = unsigned(std::bit_width(n - 1));
    float* const r = re.data;
    float* const i = im.data;

    std::uint32_t j = 0;
    // j is k0 with its bits reversed. The loop must stop before N - 1: there j has all bits set,
    // the inner loop would clear them all, bring k to 0 and never end.
    for (std::uint32_t k0 = 0; k0 + 1 < n; ++k0) {
        // Swapping only when k0 < j exchanges each pair once; a second swap would undo the first.
        if (k0 < j) {
            std::swap(r[k0], r[j]);
            std::swap(i[k0], i[j]);
        }
        // Adds one to j from its top bit downwards, carrying to the right. For N = 8 and k0 = 3, j
        // = 6 (110) loses 4 and 2, then gains 1, which is 4 (100) reversed.
        std::uint32_t k = n >> 1;
        while (k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }

    bool const forward = direction == Forward;
    // The twiddle base as cosine and sine, starting at angle pi. The first level uses only the
    // factor 1; the base is then halved in angle for each level.
    float c1 = -1.0f, c2 = 0.0f;
    std::uint32_t l2 = 1;
    for (unsigned level = 0; level < levels; ++level) {
        std::uint32_t const l1 = l2;
        l2 <<= 1;
        float u1 = 1.0f, u2 = 0.0f;
        for (std::uint32_t b = 0; b < l1; ++b) {
            // Visits every butterfly that shares the current twiddle factor, so the factor is
            // stepped only once per b.
            for (std::uint32_t a = b; a < n; a += l2) {
                std::uint32_t const a1 = a + l1;
                float const t1 = u1 * r[a1] - u2 * i[a1];
                float const t2 = u1 * i[a1] + u2 * r[a1];
                // The lower half is written first because it needs r[a] and i[a] before the sums
                // replace them.
                r[a1] = r[a] - t1;
                i[a1] = i[a] - t2;
                r[a] += t1;
                i[a] += t2;
            }
            // Complex product of factor and base; z holds the new real part back because u2 still
            // needs the old u1.
            float const z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // Half-angle formulas step the twiddle base to the next level.
        c2 = std::sqrt((1.0f - c1) / 2.0f);
        // The root is never negative, so the direction is chosen here: after the first level the
        // base is -i forward and +i inverse.
        if (forward)
            c2 = -c2;
        // Must follow the line for c2, which reads the old c1.
        c1 = std::sqrt((1.0f + c1) / 2.0f);
    }

    if (forward) {
        float const fn = float(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            r[k] /= fn;
            i[k] /= fn;
        }
    }
    return true;
}

bool FFT::Compute2D(Vector2d<ComplexF, true>& data, Edirection direction)
{
    std::uint32_t const w = data.width, h = data.height;
    if (!impl::isPowerOfTwo(w) || !impl::isPowerOfTwo(h))
        return false;
    // Both passes' scratch rows are had before anything is written, so a
    // failed allocation leaves the data as it was.
    Vector<float, true> rowRe, rowIm, colRe, colIm;
    if (!rowRe.create(w) || !rowIm.create(w) || !colRe.create(h) || !colIm.create(h))
        return false;
    for (std::uint32_t y = 0; y < h; ++y) {
        ComplexF* row = data.data + std::size_t(y) * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            rowRe[x] = row[x].re;
            rowIm[x] = row[x].im;
        }
        // The result needs no check: both arrays were created with w elements and w is a power of
        // two, which is all Compute1D asks for.
        Compute1D(rowRe, rowIm, direction);
        for (std::uint32_t x = 0; x < w; ++x)
            row[x] = ComplexF{rowRe[x], rowIm[x]};
    }
    for (std::uint32_t x = 0; x < w; ++x) {
        for (std::uint32_t y = 0; y < h; ++y) {
            colRe[y] = data(x, y).re;
            colIm[y] = data(x, y).im;
        }
        // In the forward direction this divides by h after the rows were divided by w, giving 1 /
        // (w * h) in total.
        Compute1D(colRe, colIm, direction);
        for (std::uint32_t y = 0; y < h; ++y)
            data(x, y) = ComplexF{colRe[y], colIm[y]};
    }
    return true;
}

bool FFT::Shift(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in)
{
    return impl::shiftQuadrants(out, in);
}

namespace impl {

// Quadrants are placed by the source's size, so texels of a larger destination beyond it keep
// their values. The arrays must not share storage, since the swap reads the source after writing
// the destination.
bool shiftQuadrants(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in)
{
    std::uint32_t const w = in.width, h = in.height;
    if (!isPowerOfTwo(w) || !isPowerOfTwo(h) || out.width < w || out.height < h || out.data == nullptr)
        return false;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            out(x, y) = in(x, y);
    // A single row or column has nothing to exchange.
    if (w < 2 || h < 2)
        return true;
    std::uint32_t const hw = w / 2, hh = h / 2;
    // Each step moves one texel from each of the four quadrants. In a 4 x 4 array (0, 0) goes to
    // (2, 2) and (1, 3) to (3, 1).
    for (std::uint32_t y = 0; y < hh; ++y) {
        for (std::uint32_t x = 0; x < hw; ++x) {
            out(x + hw, y + hh) = in(x, y);
            out(x, y) = in(x + hw, y + hh);
            out(x + hw, y) = in(x, y + hh);
            out(x, y + hh) = in(x + hw, y);
        }
    }
    return true;
}

} // namespace impl

} // namespace tq::quelt
