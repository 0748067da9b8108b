/*
 * Samples the image at normalised positions and rebuilds it at another size, angle or smoothness.
 * The rebuilding loops read the current image, write to a new one and move it in at the end, so
 * they never read pixels they have already changed. Reduction to a given size averages blocks
 * first and then, if the size is not yet exact, finishes with a bilinear resize.
 */
#include "engine/images/filter_float.h"
#include "engine/images/image_float.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tq::quelt {

namespace {

// Repeats the border for indices outside the image. n must be at least 1, because n = 0 would give
// the clamp an upper bound below its lower one.
inline std::uint32_t clampIndex(std::int64_t i, std::uint32_t n)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1));
}

// Catmull-Rom (cubic convolution with a = -0.5): q1 at t = 0, q2 at t = 1.
inline float catmullRom(float q0, float q1, float q2, float q3, float t)
{
    return (((0.5f * q3 - 0.5f * q0 + 1.5f * (q1 - q2)) * t + (q0 - 2.5f * q1 + 2.0f * q2 - 0.5f * q3)) * t +
            (0.5f * q2 - 0.5f * q0)) *
               t +
           q1;
}

// Normalised sample position of output index i of n: the first and last
// samples sit on the old image's outer edges. A single sample takes the
// centre, where n - 1 would divide by zero.
inline float samplePosition(std::uint32_t i, std::uint32_t n)
{
    return n == 1 ? 0.5f : float(i) / float(n - 1);
}

} // namespace

float ImageFloat::atBilinear(float u, float v) const
{
    std::uint32_t const w = width(), h = height();
    float const sx = float(w) * u - 0.5f;
    float const sy = float(h) * v - 0.5f;
    float const flx = std::floor(sx), fly = std::floor(sy);
    float const fx = sx - flx, fy = sy - fly;
    std::int64_t x0 = std::int64_t(flx), y0 = std::int64_t(fly), x1, y1;
    // Left of the first pixel centre both columns are 0, so the weight has no effect: u = 0 gives
    // sx = -0.5 and exactly column 0. On the right, x1 = w is clamped to w - 1 with the same
    // result.
    if (x0 < 0)
        x0 = x1 = 0;
    else
        x1 = x0 + 1;
    if (y0 < 0)
        y0 = y1 = 0;
    else
        y1 = y0 + 1;
    std::uint32_t const ix0 = clampIndex(x0, w), ix1 = clampIndex(x1, w);
    std::uint32_t const iy0 = clampIndex(y0, h), iy1 = clampIndex(y1, h);
    float const p00 = image(ix0, iy0), p10 = image(ix1, iy0);
    float const p01 = image(ix0, iy1), p11 = image(ix1, iy1);
    float const a = p00 + (p10 - p00) * fx;
    float const b = p01 + (p11 - p01) * fx;
    return a + (b - a) * fy;
}

// Interpolates four rows horizontally, then the four results vertically, over columns and rows -1
// to +2 around the floored position. Indices beyond the border repeat the edge pixel; the image
// must not be empty.
float ImageFloat::atBicubic(float u, float v) const
{
    std::uint32_t const w = width(), h = height();
    float const sx = float(w) * u - 0.5f;
    float const sy = float(h) * v - 0.5f;
    float const flx = std::floor(sx), fly = std::floor(sy);
    float const fx = sx - flx, fy = sy - fly;
    std::int64_t const x = std::int64_t(flx), y = std::int64_t(fly);
    std::uint32_t cols[4];
    for (int i = 0; i < 4; ++i)
        cols[i] = clampIndex(x + i - 1, w);
    float rows[4];
    for (int j = 0; j < 4; ++j) {
        std::uint32_t const r = clampIndex(y + j - 1, h);
        rows[j] = catmullRom(image(cols[0], r), image(cols[1], r), image(cols[2], r), image(cols[3], r), fx);
    }
    return catmullRom(rows[0], rows[1], rows[2], rows[3], fy);
}

