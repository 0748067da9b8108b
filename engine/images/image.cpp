// Storage and lookups of texture images.

#include "engine/images/image.h"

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
    return 0;
}

std::uint32_t Image::elementBytes(EnumTypeData type)
{
    return type == Rgb8 || type == Rgba8 ? 1 : 4;
}

void Image::create(uint2 newSize, EnumTypeData newType)
{
    size = newSize;
    if (std::uint32_t(newType) > std::uint32_t(Float4)) {
        free();
        return;
    }
    type = newType;
    // Counted in 64 bits: a count that wraps 32 bits would under-allocate.
    std::uint64_t const values = std::uint64_t(newSize.x) * newSize.y * channelCount(newType);
    if (values > std::numeric_limits<std::uint32_t>::max()) {
        free();
        return;
    }
    if (!data.create(values * elementBytes(newType)))
        data.free();
}

void Image::free()
{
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
        return {{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f}};
    }
    case Image::Rgba8: {
        unsigned char const* p = bytes + index * 4;
        return {{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f}};
    }
    }
    return {{0.0f, 0.0f, 0.0f, 0.0f}};
}

inline bool readable(Image const& image)
{
    return image.data.data != nullptr && image.size.x > 0 && image.size.y > 0 &&
           image.data.size >= std::uint64_t(image.size.x) * image.size.y * Image::channelCount(image.type) *
                                  Image::elementBytes(image.type);
}

// A coordinate brought into [0, n): NaN and infinities read as 0.
inline float wrapInto(float t, std::uint32_t n)
{
    if (!std::isfinite(t))
        return 0.0f;
    float const fn = float(n);
    if (t >= 0.0f && t < fn)
        return t;
    float w = std::fmod(t, fn);
    if (w < 0.0f)
        w += fn;
    return w < fn ? w : 0.0f; // fmod of a tiny negative can round up to n
}

inline float clampInto(float t, std::uint32_t n)
{
    if (!std::isfinite(t) || t < 0.0f)
        return 0.0f;
    float const fn = float(n);
    return t < fn ? t : std::nextafter(fn, 0.0f);
}

// Indices reach at most two past either side of a coordinate already inside
// the image: one add or subtract is enough unless the image is tiny.
inline std::uint32_t wrapIndex(long long i, std::uint32_t n)
{
    long long const nn = n;
    long long const m = i < 0 ? i + nn : (i >= nn ? i - nn : i);
    if (m >= 0 && m < nn)
        return std::uint32_t(m);
    long long const r = i % nn;
    return std::uint32_t(r < 0 ? r + nn : r);
}

inline std::uint32_t clampIndex(long long i, std::uint32_t n)
{
    return i < 0 ? 0u : (i >= (long long)n ? n - 1 : std::uint32_t(i));
}

} // namespace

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
    float const u = wrapInto(uv.x, size.x);
    float const v = clampInto(uv.y, size.y);
    long long const x0 = (long long)u;
    long long const y0 = (long long)v;
    float const fx = u - float(x0);
    float const fy = v - float(y0);

    std::uint32_t cols[2];
    float wx[2];
    if (fx >= 0.5f) {
        cols[0] = wrapIndex(x0, size.x);
        cols[1] = wrapIndex(x0 + 1, size.x);
        wx[0] = 1.5f - fx;
        wx[1] = fx - 0.5f;
    } else {
        cols[0] = wrapIndex(x0 - 1, size.x);
        cols[1] = wrapIndex(x0, size.x);
        wx[0] = 0.5f - fx;
        wx[1] = 0.5f + fx;
    }
    std::uint32_t rows[2];
    float wy[2];
    if (fy >= 0.5f) {
        rows[0] = clampIndex(y0, size.y);
        rows[1] = clampIndex(y0 + 1, size.y);
        wy[0] = 1.5f - fy;
        wy[1] = fy - 0.5f;
    } else {
        rows[0] = clampIndex(y0 - 1, size.y);
        rows[1] = clampIndex(y0, size.y);
        wy[0] = 0.5f - fy;
        wy[1] = 0.5f + fy;
    }
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            Pixel const p = fetch(*this, cols[i], rows[j]);
            float const w = wy[j] * wx[i];
            for (int c = 0; c < 4; ++c)
                rgba[c] += w * p.c[c];
        }
    }
}

namespace {

inline void bsplineWeights(float t, float* w)
{
    float const s = 1.0f - t;
    w[0] = s * s * s * 0.16666667f;
    w[1] = 0.6666667f - t * t + 0.5f * t * t * t;
    w[2] = 0.6666667f - s * s + 0.5f * s * s * s;
    w[3] = t * t * t * 0.16666667f;
}

} // namespace

void Image::rgbaBicubic(float* rgba, float2 uv) const
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    if (!readable(*this))
        return;
    // The spline's knots are the pixel centres: the first half pixel lies
    // in the span that starts at the last pixel, so the span is the floor,
    // not the truncation, of the coordinate.
    float const u = wrapInto(uv.x, size.x) - 0.5f;
    float const v = wrapInto(uv.y, size.y) - 0.5f;
    float const fu = std::floor(u);
    float const fv = std::floor(v);
    long long const x0 = (long long)fu;
    long long const y0 = (long long)fv;
    float wx[4], wy[4];
    bsplineWeights(u - fu, wx);
    bsplineWeights(v - fv, wy);
    std::uint32_t cols[4], rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = wrapIndex(x0 - 1 + k, size.x);
        rows[k] = wrapIndex(y0 - 1 + k, size.y);
    }
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Pixel const p = fetch(*this, cols[i], rows[j]);
            float const w = wy[j] * wx[i];
            for (int c = 0; c < 4; ++c)
                rgba[c] += w * p.c[c];
        }
    }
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
    if (v * kByteToUnit <= kLinearSegmentEnd)
        return v * kLinearSlope;
    return std::pow(v * kCurveScale + kCurveOffset, kCurveExponent);
}

// The pixel column (or row) of t in [0, 1), truncated; one at or past the
// end (which rounding can reach on a wide image) is the last pixel, and
// anything not above 0 (NaN too) the first.
inline std::uint32_t pixelOf(float t, std::uint32_t n)
{
    float const p = t * float(n);
    if (!(p > 0.0f))
        return 0;
    return p < float(n) ? std::uint32_t(p) : n - 1;
}

} // namespace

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
