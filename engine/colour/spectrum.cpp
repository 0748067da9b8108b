/*
 * Stores spectra either as free (wavelength, value) samples or as values on an even grid. A
 * Spectrum keeps two parallel arrays, and its constructors and create all go through allocate,
 * which gives both arrays or neither. A UniformSpectrum stores a range and its values, and derives
 * each wavelength from the bin number. Constructors report failure by leaving the spectrum empty,
 * so callers check count(), while the create functions return false.
 */
#include "engine/colour/spectrum.h"

#include "core/system/tq_logging.h"

namespace tq::quelt {

// If the second array cannot be had, the first is released too; count() looks at values alone and
// would otherwise promise wavelengths that do not exist.
bool Spectrum::allocate(unsigned int n)
{
    if (values.create(n) && wavelengths.create(n))
        return true;
    values.free();
    wavelengths.free();
    logError("Spectrum: cannot allocate %u samples.", n);
    return false;
}

Spectrum::Spectrum(BufRefT<math::VecT<2, double>> samples)
{
    // Tested before check(), so an empty view gives an empty spectrum without a log entry.
    if (samples.count == 0)
        return;
    if (char const* problem = samples.check()) {
        logError("Spectrum: %s", problem);
        return;
    }
    // The sample count is held in 32 bits; without this test the cast below would silently cut off
    // a larger one.
    if (samples.count > 0xFFFFFFFFu) {
        logError("Spectrum: too many samples (%llu).", static_cast<unsigned long long>(samples.count));
        return;
    }
    unsigned int const n = static_cast<unsigned int>(samples.count);
    if (!allocate(n))
        return;
    // Samples are kept in the order given; nothing here sorts them or checks that the wavelengths
    // ascend.
    for (unsigned int i = 0; i < n; ++i) {
        math::VecT<2, double> const& s = samples[i];
        wavelengths[i] = s.c[0];
        values[i] = s.c[1];
    }
}

Spectrum::Spectrum(float const* valuesIn, float const* wavelengthsIn, unsigned int n)
{
    if (n == 0)
        return;
    if (valuesIn == nullptr || wavelengthsIn == nullptr) {
        logError("Spectrum: no sample arrays given for %u samples.", n);
        return;
    }
    if (!allocate(n))
        return;
    for (unsigned int i = 0; i < n; ++i) {
        values[i] = valuesIn[i];
        wavelengths[i] = wavelengthsIn[i];
    }
}

bool Spectrum::create(unsigned int n, double lambdaMin, double lambdaMax)
{
    if (!allocate(n))
        return false;
    // The reciprocal is taken once; a single sample sits at lambdaMin.
    double const inv = n > 1 ? 1.0 / double(n - 1) : 0.0;
    for (unsigned int i = 0; i < n; ++i) {
        // Three samples over 380 to 725 nm have inv = 0.5 and land at 380, 552.5 and 725 nm.
        wavelengths[i] = double(i) * (lambdaMax - lambdaMin) * inv + lambdaMin;
        values[i] = 0;
    }
    return true;
}

bool UniformSpectrum::create(unsigned int n, double lambdaMinIn, double lambdaMaxIn)
{
    // The range is set before the allocation, so it holds the new limits even when this returns
    // false.
    lambdaMin = lambdaMinIn;
    lambdaMax = lambdaMaxIn;
    if (!values.create(n)) {
        logError("UniformSpectrum: cannot allocate %u bins.", n);
        return false;
    }
    for (unsigned int i = 0; i < n; ++i)
        values[i] = 0;
    return true;
}

bool UniformSpectrum::create(UniformSpectrum const& other)
{
    // Copying onto itself must stop here, because values.create below would act on the very bins
    // that are to be read.
    if (&other == this)
        return true;
    unsigned int const n = other.count();
    lambdaMin = other.lambdaMin;
    lambdaMax = other.lambdaMax;
    if (!values.create(n)) {
        logError("UniformSpectrum: cannot allocate %u bins.", n);
        return false;
    }
    for (unsigned int i = 0; i < n; ++i)
        values[i] = other.values[i];
    return true;
}

// For 256 bins over 380 to 725 nm, bin 51 lies at 51 * 345 / 255 + 380 = 449 nm and bin 255 at 725
// nm. The index is not checked against the bin count.
float UniformSpectrum::wavelength(unsigned int i) const noexcept
{
    unsigned int const n = count();
    if (n < 2)
        return static_cast<float>(lambdaMin);
    // The index and the bin count pass through float on purpose: the grid's
    // wavelengths are defined with that rounding.
    double const d = (double(float(i)) * (lambdaMax - lambdaMin)) / double(float(n - 1)) + lambdaMin;
    return static_cast<float>(d);
}

void UniformSpectrum::setValue(double v) noexcept
{
    for (double& x : values)
        x = v;
}

double UniformSpectrum::integrate() const noexcept
{
    unsigned int const n = count();
    if (n == 0)
        return 0.0;
    double sum = 0;
    for (double x : values)
        sum += x;
    // Divides by the bin count, not by the n - 1 intervals between bins, so a constant spectrum
    // integrates to the constant times the range for any number of bins.
    return (lambdaMax - lambdaMin) * sum / double(float(n));
}

} // namespace tq::quelt
