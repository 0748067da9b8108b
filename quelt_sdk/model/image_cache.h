#pragma once

// The process's shared image-file cache as node procedures reach it. The
// cache and its images belong to the engine; the core node library holds an
// image through `CachedImage` and reads it through the entries below, which
// the engine exports by name, so it compiles against this header alone and
// never sees the engine's types. Internal to the library: the entries speak
// the image interface's file description.

#include "core/io/image_io.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"

#include <cstdint>

namespace tq::quelt_sdk {

// One counted hold on a decoded image of the cache. It does not release on
// destruction: the holder detaches it (impl_imageCacheDetach), and the last
// detach lets the cache drop the image.
struct CachedImage {
    void const* image = nullptr; // the engine's image; null when none is held
};

// Why a read of the cache succeeded or failed: the engine's own codes.
enum CachedImageResult : std::uint32_t {
    kCachedImageLoaded = 0,      // decoded now
    kCachedImageCached = 1,      // shared with earlier readers
    kCachedImageNotFound = 2,    // no regular file at the path
    kCachedImageCannotOpen = 3,
    kCachedImageCannotRead = 4,  // unreadable or refused by its declared size
    kCachedImageUnsupported = 5, // a channel count other than 1, 3 or 4
};

} // namespace tq::quelt_sdk

extern "C" {

// Reads the image file at `path` through the cache. True with `hold`
// holding its float image (one, three or four channels) and `spec`
// describing the file as stored; false with `hold` released. `toLinear`
// converts a freshly decoded file into "linear"; false keeps its pixels as
// the file encodes them. `spec` is reset first either way.
TQ_API bool impl_imageCacheRead(tq::quelt_sdk::CachedImage* hold, tq::imageio::FileSpec* spec, std::uint32_t* result,
                                tq::String const& path, bool toLinear);
// The description of the image file at `path` as the cache would open it:
// every check made before the image library sees a file (layouts it would
// misread, headers it would overrun or size its buffers by) and every
// limit of the declared size. False with the reason in `why`, which a
// caller must take as the file not decoding; no pixel is read.
TQ_API bool impl_imageFileSpec(tq::imageio::FileSpec* spec, tq::String* why, tq::String const& path);
// Releases the hold (nothing for an empty one) and empties it.
TQ_API void impl_imageCacheDetach(tq::quelt_sdk::CachedImage* hold);

// Four floats (r, g, b, a) of a held image at (s, t), both in [0, 1) with
// t = 0 the first row: the pixel that contains the point, or the bilinear or
// bicubic lookup there. Single-channel images give grey, images without
// alpha give alpha 1; an image without pixels gives zeros.
TQ_API void impl_imageRgbaNearest(void const* image, float s, float t, float* rgba);
TQ_API void impl_imageRgbaBilinear(void const* image, float s, float t, float* rgba);
TQ_API void impl_imageRgbaBicubic(void const* image, float s, float t, float* rgba);
// Every pixel of a held image as the lookups read it, four floats each, row
// by row from t = 0: width · height · 4 floats into `rgba`. False, with
// nothing written, for an empty hold, an image without pixels or one of
// another size.
TQ_API bool impl_imageRgbaTexels(void const* image, std::uint32_t width, std::uint32_t height, float* rgba);
// Texel (x, y) of a held image as four floats, as the file encodes it; zero
// outside the image or for an empty hold.
TQ_API void impl_imageRgbaTexel(void const* image, std::uint32_t x, std::uint32_t y, float* rgba);

} // extern "C"
