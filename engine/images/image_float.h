#pragma once

// The engine's single-channel float image: the working type of the lens
// effects, the point-spread functions and the per-pixel bookkeeping of the
// films. Pixel (x, y) is element y * width + x; there is no row stride.
// Storage the image allocated is released by it; a view of foreign memory
// never is.

#include "core/containers/quelt_arrays.h"

namespace tq {
class String;
}

namespace tq::quelt {

class ImageFloat {
public:
    ImageFloat() = default;
    ImageFloat(ImageFloat const&) = delete;
    ImageFloat& operator=(ImageFloat const&) = delete;
    ImageFloat(ImageFloat&&) noexcept = default;
    ImageFloat& operator=(ImageFloat&&) noexcept = default;

    // Allocation and copying. Both leave the image empty on failure.
    bool create(uint2 size);
    bool create(ImageFloat const& other);
    void free() { image.free(); }

    std::uint32_t width() const { return image.width; }
    std::uint32_t height() const { return image.height; }
    uint2 size() const { return {image.width, image.height}; }
    bool empty() const { return image.data == nullptr || image.width == 0 || image.height == 0; }
    std::uint64_t pixelCount() const { return std::uint64_t(image.width) * image.height; }
    float& at(std::uint32_t x, std::uint32_t y) { return image(x, y); }
    float at(std::uint32_t x, std::uint32_t y) const { return image(x, y); }

    // The inclusive rectangle from `from` to `to`, corners clamped to the
    // image; reversed corners give an empty result. When the result cannot
    // be allocated `out` is empty, and the in-place form leaves the image as
    // it was.
    void crop(ImageFloat& out, int2 from, int2 to) const;
    void crop(int2 from, int2 to);
    // `out` of `size` filled with `value`, this image copied to its top-left
    // corner (cropped when `size` is smaller). Empty when it cannot be had.
    void extend(ImageFloat& out, uint2 size, float value) const;

    // Pointwise operations; another image must have this image's size.
    void set(float value);
    void multiply(float factor);
    void multiply(ImageFloat const& other);
    void add(ImageFloat const& other);
    // The largest pixel, never below the smallest positive normal float.
    float maximumValue() const;
    // Scales the pixels to sum 1; nothing when the sum is not positive.
    void normalize();
    // How far the image shrinks equally from all four sides while all that
    // is cut away stays at most `threshold`. On failure the image is released.
    bool obtainRegionToReduceSymmetrically(int2& from, int2& to, float threshold);
    // Every pixel = |spectrum|^2 * scale; false when the sizes differ.
    bool computeSquaredMagnitud(Vector2d<ComplexF, true> const& spectrum, float scale);

    // 3 x 3 median filter on a region pool made for the call, with one worker
    // per logical processor (or `workers`). Unchanged when the result image
    // or the pool cannot be had.
    void median();
    void median(unsigned int workers);

    // Forward FFT of the image zero-padded to `size` (both sides powers of
    // two), scaled by 1 / (size.x * size.y). False, with `out` as it was,
    // when the image does not fit in `size`; false with `out` empty when the
    // transform refuses the size.
    bool computeFFT(Vector2d<ComplexF, true>& out, uint2 size, unsigned int threads) const;
    bool computeFFT(Vector2d<ComplexF, true>& out, unsigned int threads) const;
    // The same with the quadrants swapped: zero frequency at (W/2, H/2).
    bool computeFFTshifted(Vector2d<ComplexF, true>& out, uint2 size, unsigned int threads) const;

    // Writes the image as 8-bit grey RGB (value * scale, limited to
    // [0, 255]) to `name`, or to "debug_images" of the user directory.
    // Failures are only logged: this is an inspection aid.
    void savePNG(String const& name, float scale, bool inUserDirectory) const;

    // Lookups at normalised positions (u = 0 the left edge, 1 the right
    // edge), clamped to the border. Read-only: safe from many threads.
    float atBilinear(float u, float v) const;
    float atBicubic(float u, float v) const;

    // Resampling. Every operation that needs new storage leaves the image as
    // it was when that storage cannot be had.
    void resizeBilinear(uint2 size);
    void resizeBicubic(uint2 size, bool nonNegative);
    void downSamplingNearestBase(uint2 factors);
    void downSampling(uint2 size);
    void scale(unsigned int n);
    void rotate(float angle);
    void gaussianFiltering(uint2 kernelSize, float sigma);

    Vector2d<float, true> image;
};

namespace impl {

// The grey 8-bit RGB image that savePNG writes: each channel the integer part
// of value * scale, limited to [0, 255]. False when it cannot be allocated.
bool toGreyRgb8(ImageFloat const& image, float scale, Vector2d<Rgb8, true>& out);
// Writes an 8-bit RGB image, the format chosen by the path's extension.
bool saveRgb8Image(String const& path, Vector2d<Rgb8, true> const& pixels);

} // namespace impl

} // namespace tq::quelt
