// Storage and lookups of texture images.

#include "engine/images/image.h"

#include "core/math/tq_texel_filter.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace tq::quelt {

std::uint32_t Image::channelCount(EnumTypeData type)
{
    switch (type) {
    case Float:
        return 1;
    case Rgb8:
    case Float3:
        return 3;
    case Rgba8:
    case Float4:
        return 4;
    }
    // A value outside the enumeration has no channels, so sizes computed from it come out as 0.
    return 0;
}

std::uint32_t Image::elementBytes(EnumTypeData type)
{
    return type == Rgb8 || type == Rgba8 ? 1 : 4;
}

// The size is stored before anything can fail, so after a refusal or failed allocation it still
// holds the requested sides while the storage is released. Lookups therefore test the storage too,
// through readable.
void Image::create(uint2 newSize, EnumTypeData newType)
{
    size = newSize;
    // Compared as unsigned, so a negative value is refused as well; type then keeps its previous
    // value.
    if (std::uint32_t(newType) > std::uint32_t(Float4)) {
        free();
        return;
    }
    type = newType;
    // Counted in 64 bits: a count that wraps 32 bits would under-allocate.
    std::uint64_t const values = std::uint64_t(newSize.x) * newSize.y * channelCount(newType);
    // The limit counts channel values, not bytes: 20000 x 20000 Float4 is 1.6e9 values and passes
    // although it takes 6.4e9 bytes, while 40000 x 40000 Rgb8 is 4.8e9 values and is refused.
    if (values > std::numeric_limits<std::uint32_t>::max()) {
        free();
        return;
    }
    if (!data.create(values * elementBytes(newType)))
        data.free();
}

void Image::free()
{
    // Only the pointer is dropped; nothing is released through it. Size and type also stay as they
    // were.
    fileSystem = nullptr;
    data.free();
}

namespace {

struct Pixel {
    float c[4];
};

// One stored pixel as four floats.
inline Pixel fetch(Image const& image, std::uint32_t x, std::uint32_t y)
{
    // No range check is made here: callers must have passed readable and keep x and y inside the
    // image.
    std::size_t const index = std::size_t(y) * image.size.x + x;
    unsigned char const* bytes = image.data.data;
    switch (image.type) {
    case Image::Float: {
        float const v = reinterpret_cast<float const*>(bytes)[index];
        return {{v, v, v, 1.0f}};
    }
    case Image::Float3: {
        float const* p = reinterpret_cast<float const*>(bytes) + index * 3;
        return {{p[0], p[1], p[2], 1.0f}};
    }
    case Image::Float4: {
        float const* p = reinterpret_cast<float const*>(bytes) + index * 4;
        return {{p[0], p[1], p[2], p[3]}};
    }
    case Image::Rgb8: {
        unsigned char const* p = bytes + index * 3;
        // Bytes are only scaled to [0, 1], not decoded from sRGB as in rgbaFromClampedUV: byte 128
        // gives about 0.502 here and about 0.216 there.
        return {{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f}};
    }
    case Image::Rgba8: {
        unsigned char const* p = bytes + index * 4;
        return {{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f}};
    }
    }
    // Reached for a type outside the enumeration, whose required size of 0 lets readable pass.
    return {{0.0f, 0.0f, 0.0f, 0.0f}};
}

inline bool readable(Image const& image)
{
    // Besides being present, the storage must be large enough for the current size and type, since
    // these can change without it.
    return image.data.data != nullptr && image.size.x > 0 && image.size.y > 0 &&
           image.data.size >= std::uint64_t(image.size.x) * image.size.y * Image::channelCount(image.type) *
                                  Image::elementBytes(image.type);
}

} // namespace

// Writes width * height * 4 floats, row by row without gaps. The given sides must equal the
// image's own, which confirms the caller sized the buffer for this image; otherwise nothing is
// written.
bool Image::copyRgba(float* rgba, std::uint32_t width, std::uint32_t height) const
{
    if (!readable(*this) || width != size.x || height != size.y)
        return false;
    for (std::uint32_t y = 0; y < size.y; ++y) {
        for (std::uint32_t x = 0; x < size.x; ++x) {
            Pixel const p = fetch(*this, x, y);
            for (int c = 0; c < 4; ++c)
                *rgba++ = p.c[c];
        }
    }
    return true;
}

void Image::rgbaBilinear(float* rgba, float2 uv) const
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    if (!readable(*this))
        return;
    // The filter takes its texels through fetch, so 8-bit images are blended in their stored
    // encoding and missing alpha counts as 1.
    texel_filter::bilinear(uv.x, uv.y, size.x, size.y,
                           [this](std::uint32_t x, std::uint32_t y) { return fetch(*this, x, y); }, rgba);
}

