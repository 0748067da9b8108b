// The microfacet lobe's shared parts: its slots, the per-hit set-up with its
// medium, microfacet normals with retries in all four forms, and the
// Fresnel term's branches.

#include "tests/engine/bsdf_harness.h"
#include "tests/engine/bsdf_msa_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace engine_test;
namespace harness = engine_test::bsdf;

// Calls the lobe's functions directly on contexts filled by hand and compares the results with
// values worked out in the tests. onHit prepares the context for one hit; generateM and
// computeFresnel read such a context, which their tests fill through LobeHit instead of running
// onHit. generateM comes in four forms, float or double, with retries drawn from a random source
// or read from a ready array of eight pairs, and they have to keep the same rules. The density and
// the acceptance rule are written out again here as a reference.
TEST(BsdfMSA, SlotsFollowTheKindOfLobe)
{
    struct Case {
        char const* name;
        bool dielectric;
        float sheet;
        bool btdf, refractive, transparent;
    };
    // A dielectric lobe refracts unless it has a sheet index: a non-zero sheetIor turns it from
    // refractive to transparent, while it keeps its transmitting part.
    Case const cases[] = {
        {"conductor", false, 0.f, false, false, false},
        {"dielectric", true, 0.f, true, true, false},
        {"sheet", true, 1.5f, true, false, true},
    };
    for (Case const& c : cases) {
        BsdfMSA lobe;
        lobe.microfacet.isDielectric = c.dielectric;
        lobe.sheetIor = c.sheet;
        lobe.lowestSmoothness = 0.25f;
        lobe.highestSmoothness = 0.75f;
        EXPECT_TRUE(lobe.onHasBrdf()) << c.name;
        EXPECT_EQ(lobe.onHasBtdf(), c.btdf) << c.name;
        EXPECT_EQ(lobe.onRefractive(), c.refractive) << c.name;
        EXPECT_EQ(lobe.onTransparent(), c.transparent) << c.name;
        EXPECT_EQ(lobe.onLowestSmoothness(), 0.25f) << c.name;
        EXPECT_EQ(lobe.onHighestSmoothness(), 0.75f) << c.name;
        EXPECT_FALSE(lobe.onHasTextureReflectance()) << c.name;
        EXPECT_EQ(lobe.onPrepare(), sizeof(BsdfMSA::Context)) << c.name;
    }
    BsdfMSA const fresh;
    EXPECT_TRUE(fresh.multipleScattering);
    EXPECT_EQ(fresh.sheetIor, 0.f);
    EXPECT_EQ(fresh.medium.depth, 0.f);
    EXPECT_EQ(fresh.medium.anisotropy, 0.f);
}

// A lobe whose distribution has its own constant index 1.5 and roughness.
BsdfMSA& plainDielectric(BsdfMSA& lobe)
{
    lobe.microfacet.isDielectric = true;
    std::fill(std::begin(lobe.microfacet.cache.iorSpectrum.values), std::end(lobe.microfacet.cache.iorSpectrum.values),
              1.5f);
    lobe.microfacet.cache.cachedRoughness = float2{0.3f, 0.3f};
    return lobe;
}

TEST(BsdfMSA, HitWithoutInnerIndexAndUncolouredInteriorTransmitsAll)
{
    BsdfMSA lobe;
    plainDielectric(lobe);
    LobeHit h;
    h.material().hitFlags = hitNoInnerIor;
    // A stale value, so the ones checked below must come from onHit.
    h.ctx.transmittance = specFilled(7.f);
    // The null inner index makes the lobe supply the far side itself, and the final false means no
    // medium is asked for.
    lobe.onHit(reinterpret_cast<BsdfContext&>(h.ctx), h.material(), h.outer, nullptr, 3, false);
    for (float v : h.ctx.transmittance.v)
        EXPECT_EQ(v, 1.f);
    // The per-hit fill ran: own index as the far side, near side the outer.
    EXPECT_EQ(h.ctx.iorIncident, &h.outer);
    // iorFar points into the context itself, so a plain copy of the context would still refer to
    // the old one.
    EXPECT_EQ(h.ctx.iorFar, &h.ctx.iorValues);
    EXPECT_EQ(h.ctx.iorValues.v[0], 1.5f);
    EXPECT_EQ(h.ctx.heroLane, 3);
    EXPECT_EQ(h.ctx.materialContext, &h.material());
}

