#pragma once

// Spectra to colour: resampling onto the even grid, integration against the
// CIE 1964 10-degree colour-matching functions, luminous quantities, and the
// pre-weighted colour-matching table the wavelength sets gather from.

#include "core/containers/quelt_arrays.h"
#include "engine/colour/spectrum.h"

namespace tq::quelt {

class SpectrumTools {
public:
    // The CIE 1964 10-degree standard observer at 1 nm from 360 to 830 nm:
    // wavelength, x-bar, y-bar, z-bar.
    static float const _CIE_1964_10_deg_chromaticity_coordinates[471][4];

    // Scales colour-matching sums so that the Y entries of the 256-entry table
    // sum to 256 / 8: one over the sum of y-bar on the 256-bin grid times
    // 345 / 256 nm. A flat spectrum of 1 seen through a wavelength set (eight
    // indices spread evenly over the bins) then has an expected luminance of 1.
    static constexpr double kNormalisation = 0.00860598311505499;
    static constexpr float kNormalisationF = 0.008605983f;
    // 345 nm over the eight wavelengths of a set.
    static constexpr float kStratumWidth = 43.125f;

    // x-bar, y-bar, z-bar at a wavelength, linear between the 1-nm rows; the
    // end rows hold beyond 360 and 830 nm (and for NaN).
    static Xyz ColourMatchingAt(float lambda) noexcept;

    // Creates `out` with n bins over the range and fills it from `in` by
    // linear interpolation; the end values hold beyond the first and last
    // samples. An empty `in` leaves every bin 0.
    static bool SpectrumToUniformSpectrum(UniformSpectrum& out, unsigned int n, double lambdaMin, double lambdaMax,
                                          Spectrum const& in);

    // The spectrum against the colour-matching functions: each segment adds
    // (c(a) v(a) + c(b) v(b)) times its width, so the result is twice the
    // trapezoidal integral, times the normalisation. (0, 0, 0) for fewer than
    // two samples.
    static void SpectrumToXYZprecise_1964(Xyz& out, Spectrum const& in);

    // Luminous counterpart of a spectrum given per nanometre: 683 lm/W times
    // the integral against a Gaussian fit of the photopic efficiency V.
    static float RadiometricToPhotometric(UniformSpectrum const& spectrum);

    // Fills every entry of a table the caller has sized: the colour-matching
    // functions at entry i of an even grid over 380-725 nm, times the stratum
    // width and the normalisation, so that one entry is one wavelength's
    // share of a set's XYZ estimate.
    static void GenerateDataSpecToXYZ_1964(Vector<Xyz, true>& table);

    // out[j] = table[index[j]].
    static void GenerateDataSpecToXYZ(Array<Xyz, 8>& out, Vector<Xyz, true> const& table,
                                      Array<unsigned int, 8> const& index) noexcept;
};

} // namespace tq::quelt
