// Wavelength sets, the sRGB basis spectra and the colour conversions. The
// furnace checks follow light through the sets the way the path tracer does:
// the mean over all 8192 sets of sum_k s[k] * cie[k] is the XYZ estimate of s.

#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/colour/srgb_basis.h"
#include "engine/util/logdev.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using tq::quelt::ColorConversion;
using tq::quelt::float3;
using tq::quelt::Rgb;
using tq::quelt::SpectralConversion;
using tq::quelt::UniformSpec256;
using tq::quelt::UniformSpectrum;
using tq::quelt::Vector;
using tq::quelt::XyY;
using tq::quelt::Xyz;
using Set = SpectralConversion::VectorizedData;

namespace {

// Tests the tables that carry colour through spectral rendering, and the conversions around them.
// buildSets fills the wavelength sets from the colour-matching table of a ColorConversion, and
// meanEstimate folds a per-lane spectrum back to XYZ, so a basis spectrum can be followed from RGB
// through the sets and compared with RgbToXyz. The remaining tests check the basis tables bin by
// bin, the upsampling of RGB into 256-bin spectra, the conductor index, and the RGB, xyY and HSV
// conversions with their degenerate inputs.
Vector<Set, true> buildSets(unsigned int seedOffset = 0)
{
    ColorConversion conversion;
    Vector<Set, true> table;
    EXPECT_TRUE(SpectralConversion::ComputeVectorizedData_1964(table, conversion.spectrumToXyz, seedOffset));
    return table;
}

// Mean over the sets of the XYZ estimate of the spectrum lane(set, k).
template <class Lane>
Xyz meanEstimate(Vector<Set, true> const& sets, Lane lane)
{
    // Sums run in double because 65,536 products are added before the comparison at 1e-3.
    double x = 0, y = 0, z = 0;
    for (Set const& s : sets)
        for (unsigned int k = 0; k < 8; ++k) {
            double const v = lane(s, k);
            x += v * s.cieX[k];
            y += v * s.cieY[k];
            z += v * s.cieZ[k];
        }
    // Divides by the number of sets and not by sets times lanes: the colour-matching weights
    // already include the 1/8 for the eight lanes, so a flat spectrum of 1 comes out as XYZ 1.
    double const n = double(sets.size);
    return Xyz{float(x / n), float(y / n), float(z / n)};
}

void expectNear(Xyz got, Xyz want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

} // namespace

TEST(WavelengthSets, FirstAndLastSetRows)
{
    Vector<Set, true> const sets = buildSets();
    ASSERT_EQ(sets.size, 8192u);
    // The sets are expected on a 32-byte boundary, the width of eight floats.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sets.data) % 32, 0u);

    // Lanes lie 345 / 8 = 43.125 nm apart. The sample of set 0 is 0.5, so lane 0 sits at 380 + 0.5
    // * 43.125 = 401.5625.
    float const first[8] = {401.5625f, 444.6875f, 487.8125f, 530.9375f, 574.0625f, 617.1875f, 660.3125f, 703.4375f};
    for (unsigned int k = 0; k < 8; ++k) {
        EXPECT_EQ(sets[0].wavelength[k], first[k]) << k;
        // A lane spans 256 / 8 = 32 bins. The first wavelength falls exactly on a bin edge,
        // 21.5625 / 345 * 256 = 16, and the expected index is the lower bin, 15.
        EXPECT_EQ(sets[0].index[k], 15u + 32u * k) << k;
        // Set 8191 uses v = 8192 = 2^13, whose 32-bit reversal is 2^18. Its sample is about 2^-14,
        // which moves the lanes by 43.125 / 16384 = 0.0026 nm.
        EXPECT_NEAR(sets[8191].wavelength[k], 380.00262f + 43.125f * float(k), 1e-4) << k;
        EXPECT_EQ(sets[8191].index[k], 32u * k) << k;
    }
    // Every lane's weights are the tables' entries at its bin.
    ColorConversion const conversion;
    // One set from inside the table, with one weight taken from each family: observer, emission
    // and reflectance. Exact equality means that the entry at the bin is used as it is, without
    // interpolation between bins.
    Set const& s = sets[1234];
    for (unsigned int k = 0; k < 8; ++k) {
        unsigned int const b = s.index[k];
        EXPECT_EQ(s.cieY[k], conversion.spectrumToXyz[b].y);
        EXPECT_EQ(s.emissionGreen[k], tq::quelt::pWeightGreenSpectrumSRGB_1964[b]);
        EXPECT_EQ(s.reflectanceBlue[k], tq::quelt::pWeightBlueReflectanceSpectrumSRGB_1964[b]);
    }
}

// Seed offset 0xFFFFFFFE makes set 0's v = 0xFFFFFFFF, whose reversal divided
// by 2^32 - 1 is exactly 1: the last lane ends at 725 nm in bin 255, not 256.
TEST(WavelengthSets, UnitSampleStaysInTheLastBin)
{
    Vector<Set, true> const sets = buildSets(0xFFFFFFFEu);
    // Exact equality is intended: 725 belongs to the range, and an index of 256 would read past
    // the end of the 256-entry tables.
    EXPECT_EQ(sets[0].wavelength[7], 725.0f);
    EXPECT_EQ(sets[0].index[7], 255u);
}

// The 65,536 wavelengths cover [380, 725] evenly: chi-square over 69 bins of
// 5 nm against the uniform distribution (critical value for 68 degrees of
// freedom at p = 0.001 is about 111).
TEST(WavelengthSets, WavelengthsAreUniform)
{
    Vector<Set, true> const sets = buildSets();
    std::vector<double> counts(69, 0.0);
    for (Set const& s : sets)
        for (float w : s.wavelength) {
            // The range is asserted before the cast, since converting a negative float to an
            // unsigned type is undefined.
            ASSERT_GE(w, 380.0f);
            ASSERT_LE(w, 725.0f);
            // A wavelength of exactly 725 gives 345 / 5 = 69, one past the last counter, so it is
            // counted in bin 68.
            counts[std::min<std::size_t>(68, std::size_t((w - 380.0f) / 5.0f))] += 1;
        }
    // About 949.8 wavelengths are expected in a bin.
    double const expected = 65536.0 / 69.0;
    double chi2 = 0;
    for (double c : counts)
        chi2 += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi2, 111.0);
}

