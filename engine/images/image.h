#pragma once

// The engine's pixel container for images that come from or go to files:
// the decoded pixels of file textures and image domes, filtered by the two
// lookups, and the static writers of callers' pixel arrays.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt {

class ImageFileSystem;

class Image {
public:
    enum EnumTypeData : std::uint32_t { Float = 0, Rgb8 = 1, Rgba8 = 2, Float3 = 3, Float4 = 4 };

    Vector<unsigned char, true> data;
    uint2 size{0, 0};
    EnumTypeData type = Float;
    ImageFileSystem* fileSystem = nullptr;
    std::uint32_t hashIndex = 0;
    std::atomic<std::uint32_t> refCount{0};

    Image() = default;
    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;

    // Records the size and type and gives the storage room for the pixels;
    // an owned buffer of exactly that many bytes is kept with its contents.
    // Above 2^32 - 1 values, a failed allocation or an unknown type, the
    // storage is left empty.
    void create(uint2 newSize, EnumTypeData newType);
    // Releases the storage (a borrowed buffer is only let go); size, type,
    // bucket and count stay.
    void free();

    // Tightly packed arrays, the format chosen by the path's extension.
    // False when the file cannot be written; nothing is logged.
    static bool Save(String path, quelt::Rgb8 const* pixels, uint2 size);
    static bool Save(String path, quelt::Rgba8 const* pixels, uint2 size);
    // Float RGB as it is without a colour space; with one, converted from
    // "linear" into it as 8-bit RGBA. A failed conversion writes nothing.
    static bool Save(String path, Rgb const* pixels, uint2 size, String colorSpace);

    // R, G, B, A at `uv` in pixel units (pixel centres at half-integers).
    // Bilinear wraps columns and clamps rows; bicubic (a cubic B-spline)
    // wraps both. Positions outside the image are brought inside the same
    // way, and a NaN or infinite coordinate reads as 0. An image without
    // storage reads as 0.
    void rgbaBilinear(float* rgba, float2 uv) const;
    void rgbaBicubic(float* rgba, float2 uv) const;
    // Texel (x, y) as four floats (encoded as stored); zero outside the
    // image.
    void rgbaAt(float* rgba, std::uint32_t x, std::uint32_t y) const;
    // R, G, B, A of the pixel that contains `st`, both in [0, 1) (t = 0 the
    // first row), without filtering. 8-bit colour channels are decoded from
    // sRGB, 8-bit alpha is c / 255. A coordinate at or past either end takes
    // the pixel at that end (a NaN the first); an image without storage
    // reads as 0.
    void rgbaFromClampedUV(float* rgba, float2 st) const;
    // Every pixel as the filters read it, four floats each (r, g, b, a), row
    // by row from the first: grey in all three colours, alpha 1 where the
    // image has none. False, with nothing written, for an image without
    // storage or of a size other than width × height.
    bool copyRgba(float* rgba, std::uint32_t width, std::uint32_t height) const;

    static std::uint32_t channelCount(EnumTypeData type);
    static std::uint32_t elementBytes(EnumTypeData type);
};

// A counted hold on an image. The holder calls detach itself (destruction
// does not release); the last detach hands a cached image back to its cache
// and destroys it.
class ImageSmart {
public:
    Image* image = nullptr;

    // For a freshly made image no handle holds yet: links it to its cache
    // and bucket and holds it with a count of 1.
    void attach(ImageFileSystem& fileSystem, Image& newImage, unsigned int hashIndex);
    // Holds the image (one more count), releasing the one held before.
    void attach(Image& newImage);
    void detach();
};

} // namespace tq::quelt
