// The Fresnel formulas. The real-index forms run four lanes at a time; the
// complex-index forms and the phase shifts need atan2 and sine/cosine per
// lane and run lane by lane.

#include "engine/bsdf/reflectance.h"

#include "engine/bsdf/reflectance_sheet.h"
#include "engine/bsdf/simd4.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/util/math_constants.h"

#include <cmath>
#include <complex>

namespace tq::quelt {

namespace {

using simd::F4;

// FresnelThinFilm uses this bound twice: as the level above which both interfaces count as perfect
// mirrors, and as the clamp on the interference cosine.
constexpr float almostOne = 0.999999f;

// √x with 0 below the smallest normal float, lane by lane.
float sqrtOr0(float x) noexcept
{
    // NaN fails the comparison and gives 0. The test is on the magnitude, so callers must pass
    // values that are not negative.
    return std::fabs(x) >= simd::smallestNormal ? std::sqrt(x) : 0.f;
}

// Half 0 is wavelengths 0 to 3, half 1 is 4 to 7.
F4 lanes(SpecF const& s, int half) noexcept
{
    return F4::load(s.v + 4 * half);
}

// Real incident index, far medium ηt + i·kt (dielectric–conductor), four
// lanes. `vacuum` turns a vanishing t + a0 into reflectance 1 as well.
F4 dielectricConductor4(F4 c, F4 etaI, F4 etaT, F4 kT, bool vacuum) noexcept
{
    F4 const one = F4::set(1.f);
    F4 const zero = F4::set(0.f);
    F4 const two = F4::set(2.f);
    F4 const c2 = c * c;
    F4 const s2 = one - c2;
    F4 const etaI2 = etaI * etaI;
    F4 const etaT2 = etaT * etaT;
    // a0 and t are the real part and the magnitude of (ηt + i·kt)² − ηi²·s2, the squared normal
    // component in the far medium. Hence t is at least |a0|, and t + a0 goes below zero only by
    // rounding.
    F4 const a0 = etaT2 - etaI2 * s2 - kT * kT;
    F4 const t = simd::sqrt(a0 * a0 + F4::set(4.f) * etaT2 * (kT * kT));
    F4 const tPlusA0 = t + a0;
    F4 const inv2EtaI2 = F4::set(1.f) / (two * etaI2);
    F4 const a2 = tPlusA0 * inv2EtaI2;
    F4 const a = simd::sqrt(a2);
    // q is the sum of the squared real and imaginary parts of that component's root, relative to
    // ηi. For c = 1, ηi = 1, ηt = 2, kt = 1: a0 = 3, t = 5, a = 2 and q = 1 + 4 = 5.
    F4 const q = (t - a0) * inv2EtaI2 + a2;
    F4 const twoAc = two * a * c;
    // Rs = n1/d1 and Rp = Rs·n2/d2 share one quotient.
    F4 const n1 = q + c2 - twoAc;
    F4 const d1 = q + c2 + twoAc;
    F4 const s4 = s2 * s2;
    F4 const twoAcS2 = twoAc * s2;
    F4 const n2 = q * c2 + s4 - twoAcS2;
    F4 const d2 = q * c2 + s4 + twoAcS2;
    // This is the mean of Rs and Rs·n2/d2 with one division. The example above has n1 = 2, d1 = 10
    // and n2 = d2 = 5, so f = 0.5·2·10/50 = 0.2.
    F4 const f = simd::clamp(F4::set(0.5f) * n1 * (d2 + n2) / (d1 * d2), zero, one);
    // Past the critical angle of a non-absorbing medium t + a0 is 0, so a vanishes, n1 = d1, n2 =
    // d2 and the quotient is already 1. From vacuum, n = k = 0 at c = 1 would instead divide 0 by
    // 0, which is why zero and NaN count as total there.
    simd::M4 const total = vacuum ? (tPlusA0 <= zero) | simd::isNan(tPlusA0) : (tPlusA0 < zero);
    return simd::select(total, one, f);
}

// Both sides possibly absorbing: η1 = ηi + i·ki, η2 = ηt + i·kt, one lane.
float complexFresnel(float c, std::complex<float> eta1, std::complex<float> eta2) noexcept
{
    std::complex<float> const e = eta1 / eta2;
    // Snell's law with complex indices: w is the squared cosine in the far medium.
    std::complex<float> const w = 1.f - e * e * (1.f - c * c);
    // The principal root in polar form: non-negative real part.
    float const magnitude = std::sqrt(std::abs(w));
    // atan2 stays within ±π, so the halved angle stays within ±π/2 and its cosine cannot turn
    // negative. The other root would describe a wave travelling the wrong way.
    float const angle = 0.5f * std::atan2(w.imag(), w.real());
    std::complex<float> const cT{magnitude * std::cos(angle), magnitude * std::sin(angle)};
    std::complex<float> const rs = (eta1 * c - eta2 * cT) / (eta1 * c + eta2 * cT);
    std::complex<float> const rp = (eta2 * c - eta1 * cT) / (eta2 * c + eta1 * cT);
    float const f = 0.5f * (std::norm(rs) + std::norm(rp));
    // Written so that a NaN fails the comparison and becomes 1.
    return f < 1.f ? f : 1.f;
}

// A resampled table entry: the first value below the spectrum's range, the
// last above it, linear between.
float tableValue(UniformSpectrum const& s, float lambdaF) noexcept
{
    unsigned const count = s.count();
    if (count == 0)
        return 0.f;
    // One value needs no position, and its range may have zero width, which the division below
    // could not take.
    if (count == 1)
        return static_cast<float>(s.values[0]);
    double const lambda = lambdaF;
    double const t = (lambda - s.lambdaMin) / (s.lambdaMax - s.lambdaMin);
    // The negated test also sends a NaN position to the first value.
    if (!(t > 0.0))
        return static_cast<float>(s.values[0]);
    // Returning here keeps j at most count − 2, so values[j + 1] exists below.
    if (t >= 1.0)
        return static_cast<float>(s.values[count - 1]);
    // With 256 values over 380 to 725, a wavelength of 552.5 gives t = 0.5 and x = 127.5, the
    // midpoint of values 127 and 128.
    double const x = t * (count - 1);
    double const whole = std::trunc(x);
    auto const j = static_cast<unsigned>(whole);
    double const v = s.values[j] + (s.values[j + 1] - s.values[j]) * (x - whole);
    return static_cast<float>(v);
}

} // namespace

// The copy constructor and the move assignment both come through here, so a moved-from object
// keeps its contents.
ComplexIor& ComplexIor::operator=(ComplexIor const& other)
{
    if (this == &other)
        return *this;
    auto const copy = [](UniformSpectrum& to, UniformSpectrum const& from) {
        // An empty source still hands over its range, so only the values are released.
        if (from.count() == 0) {
            to.values.free();
            to.lambdaMin = from.lambdaMin;
            to.lambdaMax = from.lambdaMax;
        } else {
            (void)to.create(from);
        }
    };
    copy(n, other.n);
    copy(k, other.k);
    std::memcpy(nTable, other.nTable, sizeof nTable);
    std::memcpy(kTable, other.kTable, sizeof kTable);
    return *this;
}

void ComplexIor::reset() noexcept
{
    n.values.free();
    k.values.free();
    n.lambdaMin = n.lambdaMax = k.lambdaMin = k.lambdaMax = 0.0;
    std::memset(nTable, 0, sizeof nTable);
    std::memset(kTable, 0, sizeof kTable);
}

// The tables do not follow later changes to n or k; call this again after either changes. An empty
// spectrum gives a table of zeros.
void ComplexIor::update256() noexcept
{
    for (unsigned i = 0; i < complexIorBins; ++i)
        nTable[i] = tableValue(n, complexIorTableWavelength(i));
    for (unsigned i = 0; i < complexIorBins; ++i)
        kTable[i] = tableValue(k, complexIorTableWavelength(i));
}

float Reflectance::FresnelDielectricDielectric(float& cosT, float c, float etaI, float etaT) noexcept
{
    // cosT is left untouched on this path, so a caller must not read it without having set it
    // first.
    if (etaI == etaT)
        return 0.f;
    float const eta = etaI / etaT;
    // From 1.5 into 1 at c = 0.5 this is 1 − 2.25·0.75 = −0.6875, which is total reflection.
    float const cT2 = 1.f - eta * eta * (1.f - c * c);
    // Written so that NaN lands on total internal reflection too.
    if (!(cT2 >= 0.f)) {
        cosT = 0.f;
        return 1.f;
    }
    float const cT = std::sqrt(cT2);
    cosT = cT;
    float const rs = (etaI * c - etaT * cT) / (etaI * c + etaT * cT);
    float const rp = (etaI * cT - etaT * c) / (etaI * cT + etaT * c);
    // From 1 into 1.5 at c = 1, rs = −0.2 and rp = 0.2 in magnitude and sign, so f = 0.04.
    float const f = 0.5f * (rs * rs + rp * rp);
    return f < 1.f ? f : 1.f;
}

using reflectance_sheet::dielectricDielectric4;

void Reflectance::FresnelDielectricSheet(SpecF& out, float c, SpecF const& etaI, float etaT) noexcept
{
    reflectance_sheet::fresnelDielectricSheet(out, c, etaI, etaT);
}

void Reflectance::FresnelDielectricDielectric(SpecF& out, float c, SpecF const& etaI, SpecF const& etaT) noexcept
{
    F4 const cc = F4::set(c);
    F4 const s2 = F4::set(1.f - c * c);
    auto const half = [&](F4 ei, F4 et) { return dielectricDielectric4(cc, s2, ei, et); };
    // Constant indices are the rule: lane 0's result then serves all eight.
    F4 const ei0 = F4::set(etaI.v[0]);
    F4 const et0 = F4::set(etaT.v[0]);
    // A NaN index never equals itself, so it takes the lane-by-lane path below.
    if (simd::all((lanes(etaI, 0) == ei0) & (lanes(etaI, 1) == ei0) & (lanes(etaT, 0) == et0) &
                  (lanes(etaT, 1) == et0))) {
        F4 const f = half(ei0, et0);
        f.store(out.v);
        f.store(out.v + 4);
        return;
    }
    half(lanes(etaI, 0), lanes(etaT, 0)).store(out.v);
    half(lanes(etaI, 1), lanes(etaT, 1)).store(out.v + 4);
}

void Reflectance::FresnelDielectricConductor(SpecF& out, float c, SpecF const& etaI, SpecF const& etaT,
                                             SpecF const& kT) noexcept
{
    F4 const cc = F4::set(c);
    for (int h = 0; h < 2; ++h)
        dielectricConductor4(cc, lanes(etaI, h), lanes(etaT, h), lanes(kT, h), false).store(out.v + 4 * h);
}

void Reflectance::FresnelConductorFromVacuum(SpecF& out, float c, SpecF const& n, SpecF const& k) noexcept
{
    F4 const cc = F4::set(c);
    F4 const one = F4::set(1.f);
    // The conductor's n and k take the far medium's place, and the flag makes a vanishing t + a0 a
    // full mirror.
    for (int h = 0; h < 2; ++h)
        dielectricConductor4(cc, one, lanes(n, h), lanes(k, h), true).store(out.v + 4 * h);
}

void Reflectance::FresnelConductorDielectric(SpecF& out, float c, SpecF const& etaI, SpecF const& kI,
                                             SpecF const& etaT) noexcept
{
    for (int i = 0; i < 8; ++i)
        out.v[i] = complexFresnel(c, {etaI.v[i], kI.v[i]}, {etaT.v[i], 0.f});
}

void Reflectance::FresnelConductorConductor(SpecF& out, float c, SpecF const& etaI, SpecF const& kI,
                                            SpecF const& etaT, SpecF const& kT) noexcept
{
    for (int i = 0; i < 8; ++i)
        out.v[i] = complexFresnel(c, {etaI.v[i], kI.v[i]}, {etaT.v[i], kT.v[i]});
}

void Reflectance::FresnelConductorPerpendicularOnVacuum(SpecF& out, SpecF const& n, SpecF const& k) noexcept
{
    F4 const one = F4::set(1.f);
    F4 const two = F4::set(2.f);
    for (int h = 0; h < 2; ++h) {
        F4 const nn = lanes(n, h);
        F4 const kk = lanes(k, h);
        // The quotient is ((n − 1)² + k²) / ((n + 1)² + k²). For n = 2, k = 1 the base is 6 and
        // the result 2/10 = 0.2, matching the general form at c = 1.
        F4 const base = nn * nn + one + kk * kk;
        ((base - two * nn) / (base + two * nn)).store(out.v + 4 * h);
    }
}

void Reflectance::FresnelPhase(SpecF& phiP, SpecF& phiS, SpecF const& cosine, SpecF const& eta1, SpecF const& eta2,
                               SpecF const& kappa2) noexcept
{
    for (int i = 0; i < 8; ++i) {
        float const c = cosine.v[i];
        float const n1 = eta1.v[i];
        float const n2sq = eta2.v[i] * eta2.v[i];
        float const k = kappa2.v[i];
        // k is relative to the index here: the medium is eta2·(1 + i·k), whose square has real
        // part n2sq·(1 − k²) and imaginary part 2·n2sq·k. a is that real part less the squared
        // tangential component.
        float const a = n2sq * (1.f - k * k) - n1 * n1 * (1.f - c * c);
        float const b2 = a * a + (2.f * n2sq * k) * (2.f * n2sq * k);
        float const b = sqrtOr0(b2 > 0.f ? b2 : 0.f);
        // u + i·v is the root of the complex number whose real part is a and magnitude b. Rounding
        // can leave b slightly under |a|, so both squares are held at zero before their roots.
        float const u2 = std::fmax(0.f, 0.5f * (b + a));
        float const v2 = std::fmax(0.f, 0.5f * (b - a));
        float const u = sqrtOr0(u2);
        float const v = sqrtOr0(v2);
        float const n1c = n1 * c;
        // atan2 keeps the quadrant and accepts a zero denominator. Without absorption or total
        // reflection v is 0, and the shift is 0 against a denser medium and π against a thinner
        // one.
        phiS.v[i] = std::atan2(2.f * n1 * v * c, u2 + v2 - n1c * n1c);
        float const y = 2.f * n1 * n2sq * c * (2.f * k * u - (1.f - k * k) * v);
        float const xTerm = n2sq * (1.f + k * k) * c;
        // The p shift also flips past Brewster's angle: from 1 into 1.5 at c = 0.5 the second
        // argument is 1.125² − 1.5, below zero, giving π.
        phiP.v[i] = std::atan2(y, xTerm * xTerm - n1 * n1 * (u2 + v2));
    }
}

void Reflectance::FresnelThinFilm(SpecF& out, double cosine, SpecF const& eta1, SpecF const& eta3,
                                  SpecF const* kappa3, float thickness, float eta2,
                                  WavelengthArray const& wavelengths) noexcept
{
    float const c = static_cast<float>(cosine);
    SpecF const zero{};
    SpecF const& k3 = kappa3 != nullptr ? *kappa3 : zero;

    SpecF cosFilm{};
    SpecF r12s{}, r12p{}, r23s{}, r23p{};
    for (int i = 0; i < 8; ++i) {
        float const n1 = eta1.v[i];
        float const ratio = n1 / eta2;
        float const c2sq = 1.f - ratio * ratio * (1.f - c * c);
        float c2 = 0.f;
        // Total reflection at the film, or NaN: both reflectances are 1 and c2 stays 0, so the
        // film's path phase below is 0 too.
        if (!(c2sq >= 0.f)) {
            r12s.v[i] = r12p.v[i] = 1.f;
        } else {
            c2 = std::sqrt(c2sq);
            float const s = (n1 * c - eta2 * c2) / (eta2 * c2 + n1 * c);
            float const p = (n1 * c2 - eta2 * c) / (eta2 * c + n1 * c2);
            r12s.v[i] = std::fmin(1.f, s * s);
            r12p.v[i] = std::fmin(1.f, p * p);
        }
        cosFilm.v[i] = c2;

        // Film into the base, at the film's angle.
        float const n3 = eta3.v[i];
        float const k = k3.v[i];
        float const sin2 = 1.f - c2 * c2;
        // The same algebra as dielectricConductor4, with the film as the incident medium.
        float const a0 = n3 * n3 - (eta2 * eta2 * sin2 + k * k);
        float const t = sqrtOr0(4.f * n3 * n3 * k * k + a0 * a0);
        // Also true for NaN; the base then acts as a full mirror.
        if (!(t + a0 > 0.f)) {
            r23s.v[i] = r23p.v[i] = 1.f;
        } else {
            float const inv = 1.f / (2.f * eta2 * eta2);
            float const a2 = (t + a0) * inv;
            float const a = sqrtOr0(a2);
            float const q = (t - a0) * inv + a2;
            float const rs = std::fmax(0.f, (q + c2 * c2 - 2.f * a * c2) / (q + c2 * c2 + 2.f * a * c2));
            float const sin4 = sin2 * sin2;
            float const rp = std::fmax(
                0.f, rs * (sin4 + q * c2 * c2 - 2.f * a * c2 * sin2) / (sin4 + q * c2 * c2 + 2.f * a * c2 * sin2));
            r23s.v[i] = rs;
            r23p.v[i] = rp;
        }
    }

    SpecF phi12p, phi12s, phi23p, phi23s;
    SpecF cosIn, film;
    for (int i = 0; i < 8; ++i) {
        cosIn.v[i] = c;
        film.v[i] = eta2;
    }
    // Both phase calls need whole spectra, and the second needs the cosines inside the film, so
    // they wait until the loop above has filled cosFilm.
    FresnelPhase(phi12p, phi12s, cosIn, eta1, film, zero);
    FresnelPhase(phi23p, phi23s, cosFilm, film, eta3, k3);

    for (int i = 0; i < 8; ++i) {
        // Phase gained by one round trip in the film. At 100 nm, index 1.5, normal incidence and
        // 600 nm it is 4π·150/600 = π.
        float const d = fourPiF * thickness * eta2 * cosFilm.v[i] / wavelengths[i];
        auto const intensity = [d](float r12, float r23, float phi23, float phi12) {
            float const t12 = 1.f - r12;
            float const r = sqrtOr0(r12 * r23);
            // With both reflectances at 1 the quotient would be 0/0, so two near-perfect mirrors
            // give 1 directly.
            float const rs = r12 > almostOne && r23 > almostOne ? 1.f : std::sqrt(t12) * r23 / (1.f - r12 * r23);
            float const phi21 = piF - phi12;
            // At r = 1 the denominator below is 2 − 2·cc; the clamp keeps it near 2e-6 or more
            // instead of 0.
            float const cc = std::fmin(almostOne, std::fmax(-almostOne, std::cos(d + phi23 + phi21)));
            // The last quotient sums r^m·cos(m·φ) over m ≥ 1 in closed form. For r = 0.5 and cc =
            // 0 it is −0.25/1.25 = −0.2.
            return r12 + rs + 2.f * (rs - t12) * (r * cc - r * r) / (1.f + r * r - 2.f * r * cc);
        };
        float const ip = intensity(r12p.v[i], r23p.v[i], phi23p.v[i], phi12p.v[i]);
        float const is = intensity(r12s.v[i], r23s.v[i], phi23s.v[i], phi12s.v[i]);
        // A NaN sum fails the first test below and gives 0; halving after the limit of 2 keeps the
        // result within 0 to 1.
        float const sum = ip + is;
        out.v[i] = 0.5f * (sum > 0.f ? (sum < 2.f ? sum : 2.f) : 0.f);
    }
}

bool Reflectance::LoadComplexIor(ComplexIor& out, ComplexSamples const& n, ComplexSamples const& k)
{
    // Reset comes first, so the early return for too few samples leaves nothing of an earlier
    // load.
    out.reset();
    Spectrum const nSamples(n);
    Spectrum const kSamples(k);
    unsigned inRange = 0;
    for (std::uint64_t i = 0; i < nSamples.wavelengths.size; ++i) {
        double const x = nSamples.wavelengths[i];
        // Both ends of the range count, and a NaN wavelength does not.
        if (x >= 380.0 && x <= 725.0)
            ++inRange;
    }
    if (inRange < 4)
        return false;
    if (!SpectrumTools::SpectrumToUniformSpectrum(out.n, complexIorBins, 380.0, 725.0, nSamples)) {
        out.reset();
        return false;
    }
    // No k samples leave every bin 0.
    if (!SpectrumTools::SpectrumToUniformSpectrum(out.k, complexIorBins, 380.0, 725.0, kSamples)) {
        // n is already filled at this point, so it has to be cleared with k.
        out.reset();
        return false;
    }
    // The tables are sampled from out.n and out.k, so both must be complete first.
    out.update256();
    return true;
}

} // namespace tq::quelt