TEST(BsdfMSA, HitWithInnerIndexClearsTheMedium)
{
    BsdfMSA lobe;
    plainDielectric(lobe);
    LobeHit h;
    SpecF stale = specFilled(3.f);
    MaterialContext& mc = h.material();
    // Stale medium values. onHit must clear them even though a medium is asked for, because an
    // inner index is given.
    mc.attenuation = &stale;
    mc.scattering = &stale;
    mc.anisotropy = 0.4f;
    mc.mediumKind = mediumDielectric;
    lobe.onHit(reinterpret_cast<BsdfContext&>(h.ctx), mc, h.outer, &h.inner, 0, true);
    EXPECT_EQ(mc.attenuation, nullptr);
    EXPECT_EQ(mc.scattering, nullptr);
    EXPECT_EQ(mc.anisotropy, 0.f);
    EXPECT_EQ(mc.mediumKind, mediumNone);
    // The inner index is used by address, so the caller's object has to live as long as the
    // context is read.
    EXPECT_EQ(h.ctx.iorFar, &h.inner);
}

TEST(BsdfMSA, LambertFallbackHasNoExtinction)
{
    BsdfMSA lobe;
    LobeHit h;
    h.material().pathFactor = 1.f;
    h.material().frameBlend = 0.f;
    // A stale extinction that the fallback has to overwrite.
    h.ctx.kValues = specFilled(9.f);
    lobe.onHit(reinterpret_cast<BsdfContext&>(h.ctx), h.material(), h.outer, nullptr, 0, true);
    // If the fallback were not taken, the zero extinction below would prove nothing about it, so
    // the test stops here.
    ASSERT_TRUE(h.ctx.asLambert);
    for (float v : h.ctx.kValues.v)
        EXPECT_EQ(v, 0.f);
}

class BsdfMSANodes : public MaterialNodesTest {};

TEST_F(BsdfMSANodes, ScatteringInteriorOpensADielectricMedium)
{
    Node scattering(sdk->createNode(String("testValue"), String("scatter"), String()));
    ASSERT_FALSE(scattering.isNull());
    BsdfMSA lobe;
    plainDielectric(lobe);
    // The empty input leaves the medium without a volume attenuation; the scattering node is its
    // one source.
    lobe.medium.set(tq::quelt_sdk::Input(), 0.f, scattering);
    lobe.medium.anisotropy = 0.3f;
    LobeHit h;
    MaterialContext& mc = h.material();
    lobe.onHit(reinterpret_cast<BsdfContext&>(h.ctx), mc, h.outer, nullptr, 0, true);
    EXPECT_EQ(mc.mediumKind, mediumDielectric);
    // The material context gets pointers into h.ctx, so they are valid only while that object
    // lives.
    EXPECT_EQ(mc.scattering, &h.ctx.scattering);
    // Without a volume attenuation the scattering stands in for it.
    EXPECT_EQ(mc.attenuation, &h.ctx.scattering);
    EXPECT_EQ(mc.anisotropy, 0.3f);

    // The same hit with the medium not asked for leaves the context alone.
    mc.mediumKind = mediumNone;
    mc.scattering = nullptr;
    lobe.onHit(reinterpret_cast<BsdfContext&>(h.ctx), mc, h.outer, nullptr, 0, false);
    EXPECT_EQ(mc.mediumKind, mediumNone);
    EXPECT_EQ(mc.scattering, nullptr);
}

