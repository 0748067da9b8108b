// The entries by which node procedures reach the shared image-file cache and
// sample its images (quelt_sdk/model/image_cache.h): thin forwards to
// GlobalImageFileSystem and the image lookups, so a node library never sees
// the engine's types.

#include "engine/images/image_file_input.h"
#include "engine/images/image_file_system.h"
#include "quelt_sdk/model/image_cache.h"

#include <cstdint>

namespace {

using tq::quelt::Image;
using tq::quelt::ImageFileSystem;
using tq::quelt::ImageSmart;
using tq::quelt_sdk::CachedImage;

// The read entry passes the cache's result out as a bare number with no translation table, so both
// sets of codes must agree value by value. Renumbering one side alone stops the build here.
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageLoaded) == std::uint32_t(ImageFileSystem::Loaded));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageCached) == std::uint32_t(ImageFileSystem::Cached));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageNotFound) == std::uint32_t(ImageFileSystem::NotFound));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageCannotOpen) == std::uint32_t(ImageFileSystem::CannotOpen));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageCannotRead) == std::uint32_t(ImageFileSystem::CannotRead));
static_assert(std::uint32_t(tq::quelt_sdk::kCachedImageUnsupported) == std::uint32_t(ImageFileSystem::Unsupported));

// The hold as the cache's own handle: both are one counted image pointer.
ImageSmart smartOf(CachedImage const& hold)
{
    // ImageSmart does not release on destruction, so this copy adds no count and drops none. It
    // and the hold stand for the same single count, and a caller that changes one must update the
    // other.
    ImageSmart smart;
    smart.image = const_cast<Image*>(static_cast<Image const*>(hold.image));
    return smart;
}

// The two filters take pixel units, the nearest lookup the unit square.
template <void (Image::*Lookup)(float*, tq::quelt::float2) const, bool InPixels>
void lookUp(void const* image, float s, float t, float* rgba)
{
    if (!image) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
        return;
    }
    Image const& held = *static_cast<Image const*>(image);
    // On an image 256 wide, s = 0.5 becomes 128, the border between columns 127 and 128, since
    // centres lie at half-integers. Values outside 0 to 1 are scaled too and left to the filter's
    // own edge rule.
    tq::quelt::float2 const at = InPixels ? tq::quelt::float2{s * float(held.size.x), t * float(held.size.y)}
                                          : tq::quelt::float2{s, t};
    (held.*Lookup)(rgba, at);
}

} // namespace

extern "C" TQ_API bool impl_imageCacheRead(CachedImage* hold, tq::imageio::FileSpec* spec, std::uint32_t* result,
                                           tq::String const& path, bool toLinear)
{
    if (!hold || !spec || !result)
        return false;
    ImageSmart smart = smartOf(*hold);
    ImageFileSystem::EnumResult code = ImageFileSystem::NotFound;
    bool const read = tq::quelt::GlobalImageFileSystem.read(smart, *spec, code, path, toLinear);
    // Written back on failure as well, because the hold must name whatever image the handle now
    // counts, or a later detach would act on the wrong one.
    hold->image = smart.image;
    *result = code;
    return read;
}

extern "C" TQ_API bool impl_imageFileSpec(tq::imageio::FileSpec* spec, tq::String* why, tq::String const& path)
{
    if (!spec || !why)
        return false;
    tq::quelt::ImageFileInput input;
    // Opening checks the headers and size limits without decoding pixels. On failure only the
    // reason is written and the spec keeps its old contents; the local input closes the file on
    // return.
    if (!input.open(path)) {
        *why = input.error();
        return false;
    }
    *spec = input.spec();
    return true;
}

extern "C" TQ_API void impl_imageCacheDetach(CachedImage* hold)
{
    if (!hold)
        return;
    ImageSmart smart = smartOf(*hold);
    // Cleared before the detach, which may destroy the image, so the caller's hold is never left
    // pointing at it.
    hold->image = nullptr;
    smart.detach();
}

extern "C" TQ_API void impl_imageRgbaNearest(void const* image, float s, float t, float* rgba)
{
    lookUp<&Image::rgbaFromClampedUV, false>(image, s, t, rgba);
}

extern "C" TQ_API void impl_imageRgbaBilinear(void const* image, float s, float t, float* rgba)
{
    lookUp<&Image::rgbaBilinear, true>(image, s, t, rgba);
}

extern "C" TQ_API void impl_imageRgbaBicubic(void const* image, float s, float t, float* rgba)
{
    lookUp<&Image::rgbaBicubic, true>(image, s, t, rgba);
}

extern "C" TQ_API void impl_imageRgbaTexel(void const* image, std::uint32_t x, std::uint32_t y, float* rgba)
{
    if (!image) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
        return;
    }
    static_cast<Image const*>(image)->rgbaAt(rgba, x, y);
}

extern "C" TQ_API bool impl_imageRgbaTexels(void const* image, std::uint32_t width, std::uint32_t height, float* rgba)
{
    // Unlike the single lookups, a null image writes no zeros here. The caller provides width ×
    // height × 4 floats: 1,228,800 for 640 x 480.
    return image && rgba && static_cast<Image const*>(image)->copyRgba(rgba, width, height);
}
