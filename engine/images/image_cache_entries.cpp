// The entries by which node procedures reach the shared image-file cache and
// sample its images (quelt_sdk/interfaces/image_cache.h): thin forwards to
// GlobalImageFileSystem and the image lookups, so a node library never sees
// the engine's types.

#include "engine/images/image_file_system.h"
#include "quelt_sdk/interfaces/image_cache.h"

#include <cstdint>

namespace {

using tq::quelt::Image;
using tq::quelt::ImageFileSystem;
using tq::quelt::ImageSmart;
using tq::quelt_sdk::CachedImage;

static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageLoaded) == std::uint32_t(ImageFileSystem::Loaded));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageCached) == std::uint32_t(ImageFileSystem::Cached));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageNotFound) == std::uint32_t(ImageFileSystem::NotFound));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageCannotOpen) == std::uint32_t(ImageFileSystem::CannotOpen));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageCannotRead) == std::uint32_t(ImageFileSystem::CannotRead));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageUnsupported) == std::uint32_t(ImageFileSystem::Unsupported));

// The hold as the cache's own handle: both are one counted image pointer.
ImageSmart smartOf(CachedImage const& hold)
{
    ImageSmart smart;
    smart.image = const_cast<Image*>(static_cast<Image const*>(hold.image));
    return smart;
}

Image const& imageOf(void const* image)
{
    return *static_cast<Image const*>(image);
}

// (s, t) of the unit square in the pixel units of the two filters.
tq::quelt::float2 pixelUnits(Image const& image, float s, float t)
{
    return tq::quelt::float2{s * float(image.size.x), t * float(image.size.y)};
}

void zero(float* rgba)
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
}

} // namespace

extern "C" TQ_API bool impl_imageCacheRead(CachedImage* hold, OIIO::ImageSpec* spec, std::uint32_t* result,
                                           tq::String const& path, bool toLinear)
{
    if (!hold || !spec || !result)
        return false;
    ImageSmart smart = smartOf(*hold);
    ImageFileSystem::EnumResult code = ImageFileSystem::NotFound;
    bool const read = tq::quelt::GlobalImageFileSystem.read(smart, *spec, code, path, toLinear);
    hold->image = smart.image;
    *result = code;
    return read;
}

extern "C" TQ_API void impl_imageCacheDetach(CachedImage* hold)
{
    if (!hold)
        return;
    ImageSmart smart = smartOf(*hold);
    hold->image = nullptr;
    smart.detach();
}

extern "C" TQ_API void impl_imageRgbaNearest(void const* image, float s, float t, float* rgba)
{
    if (!image) {
        zero(rgba);
        return;
    }
    imageOf(image).rgbaFromClampedUV(rgba, tq::quelt::float2{s, t});
}

extern "C" TQ_API void impl_imageRgbaBilinear(void const* image, float s, float t, float* rgba)
{
    if (!image) {
        zero(rgba);
        return;
    }
    Image const& held = imageOf(image);
    held.rgbaBilinear(rgba, pixelUnits(held, s, t));
}

extern "C" TQ_API void impl_imageRgbaBicubic(void const* image, float s, float t, float* rgba)
{
    if (!image) {
        zero(rgba);
        return;
    }
    Image const& held = imageOf(image);
    held.rgbaBicubic(rgba, pixelUnits(held, s, t));
}
