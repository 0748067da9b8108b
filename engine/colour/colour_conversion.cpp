/*
 * Turns RGB colours into 256-bin spectra by weighting three basis spectra, and converts between
 * linear RGB, XYZ, xyY and HSV. The three upsampling functions share one template and differ in
 * the basis they read and the kind of output they fill. ComputeReflectanceParameters_1964 takes a
 * reflectance spectrum, such as ReflectanceToSpec256_1964 writes, and finds an n and k per bin
 * that reproduce it. The sole state is the colour-matching table filled by the constructor; the
 * other functions are static and work from their arguments and the constant basis tables.
 */
#include "engine/colour/colour_conversion.h"

#include "core/system/tq_logging.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/colour/srgb_basis.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

constexpr unsigned int kBins = 256;

// A NaN passes through unchanged, because both comparisons are false for it and std::max and
// std::min then return their first argument.
float clamp01(float v) noexcept
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

// The store callback lets one loop fill both the double bins of a UniformSpectrum and the float
// bins of a UniformSpec256. It is called once per bin, in ascending order, with a value already
// clamped.
template <class Store>
void upsample(float const* red, float const* green, float const* blue, Rgb const& c, Store store)
{
    for (unsigned int i = 0; i < kBins; ++i)
        store(i, clamp01((red[i] * c.r + green[i] * c.g) + blue[i] * c.b));
}

// Must run before upsample, which writes 256 bins whatever the size of the output.
bool hasGrid(UniformSpectrum const& s, char const* what)
{
    if (s.count() == kBins)
        return true;
    logError("%s: the spectrum has %u bins instead of 256.", what, s.count());
    return false;
}

// Square root, with anything below the smallest normal float taken as 0.
float sqrtOrZero(float v) noexcept
{
    return v < FLT_MIN ? 0.0f : std::sqrt(v);
}

} // namespace

ColorConversion::ColorConversion(CieColorSpace space)
{
    if (!spectrumToXyz.create(kBins)) {
        logError("ColorConversion: cannot allocate the colour-matching table.");
        return;
    }
    // The zeros are written explicitly so that later users of the table still find 256 defined
    // entries and get black.
    if (space != CIE_1964_10deg) {
        recordRuntimeAssert("false");
        for (Xyz& e : spectrumToXyz)
            e = Xyz{0, 0, 0};
        return;
    }
    SpectrumTools::GenerateDataSpecToXYZ_1964(spectrumToXyz);
}

void ColorConversion::EmissiveRgbToUniformSpectrum_1964(UniformSpectrum& out, Rgb const& rgb)
{
    if (!hasGrid(out, "EmissiveRgbToUniformSpectrum_1964"))
        return;
    upsample(pWeightRedSpectrumSRGB_1964, pWeightGreenSpectrumSRGB_1964, pWeightBlueSpectrumSRGB_1964, rgb,
             [&](unsigned int i, float v) { out.values[i] = v; });
}

void ColorConversion::ReflectanceRgbToUniformSpectrum_1964(UniformSpectrum& out, Rgb const& rgb)
{
    if (!hasGrid(out, "ReflectanceRgbToUniformSpectrum_1964"))
        return;
    upsample(pWeightRedReflectanceSpectrumSRGB_1964, pWeightGreenReflectanceSpectrumSRGB_1964,
             pWeightBlueReflectanceSpectrumSRGB_1964, rgb, [&](unsigned int i, float v) { out.values[i] = v; });
}

// The output type fixes the bin count at 256, so no grid check is needed here.
void ColorConversion::ReflectanceToSpec256_1964(UniformSpec256& out, Rgb const& rgb) noexcept
{
    upsample(pWeightRedReflectanceSpectrumSRGB_1964, pWeightGreenReflectanceSpectrumSRGB_1964,
             pWeightBlueReflectanceSpectrumSRGB_1964, rgb, [&](unsigned int i, float v) { out[i] = v; });
}

