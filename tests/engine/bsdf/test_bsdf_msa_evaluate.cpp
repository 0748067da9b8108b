// Evaluation of the microfacet lobe in both precisions: the configurations
// that contribute nothing, the near-specular rule, rotation, the Lambert
// fallback, index-matched transmission, reciprocity of the double terms and
// the energy bound of the single-precision value.

#include "tests/engine/bsdf_harness.h"
#include "tests/engine/bsdf_msa_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using namespace tq::quelt;
using namespace engine_test;
namespace harness = engine_test::bsdf;

constexpr float piF = 3.14159265f;

struct Pair {
    double3 wi;
    double3 wo;
};

// Each case must end with density 0 in both precisions. The specular conductor and dielectric use
// the exact mirror direction of wo, and the transmission case lies close to the refracted one, so
// the zero comes from the roughness being too small and not from a badly aimed wi. The grazing
// case has z = 5e-7, and its x is chosen as the root of 1 - z² to keep the vector at unit length.
TEST(BsdfMSAEvaluate, ConfigurationsThatContributeNothing)
{
    struct Case {
        char const* name;
        bool dielectric;
        float alpha;
        double3 wi;
    };
    double3 const wo = unitD(0.3, 0.1, 0.9);
    Case const cases[] = {
        {"specular conductor", false, 0.004f, unitD(-0.3, -0.1, 0.9)},
        {"specular dielectric", true, 0.004f, unitD(-0.3, -0.1, 0.9)},
        {"specular dielectric, transmission", true, 0.004f, unitD(-0.2, -0.1, -0.9)},
        {"conductor, wi below", false, 0.5f, unitD(-0.3, 0.0, -0.9)},
        {"dielectric, wi grazing", true, 0.5f, double3{-std::sqrt(1.0 - 25e-14), 0.0, 5e-7}},
    };
    for (Case const& c : cases) {
        BsdfMSA lobe;
        LobeHit h;
        h.roughness(c.alpha, c.alpha);
        if (c.dielectric) {
            dielectricLobe(lobe);
            h.dielectric(1.f, 1.5f);
        } else {
            conductorLobe(lobe);
            h.conductor(0.2f, 3.f);
        }
        // Stale numbers are put in first, so an early return that forgets to clear the density
        // fails the test. Only the density is checked, since a value means nothing once its
        // density is 0.
        BsdfContribution out{7.f, specFilled(3.f)};
        lobe.evaluate(out, toF(c.wi), toF(wo), h.ctx, -1.f);
        EXPECT_EQ(out.pdf, 0.f) << c.name;
        BsdfContributionBPT outD{7.0, 7.0, specFilled(3.f), specFilled(3.f)};
        lobe.evaluateBPT(outD, c.wi, wo, h.ctx, true, true, -1.f);
        EXPECT_EQ(outD.pdf, 0.0) << c.name;
    }
}

TEST(BsdfMSAEvaluate, NearSpecularReflectionIsNotEvaluatedWithOrWithoutAnInnerIndex)
{
    // Own roughness 0.004 (smoothness 0.99604), raised to 0.1 by the path.
    BsdfMSA lobe;
    dielectricLobe(lobe);
    LobeHit h;
    h.dielectric(1.f, 1.5f);
    h.ctx.hitRoughness = float2{0.1f, 0.1f};
    // The rule looks at the surface's own smoothness and not at the widened roughness: 1 - 0.99 *
    // 0.004 = 0.99604 counts as near-specular even though hitRoughness is 0.1.
    h.ctx.hitSmoothness = 1.f - 0.99f * 0.004f;
    h.material().frameBlend = 0.f;
    float3 const wo = toF(unitD(0.3, 0.0, 0.95));
    // Only slightly off the mirror direction of wo, so at roughness 0.1 the lobe has a clear
    // density here. A result of 0 can then come only from the rule, as the blended and double
    // evaluations below confirm.
    float3 const wi = toF(unitD(-0.32, 0.02, 0.95));
    BsdfContribution out{};
    h.material().hitFlags = 0;
    lobe.evaluate(out, wi, wo, h.ctx, -1.f);
    EXPECT_EQ(out.pdf, 0.f);
    // A surface entered from the open is given no inner index: it is passed
    // through all the same, so direct lighting must not see its reflection.
    h.material().hitFlags = hitNoInnerIor;
    lobe.evaluate(out, wi, wo, h.ctx, -1.f);
    EXPECT_EQ(out.pdf, 0.f);
    // A blended frame (a smooth path) evaluates it.
    h.material().frameBlend = 0.5f;
    lobe.evaluate(out, wi, wo, h.ctx, -1.f);
    EXPECT_GT(out.pdf, 1e-3f);
    h.material().frameBlend = 0.f;
    // The double path has no such rule.
    h.material().hitFlags = 0;
    // Flags and blend are back to the first setup, the one that gave 0 in single precision, so
    // precision is the only difference.
    BsdfContributionBPT outD{};
    lobe.evaluateBPT(outD, toD(wi), toD(wo), h.ctx, true, true, -1.f);
    EXPECT_GT(outD.pdf, 1e-3);
}

