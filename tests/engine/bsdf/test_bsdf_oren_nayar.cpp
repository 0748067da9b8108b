// The rough-diffuse lobe: roughness from the node, the factor's terms,
// exact Lambert at roughness 0, reciprocity, both samplers against the
// cosine density and against evaluation, and energy: a white lobe never
// reflects more than it receives, which the polar-angle form of the
// coupling term would break at grazing view.

#include "tests/engine/diffuse_lobe_support.h"
#include "tests/engine/material_fixture.h"

#include "engine/bsdf/bsdf_oren_nayar.h"

#include <cmath>
#include <vector>

namespace {

using namespace tq::quelt;
using engine_test::chiSquare79At01Percent;
using engine_test::chiSquareCosine;
using engine_test::lobePi;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::Uniforms;
using engine_test::whiteSummingSpectral;
using tq::quelt_sdk::AttrType;
using tq::String;
using tq::math::Rgbad;

// A lobe context filled directly, as onHit leaves it.
BsdfOrenNayar::Context contextOf(float sigma2, float reflectance = 1.f)
{
    BsdfOrenNayar::Context c{};
    c.reflectance = specFilled(reflectance);
    c.sigma2 = sigma2;
    return c;
}

double3 unitDirection(double cosTheta, double phi)
{
    double const s = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
    return double3{s * std::cos(phi), s * std::sin(phi), cosTheta};
}

float3 narrow(double3 const& d)
{
    return float3{float(d.x), float(d.y), float(d.z)};
}

class OrenNayar : public MaterialNodesTest {
protected:
    Node node(double gd, Rgbad reflectance = Rgbad{{0.5, 0.5, 0.5, 1.0}})
    {
        Node n = make("orenNayar", ("on" + std::to_string(counter++)).c_str());
        add(n, "reflectance", AttrType::Rgba, reflectance);
        add(n, "gd", AttrType::Real, gd);
        return n;
    }

    // onHit on a fresh context with the white-summing wavelength set.
    BsdfOrenNayar::Context hit(BsdfOrenNayar const& lobe)
    {
        big = makeContext();
        big->context.spectral = &whiteSummingSpectral();
        BsdfOrenNayar::Context c{};
        SpecF const outer = specFilled(1.f);
        lobe.onHit(c, big->context, outer, nullptr, 0, false);
        EXPECT_EQ(c.material, &big->context);
        return c;
    }

