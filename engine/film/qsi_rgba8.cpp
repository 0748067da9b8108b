// The film's 8-bit images: the display image after every preview and
// production image, and the dithered conversions the image-file writer uses.

#include "engine/film/dithering.h"
#include "engine/film/qsi.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/colour/colortransform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace tq::quelt::qsi {

namespace {

// The largest float below 256 by ten steps of 2^-16: a limited value never
// truncates to 256.
constexpr float kScale = 256.0f - 10.0f / 65536.0f;

float channel(float3 const& p, int c)
{
    return c == 0 ? p.x : c == 1 ? p.y : p.z;
}

float channel(float4 const& p, int c)
{
    return c == 0 ? p.x : c == 1 ? p.y : c == 2 ? p.z : p.w;
}

// The residual of one channel value in value units, as the rows above a band
// leave it. Infinite or NaN values leave none: their error would spread and
// blacken the neighbours.
float primingResidual(float v)
{
    float const r = v - std::trunc(v * 255.0f) / 255.0f;
    return std::isfinite(r) ? r : 0.0f;
}

// Each lane limited to [low, high]; a NaN becomes `low`. On x86 the two
// compare-and-select steps are single instructions with exactly these rules,
// which shortens the chain from one pixel's error to the next.
inline Dithering::Lanes limit(Dithering::Lanes v, Dithering::Lanes low, Dithering::Lanes high)
{
#if defined(__SSE__)
    return __builtin_ia32_minps(__builtin_ia32_maxps(v, low), high);
#else
    v = v > low ? v : low;
    return v < high ? v : high;
#endif
}

// Rows y0 .. y1 - 1 of `source` into `destination`, w pixels per row, with a
// zeroed buffer primed by the two rows above y0 (row 0 twice at the top).
template <bool HasAlpha, class P>
void convertRows(Dithering& dither, Vector2d<Rgba8, true>& destination, Vector2d<P, true> const& source,
                 std::uint32_t w, std::uint32_t y0, std::uint32_t y1)
{
    std::uint32_t const primeRows[2] = {y0 >= 2 ? y0 - 2 : 0, y0 >= 1 ? y0 - 1 : 0};
    for (std::uint32_t const row : primeRows) {
        P const* s = source.data + std::size_t(row) * source.width;
        for (std::uint32_t x = 0; x < w; ++x) {
            float4 e{primingResidual(channel(s[x], 0)), primingResidual(channel(s[x], 1)),
                     primingResidual(channel(s[x], 2)), 1.0f};
            if constexpr (HasAlpha)
                e.w = primingResidual(channel(s[x], 3));
            dither.add(e, x);
        }
        dither.shift();
    }
    using Lanes = Dithering::Lanes;
    using Ints = std::int32_t __attribute__((vector_size(16)));
    constexpr float k = 1.0f / 48.0f;
    Lanes const zero{0.0f, 0.0f, 0.0f, 0.0f};
    Lanes const top{kScale, kScale, kScale, kScale};
    for (std::uint32_t y = y0; y < y1; ++y) {
        P const* s = source.data + std::size_t(y) * source.width;
        Rgba8* d = destination.data + std::size_t(y) * destination.width;
        // The current row's shares in flight: 5/48 of pixel x - 2 and 7/48 of
        // x - 1 for this pixel, 5/48 of x - 1 for the next.
        Lanes fiveForThis = zero;
        Lanes sevenForThis = zero;
        Lanes fiveForNext = zero;
        for (std::uint32_t x = 0; x < w; ++x) {
            // All four channels at once; an RGB source has 0 in its fourth
            // lane, whose error is never read back.
            Lanes const value{channel(s[x], 0), channel(s[x], 1), channel(s[x], 2),
                              HasAlpha ? channel(s[x], 3) : 0.0f};
            Lanes const err = (Dithering::load(dither.errors.data + x + 2) + fiveForThis) + sevenForThis;
            Lanes v = value * kScale + err;
            v = limit(v, zero, top);
            Ints const bytes = __builtin_convertvector(v, Ints);
            Lanes const residual = v - __builtin_convertvector(bytes, Lanes);
            dither.addBelow(residual, x);
            fiveForThis = fiveForNext;
            sevenForThis = residual * (7.0f * k);
            fiveForNext = residual * (5.0f * k);
            d[x] = Rgba8{std::uint8_t(bytes[0]), std::uint8_t(bytes[1]), std::uint8_t(bytes[2]),
                         HasAlpha ? std::uint8_t(bytes[3]) : std::uint8_t(255)};
        }
        dither.shift();
    }
}

// One message per conversion, whichever worker fails first.
void reportNoBuffer(std::atomic<bool>* reported, std::uint32_t w)
{
    if (reported == nullptr || !reported->exchange(true))
        logError("Cannot allocate the dithering buffer for rows of %u pixels; the 8-bit image is not written.", w);
}

template <bool HasAlpha, class P>
void convertBand(Vector2d<Rgba8, true>& destination, Vector2d<P, true> const& source, std::uint32_t w,
                 std::uint32_t y0, std::uint32_t y1, std::atomic<bool>* reported)
{
    if (y1 <= y0)
        return;
    Dithering dither;
    if (!dither.create(w)) {
        reportNoBuffer(reported, w);
        return;
    }
    convertRows<HasAlpha>(dither, destination, source, w, y0, y1);
}

// Whether a pool conversion can cover the film's width and height.
template <class P>
bool fitsFilm(Vector2d<Rgba8, true> const& destination, Vector2d<P, true> const& source, uint2 film)
{
    return film.x != 0 && film.y != 0 && source.data != nullptr && destination.data != nullptr &&
           source.width >= film.x && destination.width >= film.x && source.height >= film.y &&
           destination.height >= film.y;
}

} // namespace