// An anisotropic lobe is unchanged when turned by half a circle, because both of its axes map onto
// themselves. The roughnesses 0.2 and 0.7 are far apart so that a mistake in applying the rotation
// shows up.
TEST(BsdfMSAEvaluate, HalfTurnEqualsTheUnrotatedLobe)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (bool dielectric : {false, true}) {
        BsdfMSA lobe;
        LobeHit plain, turned;
        for (LobeHit* h : {&plain, &turned}) {
            h->roughness(0.2f, 0.7f);
            if (dielectric)
                h->dielectric(1.f, 1.5f);
            else
                h->conductor(0.2f, 3.f);
        }
        if (dielectric)
            dielectricLobe(lobe);
        else
            conductorLobe(lobe);
        turned.ctx.hitRotation = piF;
        for (int i = 0; i < 50; ++i) {
            // The added 0.1 keeps both directions away from grazing, where small rounding
            // differences grow large. For a dielectric, each odd i sends wi below the surface, so
            // reflection and transmission are both covered.
            double3 const wo = unitD(u(gen), u(gen), std::fabs(u(gen)) + 0.1);
            double3 const wi = unitD(u(gen), u(gen), (dielectric && i % 2 ? -1.0 : 1.0) * (std::fabs(u(gen)) + 0.1));
            BsdfContribution a{}, b{};
            lobe.evaluate(a, toF(wi), toF(wo), plain.ctx, -1.f);
            lobe.evaluate(b, toF(wi), toF(wo), turned.ctx, -1.f);
            // The tolerance is absolute up to a density of 1 and relative above it. It has to
            // absorb the rounding of piF and of the rotation itself; the double path is held to a
            // tighter 1e-5.
            EXPECT_NEAR(a.pdf, b.pdf, 1e-4f * std::max(1.f, a.pdf));
            if (a.pdf > 0.f) {
                EXPECT_NEAR(a.value.v[0], b.value.v[0], 1e-4f * std::max(1.f, a.value.v[0]));
            }
            BsdfContributionBPT ad{}, bd{};
            lobe.evaluateBPT(ad, wi, wo, plain.ctx, true, true, -1.f);
            lobe.evaluateBPT(bd, wi, wo, turned.ctx, true, true, -1.f);
            EXPECT_NEAR(ad.pdf, bd.pdf, 1e-5 * std::max(1.0, ad.pdf));
            if (ad.pdf > 0.0) {
                EXPECT_NEAR(ad.pdfReverse, bd.pdfReverse, 1e-5 * std::max(1.0, ad.pdfReverse));
            }
        }
        // A quarter turn is a different lobe: the check above is not vacuous.
        turned.ctx.hitRotation = 0.5f * piF;
        BsdfContribution a{}, b{};
        double3 const wo = unitD(0.6, 0.0, 0.5);
        double3 const wi = unitD(-0.5, 0.3, 0.6);
        lobe.evaluate(a, toF(wi), toF(wo), plain.ctx, -1.f);
        lobe.evaluate(b, toF(wi), toF(wo), turned.ctx, -1.f);
        EXPECT_GT(std::fabs(a.pdf - b.pdf), 1e-3f * a.pdf);
    }
}

