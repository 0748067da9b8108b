// Two-dimensional transforms on Eigen's one-dimensional FFTs. Each row and
// column is copied into a contiguous scratch vector, transformed and copied
// back; the threaded forms give each thread its own back end and a disjoint
// band of rows (then of columns), so no lock is taken and the result is the
// same for any thread count.

#include "engine/images/fast_fft.h"

#include "engine/images/fft.h"
#include "engine/images/thread_slots.h"

#include <algorithm>
#include <memory>

namespace tq::quelt {

namespace {

using Complex = std::complex<float>;

bool validSides(Vector2d<ComplexF, true> const& data)
{
    return impl::isPowerOfTwo(data.width) && impl::isPowerOfTwo(data.height);
}

// The slots of a threaded transform: one back end each, kept until every
// pass is joined.
bool splitOverThreads(Vector2d<ComplexF, true>& data, unsigned threads, bool realInput, FastFFT::Edirection direction)
{
    std::unique_ptr<FastFFT[]> slots(new (std::nothrow) FastFFT[threads]);
    if (slots == nullptr)
        return false;
    unsigned const w = data.width, h = data.height;
    impl::runSlots(threads, [&](unsigned i) {
        impl::Band const b = impl::bandOf(i, threads, h);
        if (b.last < b.first)
            return;
        if (realInput)
            FastFFT::ComputeReRowRegion(slots[i], data, w, b.first, b.last);
        else
            FastFFT::ComputeRowRegion(slots[i], data, w, b.first, b.last, direction);
    });
    impl::runSlots(threads, [&](unsigned i) {
        impl::Band const b = impl::bandOf(i, threads, w);
        if (b.last < b.first)
            return;
        if (realInput)
            FastFFT::ComputeReColumnRegion(slots[i], data, h, b.first, b.last);
        else
            FastFFT::ComputeColumnRegion(slots[i], data, h, b.first, b.last, direction);
    });
    return true;
}

} // namespace

bool FastFFT::compute1D(std::vector<Complex>& out, std::vector<Complex>& in, Edirection direction)
{
    if (out.size() != in.size() || in.size() > 0xffffffffu || !impl::isPowerOfTwo(std::uint32_t(in.size())))
        return false;
    // kissfft has no plan for a single element, whose transform is itself.
    if (in.size() == 1) {
        out[0] = in[0];
        return true;
    }
    if (direction != Inverse) {
        forward.fwd(out, in);
        float const scale = 1.0f / float(in.size());
        for (Complex& c : out)
            c *= scale;
        return true;
    }
    inverse.SetFlag(Eigen::FFT<float>::Unscaled);
    out.resize(in.size());
    inverse.inv(out, in);
    return true;
}

void FastFFT::transformColumns(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length, unsigned int first,
                               unsigned int last, Edirection direction)
{
    // Columns are gathered a cache line's worth at a time: one pass over the
    // rows fills kColumnBlock scratch columns, instead of one pass (and a
    // cache miss per element) for each column.
    std::vector<Complex> in[kColumnBlock], out[kColumnBlock];
    for (unsigned j = 0; j < kColumnBlock; ++j) {
        in[j].resize(length);
        out[j].resize(length);
    }
    for (unsigned x0 = first; x0 <= last; x0 += kColumnBlock) {
        unsigned const count = std::min(kColumnBlock, last - x0 + 1);
        for (unsigned y = 0; y < length; ++y) {
            ComplexF const* row = data.data + std::size_t(y) * data.width + x0;
            for (unsigned j = 0; j < count; ++j)
                in[j][y] = Complex(row[j].re, row[j].im);
        }
        for (unsigned j = 0; j < count; ++j)
            fft.compute1D(out[j], in[j], direction);
        for (unsigned y = 0; y < length; ++y) {
            ComplexF* row = data.data + std::size_t(y) * data.width + x0;
            for (unsigned j = 0; j < count; ++j)
                row[j] = ComplexF{out[j][y].real(), out[j][y].imag()};
        }
        if (last - x0 < kColumnBlock)
            break;
    }
}

void FastFFT::ComputeRowRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length, unsigned int first,
                               unsigned int last, Edirection direction)
{
    std::vector<Complex> in(length), out(length);
    for (unsigned y = first; y <= last; ++y) {
        ComplexF* row = data.data + std::size_t(y) * data.width;
        for (unsigned x = 0; x < length; ++x)
            in[x] = Complex(row[x].re, row[x].im);
        fft.compute1D(out, in, direction);
        for (unsigned x = 0; x < length; ++x)
            row[x] = ComplexF{out[x].real(), out[x].imag()};
    }
}

void FastFFT::ComputeColumnRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                  unsigned int first, unsigned int last, Edirection direction)
{
    transformColumns(fft, data, length, first, last, direction);
}

void FastFFT::ComputeReRowRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length, unsigned int first,
                                 unsigned int last)
{
    fft.wantFullRealSpectrum();
    std::vector<float> in(length);
    std::vector<Complex> out(length);
    float const scale = 1.0f / float(length);
    for (unsigned y = first; y <= last; ++y) {
        ComplexF* row = data.data + std::size_t(y) * data.width;
        for (unsigned x = 0; x < length; ++x)
            in[x] = row[x].re;
        if (length == 1)
            out[0] = in[0];
        else
            fft.forward.fwd(out, in);
        for (unsigned x = 0; x < length; ++x)
            row[x] = ComplexF{out[x].real() * scale, out[x].imag() * scale};
    }
}

void FastFFT::ComputeReColumnRegion(FastFFT& fft, Vector2d<ComplexF, true>& data, unsigned int length,
                                    unsigned int first, unsigned int last)
{
    // Past the real-input rows the columns are complex like any other.
    transformColumns(fft, data, length, first, last, Forward);
}

bool FastFFT::Compute2D(Vector2d<ComplexF, true>& data, Edirection direction)
{
    if (!validSides(data))
        return false;
    FastFFT fft;
    ComputeRowRegion(fft, data, data.width, 0, data.height - 1, direction);
    ComputeColumnRegion(fft, data, data.height, 0, data.width - 1, direction);
    return true;
}

bool FastFFT::Compute2DMT(Vector2d<ComplexF, true>& data, Edirection direction, unsigned int threads)
{
    if (threads == 1)
        return Compute2D(data, direction);
    if (!validSides(data))
        return false;
    if (threads == 0)
        return true;
    return splitOverThreads(data, threads, false, direction);
}

bool FastFFT::Compute2Dre(Vector2d<ComplexF, true>& data)
{
    if (!validSides(data))
        return false;
    FastFFT fft;
    ComputeReRowRegion(fft, data, data.width, 0, data.height - 1);
    ComputeReColumnRegion(fft, data, data.height, 0, data.width - 1);
    return true;
}

bool FastFFT::Compute2DreMT(Vector2d<ComplexF, true>& data, unsigned int threads)
{
    if (threads == 1)
        return Compute2Dre(data);
    if (!validSides(data))
        return false;
    if (threads == 0)
        return true;
    return splitOverThreads(data, threads, true, Forward);
}

bool FastFFT::Shift(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in)
{
    return impl::shiftQuadrants(out, in);
}

} // namespace tq::quelt
