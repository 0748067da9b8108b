#pragma once

// Spectra as the colour code holds them: measured or tabulated samples at any
// wavelengths, and values on an even grid (in practice 256 bins from 380 to
// 725 nm, the grid of the RGB basis spectra and the colour-matching table).
// Wavelengths are in nanometres; values carry whatever the caller measures.

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_vec.h"

#include <cstdint>

namespace tq::quelt {

// (wavelength, value) samples, wavelengths ascending. A spectrum whose storage
// cannot be had stays empty and the failure is logged.
class Spectrum {
public:
    Vector<double, true> values;
    Vector<double, true> wavelengths;

    Spectrum() noexcept = default;
    // One sample per element: first the wavelength, then the value. An
    // unreadable view leaves the spectrum empty (logged).
    explicit Spectrum(BufRefT<math::VecT<2, double>> samples);
    // n samples; the first array holds the values, the second the wavelengths.
    Spectrum(float const* values, float const* wavelengths, unsigned int n);

    // n samples evenly spread over [lambdaMin, lambdaMax], every value 0; one
    // sample sits at lambdaMin. False (empty, logged) when memory runs out.
    bool create(unsigned int n, double lambdaMin, double lambdaMax);

    unsigned int count() const noexcept { return static_cast<unsigned int>(values.size); }

private:
    bool allocate(unsigned int n);
};

// Values on an even grid that includes both ends: bin i lies at
// lambdaMin + i * (lambdaMax - lambdaMin) / (n - 1).
class UniformSpectrum {
public:
    Vector<double, true> values;
    double lambdaMin = 0;
    double lambdaMax = 0;

    UniformSpectrum() noexcept = default;

    // Sets the range and n bins of 0. False (empty, logged) when memory runs out.
    bool create(unsigned int n, double lambdaMin, double lambdaMax);
    // The other's range, bin count and values.
    bool create(UniformSpectrum const& other);

    unsigned int count() const noexcept { return static_cast<unsigned int>(values.size); }

    // The wavelength of bin i, rounded to float. A one-bin (or empty)
    // spectrum has no spacing; its bin sits at lambdaMin.
    float wavelength(unsigned int i) const noexcept;
    void setValue(double v) noexcept;
    // The values summed and multiplied by the range over the bin count (a
    // rectangle rule): 345 for 256 bins of 1 over 380-725 nm. 0 when empty.
    double integrate() const noexcept;
};

} // namespace tq::quelt
