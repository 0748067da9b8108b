// The four built-in processors and the factory that hands them out.

#include "quelt_sdk/colour/color_processor.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/simd.h>

#include <cmath>
#include <cstddef>
#include <memory>

namespace tq::quelt_sdk::impl {

// The thresholds compare as the curves define them: 0.04045 and 0.0031308
// themselves are on the linear segment, 0.081 and 0.018 on the power one.
float srgbToLinear(float v) noexcept
{
    // The factors are 1/12.92, 1/1.055 and 0.055/1.055, so this undoes linearToSrgb by multiplying
    // instead of dividing. For 0.5 the base is about 0.526 and the result about 0.214. Negative
    // values take the linear segment, so powf never gets a negative base.
    return v <= 0.04045f ? v * 0.07739938f : powf(v * 0.94786733f + 0.052132703f, 2.4f);
}

float linearToSrgb(float v) noexcept
{
    // The exponent is 1/2.4: 0.214 comes back as about 0.5. Nothing is clamped, so values above 1
    // stay above 1.
    return v <= 0.0031308f ? v * 12.92f : 1.055f * powf(v, 0.41666666f) - 0.055f;
}

float rec709ToLinear(float v) noexcept
{
    // The factors are 1/4.5, 1/1.099 and 0.099/1.099, and the exponent is 1/0.45. An input of 0.5
    // gives about 0.26.
    return v < 0.081f ? v * 0.22222222f : powf(v * 0.9099181f + 0.09008189f, 2.2222223f);
}

float linearToRec709(float v) noexcept
{
    // The threshold matches the one in rec709ToLinear, since 0.018 * 4.5 = 0.081; change one and
    // the other has to follow, or values near it no longer survive a round trip.
    return v < 0.018f ? v * 4.5f : 1.099f * powf(v, 0.45f) - 0.099f;
}

} // namespace tq::quelt_sdk::impl

namespace oiioUtil {

namespace {

using Curve = float (*)(float) noexcept;
using Vector = OIIO::simd::vfloat4 (*)(OIIO::simd::vfloat4 const&);

// The library overloads this function for single floats and vectors; the wrapper gives the vector
// form one address with the signature that applyCurve's template parameter takes.
OIIO::simd::vfloat4 srgbToLinear4(OIIO::simd::vfloat4 const& v)
{
    return OIIO::sRGB_to_linear(v);
}

OIIO::simd::vfloat4 linearToSrgb4(OIIO::simd::vfloat4 const& v)
{
    return OIIO::linear_to_sRGB(v);
}

// Converts the first three channels of every pixel; a fourth (alpha) is
// never touched. Packed three-channel-or-more float pixels take the vector
// path when the curve has one.
template <Curve curve, Vector vector>
void applyCurve(float* data, int width, int height, int nchannels, OIIO::stride_t chanstride,
                OIIO::stride_t xstride, OIIO::stride_t ystride)
{
    if (width < 1 || height < 1 || nchannels < 1)
        return;
    // One or two channels are all converted, whatever they hold; four give 3, which leaves the
    // last one out.
    int const channels = nchannels < 3 ? nchannels : 3;
    // Only the step between channels has to be tight; pixels and rows may be any distance apart. A
    // null curve, as both Rec709 processors pass, makes this false, so the null pointer is never
    // called.
    bool const packed = vector != nullptr && nchannels >= 3 && chanstride == OIIO::stride_t(sizeof(float));
    // Strides count bytes, hence the byte pointer. With an xstride of 16 and a ystride of 30720,
    // pixel x = 2 of row 1 starts at 30720 + 32 = 30752. They are used as given, so a caller must
    // pass real distances, not a request to work them out.
    auto* base = reinterpret_cast<unsigned char*>(data);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = base + std::ptrdiff_t(y) * ystride;
        for (int x = 0; x < width; ++x) {
            auto* pixel = reinterpret_cast<float*>(row + std::ptrdiff_t(x) * xstride);
            if (packed) {
                // The fourth lane is filled with zero instead of pixel[3], which in a
                // three-channel image belongs to the next pixel or, at the last one, lies past the
                // data. For the same reason the results are stored one by one, not as a whole
                // vector.
                OIIO::simd::vfloat4 const e = vector(OIIO::simd::vfloat4(pixel[0], pixel[1], pixel[2], 0.0f));
                pixel[0] = e[0];
                pixel[1] = e[1];
                pixel[2] = e[2];
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                // Steps by chanstride in bytes, so channels kept in separate planes work too.
                auto* channel = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(pixel) + c * chanstride);
                *channel = curve(*channel);
            }
        }
    }
}