// Resizing to the current size is not a copy: with 4 columns, output column 1 samples at u = 1/3,
// sx = 0.83, which blends columns 0 and 1.
void ImageFloat::resizeBilinear(uint2 size)
{
    if (size.x == 0 || size.y == 0 || empty())
        return;
    ImageFloat resized;
    if (!resized.create(size))
        return;
    for (std::uint32_t y = 0; y < size.y; ++y) {
        float const v = samplePosition(y, size.y);
        for (std::uint32_t x = 0; x < size.x; ++x)
            resized.image(x, y) = atBilinear(samplePosition(x, size.x), v);
    }
    image = std::move(resized.image);
}

void ImageFloat::resizeBicubic(uint2 size, bool nonNegative)
{
    if (size.x == 0 || size.y == 0 || empty())
        return;
    ImageFloat resized;
    if (!resized.create(size))
        return;
    for (std::uint32_t y = 0; y < size.y; ++y) {
        float const v = samplePosition(y, size.y);
        for (std::uint32_t x = 0; x < size.x; ++x) {
            float const value = atBicubic(samplePosition(x, size.x), v);
            // The cubic can undershoot next to a bright pixel: samples 1, 0, 0, 0 at t = 0.5 give
            // -0.0625. Images that must stay non-negative need the limit.
            resized.image(x, y) = nonNegative ? std::max(value, 0.0f) : value;
        }
    }
    image = std::move(resized.image);
}

void ImageFloat::downSamplingNearestBase(uint2 factors)
{
    std::uint32_t const bx = factors.x, by = factors.y;
    if (bx == 0 || by == 0 || empty())
        return;
    std::uint32_t const w = width(), h = height();
    // Rounding up gives a partial block at the right or bottom an output pixel of its own.
    uint2 const size{std::uint32_t(std::ceil(float(w) / float(bx))), std::uint32_t(std::ceil(float(h) / float(by)))};
    ImageFloat reduced;
    if (!reduced.create(size))
        return;
    for (std::uint32_t j = 0; j < size.y; ++j) {
        std::uint32_t const y0 = std::min<std::uint64_t>(std::uint64_t(j) * by, h - 1);
        std::uint32_t const y1 = std::min<std::uint64_t>(std::uint64_t(y0) + by, h - 1);
        for (std::uint32_t i = 0; i < size.x; ++i) {
            // Both block ends are included: neighbouring blocks share their
            // border row and column.
            std::uint32_t const x0 = std::min<std::uint64_t>(std::uint64_t(i) * bx, w - 1);
            // With w = 5 and bx = 2 the three blocks cover columns 0-2, 2-4 and 4-4. A factor of 1
            // therefore still averages neighbours instead of copying.
            std::uint32_t const x1 = std::min<std::uint64_t>(std::uint64_t(x0) + bx, w - 1);
            float sum = 0.0f;
            for (std::uint32_t y = y0; y <= y1; ++y)
                for (std::uint32_t x = x0; x <= x1; ++x)
                    sum += image(x, y);
            // Divides by the pixels actually visited, so blocks cut short by the border remain
            // true averages.
            reduced.image(i, j) = sum / float(std::uint64_t(x1 - x0 + 1) * (y1 - y0 + 1));
        }
    }
    image = std::move(reduced.image);
}

// Only reduces: a target larger than the image in either direction leaves it unchanged.
void ImageFloat::downSampling(uint2 size)
{
    if (empty() || size.x == 0 || size.y == 0 || width() < size.x || height() < size.y)
        return;
    downSamplingNearestBase({std::uint32_t(std::ceil(float(width()) / float(size.x))),
                             std::uint32_t(std::ceil(float(height()) / float(size.y)))});
    // The rounded-up factor can overshoot: 10 columns to 6 uses factor 2 and gives 5, which the
    // resize stretches to 6. From 10 to 4, factor 3 gives 4 at once, and the resize is skipped
    // because it would blend the pixels again.
    if (width() != size.x || height() != size.y)
        resizeBilinear(size);
}

