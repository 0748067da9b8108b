#pragma once

// The six sRGB basis spectra for the CIE 1964 10-degree observer, 256 entries
// each on the grid of 380-725 nm (entry i at 380 + i * 345 / 255 nm). An RGB
// colour becomes the spectrum r * red + g * green + b * blue.
//
// Emission: non-negative; lit through the colour-matching table, each
// primary reproduces the XYZ of that sRGB primary.
// Reflectance: each in [0, 1] and the three summing to 1 per entry, so white
// stays a flat 1; under the emission white each reproduces the XYZ of its
// primary.
//
// Fitted by tools/srgb_basis_fit (engine/colour/srgb_basis_tables.cpp).

namespace tq::quelt {

extern float const pWeightRedSpectrumSRGB_1964[256];
extern float const pWeightGreenSpectrumSRGB_1964[256];
extern float const pWeightBlueSpectrumSRGB_1964[256];
extern float const pWeightRedReflectanceSpectrumSRGB_1964[256];
extern float const pWeightGreenReflectanceSpectrumSRGB_1964[256];
extern float const pWeightBlueReflectanceSpectrumSRGB_1964[256];

} // namespace tq::quelt