TEST(WavelengthSets, FurnaceThroughTheSets)
{
    Vector<Set, true> const sets = buildSets();
    // A flat spectrum of 1.
    expectNear(meanEstimate(sets, [](Set const&, unsigned int) { return 1.0; }), Xyz{1, 1, 1}, 1e-3);

    // Emission of white and of each primary gives back its XYZ.
    for (Rgb c : {Rgb{1, 1, 1}, Rgb{1, 0, 0}, Rgb{0, 1, 0}, Rgb{0, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
        // The emitted spectrum is the sum of the three primary spectra weighted by the linear RGB
        // components. Its estimate has to agree with the direct matrix conversion.
        Xyz const got = meanEstimate(sets, [&](Set const& s, unsigned int k) {
            return double(c.r * s.emissionRed[k] + c.g * s.emissionGreen[k] + c.b * s.emissionBlue[k]);
        });
        expectNear(got, ColorConversion::RgbToXyz(c), 2e-3);
    }
    // A reflectance primary under the emission white gives back that primary.
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        Xyz const got = meanEstimate(sets, [&](Set const& s, unsigned int k) {
            // Reflected light is the reflectance times the illumination in the same lane. This
            // ties the reflectance and emission tables together: changing one family alone breaks
            // the match with the primary.
            float const r[3] = {s.reflectanceRed[k], s.reflectanceGreen[k], s.reflectanceBlue[k]};
            return double(r[p] * s.emissionWhite[k]);
        });
        expectNear(got, ColorConversion::RgbToXyz(Rgb{p == 0 ? 1.0f : 0, p == 1 ? 1.0f : 0, p == 2 ? 1.0f : 0}), 2e-3);
    }
    for (Set const& s : sets)
        for (unsigned int k = 0; k < 8; ++k) {
            // The three reflectances add to 1 in a bin, so white reflects everything. White
            // emission has no such constant and is held just to be non-negative.
            ASSERT_NEAR(s.reflectanceWhite[k], 1.0f, 1e-6);
            ASSERT_GE(s.emissionWhite[k], 0.0f);
        }
}

TEST(WavelengthSets, WrongColourMatchingTableIsRefused)
{
    tq_test::LogCapture log;
    Vector<Xyz, true> small;
    // A table of 16 entries instead of the 256 that the sets index into.
    ASSERT_TRUE(small.create(16));
    Vector<Set, true> table;
    // The output starts with four sets, so the size and pointer checks show that a refused call
    // empties it and does not leave old sets behind.
    ASSERT_TRUE(table.create(4));
    EXPECT_FALSE(SpectralConversion::ComputeVectorizedData_1964(table, small, 0));
    EXPECT_EQ(table.size, 0u);
    EXPECT_EQ(table.data, nullptr);
    EXPECT_EQ(log.count(tq::LogType::Error), 1u);
}

TEST(SrgbBasis, TablesHaveTheirProperties)
{
    double minWhite = 1e9, maxWhite = 0;
    for (unsigned int i = 0; i < 256; ++i) {
        float const e[3] = {tq::quelt::pWeightRedSpectrumSRGB_1964[i], tq::quelt::pWeightGreenSpectrumSRGB_1964[i],
                            tq::quelt::pWeightBlueSpectrumSRGB_1964[i]};
        float const r[3] = {tq::quelt::pWeightRedReflectanceSpectrumSRGB_1964[i],
                            tq::quelt::pWeightGreenReflectanceSpectrumSRGB_1964[i],
                            tq::quelt::pWeightBlueReflectanceSpectrumSRGB_1964[i]};
        for (int p = 0; p < 3; ++p) {
            ASSERT_GE(e[p], 0.0f) << i;
            ASSERT_GE(r[p], 0.0f) << i;
            ASSERT_LE(r[p], 1.0f) << i;
        }
        // The reflectance primaries share out the whole of the light: their sum is 1 in each bin,
        // which makes RGB white a reflectance of 1 and keeps mixtures with components in 0 to 1
        // from reflecting more than they receive.
        ASSERT_NEAR(double(r[0]) + r[1] + r[2], 1.0, 1e-6) << i;
        // Tracks the extremes of the emission white over the bins, whose sum may differ from 1,
        // unlike that of the reflectances.
        minWhite = std::min(minWhite, double(e[0]) + e[1] + e[2]);
        maxWhite = std::max(maxWhite, double(e[0]) + e[1] + e[2]);
    }
    // The emission white stays near flat, so that the clamp of emissive
    // upsampling to 1 hardly bites.
    EXPECT_GT(minWhite, 0.6);
    EXPECT_LT(maxWhite, 1.35);
}

TEST(ColorConversion, UpsamplesRgbIntoSpectra)
{
    UniformSpec256 spec;
    // White is compared with a tolerance because it is a rounded sum of three table entries; black
    // has to be exactly 0.
    ColorConversion::ReflectanceToSpec256_1964(spec, Rgb{1, 1, 1});
    for (float v : spec.values)
        ASSERT_NEAR(v, 1.0f, 1e-6);
    ColorConversion::ReflectanceToSpec256_1964(spec, Rgb{0, 0, 0});
    for (float v : spec.values)
        ASSERT_EQ(v, 0.0f);

    UniformSpectrum u;
    ASSERT_TRUE(u.create(256, 380, 725));
    ColorConversion::ReflectanceRgbToUniformSpectrum_1964(u, Rgb{0, 1, 0});
    // A pure green reproduces the green table entry unscaled, widened from float to double.
    EXPECT_EQ(u.values[119], double(tq::quelt::pWeightGreenReflectanceSpectrumSRGB_1964[119]));
    // Emission is clamped to [0, 1] as well.
    ColorConversion::EmissiveRgbToUniformSpectrum_1964(u, Rgb{4, 4, 4});
    // The white sum is above 0.6 in each bin, so four times it is above 2.4 and clamps to exactly
    // 1.
    for (unsigned int i = 0; i < 256; ++i)
        ASSERT_EQ(u.values[i], 1.0) << i;
    // The same spectrum is filled again and still holds ones, so reading zeros shows both the
    // lower clamp and that old values are overwritten.
    ColorConversion::EmissiveRgbToUniformSpectrum_1964(u, Rgb{-1, -1, -1});
    for (unsigned int i = 0; i < 256; ++i)
        ASSERT_EQ(u.values[i], 0.0) << i;
}

// Only 256-bin spectra are filled; anything else is reported and untouched.
TEST(ColorConversion, UpsamplingNeedsTheGrid)
{
    tq_test::LogCapture log;
    UniformSpectrum small;
    ASSERT_TRUE(small.create(10, 380, 725));
    ColorConversion::EmissiveRgbToUniformSpectrum_1964(small, Rgb{1, 1, 1});
    ColorConversion::ReflectanceRgbToUniformSpectrum_1964(small, Rgb{1, 1, 1});
    // create() leaves zeros in the values, so zeros here mean that neither call wrote to the short
    // spectrum.
    for (double v : small.values)
        EXPECT_EQ(v, 0.0);
    // One error for each of the two refused calls.
    EXPECT_EQ(log.count(tq::LogType::Error), 2u);
}

TEST(ColorConversion, TableForTheObserver)
{
    ColorConversion const c;
    ASSERT_EQ(c.spectrumToXyz.size, 256u);
    EXPECT_EQ(c.lambdaMin, 380.0f);
    EXPECT_EQ(c.lambdaMax, 725.0f);
    // Bin 128 lies at 380 + 128 * 345 / 255 = 553.2 nm, close to the peak of the observer's y
    // curve, so a filled table is clearly above 0 here.
    EXPECT_GT(c.spectrumToXyz[128].y, 0.3f);

    // Another observer is a programming fault: recorded, table of zeros.
    tq::quelt::clearRuntimeAsserts();
    // Repeated, so that later constructions are seen to give a full-size table of zeros as well as
    // the first. The assert record is cleared before the loop, so what is found afterwards was
    // raised in it.
    for (int i = 0; i < 3; ++i) {
        ColorConversion const other(static_cast<ColorConversion::CieColorSpace>(1));
        ASSERT_EQ(other.spectrumToXyz.size, 256u);
        EXPECT_EQ(other.spectrumToXyz[128].y, 0.0f);
    }
    EXPECT_TRUE(tq::quelt::runtimeAssertHasOccurred());
}

// n + ik of the conductor reflects exactly the given reflectance at normal
// incidence; no reflectance is no conductor; 1 is taken as 0.999.
TEST(ColorConversion, ConductorIndexFromReflectance)
{
    struct Case {
        float reflectance, f0;
    };
    for (Case c : {Case{0.0f, 0.0f}, Case{0.04f, 0.04f}, Case{0.5f, 0.5f}, Case{0.9f, 0.9f}, Case{1.0f, 0.999f}}) {
        SCOPED_TRACE(c.reflectance);
        UniformSpec256 refl, n, k;
        for (float& v : refl.values)
            v = c.reflectance;
        ColorConversion::ComputeReflectanceParameters_1964(n, k, refl);
        for (unsigned int i = 0; i < 256; ++i) {
            ASSERT_TRUE(std::isfinite(n[i]) && std::isfinite(k[i])) << i;
            ASSERT_GE(k[i], 0.0f) << i;
            // The Fresnel reflectance at normal incidence, ((n-1)^2 + k^2) / ((n+1)^2 + k^2). For
            // example n = 1.5 with k = 0 gives 0.25 / 6.25 = 0.04. No finite n > 0 and k reach 1,
            // hence the 0.999 expected for a full reflectance.
            double const f0 = ((n[i] - 1.0) * (n[i] - 1.0) + double(k[i]) * k[i]) /
                              ((n[i] + 1.0) * (n[i] + 1.0) + double(k[i]) * k[i]);
            ASSERT_NEAR(f0, c.f0, 2e-4) << i;
            if (c.reflectance == 0.0f) {
                // Exact values: n = 1 and k = 0 make the numerator 0, a medium that reflects
                // nothing.
                ASSERT_EQ(n[i], 1.0f) << i;
                ASSERT_EQ(k[i], 0.0f) << i;
            }
        }
    }
}

TEST(ColorConversion, RgbAndXyzMatrices)
{
    expectNear(ColorConversion::RgbToXyz(Rgb{1, 1, 1}), Xyz{0.95047003f, 1.0000001f, 1.08883f}, 1e-6);
    // Components above 1 and below 0 are included because the matrices must carry them through; a
    // clamp in either direction of the conversion would break the round trip.
    for (Rgb c : {Rgb{1, 0, 0}, Rgb{0.2f, 0.5f, 0.9f}, Rgb{3, 0.01f, 0}, Rgb{-0.1f, 0.4f, 0.2f}}) {
        Rgb const back = ColorConversion::XyzToRgb(ColorConversion::RgbToXyz(c));
        EXPECT_NEAR(back.r, c.r, 1e-5);
        EXPECT_NEAR(back.g, c.g, 1e-5);
        EXPECT_NEAR(back.b, c.b, 1e-5);
    }
}

TEST(ColorConversion, XyYRoundTripAndDegenerateInputs)
{
    Xyz const white = ColorConversion::RgbToXyz(Rgb{1, 1, 1});
    XyY c;
    ColorConversion::XyzToXyY(c, white);
    // x = X / (X + Y + Z) = 0.95047 / 3.0393 = 0.3127, and y = 1 / 3.0393 = 0.3290.
    EXPECT_NEAR(c.x, 0.3127, 1e-4);
    EXPECT_NEAR(c.y, 0.3290, 1e-4);
    // Luminance is carried over unchanged, so it is compared exactly.
    EXPECT_EQ(c.Y, white.y);
    Xyz back;
    ColorConversion::XyYToXyz(back, c);
    expectNear(back, white, 1e-6);

    // Black has X + Y + Z = 0, which would make the chromaticity 0 / 0; zeros are expected instead
    // of NaN.
    ColorConversion::XyzToXyY(c, Xyz{0, 0, 0});
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.Y, 0.0f);
    // Going back divides by y. With y zero or NaN the result is black, even though the luminance
    // given is 2.
    for (float y : {0.0f, NAN}) {
        ColorConversion::XyYToXyz(back, XyY{0.3f, y, 2.0f});
        EXPECT_EQ(back.x, 0.0f);
        EXPECT_EQ(back.y, 0.0f);
        EXPECT_EQ(back.z, 0.0f);
    }
}

