// Fresnel reflectance of the interface forms and the complex-index loader.

#include "engine/bsdf/reflectance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace tq::quelt;

SpecF filled(float v)
{
    return SpecF{{v, v, v, v, v, v, v, v}};
}

WavelengthArray const wavelengths{{400.f, 440.f, 480.f, 520.f, 560.f, 600.f, 640.f, 680.f}};

// Computed through the selector, as the lobes call it.
SpecF fresnel(float c, SpecF const& etaI, SpecF const& etaT, SpecF const* kI = nullptr, SpecF const* kT = nullptr,
              float film = 0.f, float filmIor = 1.f, bool vacuum = false)
{
    SpecF out = filled(-7.f);
    Reflectance::ComputeFresnel(out, c, etaI, etaT, kI, kT, wavelengths, film, filmIor, vacuum);
    return out;
}

TEST(Reflectance, DielectricTable)
{
    struct Case {
        float c, etaI, etaT, expected;
    } const cases[] = {
        {1.f, 1.f, 1.5f, 0.04f},  // normal incidence into glass
        {0.3f, 1.5f, 1.5f, 0.f},  // equal indices: no interface
        {0.5f, 1.5f, 1.f, 1.f},   // beyond the critical angle
        {0.f, 1.f, 1.5f, 1.f},    // grazing
    };
    for (Case const& k : cases) {
        SpecF const f = fresnel(k.c, filled(k.etaI), filled(k.etaT));
        for (float v : f.v)
            EXPECT_NEAR(v, k.expected, 1e-5f) << k.c << " " << k.etaI << " " << k.etaT;
        float cosT = -3.f;
        EXPECT_NEAR(Reflectance::FresnelDielectricDielectric(cosT, k.c, k.etaI, k.etaT), k.expected, 1e-5f);
    }
    // Total internal reflection writes cos_t = 0; equal indices leave it.
    float cosT = -3.f;
    EXPECT_EQ(Reflectance::FresnelDielectricDielectric(cosT, 0.5f, 1.5f, 1.f), 1.f);
    EXPECT_EQ(cosT, 0.f);
    cosT = -3.f;
    EXPECT_EQ(Reflectance::FresnelDielectricDielectric(cosT, 0.5f, 1.5f, 1.5f), 0.f);
    EXPECT_EQ(cosT, -3.f);
}

TEST(Reflectance, DispersiveLanesAgreeWithTheScalarForm)
{
    // Eight different indices take the four-lane path; each lane must match
    // the exact scalar formula to single-precision accuracy.
    SpecF etaT;
    for (int i = 0; i < 8; ++i)
        etaT.v[i] = 1.3f + 0.07f * float(i);
    for (float c : {0.05f, 0.3f, 0.7f, 1.f}) {
        SpecF const f = fresnel(c, filled(1.f), etaT);
        SpecF const back = fresnel(c, etaT, filled(1.f));
        for (int i = 0; i < 8; ++i) {
            float cosT = 0.f;
            EXPECT_NEAR(f.v[i], Reflectance::FresnelDielectricDielectric(cosT, c, 1.f, etaT.v[i]), 2e-5f);
            EXPECT_NEAR(back.v[i], Reflectance::FresnelDielectricDielectric(cosT, c, etaT.v[i], 1.f), 2e-5f);
        }
    }
}