void Qsi::generateImageRgba8(String colorSpace, Vector2d<float3, true> const* /*unused*/,
                             bool respectDisplayTransform)
{
    // Without a switch to follow, the asked colour space is used.
    if (respectDisplayTransform && displayTransformEnabled != nullptr && !*displayTransformEnabled)
        colorSpace = String("linear");
    uint2 const film{image1x1.width, image1x1.height};
    if (image1x1.data == nullptr || film.x == 0 || film.y == 0 || imageOutput.width != film.x ||
        imageOutput.height != film.y || imageRgba8.width != film.x || imageRgba8.height != film.y)
        return;
    // A failed transform leaves imageOutput as it was; that is converted.
    quelt_sdk::colorConfigTransformRgb(image1x1, imageOutput, colorSpace);
    convertBand<false>(imageRgba8, imageOutput, film.x, 0, film.y, nullptr);
}

void Qsi::generateImageRgba8WithAlpha(quelt_sdk::Node pass, String colorSpace,
                                      Vector2d<float3, true> const* unused, bool respectDisplayTransform)
{
    generateImageRgba8(colorSpace, unused, respectDisplayTransform);
    if (!pass.isTypeOf(String("beautyPass")) || alpha.data == nullptr ||
        alphaMode.compareNoCase(String("embedded")) != 0 || alpha.width != imageRgba8.width ||
        alpha.height != imageRgba8.height)
        return;
    // The counts come from the subclass; without them no pixel has samples.
    bool const counted = sampleCounts.width == alpha.width && sampleCounts.height == alpha.height &&
                         sampleCounts.data != nullptr;
    for (std::uint32_t y = 0; y < alpha.height; ++y) {
        for (std::uint32_t x = 0; x < alpha.width; ++x) {
            unsigned int const n = counted ? sampleCounts(x, y) : 0;
            float const m = n != 0 ? alpha(x, y) / float(n) : 0.0f;
            float const a = std::clamp(1.0f - m, 0.0f, 1.0f);
            // A NaN alpha sum reads as opaque rather than an undefined byte.
            imageRgba8(x, y).a = a >= 0.0f ? static_cast<std::uint8_t>(a * 255.0f) : 255;
        }
    }
}

void Qsi::fromImageRgbToRgba8(Vector2d<Rgba8, true>& destination, Vector2d<float3, true> const& source)
{
    convertOnPool(destination, source, uint2{image1x1.width, image1x1.height});
}

void Qsi::fromImageRgbaToRgba8(Vector2d<Rgba8, true>& destination, Vector2d<float4, true> const& source)
{
    convertOnPool(destination, source, uint2{image1x1.width, image1x1.height});
}

void Qsi::convertOnPool(Vector2d<Rgba8, true>& destination, Vector2d<float3, true> const& source, uint2 size)
{
    if (!fitsFilm(destination, source, size))
        return;
    std::atomic<bool> reported{false};
    runRegionJob(uint2{0, 0}, size, true, [&](ThreadRegion& region) {
        convertBand<false>(destination, source, size.x, region.regionY0, region.regionY1, &reported);
    });
}

void Qsi::convertOnPool(Vector2d<Rgba8, true>& destination, Vector2d<float4, true> const& source, uint2 size)
{
    if (!fitsFilm(destination, source, size))
        return;
    std::atomic<bool> reported{false};
    runRegionJob(uint2{0, 0}, size, true, [&](ThreadRegion& region) {
        convertBand<true>(destination, source, size.x, region.regionY0, region.regionY1, &reported);
    });
}

void Qsi::threadFromImageRgbToRgba8(ThreadRegion const& region, Vector2d<Rgba8, true>& destination,
                                    Vector2d<float3, true> const& source)
{
    convertBand<false>(destination, source, image1x1.width, region.regionY0, region.regionY1, nullptr);
}

void Qsi::threadFromImageRgbaToRgba8(ThreadRegion const& region, Vector2d<Rgba8, true>& destination,
                                     Vector2d<float4, true> const& source)
{
    convertBand<true>(destination, source, image1x1.width, region.regionY0, region.regionY1, nullptr);
}

} // namespace tq::quelt::qsi