void ColorConversion::ComputeReflectanceParameters_1964(UniformSpec256& n, UniformSpec256& k,
                                                        UniformSpec256 const& reflectance) noexcept
{
    for (unsigned int i = 0; i < kBins; ++i) {
        // Edge tint: the reflectance spectrum of white.
        float const g = clamp01(pWeightRedReflectanceSpectrumSRGB_1964[i] + pWeightGreenReflectanceSpectrumSRGB_1964[i] +
                                pWeightBlueReflectanceSpectrumSRGB_1964[i]);
        // Below 1, or n and k go to infinity; a negative reflectance has no
        // index and is taken as 0.
        float r = std::min(reflectance[i], 0.999f);
        // Written as a negated comparison so that a NaN reflectance also becomes 0.
        if (!(r > 0.0f))
            r = 0.0f;
        float const sr = sqrtOrZero(r);
        // The edge tint blends the index that reaches r with no absorption,
        // (1 + sqrt r) / (1 - sqrt r), and the low index (1 - r) / (1 + r);
        // k then brings the normal-incidence Fresnel reflectance of n + ik,
        // ((n - 1)^2 + k^2) / ((n + 1)^2 + k^2), to r.
        float const ni = (1.0f - g) * (1.0f + r + 2.0f * sr) / (1.0f - r) + g * (1.0f - r) / (1.0f + r);
        // The Fresnel equation solved for k squared. With r = 0.25 and g = 0, ni is 3 and q is 0.
        // With g = 1, ni is 0.6 and q is (2.56 * 0.25 - 0.16) / 0.75 = 0.64, so k is 0.8, and
        // putting both back gives 0.8 / 3.2 = 0.25.
        float const q = ((ni + 1.0f) * (ni + 1.0f) * r - (1.0f - ni) * (1.0f - ni)) / (1.0f - r);
        n[i] = ni;
        // Where ni alone already reaches r, rounding can leave q slightly below 0; k is then 0
        // instead of NaN.
        k[i] = q > 0.0f ? sqrtOrZero(q) : 0.0f;
    }
}

// Nothing is clamped, so an XYZ colour outside the sRGB gamut comes out with negative components
// or components above 1.
Rgb ColorConversion::XyzToRgb(Xyz const& c) noexcept
{
    return Rgb{3.2404542f * c.x - 1.5371385f * c.y - 0.4985314f * c.z,
               -0.969266f * c.x + 1.8760108f * c.y + 0.041556f * c.z,
               0.0556434f * c.x - 0.2040259f * c.y + 1.0572252f * c.z};
}

// RGB (1, 1, 1) gives the row sums, about (0.9505, 1, 1.0888), which is the D65 white with Y = 1.
Xyz ColorConversion::RgbToXyz(Rgb const& c) noexcept
{
    return Xyz{0.4124564f * c.r + 0.3575761f * c.g + 0.1804375f * c.b,
               0.2126729f * c.r + 0.7151522f * c.g + 0.072175f * c.b,
               0.0193339f * c.r + 0.119192f * c.g + 0.9503041f * c.b};
}

void ColorConversion::XyzToXyY(XyY& out, Xyz const& in) noexcept
{
    float const sum = (in.y + in.x) + in.z;
    if (sum == 0.0f) {
        out = XyY{0, 0, 0};
        return;
    }
    float const s = 1.0f / sum;
    // XYZ (0.25, 0.5, 0.25) has the sum 1 and gives x = 0.25, y = 0.5, Y = 0.5; XyYToXyz turns
    // that back into the same XYZ.
    out = XyY{in.x * s, in.y * s, in.y};
}

void ColorConversion::XyYToXyz(Xyz& out, XyY const& in) noexcept
{
    if (in.y == 0.0f || std::isnan(in.y)) {
        out = Xyz{0, 0, 0};
        return;
    }
    float const inv = 1.0f / in.y;
    out = Xyz{in.x * inv * in.Y, in.Y, inv * in.Y * (1.0f - (in.x + in.y))};
}

float3 ColorConversion::HsvToRgb(float3 hsv) noexcept
{
    float const h = hsv.x, s = hsv.y, v = hsv.z;
    float const c = s * v;
    // The second-largest component above the minimum: it rises and falls linearly over each pair
    // of 60-degree sectors. For hue 90, saturation 0.5 and value 0.8, c is 0.4, x is 0.2 and m is
    // 0.4, so the result is (0.6, 0.8, 0.4).
    float const x = c * (1.0f - std::fabs(std::fmod(h * 0.016666668f, 2.0f) - 1.0f));
    float const m = v - c;
    float3 rgb;
    if (h >= 0.0f && h < 60.0f)
        rgb = {c, x, 0};
    else if (h >= 60.0f && h < 120.0f)
        rgb = {x, c, 0};
    else if (h >= 120.0f && h < 180.0f)
        rgb = {0, c, x};
    else if (h >= 180.0f && h < 240.0f)
        rgb = {0, x, c};
    else if (h >= 240.0f && h < 300.0f)
        rgb = {x, 0, c};
    else
        rgb = {c, 0, x};
    return float3{rgb.x + m, rgb.y + m, rgb.z + m};
}

} // namespace tq::quelt