TEST(Reflectance, UniformIndicesGiveEachLanesResultToTheBit)
{
    // Indices equal in every lane are worked out once, as a scalar; that
    // must be exactly what the four-lane form gives each lane, or images
    // would change with the shortcut. Changing lane 7 alone forces the
    // four-lane form on the other seven.
    float const criticalCos = std::sqrt(1.f - (1.f / 1.5f) * (1.f / 1.5f));
    float const cosines[] = {1.f, 0.999999f, 0.7f, 0.3f, 0.05f, 1e-4f, 0.f, -0.f, -0.2f, criticalCos,
                             std::nextafter(criticalCos, 0.f), std::nextafter(criticalCos, 1.f)};
    struct Pair {
        float etaI, etaT;
    } const pairs[] = {
        {1.f, 1.5f},   // into glass
        {1.5f, 1.f},   // out of glass: total internal reflection below the critical angle
        {1.f, 1.f},    // no interface
        {1.33f, 1.5f}, // water on glass
        {2.4f, 1.f},   // out of a dense medium
        {1.f, 1e-20f}, // a vanishing far index: the root's argument falls below the normal range
    };
    auto const bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (Pair const& p : pairs) {
        for (float c : cosines) {
            SpecF const uniform = fresnel(c, filled(p.etaI), filled(p.etaT));
            SpecF etaT = filled(p.etaT);
            etaT.v[7] = p.etaT + 0.25f;
            SpecF const laneWise = fresnel(c, filled(p.etaI), etaT);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(bits(uniform.v[i]), bits(uniform.v[0])) << "lane " << i;
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(bits(uniform.v[i]), bits(laneWise.v[i]))
                    << "c " << c << " etaI " << p.etaI << " etaT " << p.etaT << " lane " << i << ": "
                    << uniform.v[i] << " against " << laneWise.v[i];
            // The sheet's form, one far index given as a number, is the same
            // to the bit, with a uniform near side and with one that is not.
            SpecF sheet = filled(-7.f);
            Reflectance::FresnelDielectricSheet(sheet, c, filled(p.etaI), p.etaT);
            SpecF etaI = filled(p.etaI);
            etaI.v[2] = p.etaI + 0.125f;
            SpecF sheetLanes = filled(-7.f);
            Reflectance::FresnelDielectricSheet(sheetLanes, c, etaI, p.etaT);
            SpecF const lanesGeneral = fresnel(c, etaI, filled(p.etaT));
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(bits(sheet.v[i]), bits(uniform.v[i])) << "c " << c << " sheet lane " << i;
                EXPECT_EQ(bits(sheetLanes.v[i]), bits(lanesGeneral.v[i])) << "c " << c << " sheet lane " << i;
            }
        }
    }
}

TEST(Reflectance, AbsorbingFormsWithoutAbsorptionAreDielectric)
{
    SpecF const zero = filled(0.f);
    for (float c : {0.1f, 0.5f, 0.9f, 1.f}) {
        for (float n : {1.2f, 1.5f, 2.4f}) {
            SpecF const plain = fresnel(c, filled(1.f), filled(n));
            SpecF const cd = fresnel(c, filled(1.f), filled(n), &zero, nullptr);
            SpecF const dc = fresnel(c, filled(1.f), filled(n), nullptr, &zero);
            SpecF const cc = fresnel(c, filled(1.f), filled(n), &zero, &zero);
            SpecF const vac = fresnel(c, filled(1.f), filled(n), nullptr, &zero, 0.f, 1.f, true);
            for (SpecF const* f : {&cd, &dc, &cc, &vac})
                EXPECT_NEAR(f->v[3], plain.v[3], 2e-5f) << c << " " << n;
        }
    }
}

TEST(Reflectance, ConductorFromVacuumIgnoresTheIncidentIndex)
{
    SpecF const n = filled(0.2f);
    SpecF const k = filled(3.9f);
    SpecF const a = fresnel(0.6f, filled(1.f), n, nullptr, &k, 0.f, 1.f, true);
    SpecF const b = fresnel(0.6f, filled(1.7f), n, &k, &k, 0.f, 1.f, true);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a.v[i], b.v[i]);
    // Against vacuum at normal incidence it agrees with the closed form.
    SpecF perpendicular;
    Reflectance::FresnelConductorPerpendicularOnVacuum(perpendicular, n, k);
    SpecF const normal = fresnel(1.f, filled(1.f), n, nullptr, &k, 0.f, 1.f, true);
    EXPECT_NEAR(normal.v[0], perpendicular.v[0], 1e-4f);
    Reflectance::FresnelConductorPerpendicularOnVacuum(perpendicular, filled(1.f), filled(0.f));
    EXPECT_EQ(perpendicular.v[0], 0.f);
}

TEST(Reflectance, EveryFormStaysWithinZeroAndOne)
{
    for (float c = 0.f; c <= 1.f; c += 0.0625f) {
        for (float n : {0.05f, 0.3f, 1.f, 1.5f, 3.f}) {
            for (float k : {0.f, 0.01f, 1.f, 5.f}) {
                SpecF const kk = filled(k);
                SpecF const results[] = {
                    fresnel(c, filled(1.f), filled(n)),
                    fresnel(c, filled(n), filled(1.f)),
                    fresnel(c, filled(1.f), filled(n), &kk, nullptr),
                    fresnel(c, filled(1.3f), filled(n), nullptr, &kk),
                    fresnel(c, filled(1.3f), filled(n), &kk, &kk),
                    fresnel(c, filled(1.f), filled(n), nullptr, &kk, 0.f, 1.f, true),
                    fresnel(c, filled(1.f), filled(n), nullptr, &kk, 350.f, 1.4f),
                };
                for (SpecF const& f : results) {
                    for (float v : f.v) {
                        EXPECT_GE(v, 0.f) << c << " " << n << " " << k;
                        EXPECT_LE(v, 1.f) << c << " " << n << " " << k;
                    }
                }
            }
        }
    }
}

