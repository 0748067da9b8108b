#pragma once

// The sRGB and Rec.709 transfer curves, single precision, shared by the
// library's colour transforms and the image module's built-in processors so
// that both give the same values. Negative values take the linear segment, a
// NaN stays a NaN. The thresholds compare as the curves define them:
// 0.04045 and 0.0031308 themselves are on the linear segment, 0.081 and
// 0.018 on the power one.

#include <cmath>

namespace tq::colour {

inline float srgbToLinear(float v) noexcept
{
    return v <= 0.04045f ? v * 0.07739938f : powf(v * 0.94786733f + 0.052132703f, 2.4f);
}

inline float linearToSrgb(float v) noexcept
{
    return v <= 0.0031308f ? v * 12.92f : 1.055f * powf(v, 0.41666666f) - 0.055f;
}

inline float rec709ToLinear(float v) noexcept
{
    return v < 0.081f ? v * 0.22222222f : powf(v * 0.9099181f + 0.09008189f, 2.2222223f);
}

inline float linearToRec709(float v) noexcept
{
    return v < 0.018f ? v * 4.5f : 1.099f * powf(v, 0.45f) - 0.099f;
}

} // namespace tq::colour