void Image::rgbaBicubic(float* rgba, float2 uv) const
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    if (!readable(*this))
        return;
    texel_filter::bicubic(uv.x, uv.y, size.x, size.y,
                          [this](std::uint32_t x, std::uint32_t y) { return fetch(*this, x, y); }, rgba);
}

void Image::rgbaAt(float* rgba, std::uint32_t x, std::uint32_t y) const
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    // Coordinates past the edge are not clamped or wrapped; they leave the four zeros set above.
    if (!readable(*this) || x >= size.x || y >= size.y)
        return;
    Pixel const p = fetch(*this, x, y);
    for (int c = 0; c < 4; ++c)
        rgba[c] = p.c[c];
}

} // namespace tq::quelt

namespace tq::quelt {

namespace {

// IEC 61966-2-1 decoding of one 8-bit channel, in single precision, with the
// byte scaled into each branch's own constant.
inline float srgbByteToLinear(unsigned char c)
{
    constexpr float kByteToUnit = 1.0f / 255.0f;
    constexpr float kLinearSegmentEnd = 0.04045f;
    constexpr float kLinearSlope = 0.000303527f;  // 1 / (255 · 12.92)
    constexpr float kCurveScale = 0.0037171270f;  // 1 / (255 · 1.055)
    constexpr float kCurveOffset = 0.052132703f;  // 0.055 / 1.055
    constexpr float kCurveExponent = 2.4f;
    float const v = float(c);
    // Byte 10 (0.0392) is the last on the linear segment; byte 11 (0.0431) already takes the
    // curve.
    if (v * kByteToUnit <= kLinearSegmentEnd)
        return v * kLinearSlope;
    // Byte 255 gives 0.947867 + 0.052133, which is 1, so white stays white.
    return std::pow(v * kCurveScale + kCurveOffset, kCurveExponent);
}

// The pixel column (or row) of t in [0, 1), truncated; one at or past the
// end (which rounding can reach on a wide image) is the last pixel, and
// anything not above 0 (NaN too) the first.
inline std::uint32_t pixelOf(float t, std::uint32_t n)
{
    float const p = t * float(n);
    // Tested before the conversion below, because turning NaN or a negative value of -1 or less
    // into an unsigned integer is undefined.
    if (!(p > 0.0f))
        return 0;
    // For n = 4, t = 0.6 gives 2.4 and pixel 2, while t = 1 gives 4 and is held at pixel 3.
    return p < float(n) ? std::uint32_t(p) : n - 1;
}

} // namespace

// Nearest-pixel lookup without filtering. Coordinates outside [0, 1) stick to the edge pixels, and
// 8-bit colour is returned linear, while float types are returned as stored.
void Image::rgbaFromClampedUV(float* rgba, float2 st) const
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    if (!readable(*this))
        return;
    // 64-bit: a large image's pixel index times its channel bytes passes 2^32.
    std::uint64_t const index = std::uint64_t(pixelOf(st.y, size.y)) * size.x + pixelOf(st.x, size.x);
    unsigned char const* bytes = data.data;
    switch (type) {
    case Float: {
        float const v = reinterpret_cast<float const*>(bytes)[index];
        rgba[0] = rgba[1] = rgba[2] = v;
        rgba[3] = 1.0f;
        return;
    }
    case Float3: {
        float const* p = reinterpret_cast<float const*>(bytes) + index * 3;
        rgba[0] = p[0];
        rgba[1] = p[1];
        rgba[2] = p[2];
        rgba[3] = 1.0f;
        return;
    }
    case Float4: {
        float const* p = reinterpret_cast<float const*>(bytes) + index * 4;
        rgba[0] = p[0];
        rgba[1] = p[1];
        rgba[2] = p[2];
        rgba[3] = p[3];
        return;
    }
    case Rgb8:
    case Rgba8: {
        // Doubles as the pixel's stride in bytes, since these channels take one byte each.
        std::uint32_t const channels = channelCount(type);
        unsigned char const* p = bytes + index * channels;
        rgba[0] = srgbByteToLinear(p[0]);
        rgba[1] = srgbByteToLinear(p[1]);
        rgba[2] = srgbByteToLinear(p[2]);
        // Alpha is coverage, never encoded.
        rgba[3] = channels == 4 ? float(p[3]) * (1.0f / 255.0f) : 1.0f;
        return;
    }
    }
}

} // namespace tq::quelt