TEST(Reflectance, ThinFilm)
{
    // A film of the outer medium's index is no film: the base seen at the
    // same angle remains (here a dielectric base, as the plain form gives).
    for (float c : {0.2f, 0.6f, 1.f}) {
        SpecF const film = fresnel(c, filled(1.f), filled(1.5f), nullptr, nullptr, 300.f, 1.f);
        SpecF const plain = fresnel(c, filled(1.f), filled(1.5f));
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(film.v[i], plain.v[i], 1e-4f) << c;
    }
    // A soap-like film interferes: the reflectance varies with wavelength.
    SpecF const f = fresnel(1.f, filled(1.f), filled(1.f), nullptr, nullptr, 400.f, 1.33f);
    float lo = 1.f, hi = 0.f;
    for (float v : f.v) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    EXPECT_GT(hi - lo, 0.02f);
    // A NaN thickness counts as none.
    SpecF const nanFilm = fresnel(1.f, filled(1.f), filled(1.5f), nullptr, nullptr, std::nanf(""), 1.33f);
    EXPECT_NEAR(nanFilm.v[0], 0.04f, 1e-5f);
}

TEST(Reflectance, PhaseOfARealInterface)
{
    // At normal incidence the s shift is 0 into the denser medium and π out
    // of it, in the convention the film's interference terms use.
    SpecF p, s;
    Reflectance::FresnelPhase(p, s, filled(1.f), filled(1.f), filled(1.5f), filled(0.f));
    EXPECT_NEAR(s.v[0], 0.f, 1e-6f);
    Reflectance::FresnelPhase(p, s, filled(1.f), filled(1.5f), filled(1.f), filled(0.f));
    EXPECT_NEAR(std::fabs(s.v[0]), 3.1415927f, 1e-5f);
}

std::vector<tq::math::VecT<2ull, double>> samples(std::vector<std::pair<double, double>> const& pairs)
{
    std::vector<tq::math::VecT<2ull, double>> out;
    for (auto const& [x, y] : pairs)
        out.push_back(tq::math::VecT<2ull, double>{{x, y}});
    return out;
}

ComplexSamples view(std::vector<tq::math::VecT<2ull, double>>& v)
{
    ComplexSamples ref;
    ref.ptr = v.empty() ? nullptr : v.data();
    ref.count = v.size();
    return ref;
}

TEST(Reflectance, LoadComplexIor)
{
    ComplexIor ior;
    auto none = samples({});
    // Three samples in range (and several outside) are too few.
    auto three = samples({{200, 1.0}, {300, 1.1}, {400, 1.2}, {500, 1.3}, {600, 1.4}, {800, 1.5}, {900, 1.6}});
    EXPECT_FALSE(Reflectance::LoadComplexIor(ior, view(three), view(none)));
    EXPECT_FALSE(ior.present());
    EXPECT_EQ(ior.nTable[100], 0.f);

    auto four = samples({{390, 1.2}, {500, 1.3}, {600, 1.4}, {700, 1.5}});
    ASSERT_TRUE(Reflectance::LoadComplexIor(ior, view(four), view(none)));
    EXPECT_TRUE(ior.present());
    for (float k : ior.kTable)
        EXPECT_EQ(k, 0.f);
    // The table holds the ends beyond the samples and interpolates between.
    EXPECT_NEAR(ior.nTable[0], 1.2f, 1e-6f);
    EXPECT_NEAR(ior.nTable[255], 1.5f, 1e-6f);
    float const at500 = ior.nTable[89]; // bin 89 lies at 500.4 nm
    EXPECT_NEAR(at500, 1.3f, 1e-3f);

    // Copies are deep.
    ComplexIor copy;
    copy = ior;
    ior.reset();
    EXPECT_TRUE(copy.present());
    EXPECT_EQ(copy.n.count(), 256u);
    EXPECT_NEAR(copy.nTable[255], 1.5f, 1e-6f);
}

TEST(Reflectance, Update256HoldsTheEnds)
{
    ComplexIor ior;
    ASSERT_TRUE(ior.n.create(3, 450.0, 650.0));
    ior.n.values[0] = 2.0;
    ior.n.values[1] = 3.0;
    ior.n.values[2] = 5.0;
    ior.update256();
    EXPECT_EQ(ior.nTable[0], 2.f);   // 380 nm, below the first
    EXPECT_EQ(ior.nTable[255], 5.f); // 725 nm, above the last
    EXPECT_NEAR(ior.nTable[148], 3.f + 2.f * float((complexIorTableWavelength(148) - 550.0) / 100.0), 1e-5f);
    EXPECT_EQ(ior.kTable[10], 0.f); // an empty k stays 0
}

} // namespace