    std::unique_ptr<MaterialContextBig> big;
    int counter = 0;
};

TEST_F(OrenNayar, RoughnessBecomesSigma2FromTheNode)
{
    struct Case {
        double gd;
        double sigma2;
    };
    // σ² = 4·s³ of the percentage as a fraction, limited to [0, 1].
    for (Case const c : {Case{0, 0.0}, Case{50, 0.5}, Case{100, 4.0}, Case{150, 4.0}, Case{-20, 0.0}}) {
        BsdfOrenNayar lobe;
        EXPECT_TRUE(lobe.initialize(node(c.gd)));
        EXPECT_NEAR(lobe.sigma2, c.sigma2, 1e-12) << c.gd;
        EXPECT_FLOAT_EQ(hit(lobe).sigma2, float(c.sigma2)) << c.gd;
    }

    // A node as the core definitions make it: gd 0 (Lambert) and a grey of 0.5.
    {
        BsdfOrenNayar lobe;
        ASSERT_TRUE(lobe.initialize(make("orenNayar", "asDefined")));
        EXPECT_EQ(lobe.sigma2, 0.0);
        BsdfOrenNayar::Context const c = hit(lobe);
        EXPECT_EQ(c.sigma2, 0.f);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(c.reflectance.v[k], 0.5f, 1e-6f) << k;
    }

    // A connected value is already the fraction: 1 gives σ² 4, 0.5 gives 0.5.
    for (double const v : {1.0, 0.5}) {
        Node n = node(0);
        ASSERT_TRUE(n.findInput(String("gd")).connect(valueOutput(("v" + std::to_string(counter++)).c_str(), v)));
        BsdfOrenNayar lobe;
        lobe.sigma2 = 123.0;
        ASSERT_TRUE(lobe.initialize(n));
        EXPECT_EQ(lobe.sigma2, 123.0); // not touched for a connected roughness
        EXPECT_FLOAT_EQ(hit(lobe).sigma2, float(4.0 * v * v * v));
    }
}

TEST_F(OrenNayar, SlotsAndTexturedReflectance)
{
    BsdfOrenNayar lobe;
    ASSERT_TRUE(lobe.initialize(node(30)));
    EXPECT_TRUE(lobe.onHasBrdf());
    EXPECT_FALSE(lobe.onHasBtdf());
    EXPECT_FALSE(lobe.onRefractive());
    EXPECT_FALSE(lobe.onTransparent());
    EXPECT_EQ(lobe.onLowestSmoothness(), 0.f);
    EXPECT_EQ(lobe.onHighestSmoothness(), 0.f);
    EXPECT_FALSE(lobe.onHasTextureReflectance());
    EXPECT_EQ(lobe.onPrepare(), sizeof(BsdfOrenNayar::Context));

    Node textured = node(30);
    ASSERT_TRUE(textured.findInput(String("reflectance")).connect(make("testColour", "tex").output(String("out"))));
    ASSERT_TRUE(lobe.initialize(textured));
    EXPECT_TRUE(lobe.onHasTextureReflectance());
}

TEST_F(OrenNayar, ReflectanceIsClampedPerWavelength)
{
    BsdfOrenNayar lobe;
    ASSERT_TRUE(lobe.initialize(node(0, Rgbad{{2.0, 0.5, 0.5, 1.0}})));
    BsdfOrenNayar::Context const c = hit(lobe);
    VectorizedData const& d = whiteSummingSpectral();
    for (int k = 0; k < 8; ++k) {
        float const raw = 2.f * d.reflectanceRed[k] + 0.5f * d.reflectanceGreen[k] + 0.5f * d.reflectanceBlue[k];
        EXPECT_FLOAT_EQ(c.reflectance.v[k], std::min(raw, 1.f)) << k;
    }
    EXPECT_EQ(c.reflectance.v[7], 1.f); // the red-heavy lane is over 1 before the clamp

    // A change of the constant colour reaches the hits through onPrepare.
    ASSERT_TRUE(lobe.reflectanceInput.set(Rgbad{{0.25, 0.25, 0.25, 1.0}}));
    (void)lobe.onPrepare();
    EXPECT_FLOAT_EQ(hit(lobe).reflectance.v[3], 0.25f);
}

TEST(OrenNayarFactor, TermsAndNormalIncidence)
{
    BsdfOrenNayar::Terms const t = BsdfOrenNayar::ComputeTerms(4.0);
    EXPECT_NEAR(t.a, 0.538106, 1e-6);
    EXPECT_NEAR(t.b, 0.440098, 1e-6);
    // At normal incidence and exit the coupling term vanishes: f = A.
    for (double const s2 : {0.5, 4.0}) {
        double3 const n{0, 0, 1};
        EXPECT_NEAR(BsdfOrenNayar::Factor(s2, n, n), BsdfOrenNayar::ComputeTerms(s2).a, 1e-15);
        EXPECT_NEAR(BsdfOrenNayar::Factor(float(s2), narrow(n), narrow(n)), BsdfOrenNayar::ComputeTerms(s2).a, 1e-6);
    }
    // The azimuth decides: opposite azimuths get no coupling, equal ones the
    // most: A + B·sin α·tan β.
    double3 const wi = unitDirection(0.6, 0.0);
    double3 const same = unitDirection(0.8, 0.0);
    double3 const opposite = unitDirection(0.8, lobePi);
    auto const [a, b] = BsdfOrenNayar::ComputeTerms(0.5);
    double const alpha = std::acos(0.6), beta = std::acos(0.8);
    EXPECT_NEAR(BsdfOrenNayar::Factor(0.5, wi, same), a + b * std::sin(alpha) * std::tan(beta), 1e-12);
    EXPECT_NEAR(BsdfOrenNayar::Factor(0.5, wi, opposite), a, 1e-12);
    EXPECT_NEAR(BsdfOrenNayar::Factor(0.5, wi, unitDirection(0.8, lobePi / 3)),
                a + b * 0.5 * std::sin(alpha) * std::tan(beta), 1e-12);
}

TEST(OrenNayarLobe, RoughnessZeroIsExactlyLambert)
{
    BsdfOrenNayar const lobe;
    BsdfOrenNayar::Context c = contextOf(0.f);
    for (int k = 0; k < 8; ++k)
        c.reflectance.v[k] = 0.1f * float(k + 1);
    Uniforms u;
    for (int i = 0; i < 200; ++i) {
        double3 const wo = unitDirection(0.05 + 0.9 * u.next(), 2 * lobePi * u.next());
        BsdfSample s{};
        ASSERT_TRUE(lobe.sample(s, c, narrow(wo), u.next2f()));
        EXPECT_NEAR(s.pdf, s.wi.z / lobePi, 1e-6);
        BsdfSampleBPT sd{};
        ASSERT_TRUE(lobe.sample(sd, c, wo, u.next2()));
        EXPECT_NEAR(sd.pdf, sd.wi.z / lobePi, 1e-15);
        BsdfContribution e{};
        lobe.evaluate(e, s.wi, narrow(wo), c);
        BsdfContributionBPT ed{};
        lobe.evaluate(ed, sd.wi, wo, c);
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(s.weight.v[k], c.reflectance.v[k]);
            ASSERT_EQ(sd.weight.v[k], c.reflectance.v[k]);
            ASSERT_EQ(e.value.v[k], c.reflectance.v[k]);
            ASSERT_EQ(ed.value.v[k], c.reflectance.v[k]);
            ASSERT_EQ(ed.valueReverse.v[k], c.reflectance.v[k]);
        }
    }
}