// Like the other three processors it holds no state, so the factory can hand one instance to every
// caller.
class ColorProcessor_sRGB_to_linear final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int nchannels, OIIO::stride_t chanstride,
               OIIO::stride_t xstride, OIIO::stride_t ystride) const override
    {
        applyCurve<tq::quelt_sdk::impl::srgbToLinear, srgbToLinear4>(data, width, height, nchannels, chanstride,
                                                                     xstride, ystride);
    }
};

class ColorProcessor_linear_to_sRGB final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int nchannels, OIIO::stride_t chanstride,
               OIIO::stride_t xstride, OIIO::stride_t ystride) const override
    {
        applyCurve<tq::quelt_sdk::impl::linearToSrgb, linearToSrgb4>(data, width, height, nchannels, chanstride,
                                                                     xstride, ystride);
    }
};

class ColorProcessor_Rec709_to_linear final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int nchannels, OIIO::stride_t chanstride,
               OIIO::stride_t xstride, OIIO::stride_t ystride) const override
    {
        applyCurve<tq::quelt_sdk::impl::rec709ToLinear, nullptr>(data, width, height, nchannels, chanstride,
                                                                 xstride, ystride);
    }
};

class ColorProcessor_linear_to_Rec709 final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int nchannels, OIIO::stride_t chanstride,
               OIIO::stride_t xstride, OIIO::stride_t ystride) const override
    {
        applyCurve<tq::quelt_sdk::impl::linearToRec709, nullptr>(data, width, height, nchannels, chanstride,
                                                                 xstride, ystride);
    }
};

bool same(tq::String const& a, char const* b)
{
    return a.compareNoCase(tq::String(b)) == 0;
}

} // namespace

// Tries the four built-in pairs first, so for those the configuration and the context pair have no
// say. Anything else, including "sRGB" to "Rec709" directly, goes to the configuration.
OIIO::ColorProcessorHandle createColorProcessor(OIIO::ColorConfig& config, tq::String from, tq::String to,
                                                tq::String contextKey, tq::String contextValue)
{
    // Made once, on the first call, even if several threads arrive together. The static handle
    // keeps a share of its own, so a processor outlives the callers that drop theirs.
    static OIIO::ColorProcessorHandle const s_ColorProcessor_sRGB_to_linear =
        std::make_shared<ColorProcessor_sRGB_to_linear>();
    static OIIO::ColorProcessorHandle const s_ColorProcessor_linear_to_sRGB =
        std::make_shared<ColorProcessor_linear_to_sRGB>();
    static OIIO::ColorProcessorHandle const s_ColorProcessor_Rec709_to_linear =
        std::make_shared<ColorProcessor_Rec709_to_linear>();
    static OIIO::ColorProcessorHandle const s_ColorProcessor_linear_to_Rec709 =
        std::make_shared<ColorProcessor_linear_to_Rec709>();

    if (same(from, "sRGB") && same(to, "linear"))
        return s_ColorProcessor_sRGB_to_linear;
    if (same(from, "linear") && same(to, "sRGB"))
        return s_ColorProcessor_linear_to_sRGB;
    if (same(from, "Rec709") && same(to, "linear"))
        return s_ColorProcessor_Rec709_to_linear;
    if (same(from, "linear") && same(to, "Rec709"))
        return s_ColorProcessor_linear_to_Rec709;
    try {
        return config.createColorProcessor(from.buf(), to.buf(), contextKey.buf(), contextValue.buf());
    } catch (std::exception const&) {
        // A failure reported by exception becomes an empty handle, so a caller has to test the
        // handle before applying it.
        return OIIO::ColorProcessorHandle();
    }
}

} // namespace oiioUtil