TEST(BsdfMSAEvaluate, LambertFallbackIsACosineLobeOfTheReflectance)
{
    BsdfMSA lobe;
    LobeHit h;
    h.conductor(0.f, 0.f);
    // In this mode the eight iorValues are read as the reflectance per wavelength, here 0 to 0.7,
    // and the conductor constants set above have no say in the result.
    h.ctx.asLambert = true;
    for (int l = 0; l < 8; ++l)
        h.ctx.iorValues.v[l] = 0.1f * float(l);
    BsdfContribution out{};
    lobe.evaluate(out, float3{0.f, 0.f, 1.f}, toF(unitD(0.4, 0.0, 0.9)), h.ctx, -1.f);
    // At normal incidence the cosine is 1, so the density cos/π is 1/π. The value is the
    // reflectance alone because it is already divided by the density: (r/π · cos) / (cos/π) = r.
    EXPECT_NEAR(out.pdf, 1.f / piF, 1e-7f);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(out.value.v[l], 0.1f * float(l));
    // Below the surface, on the same out: the density of 1/π left by the first call must be
    // replaced by 0.
    lobe.evaluate(out, float3{0.f, 0.6f, -0.8f}, toF(unitD(0.4, 0.0, 0.9)), h.ctx, -1.f);
    EXPECT_EQ(out.pdf, 0.f);
}

TEST(BsdfMSAEvaluate, IndexMatchedTransmissionCarriesTheChoice)
{
    BsdfMSA lobe;
    dielectricLobe(lobe);
    LobeHit h;
    h.dielectric(1.33f, 1.33f);
    double3 const wo = unitD(0.2, 0.1, 0.95);
    double3 const m{0.0, 0.0, 1.0};
    // The Fresnel term is handed in and not computed, since equal indices would give 0 and leave
    // no choice between reflecting and passing through to test.
    SpecF const f = specFilled(0.04f);
    float const q = 1.f - MicrofacetGGX::ComputeProbabilityBRDF(0.04f);
    BsdfContributionBPT out{};
    ASSERT_TRUE(lobe.evaluateBtdfWithFM(out, f, negD(wo), wo, m, h.ctx, true));
    // Light goes straight through, so what remains is the chance q of picking transmission. The
    // density is q and the value 1/q; their product is 1, which means nothing is lost whatever q
    // is.
    EXPECT_NEAR(out.pdf, q, 1e-6);
    EXPECT_NEAR(out.pdfReverse, q, 1e-6);
    for (int l = 0; l < 8; ++l) {
        EXPECT_NEAR(out.value.v[l], 1.f / q, 1e-5f);
        EXPECT_NEAR(out.valueReverse.v[l], 1.f / q, 1e-5f);
    }
    // The bare term of either precision is 1 with density 1.
    BsdfContribution bare{};
    ASSERT_TRUE(lobe.evaluateMicrofacetBtdfWithFM(bare, f, oneMinusF(f), 1.33f, 1.33f, toF(negD(wo)), toF(wo),
                                                  toF(m), h.ctx.hitRoughness));
    EXPECT_EQ(bare.pdf, 1.f);
    EXPECT_EQ(bare.value.v[0], 1.f);
}