// The visible-normal density of m seen from wo, restricted to the normals
// the lobe accepts.
double visibleNormalPdf(MicrofacetGGX const& ggx, double3 const& m, double3 const& wo, float2 alpha)
{
    double const c = dot(m, wo);
    // 2 * c * m.z - wo.z is the height of the mirrored direction 2c·m − wo. With wo.z = 0.5, m.z =
    // 0.5 and c = 0.4 it is -0.1: the reflection would go below the surface and the normal is
    // rejected. Writing the test as a negation rejects NaN as well.
    if (!(m.z >= 1e-6 && c >= 1e-6 && 2 * c * m.z - wo.z >= 1e-6))
        return 0.0;
    // With the second direction along the surface normal, its own shadowing factor is 1 and onG
    // reduces to the masking of wo. The division needs wo.z above zero, which the cosines used
    // here satisfy.
    return ggx.onG(wo, double3{0, 0, 1}, m, alpha) * c * ggx.onD(m, alpha) / wo.z;
}

bool accepted(double3 const& m, double3 const& wo)
{
    // Same limits as in visibleNormalPdf; the two must be changed together.
    double const c = dot(m, wo);
    return m.z >= 1e-6 && c >= 1e-6 && 2 * c * m.z - wo.z >= 1e-6;
}

TEST(BsdfMSA, GeneratedNormalsFollowTheVisibleNormalDensity)
{
    float2 const alphas[] = {{0.5f, 0.5f}, {0.3f, 0.8f}};
    double const cosines[] = {0.9, 0.5, 0.05};
    enum Form { floatRng, doubleRng, floatArray, doubleArray };
    char const* const names[] = {"float", "double", "float array", "double array"};
    // Two roughness pairs, three cosines and four forms. The count goes into the p-value
    // threshold, so it has to follow the arrays.
    int const cases = 2 * 3 * 4;
    BsdfMSA lobe;
    for (float2 alpha : alphas) {
        LobeHit h;
        h.roughness(alpha.x, alpha.y);
        for (double cw : cosines) {
            double3 const wo = fromCosine(cw, 0.7);
            for (int form = floatRng; form <= doubleArray; ++form) {
                SeededRandom rng(1234 + form);
                bool rulesHeld = true;
                auto sample = [&](double3& m) {
                    unsigned tries = 0;
                    double c = 0.0;
                    if (form == floatRng || form == floatArray) {
                        float3 mf{};
                        if (form == floatRng) {
                            // The first candidate uses this pair; further ones are drawn from rng
                            // inside the call.
                            float2 const u = rng.uniformFloat2();
                            c = lobe.generateM(mf, tries, rng, toF(wo), h.ctx, u);
                        } else {
                            // This form gets no random source, so a pair for each of the eight
                            // tries must be ready.
                            float2 u[8];
                            for (float2& p : u)
                                p = rng.uniformFloat2();
                            c = lobe.generateM(mf, tries, toF(wo), h.ctx, u);
                        }
                        m = toD(mf);
                    } else if (form == doubleRng) {
                        float2 const u = rng.uniformFloat2();
                        c = lobe.generateM(m, tries, rng, wo, h.ctx, u);
                    } else {
                        float2 u[8];
                        for (float2& p : u)
                            p = rng.uniformFloat2();
                        c = lobe.generateM(m, tries, wo, h.ctx, u);
                    }
                    // Exact zero is the failure mark: an accepted cosine is at least about 1e-6.
                    if (c == 0.0)
                        return false;
                    // Single-precision candidates are tested in float.
                    double const tol = form == floatRng || form == floatArray ? 1e-5 : 1e-12;
                    rulesHeld = rulesHeld && tries >= 1 && tries <= 8 && std::fabs(c - dot(m, wo)) < tol &&
                                m.z >= 1e-6 - tol;
                    double const len = std::sqrt(dot(m, m));
                    m = double3{m.x / len, m.y / len, m.z / len};
                    return true;
                };
                auto pdf = [&](double3 const& m) { return visibleNormalPdf(lobe.microfacet, m, wo, alpha); };
                harness::ChiSquareResult const r = harness::chiSquareSphere(sample, pdf, 200000);
                EXPECT_TRUE(rulesHeld) << names[form];
                EXPECT_GE(r.pValue, harness::chiSquareThreshold(cases))
                    << names[form] << " alpha " << alpha.x << "," << alpha.y << " wo.z " << cw << " chi2 " << r.chi2
                    << " dof " << r.dof << " worst " << r.worst;
                EXPECT_LT(r.failed, r.samples / 100) << names[form] << " wo.z " << cw;
            }
        }
    }
}

