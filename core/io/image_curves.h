#pragma once

// The built-in conversions between "linear" and "sRGB" or "Rec709" (names in
// any ASCII case) applied to float pixels in place. The image module's
// built-in processors and the library's own conversion of float images both
// run these, so a float image converts to the same bits whether or not the
// image module is loaded: the images a render shows need none of it.
//
// Only the first three channels of a pixel change; a fourth (alpha) never
// does. Packed pixels of three or more channels take the sRGB curves four
// lanes at a time, through the image library's inline vector forms (its
// header alone: nothing of the library is bound for them); every other
// layout, and the Rec.709 curves, go one value at a time through
// core/math/tq_colour_curves.h.

#include "core/math/tq_colour_curves.h"

#include <OpenImageIO/color.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <strings.h>

namespace tq::imageio {

enum class BuiltinCurve : std::uint8_t { None = 0, SrgbToLinear, LinearToSrgb, Rec709ToLinear, LinearToRec709 };

// The built-in curve between two named spaces; None for a pair the
// configuration must resolve.
inline BuiltinCurve builtinCurve(std::string const& from, std::string const& to) noexcept
{
    auto same = [](std::string const& a, char const* b) { return ::strcasecmp(a.c_str(), b) == 0; };
    if (same(to, "linear")) {
        if (same(from, "sRGB"))
            return BuiltinCurve::SrgbToLinear;
        if (same(from, "Rec709"))
            return BuiltinCurve::Rec709ToLinear;
    } else if (same(from, "linear")) {
        if (same(to, "sRGB"))
            return BuiltinCurve::LinearToSrgb;
        if (same(to, "Rec709"))
            return BuiltinCurve::LinearToRec709;
    }
    return BuiltinCurve::None;
}

namespace impl {

using ScalarCurve = float (*)(float) noexcept;
using VectorCurve = OIIO::simd::vfloat4 (*)(OIIO::simd::vfloat4 const&);

inline OIIO::simd::vfloat4 srgbToLinear4(OIIO::simd::vfloat4 const& v)
{
    return OIIO::sRGB_to_linear(v);
}

inline OIIO::simd::vfloat4 linearToSrgb4(OIIO::simd::vfloat4 const& v)
{
    return OIIO::linear_to_sRGB(v);
}

inline void applyCurve(ScalarCurve curve, VectorCurve vector, float* data, int width, int height, int channelCount,
                       std::ptrdiff_t channelStride, std::ptrdiff_t pixelStride, std::ptrdiff_t rowStride) noexcept
{
    int const channels = channelCount < 3 ? channelCount : 3;
    bool const packed = vector != nullptr && channelCount >= 3 && channelStride == std::ptrdiff_t(sizeof(float));
    auto* base = reinterpret_cast<unsigned char*>(data);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = base + std::ptrdiff_t(y) * rowStride;
        for (int x = 0; x < width; ++x) {
            auto* pixel = reinterpret_cast<float*>(row + std::ptrdiff_t(x) * pixelStride);
            if (packed) {
                OIIO::simd::vfloat4 const e = vector(OIIO::simd::vfloat4(pixel[0], pixel[1], pixel[2], 0.0f));
                pixel[0] = e[0];
                pixel[1] = e[1];
                pixel[2] = e[2];
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                auto* channel = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(pixel) + c * channelStride);
                *channel = curve(*channel);
            }
        }
    }
}

} // namespace impl

// Converts width x height pixels of `channelCount` float channels in place;
// the strides are in bytes.
inline void applyBuiltinCurve(BuiltinCurve curve, float* data, int width, int height, int channelCount,
                              std::ptrdiff_t channelStride, std::ptrdiff_t pixelStride,
                              std::ptrdiff_t rowStride) noexcept
{
    if (width < 1 || height < 1 || channelCount < 1)
        return;
    switch (curve) {
    case BuiltinCurve::SrgbToLinear:
        impl::applyCurve(colour::srgbToLinear, impl::srgbToLinear4, data, width, height, channelCount, channelStride,
                         pixelStride, rowStride);
        break;
    case BuiltinCurve::LinearToSrgb:
        impl::applyCurve(colour::linearToSrgb, impl::linearToSrgb4, data, width, height, channelCount, channelStride,
                         pixelStride, rowStride);
        break;
    case BuiltinCurve::Rec709ToLinear:
        impl::applyCurve(colour::rec709ToLinear, nullptr, data, width, height, channelCount, channelStride,
                         pixelStride, rowStride);
        break;
    case BuiltinCurve::LinearToRec709:
        impl::applyCurve(colour::linearToRec709, nullptr, data, width, height, channelCount, channelStride,
                         pixelStride, rowStride);
        break;
    case BuiltinCurve::None: break;
    }
}

} // namespace tq::imageio
