// The film's 8-bit images: the display image after every preview and
// production image, and the dithered conversions the image-file writer uses.

#include "engine/film/dither_rows.h"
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

// The residual of one channel value in value units, as the rows above a band
// leave it. Infinite or NaN values leave none: their error would spread and
// blacken the neighbours.
float primingResidual(float v)
{
    float const r = v - std::trunc(v * 255.0f) / 255.0f;
    return std::isfinite(r) ? r : 0.0f;
}

template <bool HasAlpha, class P>
void convertRows(Dithering& dither, Vector2d<Rgba8, true>& destination, Vector2d<P, true> const& source,
                 std::uint32_t w, std::uint32_t y0, std::uint32_t y1)
{
    auto prime = [](Dithering& d, P const& p, std::uint32_t x) {
        using dither::channel;
        float4 e{primingResidual(channel(p, 0)), primingResidual(channel(p, 1)), primingResidual(channel(p, 2)),
                 1.0f};
        if constexpr (HasAlpha)
            e.w = primingResidual(channel(p, 3));
        d.add(e, x);
    };
    dither::convertRows<HasAlpha>(dither, prime, destination, source, w, y0, y1);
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