// Counts the pairs drawn.
class CountingRandom final : public RandomManager {
public:
    std::uint32_t uniformUint() override { return 0; }
    std::uint32_t uniformUint(unsigned int) override { return 0; }
    double uniformDouble() override { return 0.5; }
    double2 uniformDouble2() override { return {0.5, 0.5}; }
    float uniformFloat() override { return 0.5f; }
    float2 uniformFloat2() override
    {
        // The other methods do not count, so a retry drawn through one of them would miss the
        // expected total.
        ++pairs;
        // The same pair each time, so a retry meets the same rejection as the one before it.
        return {0.9f, 0.5f};
    }
    float uniformRandomFloat() override { return 0.5f; }
    float2 uniformRandomFloat2() override { return {0.5f, 0.5f}; }
    double uniformRandomDouble() override { return 0.5; }
    double2 uniformRandomDouble2() override { return {0.5, 0.5}; }
    int pairs = 0;
};

TEST(BsdfMSA, EightRejectedCandidatesFailAndKeepTries)
{
    // A nearly smooth lobe seen at a cosine of 1e-9: every normal is almost
    // the surface normal, so m·wo stays below 1e-6.
    BsdfMSA lobe;
    LobeHit h;
    h.roughness(0.001f, 0.001f);
    double3 const wo = fromCosine(1e-9);
    float2 u[8];
    for (int i = 0; i < 8; ++i)
        u[i] = float2{0.9f - 0.01f * float(i), 0.45f + 0.01f * float(i)};

    CountingRandom rngF, rngD;
    // Outside the range 1 to 8, so an untouched count can be told from a written one. The 5s in mf
    // serve the same purpose.
    unsigned tries = 99;
    float3 mf{5.f, 5.f, 5.f};
    EXPECT_EQ(lobe.generateM(mf, tries, rngF, toF(wo), h.ctx, u[0]), 0.f);
    EXPECT_EQ(tries, 99u);
    EXPECT_EQ(mf.x, 5.f);
    // Eight candidates take seven drawn pairs, because the first uses the pair passed in.
    EXPECT_EQ(rngF.pairs, 7);

    double3 md{};
    EXPECT_EQ(lobe.generateM(md, tries, rngD, wo, h.ctx, u[0]), 0.0);
    EXPECT_EQ(tries, 99u);
    EXPECT_EQ(rngD.pairs, 7);
    EXPECT_TRUE(std::isfinite(md.z));

    EXPECT_EQ(lobe.generateM(mf, tries, toF(wo), h.ctx, u), 0.f);
    EXPECT_EQ(lobe.generateM(md, tries, wo, h.ctx, u), 0.0);
    EXPECT_EQ(tries, 99u);

    // A rougher lobe seen from above takes the first pair.
    h.roughness(0.5f, 0.5f);
    double3 const up = fromCosine(0.8);
    EXPECT_GT(lobe.generateM(md, tries, up, h.ctx, u), 0.0);
    EXPECT_EQ(tries, 1u);
    EXPECT_TRUE(accepted(md, up));
}