TEST(OrenNayarLobe, ReciprocalInBothPrecisions)
{
    BsdfOrenNayar const lobe;
    Uniforms u(7);
    for (float const s2 : {0.5f, 4.f}) {
        BsdfOrenNayar::Context const c = contextOf(s2);
        for (int i = 0; i < 500; ++i) {
            double3 const a = unitDirection(0.01 + 0.99 * u.next(), 2 * lobePi * u.next());
            double3 const b = unitDirection(0.01 + 0.99 * u.next(), 2 * lobePi * u.next());
            BsdfContributionBPT ab{}, ba{};
            lobe.evaluate(ab, a, b, c);
            lobe.evaluate(ba, b, a, c);
            // The value is the factor times the reflectance; the BRDF is
            // that over π, so reciprocity is the factor's symmetry.
            ASSERT_DOUBLE_EQ(ab.value.v[0], ba.value.v[0]);
            ASSERT_EQ(ab.value.v[0], ab.valueReverse.v[0]);
            ASSERT_DOUBLE_EQ(ab.pdfReverse, ba.pdf);
            BsdfContribution fab{}, fba{};
            lobe.evaluate(fab, narrow(a), narrow(b), c);
            lobe.evaluate(fba, narrow(b), narrow(a), c);
            ASSERT_NEAR(fab.value.v[0], fba.value.v[0], 1e-6f);
            ASSERT_NEAR(fab.value.v[0], ab.value.v[0], 1e-5f);
        }
    }
}

TEST(OrenNayarLobe, SamplersFollowTheCosineDensityAndMatchEvaluation)
{
    BsdfOrenNayar const lobe;
    BsdfOrenNayar::Context const c = contextOf(4.f, 0.7f);
    double3 const wo = unitDirection(0.3, 1.0);
    Uniforms u(11);
    constexpr int n = 200000;
    double const floatChi = chiSquareCosine(
        [&] {
            BsdfSample s{};
            EXPECT_TRUE(lobe.sample(s, c, narrow(wo), u.next2f()));
            BsdfContribution e{};
            lobe.evaluate(e, s.wi, narrow(wo), c);
            EXPECT_NEAR(e.pdf, s.pdf, 1e-6f);
            EXPECT_NEAR(e.value.v[2], s.weight.v[2], 1e-5f);
            return double3{s.wi.x, s.wi.y, s.wi.z};
        },
        n, +1.0);
    double const doubleChi = chiSquareCosine(
        [&] {
            BsdfSampleBPT s{};
            EXPECT_TRUE(lobe.sample(s, c, wo, u.next2()));
            BsdfContributionBPT e{};
            lobe.evaluate(e, s.wi, wo, c);
            EXPECT_NEAR(e.pdf, s.pdf, 1e-12);
            EXPECT_NEAR(e.pdfReverse, s.pdfReverse, 1e-12);
            EXPECT_NEAR(s.pdfReverse, 0.3 / lobePi, 1e-12);
            EXPECT_EQ(e.value.v[2], s.weight.v[2]);
            EXPECT_EQ(s.weightReverse.v[2], s.weight.v[2]);
            return s.wi;
        },
        n, +1.0);
    EXPECT_LT(floatChi, chiSquare79At01Percent);
    EXPECT_LT(doubleChi, chiSquare79At01Percent);
}