// value·pdf of one direction of travel and valueReverse·pdfReverse of the
// other: the same path throughput.
TEST(BsdfMSAEvaluate, DoubleTermsAreReciprocal)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    float2 const alphas[] = {{0.3f, 0.3f}, {0.2f, 0.6f}};
    for (float2 alpha : alphas) {
        for (int kind = 0; kind < 3; ++kind) {
            // 0 conductor, 1 dielectric reflection, 2 transmission 1 → 1.5.
            BsdfMSA lobe;
            // Separate hit data for the two directions of travel. They differ only for
            // transmission, where the way back starts in the medium of index 1.5 and so has the
            // indices swapped.
            LobeHit fwd, rev;
            fwd.roughness(alpha.x, alpha.y);
            rev.roughness(alpha.x, alpha.y);
            if (kind == 0) {
                conductorLobe(lobe);
                fwd.conductor(0.2f, 3.f);
                rev.conductor(0.2f, 3.f);
            } else {
                dielectricLobe(lobe, false);
                fwd.dielectric(1.f, 1.5f);
                if (kind == 1)
                    rev.dielectric(1.f, 1.5f);
                else
                    rev.dielectric(1.5f, 1.f);
            }
            int compared = 0;
            // Draws pairs until 60 have been compared, giving up after 4000 tries, because many
            // random pairs fall where the lobe is almost zero.
            for (int i = 0; i < 4000 && compared < 60; ++i) {
                double3 const wo = unitD(u(gen), u(gen), std::fabs(u(gen)) + 0.05);
                double3 wi = unitD(u(gen), u(gen), std::fabs(u(gen)) + 0.05);
                if (kind == 2)
                    wi.z = -wi.z;
                BsdfContributionBPT a{}, b{};
                lobe.evaluateBPT(a, wi, wo, fwd.ctx, true, true, -1.f);
                // The reverse travel: from wi back to wo, seen from wi's side.
                double3 const woR = kind == 2 ? negD(wi) : wi;
                double3 const wiR = kind == 2 ? negD(wo) : wo;
                lobe.evaluateBPT(b, wiR, woR, rev.ctx, true, true, -1.f);
                // Very small densities are left out because a relative comparison of them would
                // measure rounding.
                if (a.pdf < 1e-4 || b.pdf < 1e-4)
                    continue;
                ++compared;
                double const forward = double(a.value.v[0]) * a.pdf;
                double const backward = double(b.valueReverse.v[0]) * b.pdfReverse;
                // Radiance changes by the squared ratio of the indices when it crosses a boundary,
                // here (1/1.5)² = 0.444. Reflection stays in one medium and needs no factor.
                double const factor = kind == 2 ? (1.0 / 1.5) * (1.0 / 1.5) : 1.0;
                EXPECT_LT(harness::relativeGap(forward, factor * backward), 2e-4) << "kind " << kind << " i " << i;
                // And the pair within one evaluation is the same throughput
                // as the swapped evaluation's first pair.
                if (kind != 2) {
                    double const swapped = double(b.value.v[0]) * b.pdf;
                    EXPECT_LT(harness::relativeGap(double(a.valueReverse.v[0]) * a.pdfReverse, swapped), 2e-4);
                }
            }
            // Guards against a pass in which nearly every pair was skipped and little was
            // compared.
            EXPECT_GE(compared, 30) << "kind " << kind;
        }
    }
}

// Integrates the lobe over outgoing directions for one fixed wo. With full Fresnel reflection,
// whatever is missing from 1 is light lost to masking and shadowing, so the sum may fall short of
// 1 but must not exceed it.
TEST(BsdfMSAEvaluate, UncompensatedEnergyStaysBelowOne)
{
    float const roughnesses[] = {0.05f, 0.2f, 0.5f, 1.f};
    double const cosines[] = {0.05, 0.2, 0.5, 0.9, 1.0};
    struct Kind {
        char const* name;
        bool dielectric;
        float near, far;
    };
    Kind const kinds[] = {{"conductor F=1", false, 1.f, 1.f},
                          {"dielectric entering", true, 1.f, 1.5f},
                          {"dielectric exiting", true, 1.5f, 1.f}};
    for (Kind const& k : kinds) {
        BsdfMSA lobe;
        if (k.dielectric)
            dielectricLobe(lobe, false);
        else
            conductorLobe(lobe);
        for (float r : roughnesses) {
            LobeHit h;
            h.roughness(r, r);
            if (k.dielectric)
                h.dielectric(k.near, k.far);
            else
                h.conductor(1.f, 1e4f);
            for (double c : cosines) {
                double3 const wo = fromCosine(c, 0.3);
                auto g = [&](double3 const& wi) {
                    BsdfContribution out{};
                    lobe.evaluate(out, toF(wi), toF(wo), h.ctx, -1.f);
                    // The value is already divided by the density, so multiplying the two gives
                    // back the plain integrand. With density 0 the value is not read at all.
                    return out.pdf > 0.f ? double(out.pdf) * out.value.v[0] : 0.0;
                };
                // The hit data takes the roughness itself, while the integrator takes its square:
                // 0.05 becomes 0.0025. Passing the unsquared number would spread the sample
                // normals far wider than the lobe.
                double const ax = double(r) * r;
                double const e = harness::integrateOverNormals(g, wo, ax, ax, k.dielectric ? k.near : 0.0,
                                                               k.dielectric ? k.far : 0.0, 300, 96);
                // The extra 0.002 allows for the error of the numerical integration. The lower
                // limit catches a lobe that returns nothing, which the upper one alone would
                // accept.
                EXPECT_LE(e, 1.002) << k.name << " roughness " << r << " cos " << c;
                EXPECT_GT(e, 0.1) << k.name << " roughness " << r << " cos " << c;
            }
        }
    }
}

} // namespace