TEST(BsdfMSA, FresnelBranches)
{
    // Conductor at normal incidence: ((n − 1)² + k²)/((n + 1)² + k²).
    {
        BsdfMSA lobe;
        LobeHit h;
        h.conductor(0.2f, 3.f);
        SpecF f;
        lobe.computeFresnel(f, 1.f, h.ctx, true);
        // With n = 0.2 and k = 3 against an index of 1 this is 9.64 / 10.44, about 0.923.
        float const f0 = (0.64f + 9.f) / (1.44f + 9.f);
        for (float v : f.v)
            EXPECT_NEAR(v, f0, 1e-5f);
        SpecF fd;
        lobe.computeFresnel(fd, 1.0, h.ctx, true);
        EXPECT_NEAR(fd.v[3], f0, 1e-5f);
    }
    // A sheet takes its own index as the far side in every lane.
    {
        BsdfMSA lobe;
        dielectricLobe(lobe).sheetIor = 1.5f;
        LobeHit h;
        // The far index 2 would give 1/9; the expected 0.04 is ((1.5 − 1)/(1.5 + 1))², so the
        // sheet's index must have been used.
        h.dielectric(1.f, 2.f);
        SpecF f;
        lobe.computeFresnel(f, 1.f, h.ctx, true);
        for (float v : f.v)
            EXPECT_NEAR(v, 0.04f, 1e-5f);
    }
    // A dielectric seen from inside swaps the indices: total reflection at
    // 60 degrees from 1.5 into 1.
    {
        BsdfMSA lobe;
        dielectricLobe(lobe);
        LobeHit h;
        h.dielectric(1.f, 1.5f);
        SpecF outside, inside;
        lobe.computeFresnel(outside, 0.5f, h.ctx, true);
        // sin 60° times 1.5 is about 1.3, more than 1, so no refracted ray exists. From outside
        // the same angle reflects about 0.09.
        lobe.computeFresnel(inside, 0.5f, h.ctx, false);
        EXPECT_GT(outside.v[0], 0.05f);
        EXPECT_LT(outside.v[0], 0.2f);
        EXPECT_NEAR(inside.v[0], 1.f, 1e-6f);
        SpecF insideD;
        lobe.computeFresnel(insideD, 0.5, h.ctx, false);
        EXPECT_NEAR(insideD.v[0], 1.f, 1e-6f);
    }
}

TEST(BsdfMSA, TabulatedFilmReadsRowsWithinTheTable)
{
    BsdfMSA lobe;
    dielectricLobe(lobe);
    constexpr int rows = 10;
    auto fill = [](Vector<UniformSpec256, true>& table, float base) {
        for (int r = 0; r < rows; ++r) {
            UniformSpec256* row = table.add();
            ASSERT_NE(row, nullptr);
            // A cell's value tells its place: column 255 adds 0.00255, less than one row step of
            // 0.01, and one column step of 1e-5 is above the 2e-6 tolerance used below.
            for (int b = 0; b < 256; ++b)
                (*row)[b] = base + 0.01f * float(r) + 1e-5f * float(b);
        }
    };
    fill(lobe.microfacet.cache.ercTable, 0.1f);
    fill(lobe.microfacet.cache.ircTable, 0.5f);
    lobe.microfacet.cache.tabulatedColumns = rows;
    LobeHit h;
    h.dielectric(1.f, 1.5f);
    auto expected = [&](float base, int row, int lane) {
        return base + 0.01f * float(row) + 1e-5f * float(h.vd.index[lane]);
    };
    struct Case {
        float cosine;
        bool external;
        // The angle is spread over rows 0 to 9. A cosine of -0.2 works out at about row 10.2 and
        // is expected to stop at the last one.
        int row;
    };
    // acos(0.5)·(2/π)·9 = 6 exactly in real numbers.
    Case const cases[] = {{1.f, true, 0}, {1.f, false, 0}, {0.f, true, 9}, {-0.2f, false, 9}, {0.5f, true, 6}};
    for (Case const& c : cases) {
        // The hit flag picks the table, ercTable with it and ircTable without; the last argument
        // of computeFresnel stays true throughout.
        h.material().hitFlags = c.external ? hitNoInnerIor : 0u;
        SpecF f;
        lobe.computeFresnel(f, c.cosine, h.ctx, true);
        for (int l = 0; l < 8; ++l)
            EXPECT_NEAR(f.v[l], expected(c.external ? 0.1f : 0.5f, c.row, l), 2e-6f)
                << "cosine " << c.cosine << " lane " << l;
    }
    // The double form has no tabulated branch: a plain dielectric term.
    SpecF fd;
    lobe.computeFresnel(fd, 1.0, h.ctx, true);
    EXPECT_NEAR(fd.v[0], 0.04f, 1e-5f);
}

} // namespace
