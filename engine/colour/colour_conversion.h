#pragma once

// Colours to spectra and between colour spaces: RGB upsampling through the
// sRGB basis spectra, a conductor's complex index of refraction from its
// reflectance, the linear sRGB (D65) / XYZ matrices, xyY and HSV.

#include "core/containers/quelt_arrays.h"
#include "engine/colour/spectrum.h"

#include <cstdint>

namespace tq::quelt {

// 256 values on the grid of 380-725 nm (entry i at 380 + i * 345 / 255 nm).
struct alignas(16) UniformSpec256 {
    float values[256];

    float& operator[](std::size_t i) noexcept { return values[i]; }
    float const& operator[](std::size_t i) const noexcept { return values[i]; }
};

// Chromaticity x, y and luminance Y.
struct XyY {
    float x, y, Y;
};

class ColorConversion {
public:
    // The CIE standard observer. Only the 1964 10-degree observer is known.
    enum CieColorSpace : std::uint32_t {
        CIE_1964_10deg = 2,
    };

    // The 256-entry colour-matching table of the wavelength sets.
    Vector<Xyz, true> spectrumToXyz;
    float lambdaMin = 380.0f;
    float lambdaMax = 725.0f;

    // Fills the table for the observer. Another observer is a programming
    // fault: it is recorded as a runtime assertion and the table holds zeros.
    // A table that cannot be allocated stays empty (logged).
    explicit ColorConversion(CieColorSpace space = CIE_1964_10deg);

    // RGB to 256 bins of clamp(r R + g G + b B, 0, 1) with the emission or
    // the reflectance basis. The uniform spectra must have 256 bins (anything
    // else is logged and left unchanged).
    static void EmissiveRgbToUniformSpectrum_1964(UniformSpectrum& out, Rgb const& rgb);
    static void ReflectanceRgbToUniformSpectrum_1964(UniformSpectrum& out, Rgb const& rgb);
    static void ReflectanceToSpec256_1964(UniformSpec256& out, Rgb const& rgb) noexcept;

    // Real part n and imaginary part k of a conductor's index of refraction
    // per bin, from its normal-incidence reflectance and the edge tint of the
    // reflectance basis' white. Reflectance is taken in [0, 0.999].
    static void ComputeReflectanceParameters_1964(UniformSpec256& n, UniformSpec256& k,
                                                  UniformSpec256 const& reflectance) noexcept;

    static Rgb XyzToRgb(Xyz const& xyz) noexcept;
    static Xyz RgbToXyz(Rgb const& rgb) noexcept;
    // Black (X + Y + Z = 0) has no chromaticity; it gives (0, 0, 0).
    static void XyzToXyY(XyY& out, Xyz const& in) noexcept;
    // y = 0 (or NaN) gives (0, 0, 0).
    static void XyYToXyz(Xyz& out, XyY const& in) noexcept;
    // Hue in degrees, saturation and value; hues outside [0, 300) (and NaN)
    // fall into the last sector.
    static float3 HsvToRgb(float3 hsv) noexcept;
};

} // namespace tq::quelt
