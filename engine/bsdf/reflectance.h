#pragma once

// Fresnel reflectance of one interface for the eight wavelengths of a path:
// dielectrics, absorbing media on either side, a conductor seen from vacuum
// and a thin dielectric film with interference. Every result is the mean of
// the s- and p-polarised reflectances; nothing is kept between calls, so any
// number of render threads may call these at once.

#include "engine/colour/spectral_conversion.h"
#include "engine/colour/spectrum.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_vec.h"

#include <cmath>

namespace tq::quelt {

// Samples per complex-index table, over 380–725 nm.
inline constexpr unsigned complexIorBins = 256;

// The wavelength of table bin i, in single precision as the tables are built.
inline float complexIorTableWavelength(unsigned i) noexcept
{
    return static_cast<float>(i) * 1.3529413f + 380.f;
}

// A spectral complex index of refraction n + i·k, with both spectra also
// resampled onto the 256 bins a path's wavelength set indexes.
struct ComplexIor {
    UniformSpectrum n;
    UniformSpectrum k;
    float nTable[complexIorBins] = {};
    float kTable[complexIorBins] = {};

    ComplexIor() = default;
    // Copies are deep: both spectra and both tables.
    ComplexIor(ComplexIor const& other) { *this = other; }
    ComplexIor& operator=(ComplexIor const& other);
    ComplexIor& operator=(ComplexIor&& other) { return *this = static_cast<ComplexIor const&>(other); }

    bool present() const noexcept { return n.count() > 0; }
    // Both spectra emptied, both tables zero.
    void reset() noexcept;
    // Fills the tables from the spectra; below the first wavelength the first
    // value holds, above the last the last.
    void update256() noexcept;
};

using WavelengthArray = Array<float, 8>;
using ComplexSamples = BufRefT<math::VecT<2ull, double>>;

struct Reflectance {
    // The formula is chosen by what is given: a film thickness (not 0, not
    // NaN) selects the thin film over a base ηt + i·kt; else no kt gives the
    // dielectric or absorbing-incident form; else conductor-from-vacuum
    // ignores ηi and ki; else the dielectric– or conductor–conductor form.
    // Inline: every coated hit asks several times, and the choice is a few
    // tests against the formulas' own calls.
    static void ComputeFresnel(SpecF& out, float cosine, SpecF const& etaI, SpecF const& etaT, SpecF const* kI,
                               SpecF const* kT, WavelengthArray const& wavelengths, float filmThickness,
                               float filmIor, bool conductorFromVacuum) noexcept;

    static void FresnelDielectricDielectric(SpecF& out, float cosine, SpecF const& etaI, SpecF const& etaT) noexcept;
    // The same against one far index in every lane (a thin sheet's), as the
    // lane form gives it for specFilled(etaT).
    static void FresnelDielectricSheet(SpecF& out, float cosine, SpecF const& etaI, float etaT) noexcept;
    // Writes cosT unless the indices are equal; total internal reflection
    // writes 0 and returns 1.
    static float FresnelDielectricDielectric(float& cosT, float cosine, float etaI, float etaT) noexcept;
    static void FresnelConductorDielectric(SpecF& out, float cosine, SpecF const& etaI, SpecF const& kI,
                                           SpecF const& etaT) noexcept;
    static void FresnelDielectricConductor(SpecF& out, float cosine, SpecF const& etaI, SpecF const& etaT,
                                           SpecF const& kT) noexcept;
    static void FresnelConductorConductor(SpecF& out, float cosine, SpecF const& etaI, SpecF const& kI,
                                          SpecF const& etaT, SpecF const& kT) noexcept;
    // The conductor n + i·k against vacuum.
    static void FresnelConductorFromVacuum(SpecF& out, float cosine, SpecF const& n, SpecF const& k) noexcept;
    // A film of index eta2 and thickness (nm) between eta1 and a base
    // eta3 + i·kappa3 (kappa3 null: a dielectric base).
    static void FresnelThinFilm(SpecF& out, double cosine, SpecF const& eta1, SpecF const& eta3,
                                SpecF const* kappa3, float thickness, float eta2,
                                WavelengthArray const& wavelengths) noexcept;
    static void FresnelConductorPerpendicularOnVacuum(SpecF& out, SpecF const& n, SpecF const& k) noexcept;
    // Phase shifts (radians) of light from eta1 at a medium eta2·(1 + i·kappa2).
    static void FresnelPhase(SpecF& phiP, SpecF& phiS, SpecF const& cosine, SpecF const& eta1, SpecF const& eta2,
                             SpecF const& kappa2) noexcept;

    // Fills `out` from (wavelength nm, value) samples in ascending order.
    // False, leaving `out` reset, with fewer than four n samples inside
    // 380–725 nm. No k samples mean k = 0.
    static bool LoadComplexIor(ComplexIor& out, ComplexSamples const& n, ComplexSamples const& k);
};

inline void Reflectance::ComputeFresnel(SpecF& out, float cosine, SpecF const& etaI, SpecF const& etaT,
                                        SpecF const* kI, SpecF const* kT, WavelengthArray const& wavelengths,
                                        float filmThickness, float filmIor, bool conductorFromVacuum) noexcept
{
    // A NaN thickness counts as no film.
    if (filmThickness != 0.f && !std::isnan(filmThickness)) {
        FresnelThinFilm(out, cosine, etaI, etaT, kT, filmThickness, filmIor, wavelengths);
        return;
    }
    if (kT == nullptr) {
        if (kI == nullptr)
            FresnelDielectricDielectric(out, cosine, etaI, etaT);
        else
            FresnelConductorDielectric(out, cosine, etaI, *kI, etaT);
        return;
    }
    if (conductorFromVacuum) {
        FresnelConductorFromVacuum(out, cosine, etaT, *kT);
        return;
    }
    if (kI == nullptr)
        FresnelDielectricConductor(out, cosine, etaI, etaT, *kT);
    else
        FresnelConductorConductor(out, cosine, etaI, *kI, etaT, *kT);
}

} // namespace tq::quelt