// The albedo of a white lobe for a view direction: the mean sample weight
// over a stratified grid of the cosine sampler (the weight is the value over
// the density).
double albedo(BsdfOrenNayar const& lobe, float sigma2, double cosWo)
{
    BsdfOrenNayar::Context const c = contextOf(sigma2);
    double3 const wo = unitDirection(cosWo, 0.4);
    constexpr int grid = 256;
    double sum = 0;
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j) {
            BsdfSampleBPT s{};
            (void)lobe.sample(s, c, wo, double2{(i + 0.5) / grid, (j + 0.5) / grid});
            sum += s.weight.v[0];
        }
    return sum / (grid * grid);
}

TEST(OrenNayarLobe, WhiteLobeReflectsNoMoreThanItReceives)
{
    BsdfOrenNayar const lobe;
    for (float const s2 : {0.5f, 4.f})
        for (double const cosWo : {1.0, 0.7, 0.5, 0.2, 0.1, 0.01})
            EXPECT_LE(albedo(lobe, s2, cosWo), 1.0) << s2 << " at " << cosWo;
    // The figures of the azimuth form (the polar form gives 1.04 and 1.20).
    EXPECT_NEAR(albedo(lobe, 0.5f, 0.5), 0.81, 0.01);
    EXPECT_NEAR(albedo(lobe, 0.5f, 0.01), 0.89, 0.01);
    EXPECT_NEAR(albedo(lobe, 4.f, 1.0), BsdfOrenNayar::ComputeTerms(4.0).a, 1e-6);
}

TEST(OrenNayarLobe, RejectedSamplesAndEvaluations)
{
    BsdfOrenNayar const lobe;
    BsdfOrenNayar::Context const c = contextOf(0.5f);
    double3 const wo = unitDirection(0.5, 0.0);

    // u0 = 1 points along the plane on both paths.
    BsdfSample s{};
    EXPECT_FALSE(lobe.sample(s, c, narrow(wo), float2{1.f, 0.3f}));
    BsdfSampleBPT sd{};
    EXPECT_FALSE(lobe.sample(sd, c, wo, double2{1.0, 0.3}));

    // A tangent wo leaves no reverse density on the double path; the float
    // path has none to check.
    struct Case {
        double cosWo;
        bool made;
    };
    for (Case const k : {Case{0.0, false}, Case{1e-6, false}, Case{3e-6, false}, Case{4e-6, true}, Case{0.5, true}}) {
        double3 const w{std::sqrt(1 - k.cosWo * k.cosWo), 0.0, k.cosWo};
        EXPECT_EQ(lobe.sample(sd, c, w, double2{0.5, 0.5}), k.made) << k.cosWo;
        EXPECT_TRUE(lobe.sample(s, c, narrow(w), float2{0.5f, 0.5f})) << k.cosWo;
    }

    // An incoming direction within 1e-6 of the plane: density 0, value kept.
    BsdfContribution e{};
    e.value = specFilled(-7.f);
    lobe.evaluate(e, float3{1.f, 0.f, 5e-7f}, narrow(wo), c);
    EXPECT_EQ(e.pdf, 0.f);
    EXPECT_EQ(e.value.v[0], -7.f);
    BsdfContributionBPT ed{};
    ed.pdfReverse = -3.0;
    lobe.evaluate(ed, double3{1.0, 0.0, -5e-7}, wo, c);
    EXPECT_EQ(ed.pdf, 0.0);
    EXPECT_EQ(ed.pdfReverse, -3.0);

    // Below the surface counts as the mirror image above it.
    double3 const up = unitDirection(0.4, 2.0);
    double3 const down{up.x, up.y, -up.z};
    BsdfContributionBPT a{}, b{};
    lobe.evaluate(a, up, wo, c);
    lobe.evaluate(b, down, wo, c);
    EXPECT_EQ(a.pdf, b.pdf);
    EXPECT_EQ(a.value.v[0], b.value.v[0]);
}

} // namespace