TEST(ColorConversion, HsvSectors)
{
    struct Case {
        float h, s, v;
        float r, g, b;
    };
    // Hue is in degrees and is not wrapped. With C = s v, h = -60 lands in the last sector (C, 0,
    // X), where X = 1 - |-1 - 1| = -1, so blue is -1. At h = 360, X is 0 and the result is red.
    // With s = 0, C is 0 and v fills the three channels.
    for (Case c : {Case{0, 1, 1, 1, 0, 0}, Case{120, 1, 1, 0, 1, 0}, Case{240, 1, 1, 0, 0, 1}, Case{360, 1, 1, 1, 0, 0},
                   Case{60, 1, 0.5f, 0.5f, 0.5f, 0}, Case{200, 0, 0.7f, 0.7f, 0.7f, 0.7f},
                   Case{-60, 1, 1, 1, 0, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.h << " " << c.s << " " << c.v);
        float3 const rgb = ColorConversion::HsvToRgb(float3{c.h, c.s, c.v});
        EXPECT_NEAR(rgb.x, c.r, 1e-6);
        EXPECT_NEAR(rgb.y, c.g, 1e-6);
        EXPECT_NEAR(rgb.z, c.b, 1e-6);
    }
    // NaN falls into the last sector too: C = s v, X = NaN.
    float3 const nan = ColorConversion::HsvToRgb(float3{NAN, 1, 1});
    EXPECT_EQ(nan.x, 1.0f);
    EXPECT_EQ(nan.y, 0.0f);
    EXPECT_TRUE(std::isnan(nan.z));
}
