// Stand-in for the colour transforms of the film's images. Conversions from
// "linear" into "linear", "sRGB" and "Rec709" (names ignoring ASCII case) are
// done with their built-in curves, as they will be. Not done yet: conversion
// into any other space through the colour configuration; such a name logs
// "Cannot convert from 'linear' to '<name>'." and the conversion fails.

#include "quelt_sdk/colour/colortransform.h"

#include "core/system/tq_logging.h"

#include <OpenImageIO/color.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstddef>

namespace tq::quelt_sdk {

namespace {

enum class Curve { kIdentity, kSrgb, kRec709, kNone };

Curve curveFor(String const& name)
{
    if (name.compareNoCase(String("linear")) == 0)
        return Curve::kIdentity;
    if (name.compareNoCase(String("srgb")) == 0)
        return Curve::kSrgb;
    if (name.compareNoCase(String("rec709")) == 0)
        return Curve::kRec709;
    return Curve::kNone;
}

float rec709(float v)
{
    return v < 0.018f ? v * 4.5f : 1.099f * std::pow(v, 0.45f) - 0.099f;
}

// Converts the first three floats of `count` pixels of `stride` floats each.
// Negative values take the linear segment of the curves, a NaN stays a NaN.
void convertPixels(float* pixels, std::size_t count, std::size_t stride, Curve curve)
{
    if (curve == Curve::kIdentity)
        return;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](tbb::blocked_range<std::size_t> const& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            float* p = pixels + i * stride;
            if (curve == Curve::kSrgb) {
                OIIO::simd::vfloat4 const v(p[0], p[1], p[2], 0.0f);
                OIIO::simd::vfloat4 const e = OIIO::linear_to_sRGB(v);
                p[0] = e[0];
                p[1] = e[1];
                p[2] = e[2];
            } else {
                p[0] = rec709(p[0]);
                p[1] = rec709(p[1]);
                p[2] = rec709(p[2]);
            }
        }
    });
}

Curve resolve(String colorSpace)
{
    if (colorSpace.isEmpty())
        colorSpace = String("sRGB");
    Curve const curve = curveFor(colorSpace);
    if (curve == Curve::kNone)
        logError("Cannot convert from '%s' to '%s'.", "linear", colorSpace.buf());
    return curve;
}

} // namespace

bool colorConfigTransformRgb(quelt::Vector2d<quelt::float3, true> const& source,
                             quelt::Vector2d<quelt::float3, true>& target, String colorSpace)
{
    if (source.width == 0 || source.height == 0 || target.width == 0 || target.height == 0 ||
        source.width != target.width || source.height != target.height || source.data == nullptr ||
        target.data == nullptr)
        return false;
    Curve const curve = resolve(colorSpace);
    if (curve == Curve::kNone)
        return false;
    std::size_t const count = std::size_t(source.width) * source.height;
    if (target.data != source.data)
        std::copy(source.data, source.data + count, target.data);
    convertPixels(&target.data[0].x, count, 3, curve);
    return true;
}

bool colorConfigTransformRgb(quelt::Vector2d<quelt::float4, true>& image, String colorSpace)
{
    if (image.width == 0 || image.height == 0 || image.data == nullptr)
        return false;
    Curve const curve = resolve(colorSpace);
    if (curve == Curve::kNone)
        return false;
    convertPixels(&image.data[0].x, std::size_t(image.width) * image.height, 4, curve);
    return true;
}

} // namespace tq::quelt_sdk