// Brings the image to n x n without keeping its proportions. An image wider than n but lower than
// n is left alone; one no wider than n goes straight to the bilinear resize, whatever its height.
void ImageFloat::scale(unsigned int n)
{
    if (n == 0)
        return;
    if (width() > n) {
        if (height() == 0 || height() < n)
            return;
        float const inv = 1.0f / float(n);
        downSamplingNearestBase(
            {std::uint32_t(std::ceil(float(width()) * inv)), std::uint32_t(std::ceil(float(height()) * inv))});
        if (width() == n && height() == n)
            return;
    }
    resizeBilinear({n, n});
}

void ImageFloat::rotate(float angle)
{
    if (empty())
        return;
    ImageFloat rotated;
    if (!rotated.create(size()))
        return;
    std::uint32_t const w = width(), h = height();
    float const cx = float(w / 2), cy = float(h / 2);
    float const c = std::cos(angle), s = std::sin(angle);
    for (std::uint32_t y = 0; y < h; ++y) {
        float const dy = float(y) - cy;
        for (std::uint32_t x = 0; x < w; ++x) {
            float const dx = float(x) - cx;
            // Works backwards from each output pixel to its source, so the result has no holes.
            // The angle is in radians: in a 4 x 4 image turned by pi/2, output (3, 2) has dx = 1,
            // dy = 0 and reads (2, 3).
            float const sx = std::round(dx * c - dy * s + cx);
            float const sy = std::round(dx * s + dy * c + cy);
            // Tested while still float, since converting a negative value to unsigned is
            // undefined. Positions outside the image become 0.
            bool const inside = sx >= 0.0f && sy >= 0.0f && sx < float(w) && sy < float(h);
            rotated.image(x, y) = inside ? image(std::uint32_t(sx), std::uint32_t(sy)) : 0.0f;
        }
    }
    image = std::move(rotated.image);
}

void ImageFloat::gaussianFiltering(uint2 kernelSize, float sigma)
{
    if (empty())
        return;
    ImageFloat blurred;
    if (!blurred.create(size()))
        return;
    if (kernelSize.x == 0 || kernelSize.y == 0) {
        // No kernel: the convolution of an empty kernel is 0 everywhere.
        blurred.set(0.0f);
        image = std::move(blurred.image);
        return;
    }
    FilterFloat filter;
    if (!filter.createGaussian(kernelSize, sigma))
        return;
    std::uint32_t const w = width(), h = height();
    std::uint32_t const kw = filter.kernel.width(), kh = filter.kernel.height();
    std::int64_t const hx = kw / 2, hy = kh / 2;
    // Columns whose window lies inside the image read without clamping.
    std::int64_t const innerX0 = hx;
    // With w = 10 and kw = 5 the inner columns are 2 to 7; the window of column 7 covers 5 to 9.
    // For a kernel wider than the image the range is empty and every column is clamped.
    std::int64_t const innerX1 = std::int64_t(w) - std::int64_t(kw) + hx; // inclusive
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            bool const inner = std::int64_t(x) >= innerX0 && std::int64_t(x) <= innerX1;
            float sum = 0.0f;
            for (std::uint32_t j = 0; j < kh; ++j) {
                // Rows are clamped for every pixel, inner columns included, as the range above
                // covers x only.
                std::uint32_t const sy = clampIndex(std::int64_t(y) - hy + j, h);
                float const* krow = &filter.kernel.image(0, j);
                float const* srow = &image(0, sy);
                if (inner) {
                    float const* s = srow + (std::int64_t(x) - hx);
                    for (std::uint32_t i = 0; i < kw; ++i)
                        sum += krow[i] * s[i];
                } else {
                    for (std::uint32_t i = 0; i < kw; ++i)
                        sum += krow[i] * srow[clampIndex(std::int64_t(x) - hx + i, w)];
                }
            }
            blurred.image(x, y) = sum;
        }
    }
    image = std::move(blurred.image);
}

} // namespace tq::quelt
