/*
 * Holds a single-channel float image and the arithmetic, cropping and padding done on it, and
 * carries it to and from the frequency domain. Most operations work in place over the pixels as
 * one flat run, while those filling another image or spectrum size it first and copy or transform
 * into it. Symmetric trimming only finds a rectangle, with inclusive corners as the crops take
 * them. Squared magnitudes come back from a spectrum into an image that already has its size.
 */
#include "engine/images/image_float.h"

#include "engine/images/fast_fft.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>

namespace tq::quelt {

bool ImageFloat::create(uint2 size)
{
    return image.create(size);
}

bool ImageFloat::create(ImageFloat const& other)
{
    // Creating from itself must stop here, before the storage about to be copied is created anew.
    if (&other == this)
        return true;
    if (!image.create(other.size()))
        return false;
    if (other.pixelCount() != 0)
        std::memcpy(image.data, other.image.data, other.pixelCount() * sizeof(float));
    return true;
}

// Both corners are inclusive and clamped into the image: at width 10, x from -3 to 4 gives columns
// 0 to 4, and x from 12 to 15 gives column 9 alone. Corners still reversed after clamping free the
// output. The output must be another image, as it is sized before the rows are copied.
void ImageFloat::crop(ImageFloat& out, int2 from, int2 to) const
{
    if (empty()) {
        out.free();
        return;
    }
    auto const clampTo = [](std::int32_t v, std::uint32_t n) {
        return std::clamp<std::int64_t>(v, 0, std::int64_t(n) - 1);
    };
    std::int64_t const x0 = clampTo(from.x, width()), x1 = clampTo(to.x, width());
    std::int64_t const y0 = clampTo(from.y, height()), y1 = clampTo(to.y, height());
    if (x1 < x0 || y1 < y0) {
        out.free();
        return;
    }
    uint2 const size{std::uint32_t(x1 - x0 + 1), std::uint32_t(y1 - y0 + 1)};
    if (!out.create(size))
        return;
    for (std::uint32_t y = 0; y < size.y; ++y)
        std::memcpy(&out.image(0, y), &image(std::uint32_t(x0), std::uint32_t(y0) + y), size.x * sizeof(float));
}

void ImageFloat::crop(int2 from, int2 to)
{
    ImageFloat result;
    crop(result, from, to);
    // An empty result that is not an empty crop is a failed allocation.
    if (result.empty() && !empty()) {
        // Clamping again tells the cases apart: corners in order mean the crop had pixels to hold,
        // so the image is left as it was; reversed corners fall through and empty it.
        std::int64_t const x0 = std::clamp<std::int64_t>(from.x, 0, std::int64_t(width()) - 1);
        std::int64_t const x1 = std::clamp<std::int64_t>(to.x, 0, std::int64_t(width()) - 1);
        std::int64_t const y0 = std::clamp<std::int64_t>(from.y, 0, std::int64_t(height()) - 1);
        std::int64_t const y1 = std::clamp<std::int64_t>(to.y, 0, std::int64_t(height()) - 1);
        if (x0 <= x1 && y0 <= y1)
            return;
    }
    image = std::move(result.image);
}

void ImageFloat::extend(ImageFloat& out, uint2 size, float value) const
{
    if (!out.create(size))
        return;
    out.set(value);
    std::uint32_t const w = std::min(size.x, width());
    std::uint32_t const h = std::min(size.y, height());
    // The test on w keeps an empty source from being indexed.
    for (std::uint32_t y = 0; y < h && w != 0; ++y)
        std::memcpy(&out.image(0, y), &image(0, y), w * sizeof(float));
}

void ImageFloat::set(float value)
{
    std::fill_n(image.data, pixelCount(), value);
}

void ImageFloat::multiply(float factor)
{
    std::uint64_t const n = pixelCount();
    for (std::uint64_t i = 0; i < n; ++i)
        image.data[i] *= factor;
}

// Pixels are paired by flat index with no size check, so the other image needs the same
// dimensions.
void ImageFloat::multiply(ImageFloat const& other)
{
    std::uint64_t const n = pixelCount();
    for (std::uint64_t i = 0; i < n; ++i)
        image.data[i] *= other.image.data[i];
}

void ImageFloat::add(ImageFloat const& other)
{
    std::uint64_t const n = pixelCount();
    for (std::uint64_t i = 0; i < n; ++i)
        image.data[i] += other.image.data[i];
}

float ImageFloat::maximumValue() const
{
    // The result is never below FLT_MIN, even for an empty or all-zero image, and NaN pixels are
    // passed over.
    float m = FLT_MIN;
    std::uint64_t const n = pixelCount();
    for (std::uint64_t i = 0; i < n; ++i)
        m = std::max(m, image.data[i]);
    return m;
}

void ImageFloat::normalize()
{
    // In double: a large image of small values loses its tail in a float sum.
    double sum = 0.0;
    std::uint64_t const n = pixelCount();
    for (std::uint64_t i = 0; i < n; ++i)
        sum += image.data[i];
    // Written as a negation so that a NaN sum also leaves the pixels unchanged.
    if (!(sum > 0.0))
        return;
    multiply(static_cast<float>(1.0 / sum));
}

// Peels one-pixel rings while no value in them exceeds the threshold. An 8 by 6 image with one dim
// ring gives k = 1, dx = 5, dy = 3, so corners (1, 1) and (6, 4). When it returns false, this
// image has been freed and the corners are untouched.
bool ImageFloat::obtainRegionToReduceSymmetrically(int2& from, int2& to, float threshold)
{
    if (empty()) {
        free();
        return false;
    }
    std::uint32_t k = 0, dx = width() - 1, dy = height() - 1;
    for (;;) {
        bool above = false;
        for (std::uint32_t y = k; y <= k + dy && !above; ++y)
            above = image(k, y) > threshold || image(k + dx, y) > threshold;
        for (std::uint32_t x = k; x <= k + dx && !above; ++x)
            above = image(x, k) > threshold || image(x, k + dy) > threshold;
        if (above)
            break;
        // Stopping here keeps the unsigned extents from reaching zero or wrapping when 2 is taken
        // off.
        if (dx <= 2 || dy <= 2) {
            free();
            return false;
        }
        ++k;
        dx -= 2;
        dy -= 2;
    }
    if (dx == 0 || dy == 0) {
        free();
        return false;
    }
    from = {std::int32_t(k), std::int32_t(k)};
    to = {std::int32_t(k + dx), std::int32_t(k + dy)};
    return true;
}

bool ImageFloat::computeSquaredMagnitud(Vector2d<ComplexF, true> const& spectrum, float scale)
{
    if (spectrum.width != width() || spectrum.height != height())
        return false;
    std::uint64_t const n = pixelCount();
    for (std::uint64_t i = 0; i < n; ++i) {
        ComplexF const c = spectrum.data[i];
        image.data[i] = (c.re * c.re + c.im * c.im) * scale;
    }
    return true;
}

// The image sits in the top left corner of a zero-filled spectrum that is then transformed in
// place. A size smaller than the image is refused with the output untouched; a failed transform
// frees it.
bool ImageFloat::computeFFT(Vector2d<ComplexF, true>& out, uint2 size, unsigned int threads) const
{
    if (width() > size.x || height() > size.y)
        return false;
    if (!out.create(size))
        return false;
    std::fill_n(out.data, std::uint64_t(size.x) * size.y, ComplexF{0.0f, 0.0f});
    for (std::uint32_t y = 0; y < height(); ++y)
        for (std::uint32_t x = 0; x < width(); ++x)
            out(x, y).re = image(x, y);
    if (!FastFFT::Compute2DreMT(out, threads)) {
        out.free();
        return false;
    }
    return true;
}

bool ImageFloat::computeFFT(Vector2d<ComplexF, true>& out, unsigned int threads) const
{
    return computeFFT(out, size(), threads);
}

bool ImageFloat::computeFFTshifted(Vector2d<ComplexF, true>& out, uint2 size, unsigned int threads) const
{
    // Checked ahead of computeFFT, whose refusal would otherwise lead to the output being freed
    // below.
    if (width() > size.x || height() > size.y)
        return false;
    Vector2d<ComplexF, true> spectrum;
    bool const transformed = computeFFT(spectrum, size, threads);
    if (!transformed) {
        out.free();
        return false;
    }
    if (!out.create(size))
        return false;
    FastFFT::Shift(out, spectrum);
    return true;
}

} // namespace tq::quelt
