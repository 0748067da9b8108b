#pragma once

// The fixed linear Rec. 709 (D65) / CIE XYZ matrices and the HSV ramp the
// tone-mapping operators convert through. Inline here because every operator
// runs them once per pixel; the values are the same as the engine's colour
// conversions.

#include "core/containers/quelt_arrays.h"

#include <cmath>

namespace tq::quelt::impl {

inline float3 tonemapXyzToRgb(float3 c) noexcept
{
    return {3.2404542f * c.x - 1.5371385f * c.y - 0.4985314f * c.z,
            -0.9692660f * c.x + 1.8760108f * c.y + 0.0415560f * c.z,
            0.0556434f * c.x - 0.2040259f * c.y + 1.0572252f * c.z};
}

inline float3 tonemapRgbToXyz(float3 c) noexcept
{
    return {0.4124564f * c.x + 0.3575761f * c.y + 0.1804375f * c.z,
            0.2126729f * c.x + 0.7151522f * c.y + 0.0721750f * c.z,
            0.0193339f * c.x + 0.1191920f * c.y + 0.9503041f * c.z};
}

// Hue in degrees, saturation, value; hues outside [0, 300) (and NaN) fall into
// the last sector.
inline float3 tonemapHsvToRgb(float3 hsv) noexcept
{
    float const h = hsv.x;
    float const c = hsv.y * hsv.z;
    float const x = c * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
    float const m = hsv.z - c;
    float3 rgb;
    if (h >= 0.0f && h < 60.0f)
        rgb = {c, x, 0.0f};
    else if (h >= 60.0f && h < 120.0f)
        rgb = {x, c, 0.0f};
    else if (h >= 120.0f && h < 180.0f)
        rgb = {0.0f, c, x};
    else if (h >= 180.0f && h < 240.0f)
        rgb = {0.0f, x, c};
    else if (h >= 240.0f && h < 300.0f)
        rgb = {x, 0.0f, c};
    else
        rgb = {c, 0.0f, x};
    return {rgb.x + m, rgb.y + m, rgb.z + m};
}

} // namespace tq::quelt::impl
