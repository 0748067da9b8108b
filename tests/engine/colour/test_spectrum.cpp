// Spectra: the CIE 1964 colour-matching data, the even grid, resampling,
// integration against the observer and the luminous quantity.

#include "core/containers/tq_bufref.h"
#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using tq::quelt::Spectrum;
using tq::quelt::SpectrumTools;
using tq::quelt::UniformSpectrum;
using tq::quelt::Vector;
using tq::quelt::Xyz;

namespace {

// Tests spectra from the raw observer rows up to integrated XYZ. The row helper reads the 1-nm
// table directly and gives the expected values for the interpolating lookup and for integration
// outside the data. table256 builds the normalised table used by the wavelength sets. The other
// tests cover the two spectrum types: the even grid, whose integral weights bins equally, and the
// free list of wavelengths, which is resampled onto the grid or integrated segment by segment.
std::vector<float> row(int nm)
{
    // Rows are 1 nm apart from 360, so 555 nm is row 195. Nothing checks the range here: nm has to
    // stay within 360 to 830.
    float const* r = SpectrumTools::_CIE_1964_10_deg_chromaticity_coordinates[nm - 360];
    return {r[0], r[1], r[2], r[3]};
}

Vector<Xyz, true> table256()
{
    Vector<Xyz, true> table;
    // The table gets its 256 entries before it is filled. EXPECT is used because a fatal ASSERT
    // cannot return from a function with a result.
    EXPECT_TRUE(table.create(256));
    SpectrumTools::GenerateDataSpecToXYZ_1964(table);
    return table;
}

void expectNear(Xyz got, Xyz want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Relative closeness, down to an absolute floor for values near 0.
void expectRelative(Xyz got, Xyz want, double rel, double floor = 1e-12)
{
    EXPECT_NEAR(got.x, want.x, rel * std::fabs(want.x) + floor);
    EXPECT_NEAR(got.y, want.y, rel * std::fabs(want.y) + floor);
    EXPECT_NEAR(got.z, want.z, rel * std::fabs(want.z) + floor);
}

} // namespace

TEST(Cie1964Table, HoldsThePublishedRowsAtEveryNanometre)
{
    struct Case {
        int nm;
        float x, y, z;
    };
    for (Case c : {Case{360, 1.222e-7f, 1.3398e-8f, 5.35027e-7f}, Case{400, 0.0191097f, 0.0020044f, 0.0860109f},
                   Case{555, 0.616053f, 0.99911f, 0.001091f}, Case{830, 1.55314e-6f, 6.297e-7f, 0.0f}}) {
        SCOPED_TRACE(c.nm);
        EXPECT_EQ(row(c.nm), (std::vector<float>{float(c.nm), c.x, c.y, c.z}));
    }
    // Column 0 holds the wavelength itself, so comparing it with nm over the 471 rows proves that
    // no row is missing, repeated or shifted.
    for (int nm = 360; nm <= 830; ++nm) {
        std::vector<float> const r = row(nm);
        ASSERT_EQ(r[0], float(nm));
        for (int f = 1; f < 4; ++f)
            ASSERT_GE(r[std::size_t(f)], 0.0f) << nm;
    }
}

TEST(Cie1964Table, LookupInterpolatesAndHoldsTheEnds)
{
    struct Case {
        float lambda;
        int rowNm;
    };
    // NaN is expected to give the first row, like a wavelength below the data. At the ends the row
    // comes back exactly, so no tolerance is used.
    for (Case c : {Case{300.0f, 360}, Case{360.0f, 360}, Case{NAN, 360}, Case{830.0f, 830}, Case{900.0f, 830}}) {
        Xyz const got = SpectrumTools::ColourMatchingAt(c.lambda);
        std::vector<float> const r = row(c.rowNm);
        EXPECT_EQ(got.x, r[1]) << c.lambda;
        EXPECT_EQ(got.y, r[2]) << c.lambda;
        EXPECT_EQ(got.z, r[3]) << c.lambda;
    }
    Xyz const mid = SpectrumTools::ColourMatchingAt(554.5f);
    // Halfway between two rows, the result is their plain mean.
    EXPECT_FLOAT_EQ(mid.y, 0.5f * (row(554)[2] + row(555)[2]));
}

// The colour-matching table of the wavelength sets: check entries, and the
// normalisation constant makes its Y column sum to 256 / 8.
TEST(Cie1964Table, TableOf256HonoursTheNormalisation)
{
    // Entry 128 lies between the 5-nm rows, where the interpolated observer
    // differs slightly from the published 1-nm one: hence the floor.
    Vector<Xyz, true> const table = table256();
    expectRelative(table[0], Xyz{5.93635e-5f, 6.44435e-6f, 2.61566e-4f}, 1e-5);
    expectRelative(table[128], Xyz{0.216677f, 0.370021f, 7.30939e-4f}, 1e-3, 2e-6);
    expectRelative(table[255], Xyz{5.58815e-4f, 2.17647e-4f, 0.0f}, 1e-5);

    double sumY = 0, sumYbar = 0;
    for (unsigned int i = 0; i < 256; ++i) {
        sumY += table[i].y;
        // The samples sit 345 / 255 nm apart, so that both 380 and 725 are included.
        sumYbar += SpectrumTools::ColourMatchingAt(380.0f + float(i) * 345.0f / 255.0f).y;
    }
    // A sum of 32 over 256 entries is a mean of 1/8, and eight lanes of a wavelength set then add
    // up to a luminance of 1 for a flat spectrum.
    EXPECT_NEAR(sumY, 32.0, 1e-3);
    // The constant is the inverse of the y integral with a step of 345 / 256, the range over the
    // bin count, and not the 345 / 255 between samples. Mixing up the two steps shifts it by 0.4
    // percent, well beyond the tolerance of 0.01 percent.
    EXPECT_NEAR(1.0 / (sumYbar * 345.0 / 256.0), SpectrumTools::kNormalisation, 1e-4 * SpectrumTools::kNormalisation);
}

TEST(UniformSpectrum, GridIncludesBothEnds)
{
    UniformSpectrum s;
    ASSERT_TRUE(s.create(256, 380, 725));
    EXPECT_EQ(s.count(), 256u);
    EXPECT_EQ(s.wavelength(0), 380.0f);
    // 256 points including both ends leave 255 gaps: 345 / 255 = 1.35294 nm.
    EXPECT_FLOAT_EQ(s.wavelength(1), 381.35294f);
    EXPECT_EQ(s.wavelength(255), 725.0f);
    for (double v : s.values)
        ASSERT_EQ(v, 0.0);

    s.setValue(1.0);
    // Each of the 256 values weighs 345 / 256 nm, so a constant 1 integrates to the full range of
    // 345.
    EXPECT_DOUBLE_EQ(s.integrate(), 345.0);
    EXPECT_NEAR(SpectrumTools::RadiometricToPhotometric(s), 72731.8f, 1.0f);

    // Values that differ from bin to bin, so that a shifted or partial copy shows.
    for (unsigned int i = 0; i < 256; ++i)
        s.values[i] = 0.5 + i * 0.001;
    UniformSpectrum copy;
    ASSERT_TRUE(copy.create(s));
    EXPECT_EQ(copy.lambdaMin, 380.0);
    EXPECT_EQ(copy.lambdaMax, 725.0);
    ASSERT_EQ(copy.count(), 256u);
    for (unsigned int i = 0; i < 256; ++i)
        ASSERT_EQ(copy.values[i], s.values[i]);
}

// The grid has no spacing with one bin and no values with none.
TEST(UniformSpectrum, DegenerateGrids)
{
    UniformSpectrum one;
    ASSERT_TRUE(one.create(1, 500, 600));
    // The single bin sits at the low end of the range, and its value stands for the whole 100 nm:
    // 2 * 100 = 200.
    EXPECT_EQ(one.wavelength(0), 500.0f);
    one.setValue(2.0);
    EXPECT_DOUBLE_EQ(one.integrate(), 200.0);

    UniformSpectrum empty;
    // Creating a grid of no bins succeeds, and both integrals are expected to be 0 and not the
    // result of a division by the bin count.
    ASSERT_TRUE(empty.create(0, 380, 725));
    EXPECT_EQ(empty.integrate(), 0.0);
    EXPECT_EQ(SpectrumTools::RadiometricToPhotometric(empty), 0.0f);
}

TEST(Spectrum, ConstructorsTakeTheirArraysInOrder)
{
    float const values[] = {0.25f, 0.5f, 0.75f};
    float const wavelengths[] = {400.0f, 500.0f, 600.0f};
    // Values come first, then wavelengths. Both are float arrays, so swapping them would still
    // compile.
    Spectrum a(values, wavelengths, 3);
    ASSERT_EQ(a.count(), 3u);
    EXPECT_EQ(a.values[1], 0.5);
    EXPECT_EQ(a.wavelengths[1], 500.0);

    // Pairs run the other way round: the wavelength first, then the value.
    std::vector<tq::math::VecT<2, double>> pairs = {{{410.0, 1.5}}, {{420.0, 2.5}}};
    tq::BufRefT<tq::math::VecT<2, double>> view;
    view.ptr = pairs.data();
    view.count = pairs.size();
    Spectrum b(view);
    ASSERT_EQ(b.count(), 2u);
    EXPECT_EQ(b.wavelengths[1], 420.0);
    EXPECT_EQ(b.values[1], 2.5);

    Spectrum c;
    // Three samples with both ends included are (700 - 400) / 2 = 150 nm apart.
    ASSERT_TRUE(c.create(3, 400, 700));
    EXPECT_EQ(c.wavelengths[0], 400.0);
    EXPECT_EQ(c.wavelengths[1], 550.0);
    EXPECT_EQ(c.wavelengths[2], 700.0);
    EXPECT_EQ(c.values[2], 0.0);
}

// A view that points nowhere gives an empty spectrum and a logged error.
TEST(Spectrum, UnreadableViewStaysEmpty)
{
    tq_test::LogCapture log;
    tq::BufRefT<tq::math::VecT<2, double>> view;
    view.count = 4;
    Spectrum s(view);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(s.wavelengths.size, 0u);
    EXPECT_EQ(log.count(tq::LogType::Error), 1u);
}

TEST(SpectrumTools, ResamplesLinearlyAndHoldsTheEnds)
{
    float const values[] = {1.0f, 4.0f};
    float const wavelengths[] = {400.0f, 700.0f};
    Spectrum const in(values, wavelengths, 2);
    UniformSpectrum out;
    // The input covers 400 to 700 nm, less than the grid on both sides, so the held ends are
    // exercised along with the slope.
    ASSERT_TRUE(SpectrumTools::SpectrumToUniformSpectrum(out, 256, 380, 725, in));
    ASSERT_EQ(out.count(), 256u);
    for (unsigned int i = 0; i < 256; ++i) {
        double const lambda = out.wavelength(i);
        // Worked at 550 nm: 1 + 3 * 150 / 300 = 2.5.
        double const want = lambda <= 400 ? 1.0 : lambda >= 700 ? 4.0 : 1.0 + 3.0 * (lambda - 400) / 300;
        ASSERT_NEAR(out.values[i], want, 1e-6) << i;
    }

    float const single[] = {0.3f};
    float const at[] = {550.0f};
    // One sample has no slope and holds over the whole grid. The value is the float 0.3 widened to
    // double, which differs from the double 0.3.
    ASSERT_TRUE(SpectrumTools::SpectrumToUniformSpectrum(out, 256, 380, 725, Spectrum(single, at, 1)));
    for (double v : out.values)
        ASSERT_EQ(v, double(0.3f));

    // The output still holds 0.3 from the call before, so the zeros show that an empty input
    // overwrites it.
    ASSERT_TRUE(SpectrumTools::SpectrumToUniformSpectrum(out, 256, 380, 725, Spectrum()));
    for (double v : out.values)
        ASSERT_EQ(v, 0.0);
}

TEST(SpectrumTools, SpectrumToXyzIntegratesAgainstTheObserver)
{
    // Every nanometre from 380 to 725: each segment adds both ends, so this
    // is twice the trapezoidal integral.
    Spectrum flat;
    // 346 samples over 345 nm give steps of exactly 1 nm.
    ASSERT_TRUE(flat.create(346, 380, 725));
    for (double& v : flat.values)
        v = 1.0;
    Xyz xyz;
    SpectrumTools::SpectrumToXYZprecise_1964(xyz, flat);
    expectNear(xyz, Xyz{2.00738f, 2.00784f, 2.00815f}, 1e-3);

    float const one[] = {1.0f};
    float const at[] = {555.0f};
    SpectrumTools::SpectrumToXYZprecise_1964(xyz, Spectrum(one, at, 1));
    // A single sample forms no segment. The result is exactly 0, replacing the values left from
    // the flat spectrum.
    expectNear(xyz, Xyz{0, 0, 0}, 0);

    // Beyond the data the end rows hold: two samples of 1 at 300 and 350 nm
    // add (row360 + row360) * 50.
    float const ones[] = {1.0f, 1.0f};
    float const below[] = {300.0f, 350.0f};
    SpectrumTools::SpectrumToXYZprecise_1964(xyz, Spectrum(ones, below, 2));
    std::vector<float> const r360 = row(360);
    expectRelative(xyz, Xyz{r360[1] * 100 * SpectrumTools::kNormalisationF, r360[2] * 100 * SpectrumTools::kNormalisationF,
                            r360[3] * 100 * SpectrumTools::kNormalisationF},
                   1e-5);
    // One segment of 70 nm adding both ends gives 140 times the last row, whose z is 0.
    float const above[] = {830.0f, 900.0f};
    SpectrumTools::SpectrumToXYZprecise_1964(xyz, Spectrum(ones, above, 2));
    std::vector<float> const r830 = row(830);
    expectRelative(xyz, Xyz{r830[1] * 140 * SpectrumTools::kNormalisationF, r830[2] * 140 * SpectrumTools::kNormalisationF, 0},
                   1e-5);
}
