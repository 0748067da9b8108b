/*
 * Resamples spectra onto an even grid and weighs them against tabulated colour-matching functions
 * to get XYZ or luminous quantities. ColourMatchingAt is the common lookup: the direct XYZ
 * integration calls it at every sample, and GenerateDataSpecToXYZ_1964 calls it once per table
 * entry. That table carries its scale factors already, so GenerateDataSpecToXYZ merely gathers
 * eight entries for a wavelength set. The functions keep no state between calls.
 */
#include "engine/colour/spectrum_tools.h"

#include <cmath>

namespace tq::quelt {

namespace {

constexpr int kFirstNm = 360;
constexpr int kLastNm = 830;

using Row = float const[4];

// Does no range check: nm must lie within 360..830, which ColourMatchingAt ensures by handling
// both ends first.
Row& rowAt(int nm) noexcept
{
    return SpectrumTools::_CIE_1964_10_deg_chromaticity_coordinates[nm - kFirstNm];
}

Xyz rowXyz(Row& r) noexcept
{
    return Xyz{r[1], r[2], r[3]};
}

} // namespace

Xyz SpectrumTools::ColourMatchingAt(float lambda) noexcept
{
    if (!(lambda > float(kFirstNm)))
        return rowXyz(rowAt(kFirstNm));
    if (lambda >= float(kLastNm))
        return rowXyz(rowAt(kLastNm));
    // Here lambda is strictly between 360 and 830, so i is at most 829 and row i + 1 exists. At
    // 555.25 nm, t is 0.25 and the result is three quarters of row 555 plus one quarter of row
    // 556.
    int const i = static_cast<int>(lambda);
    float const t = lambda - float(i);
    Row& a = rowAt(i);
    Row& b = rowAt(i + 1);
    return Xyz{a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

bool SpectrumTools::SpectrumToUniformSpectrum(UniformSpectrum& out, unsigned int n, double lambdaMin, double lambdaMax,
                                              Spectrum const& in)
{
    if (!out.create(n, lambdaMin, lambdaMax))
        return false;
    unsigned int const samples = in.count();
    // A spectrum without samples says nothing; its bins stay 0.
    if (samples == 0 || in.wavelengths.size < samples)
        return true;
    double const* w = in.wavelengths.data;
    double const* v = in.values.data;
    // The end samples are rounded to float like the bin wavelengths, so a bin and an end sample at
    // the same wavelength compare as equal.
    float const first = static_cast<float>(w[0]);
    float const last = static_cast<float>(w[samples - 1]);
    for (unsigned int i = 0; i < n; ++i) {
        float const lambda = out.wavelength(i);
        double value = 0;
        if (!(lambda > first)) {
            value = v[0];
        } else if (lambda >= last) {
            value = v[samples - 1];
        } else {
            for (unsigned int j = 0; j + 1 < samples; ++j) {
                // The strict lower bound means a matching segment has a width above 0, so the
                // division is defined and segments between duplicate wavelengths are passed over.
                // With samples 1 at 400 nm and 3 at 500 nm, a bin at 425 nm has t = 0.25 and gets
                // 1.5. The search needs ascending wavelengths; a bin that no segment contains
                // keeps 0.
                if (w[j] < lambda && lambda <= w[j + 1]) {
                    float const t = static_cast<float>((lambda - w[j]) / (w[j + 1] - w[j]));
                    value = v[j] + (v[j + 1] - v[j]) * t;
                    break;
                }
            }
        }
        out.values[i] = value;
    }
    return true;
}

void SpectrumTools::SpectrumToXYZprecise_1964(Xyz& out, Spectrum const& in)
{
    out = Xyz{0, 0, 0};
    unsigned int const samples = in.count();
    if (samples < 2 || in.wavelengths.size < samples)
        return;
    float sx = 0, sy = 0, sz = 0;
    // The colour-matching functions are read at the sample wavelengths alone, so widely spaced
    // samples miss their shape in between. Two samples at the same wavelength have width 0 and add
    // nothing, which allows a sudden step in the spectrum.
    for (unsigned int j = 0; j + 1 < samples; ++j) {
        float const la = static_cast<float>(in.wavelengths[j]);
        float const lb = static_cast<float>(in.wavelengths[j + 1]);
        double const width = lb - la;
        Xyz const ca = ColourMatchingAt(la);
        Xyz const cb = ColourMatchingAt(lb);
        double const va = in.values[j];
        double const vb = in.values[j + 1];
        sx += static_cast<float>((ca.x * va + cb.x * vb) * width);
        sy += static_cast<float>((ca.y * va + cb.y * vb) * width);
        sz += static_cast<float>((ca.z * va + cb.z * vb) * width);
    }
    out = Xyz{sx * kNormalisationF, sy * kNormalisationF, sz * kNormalisationF};
}

float SpectrumTools::RadiometricToPhotometric(UniformSpectrum const& spectrum)
{
    unsigned int const n = spectrum.count();
    if (n == 0)
        return 0.0f;
    float sum = 0;
    for (unsigned int i = 0; i < n; ++i) {
        // The wavelength goes to micrometres, relative to the peak of the fit at 559 nm. At 610
        // nm, x is 0.051 and the weight is 1.019 * exp(-0.742), about 0.485.
        double const x = double(spectrum.wavelength(i)) * double(0.001f) - double(0.559f);
        sum = static_cast<float>(sum + spectrum.values[i] * double(1.019f) * std::exp(-double(285.4f) * x * x));
    }
    return static_cast<float>((spectrum.lambdaMax - spectrum.lambdaMin) * (683.0 * sum) / double(n));
}

void SpectrumTools::GenerateDataSpecToXYZ_1964(Vector<Xyz, true>& table)
{
    std::uint64_t const n = table.data != nullptr ? table.size : 0;
    double const inv = n > 1 ? 1.0 / double(n - 1) : 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Yields the same grid as a 256-bin UniformSpectrum over 380 to 725 nm: entry 51 is at
        // 17595 / 255 + 380 = 449 nm. The table must be sized beforehand; an empty one is left as
        // it is.
        float const lambda = static_cast<float>(double(float(i) * 345.0f) * inv + 380.0);
        Xyz const c = ColourMatchingAt(lambda);
        // The two factors multiply to about 0.3711, so a y-bar of 1 is stored as a Y of 0.3711.
        table[i] = Xyz{static_cast<float>(double(c.x * kStratumWidth) * kNormalisation),
                       static_cast<float>(double(c.y * kStratumWidth) * kNormalisation),
                       static_cast<float>(double(c.z * kStratumWidth) * kNormalisation)};
    }
}

// Indices are used unchecked, so the caller must keep all eight below the table's size.
void SpectrumTools::GenerateDataSpecToXYZ(Array<Xyz, 8>& out, Vector<Xyz, true> const& table,
                                          Array<unsigned int, 8> const& index) noexcept
{
    for (std::size_t j = 0; j < 8; ++j)
        out[j] = table[index[j]];
}

} // namespace tq::quelt
