// The GGX distribution: normalisation and the visible-normal furnace by
// quadrature, both samplers against the visible-normal density, reciprocity
// of the lobe pairs, the lobe-choice and roughness tables, the caches built
// from node inputs, the per-hit fill and the tabulated film.

#include "tests/engine/material_fixture.h"
#include "tests/engine/refined_estimate.h"

#include "engine/base/evaluate_context.h"
#include "engine/bsdf/microfacet_ggx.h"
#include "core/containers/small_vector_math.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using tq::quelt_sdk::AttrType;
using tq::String;

constexpr double pi = 3.141592653589793;

// Lets the tests write directions loosely. The vector must not be zero, since the length is a
// divisor.
double3 unit(double x, double y, double z)
{
    double const l = std::sqrt(x * x + y * y + z * z);
    return double3{x / l, y / l, z / l};
}

// ∫ g(m) dω over the upper hemisphere, in stretched slope coordinates
// (slopes αx·ρ·cos φ, αy·ρ·sin φ, ρ = tan(πt/2)), so even α = 1e-6 is
// resolved: dω = m_z³ d²slope.
template <class G>
double slopeQuadrature(G&& g, float2 r)
{
    // Alpha is the square of the roughness on each axis, as in the distribution under test.
    // Squaring in double keeps 0.001 at 1e-6 without float rounding.
    double const ax = double(r.x) * r.x, ay = double(r.y) * r.y;
    constexpr int nt = 2000, np = 256;
    double sum = 0;
    for (int i = 0; i < nt; ++i) {
        // Midpoints keep t strictly between 0 and 1, so the tangent never reaches its pole at t =
        // 1, where the slope would be infinite.
        double const t = (i + 0.5) / nt;
        double const rho = std::tan(0.5 * pi * t);
        // The derivative of tan(πt/2), times the step 1/nt; it turns the even steps in t into
        // steps of ρ.
        double const drho = 0.5 * pi / (std::cos(0.5 * pi * t) * std::cos(0.5 * pi * t)) / nt;
        for (int j = 0; j < np; ++j) {
            double const phi = 2 * pi * (j + 0.5) / np;
            // A surface with slopes sx and sy has the normal (−sx, −sy, 1), scaled to unit length.
            double3 const m = unit(-ax * rho * std::cos(phi), -ay * rho * std::sin(phi), 1.0);
            // The area element in slope space is αx·αy·ρ·dρ·dφ, and the cube of m.z converts it to
            // solid angle. Without the stretch by alpha, a peak as narrow as 1e-6 would fall
            // between the sample points.
            sum += g(m) * m.z * m.z * m.z * ax * ay * rho * drho * (2 * pi / np);
        }
    }
    return sum;
}

TEST(MicrofacetGGX, DistributionIsNormalisedAndVisibleNormalsIntegrateToOne)
{
    MicrofacetGGX const ggx;
    // Covers the 0.001 floor that the roughness cache applies, the maximum of 1, and strongly
    // unequal axes in both orders.
    float2 const roughness[] = {{0.001f, 0.001f}, {0.05f, 0.05f}, {0.3f, 0.3f}, {1.f, 1.f},
                                {0.1f, 0.6f},     {0.8f, 0.2f},   {0.001f, 1.f}};
    double3 const views[] = {unit(0, 0, 1), unit(0.5, 0.2, 0.8), unit(-0.9, 0.3, 0.2), unit(0.1, -0.97, 0.05)};
    double3 const z{0, 0, 1};
    for (float2 r : roughness) {
        // The projected area of the microfacets must equal that of the flat surface, so D·m.z
        // integrates to 1 for each roughness pair.
        double const norm = slopeQuadrature([&](double3 const& m) { return ggx.onD(m, r) * m.z; }, r);
        EXPECT_NEAR(norm, 1.0, 1e-3) << r.x << ", " << r.y;
        for (double3 const& wo : views) {
            // onG(wo, z, m) is G1(wo): G1 of the normal is 1.
            double const furnace = slopeQuadrature(
                [&](double3 const& m) {
                    // With Smith masking, the visible microfacets seen from wo cover exactly the
                    // projected area wo.z, so this ratio integrates to 1 as well. It needs wo.z
                    // above 0; the lowest view has about 0.051.
                    return ggx.onG(wo, z, m, r) * std::max(0.0, dot(wo, m)) * ggx.onD(m, r) / wo.z;
                },
                r);
            EXPECT_NEAR(furnace, 1.0, 5e-3) << r.x << ", " << r.y << " wo.z " << wo.z;
        }
    }
}

// Chi-square of sampled normals against G1(v)·max(0, v·m)·D(m)/v_z over
// cells of m_z and φ; the expected counts come from quadrature per cell.
template <class Draw>
double chiSquare(MicrofacetGGX const& ggx, double3 const& v, float2 r, Draw&& draw, int count)
{
    // Cells of equal width in m.z and φ have equal solid angle, because dω = dm.z·dφ. No Jacobian
    // is needed in the expected counts.
    constexpr int zBins = 12, phiBins = 12;
    std::vector<double> observed(zBins * phiBins, 0.0);
    for (int i = 0; i < count; ++i) {
        double3 const m = draw();
        // Written as a negated comparison so that a NaN is rejected too. One bad normal makes the
        // statistic huge and fails the caller's check.
        if (!(m.z >= 0.0))
            return 1e30;
        // atan2 returns angles from −π to π; negative ones move up by a full turn to match cells
        // that start at 0.
        double phi = std::atan2(m.y, m.x);
        if (phi < 0)
            phi += 2 * pi;
        // The minimum puts m.z = 1 in the last cell: 1 × 12 would otherwise index row 12 of 0 to
        // 11.
        int const a = std::min(zBins - 1, static_cast<int>(m.z * zBins));
        int const b = std::min(phiBins - 1, static_cast<int>(phi / (2 * pi) * phiBins));
        observed[a * phiBins + b] += 1;
    }
    double3 const z{0, 0, 1};
    double chi = 0;
    for (int a = 0; a < zBins; ++a)
        for (int b = 0; b < phiBins; ++b) {
            constexpr int sub = 24;
            double p = 0;
            for (int i = 0; i < sub; ++i)
                for (int j = 0; j < sub; ++j) {
                    double const mz = (a + (i + 0.5) / sub) / zBins;
                    double const phi = 2 * pi * (b + (j + 0.5) / sub) / phiBins;
                    double const s = std::sqrt(1 - mz * mz);
                    double3 const m{s * std::cos(phi), s * std::sin(phi), mz};
                    p += ggx.onG(v, z, m, r) * std::max(0.0, dot(v, m)) * ggx.onD(m, r) / v.z;
                }
            // The 24 × 24 midpoint densities are averaged, then multiplied by the cell's solid
            // angle (1/12 · 2π/12) and the number of draws.
            double const expected = count * p * (1.0 / zBins) * (2 * pi / phiBins) / (sub * sub);
            // The chi-square approximation is poor for small expected counts. Skipping such cells
            // only lowers the statistic, so the caller's limit for 144 cells still holds.
            if (expected < 5)
                continue;
            double const d = observed[a * phiBins + b] - expected;
            chi += d * d / expected;
        }
    return chi;
}

TEST(MicrofacetGGX, BothSamplersFollowTheVisibleNormalDensity)
{
    MicrofacetGGX const ggx;
    struct Case {
        float2 r;
        double3 v;
    } const cases[] = {{{0.5f, 0.5f}, unit(0, 0, 1)}, {{0.7f, 0.7f}, unit(0.6, 0.3, 0.5)},
                       {{0.4f, 0.9f}, unit(-0.3, 0.7, 0.4)}, {{1.f, 0.6f}, unit(0.9, 0.1, 0.15)}};
    for (Case const& c : cases) {
        // A fixed seed restarted for each case makes a failure repeatable. The float run continues
        // the stream where the double run stopped.
        std::mt19937 rng(7u);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        constexpr int n = 200000;
        // 144 cells: the 0.1 % point of chi-square with ~143 degrees of freedom is ~200.
        double const chiD = chiSquare(ggx, c.v, c.r, [&] {
            double3 m{};
            // Braced arguments are evaluated left to right, so the two random numbers are consumed
            // in a defined order.
            ggx.onGenerateM(m, c.v, c.r, double2{u(rng), u(rng)});
            return m;
        }, n);
        EXPECT_LT(chiD, 200.0) << "double, r " << c.r.x << "," << c.r.y;
        float3 const vf{float(c.v.x), float(c.v.y), float(c.v.z)};
        // The float sampler is measured against the density in double, so both samplers face the
        // same reference.
        double const chiF = chiSquare(ggx, c.v, c.r, [&] {
            float3 const m = ggx.generateM(vf, c.r, float2{float(u(rng)), float(u(rng))});
            return double3{m.x, m.y, m.z};
        }, n);
        EXPECT_LT(chiF, 200.0) << "float, r " << c.r.x << "," << c.r.y;
    }
}

TEST(MicrofacetGGX, EdgeValuesOfTheDistribution)
{
    MicrofacetGGX const ggx;
    float2 const r{0.5f, 0.7f};
    // Squares the float 0.7f, not the literal 0.7. The two differ by about 1e-8, which would shift
    // the expected D of roughly 2.598 by more than the 1e-9 tolerance.
    double const ax = 0.25, ay = double(0.7f) * double(0.7f);
    EXPECT_NEAR(ggx.onD(double3{0, 0, 1}, r), 1.0 / (pi * ax * ay), 1e-9);
    // A normal this close to the horizon gives exactly zero, not a tiny or undefined number.
    EXPECT_EQ(ggx.onD(unit(1, 0, 1e-7), r), 0.0);
    EXPECT_EQ(ggx.onG(double3{0, 0, 1}, double3{0, 0, 1}, double3{0, 0, 1}, r), 1.0);
    // The first direction lies below the surface yet on the front side of the microfacet. The two
    // sides disagree, so the masking term must vanish.
    EXPECT_EQ(ggx.onG(unit(0.5, 0, -0.5), double3{0, 0, 1}, unit(1, 0, 0.2), r), 0.0);
    for (double uy : {0.0, 0.3, 0.99}) {
        double3 m{};
        // A first random number of 0 picks the centre of the distribution, so the second one,
        // whatever its value, must have no effect on the normal.
        ggx.onGenerateM(m, double3{0, 0, 1}, float2{1, 1}, double2{0, uy});
        EXPECT_NEAR(m.x, 0.0, 1e-12);
        EXPECT_NEAR(m.y, 0.0, 1e-12);
        EXPECT_NEAR(m.z, 1.0, 1e-12);
    }
    // Along the normal both BRDF factors are D/4.
    SpecF o1 = specFilled(-1.f), o2 = specFilled(-1.f);
    auto const [f1, f2] = ggx.evaluateBRDF(o1, o2, specFilled(1.f), double3{0, 0, 1}, double3{0, 0, 1},
                                           double3{0, 0, 1}, r);
    // The result is split in two: the output carries the Fresnel colour, here 1, and the return
    // value the scalar factor, here about 2.598 / 4 = 0.65. Callers multiply them.
    EXPECT_NEAR(f1, 1.0 / (4 * pi * ax * ay), 1e-9);
    EXPECT_NEAR(f2, f1, 1e-12);
    EXPECT_EQ(o1.v[0], 1.f);
    // The float path agrees with the double one.
    SpecF of = specFilled(-1.f);
    float const ff = ggx.evaluateBRDF(of, specFilled(0.5f), float3{0, 0, 1}, float3{0, 0, 1}, float3{0, 0, 1}, r);
    EXPECT_NEAR(ff, f1, 1e-4 * f1);
    // F times factors that are 1 along the normal, each through the refined
    // estimate: 0.5 to the estimate's rounding.
    EXPECT_NEAR(of.v[3], 0.5f, 0.5f * engine_test::refinedRelativeTolerance);
    // Behind the microfacet nothing is written.
    SpecF untouched = specFilled(-1.f);
    // Here wi·m is about −0.57 although both directions are above the surface. The return value is
    // 0 and the output keeps its −1.
    EXPECT_EQ(ggx.evaluateBRDF(untouched, specFilled(1.f), float3{0.8f, 0, 0.6f}, float3{0, 0, 1},
                               float3{-0.948683f, 0, 0.316228f}, r),
              0.f);
    EXPECT_EQ(untouched.v[0], -1.f);
}

TEST(MicrofacetGGX, SampledReflectionStaysWithinTheEnergyBound)
{
    MicrofacetGGX const ggx;
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (float2 r : {float2{0.05f, 0.05f}, float2{0.5f, 0.5f}, float2{1.f, 1.f}, float2{0.2f, 0.9f}}) {
        for (float3 wo : {float3{0, 0, 1}, float3{0.6f, 0, 0.8f}, float3{0.98f, 0, 0.198997f}}) {
            double sum = 0;
            constexpr int n = 20000;
            for (int i = 0; i < n; ++i) {
                float3 const m = ggx.generateM(wo, r, float2{u(rng), u(rng)});
                float const om = wo.x * m.x + wo.y * m.y + wo.z * m.z;
                // Mirrors wo about the sampled normal: wi = 2(wo·m)m − wo.
                float3 const wi{2 * om * m.x - wo.x, 2 * om * m.y - wo.y, 2 * om * m.z - wo.z};
                // Starting from zero lets a sample whose evaluation writes nothing, such as one
                // reflected below the surface, add nothing to the sum.
                SpecF out = specFilled(0.f);
                float const k = ggx.evaluateBRDF(out, specFilled(1.f), wi, wo, m, r);
                double3 const md{m.x, m.y, m.z}, wod{wo.x, wo.y, wo.z};
                // Density of wi: the visible-normal density over 4·(wo·m).
                double const pdf = ggx.onG(wod, double3{0, 0, 1}, md, r) * ggx.onD(md, r) / (4.0 * wo.z);
                // Avoids a division by zero. The sample still counts in n, so it enters the mean
                // as zero.
                if (pdf <= 0)
                    continue;
                double const w = double(out.v[0]) * k / pdf;
                // With a Fresnel term of 1 no single weight may exceed 1; the small slack covers
                // float rounding. The mean further down gets no slack.
                ASSERT_LE(w, 1.0 + 1e-3);
                sum += w;
            }
            EXPECT_LE(sum / n, 1.0);
            // Single scattering loses energy at grazing angles and high roughness.
            EXPECT_GT(sum / n, 0.2);
        }
    }
}

TEST(MicrofacetGGX, LobePairsAreReciprocal)
{
    MicrofacetGGX const ggx;
    float2 const r{0.3f, 0.6f};
    SpecF const F = specFilled(0.7f);
    double3 const a = unit(0.4, -0.2, 0.7), b = unit(-0.5, 0.3, 0.4);
    // The half-vector is the same for both orders of a and b, so one normal serves both calls.
    double3 const h = unit(a.x + b.x, a.y + b.y, a.z + b.z);
    SpecF o1, o2, q1, q2;
    auto const [f1, f2] = ggx.evaluateBRDF(o1, o2, F, a, b, h, r);
    auto const [g1, g2] = ggx.evaluateBRDF(q1, q2, F, b, a, h, r);
    // Rules out a lobe that is zero everywhere, for which both comparisons would pass as 0 against
    // 0.
    ASSERT_GT(f1, 0.0);
    // One call yields the lobe for both directions of travel. Swapping the arguments must
    // therefore swap the results: the first of one call equals the second of the other.
    EXPECT_NEAR(o1.v[0] * f1, q2.v[0] * g2, 1e-6 * o1.v[0] * f1);
    EXPECT_NEAR(o2.v[0] * f2, q1.v[0] * g1, 1e-6 * o2.v[0] * f2);

    // Transmission: p1 below inside index ηB, p2 above in ηA; the
    // half-vector of refraction is −(ηA·p2 + ηB·p1).
    float const etaA = 1.f, etaB = 1.5f;
    double3 const p2 = unit(0.3, 0.1, 0.9), p1 = unit(-0.2, 0.05, -0.95);
    // The denser side dominates: with p2.z ≈ 0.943 and p1.z ≈ −0.977, z before scaling is −(0.943
    // − 1.466) ≈ 0.52, so the normal points up.
    double3 const ht = unit(-(etaA * p2.x + etaB * p1.x), -(etaA * p2.y + etaB * p1.y),
                            -(etaA * p2.z + etaB * p1.z));
    SpecF t1, t2;
    auto const [v1, v2] = ggx.evaluateBTDF(t1, t2, specFilled(0.1f), p1, p2, ht, r, etaA, etaB);
    ASSERT_GT(v1, 0.0);
    // Each value includes the cosine of its own direction, p1 for the forward one and p2 for the
    // reverse; dividing by it leaves the bare transmission function.
    double const fwd = t1.v[0] * v1 / std::fabs(p1.z), rev = t2.v[0] * v2 / std::fabs(p2.z);
    // Radiance scales with the square of the index, so refraction is symmetric only after dividing
    // by it: 2.25 on the p1 side and 1 on the other.
    EXPECT_NEAR(fwd / (etaB * etaB), rev / (etaA * etaA), 1e-6 * fwd);
    // The float form gives the forward value.
    SpecF tf;
    // The double form was given a reflectance of 0.1, this one a transmission of 0.9 = 1 − 0.1,
    // and the two must agree.
    float const vf = ggx.evaluateBTDF(tf, specFilled(0.f), specFilled(0.9f), float3{float(p1.x), float(p1.y), float(p1.z)},
                                      float3{float(p2.x), float(p2.y), float(p2.z)},
                                      float3{float(ht.x), float(ht.y), float(ht.z)}, r, etaA, etaB);
    EXPECT_NEAR(tf.v[0] * vf, t1.v[0] * v1, 1e-3 * t1.v[0] * v1);
    // p1 on the near side of the microfacet: nothing.
    SpecF keep = specFilled(-1.f);
    EXPECT_EQ(ggx.evaluateBTDF(keep, keep, specFilled(1.f), float3{0, 0, 1}, float3{0, 0, 1}, float3{0, 0, 1}, r,
                               etaA, etaB),
              0.f);
    EXPECT_EQ(keep.v[0], -1.f);
}

TEST(MicrofacetGGX, LobeChoiceRoughnessAndBlendTables)
{
    // The choice is symmetric about one half: 0.01 gives 0.125 and 0.9 gives 0.875. Extreme
    // probabilities snap to 0 or 1, merely small ones are lifted (0.0005 to 0.05), and NaN counts
    // as 0.
    struct P {
        float p, expected;
    } const choice[] = {{0.0000005f, 0.f}, {0.0005f, 0.05f}, {0.01f, 0.125f},     {0.5f, 0.5f},
                        {0.9f, 0.875f},    {0.9995f, 0.95f}, {0.9999995f, 1.f}, {std::nanf(""), 0.f}};
    for (P const& c : choice)
        EXPECT_NEAR(MicrofacetGGX::ComputeProbabilityBRDF(c.p), c.expected, 1e-4f) << c.p;

    // In these rows the second value can raise the roughness but never lower it: 0.05 with 0.3
    // gives 0.172, while 0.3 with 0.05 stays 0.3. A NaN there leaves the roughness as it was.
    struct R {
        float r, f, expected;
    } const regular[] = {{0.05f, 0.3f, 0.172f}, {0.2f, 0.75f, 0.75f}, {0.9f, 0.75f, 0.925f}, {0.05f, 0.08f, 0.08f},
                         {0.3f, 0.05f, 0.3f},   {0.6f, 0.75f, 0.8125f}, {0.98f, 0.9f, 1.f}, {0.4f, std::nanf(""), 0.4f}};
    for (R const& c : regular)
        EXPECT_NEAR(MicrofacetGGX::regularizeRoughness(c.r, c.f), c.expected, 1e-5f) << c.r << " f " << c.f;

    // The order of the two values does not matter. Equal values weigh 0, a gap of 0.005 almost
    // nothing, and a gap of 0.02 already the full 1.
    struct W {
        float a, b, expected;
    } const blend[] = {{1.f, 1.005f, 0.00495f}, {1.005f, 1.f, 0.00495f}, {1.f, 1.02f, 1.f}, {1.3f, 1.3f, 0.f}};
    for (W const& c : blend)
        EXPECT_NEAR(MicrofacetGGX::transmissionMaskingWeight(c.a, c.b), c.expected, 1e-5f);
}

class GGXNodes : public MaterialNodesTest {
protected:
    Node material()
    {
        // The counter keeps names distinct when one test builds several nodes.
        return make("lambert", ("m" + std::to_string(counter++)).c_str());
    }
    int counter = 0;
};

// A wavelength set on bins 0, 15, ..., 255.
VectorizedData spectralSet()
{
    VectorizedData d{};
    unsigned const bins[8] = {0, 15, 40, 80, 120, 160, 200, 255};
    for (int i = 0; i < 8; ++i) {
        d.index[i] = bins[i];
        // The wavelength is derived from the bin, so code that reads either one sees the same
        // spectral sample.
        d.wavelength[i] = complexIorTableWavelength(bins[i]);
        // The three weights add up to 1, so a reflectance is their weighted sum: (1, 0.5, 0)
        // becomes 0.3 + 0.25 + 0 = 0.55 in each lane.
        d.reflectanceRed[i] = 0.3f;
        d.reflectanceGreen[i] = 0.5f;
        d.reflectanceBlue[i] = 0.2f;
        d.reflectanceWhite[i] = 1.f;
    }
    return d;
}

TEST_F(GGXNodes, RoughnessCaches)
{
    struct C {
        double roughness, anisotropy;
        // Inputs are percentages. Zero is raised to 0.001, and 250 with −5 clamps to 100 and 0.
        // Full anisotropy splits 0.5 into 0.2812 and 0.8891, whose product is still 0.5² = 0.25.
        float x, y;
    } const cases[] = {{0, 0, 0.001f, 0.001f}, {100, 0, 1.f, 1.f}, {50, 100, 0.2812f, 0.8891f}, {250, -5, 1.f, 1.f}};
    for (C const& c : cases) {
        Node n = material();
        MicrofacetGGX ggx;
        ggx.createConductor(add(n, "reflectance", AttrType::Rgba, tq::math::Rgbad{{0.9, 0.8, 0.7, 1.0}}),
                            add(n, "roughness", AttrType::Real, c.roughness),
                            add(n, "anisotropy", AttrType::Real, c.anisotropy),
                            add(n, "rotation", AttrType::Real, 90.0), Node());
        EXPECT_NEAR(ggx.cache.cachedRoughness.x, c.x, 1e-4f);
        EXPECT_NEAR(ggx.cache.cachedRoughness.y, c.y, 1e-4f);
        EXPECT_TRUE(ggx.cache.roughnessConstant);
        // Rotation means nothing for equal axes, so the 90 degrees are stored as π/2 only when
        // there is anisotropy and as 0 otherwise.
        EXPECT_NEAR(ggx.cache.cachedRotation, c.anisotropy > 0 ? pi / 2 : 0.0, 1e-6);
        // Without a film node the thickness is 0 and the range keeps its widest upper limit.
        EXPECT_EQ(ggx.cache.filmThickness, 0.f);
        EXPECT_EQ(ggx.cache.filmThicknessMax, 1000000.f);
    }

    // A connected roughness counts as a fraction; a connected rotation in turns.
    Node n = material();
    MicrofacetGGX ggx;
    tq::quelt_sdk::Input roughness = add(n, "roughness", AttrType::Real, 20.0);
    // The connected 0.5 replaces the constant 20 and equals 50 percent, so the slopes must match
    // the third case of the table.
    ASSERT_TRUE(roughness.connect(valueOutput("r", 0.5)));
    tq::quelt_sdk::Input rotationIn = add(n, "rotation", AttrType::Real, 0.0);
    ASSERT_TRUE(rotationIn.connect(valueOutput("t", 0.25)));
    ggx.createDielectric(roughness, add(n, "anisotropy", AttrType::Real, 100.0), rotationIn,
                         add(n, "ior", AttrType::Real, 1.5), tq::quelt_sdk::Input(), Node(), false, false);
    EXPECT_FALSE(ggx.cache.roughnessConstant);
    EvaluateContext eval{};
    float2 r{};
    // A connected input has no constant to cache, so the roughness is evaluated for the hit; a
    // quarter turn gives π/2.
    float const rotation = ggx.computeRoughnessSlopesAndRotation(r, eval);
    EXPECT_NEAR(r.x, 0.2812f, 1e-4f);
    EXPECT_NEAR(r.y, 0.8891f, 1e-4f);
    EXPECT_NEAR(rotation, pi / 2, 1e-5);
}

TEST_F(GGXNodes, DielectricIndexAndImpact)
{
    Node n = material();
    MicrofacetGGX ggx;
    ggx.createDielectric(add(n, "roughness", AttrType::Real, 5.0), tq::quelt_sdk::Input(), tq::quelt_sdk::Input(),
                         add(n, "ior", AttrType::Real, 1.5), add(n, "abbe", AttrType::Real, 59.0), Node(), true,
                         false);
    // The Abbe number spreads the nominal index of 1.5 over the spectrum: higher at the short
    // wavelengths of bin 0, lower at bin 255.
    EXPECT_NEAR(ggx.cache.iorSpectrum[0], 1.51795f, 1e-5f);
    EXPECT_NEAR(ggx.cache.iorSpectrum[15], 1.51491f, 1e-5f);
    EXPECT_NEAR(ggx.cache.iorSpectrum[255], 1.49567f, 1e-5f);
    VectorizedData const vd = spectralSet();
    // Lane 1 of spectralSet() is bin 15.
    EXPECT_EQ(ggx.computeDielectricSingleIor(vd, 1), ggx.cache.iorSpectrum[15]);

    auto big = makeContext();
    EvaluateContext eval{};
    big->context.evalContext = &eval;
    big->context.spectral = &vd;
    big->context.pathFactor = 0.3f;
    MicrofacetGGX::Context ctx{};
    ctx.materialContext = &big->context;
    SpecF const outer = specFilled(1.f);
    // impact() reads the evaluation context, the wavelengths and the path factor through the
    // material context, so these pointers must be set before the call.
    ggx.impact(ctx, &outer, nullptr, 3);
    // The path factor of 0.3 widens the 5 percent roughness from 0.05 to 0.172, as in the table
    // test. The smoothness still follows the unwidened 0.05: 1 − 0.99 × 0.05 = 0.9505.
    EXPECT_NEAR(ctx.hitRoughness.x, 0.172f, 1e-5f);
    EXPECT_NEAR(ctx.hitSmoothness, 1.f - 0.99f * 0.05f, 1e-6f);
    EXPECT_EQ(ctx.iorValues.v[1], ggx.cache.iorSpectrum[15]);
    // With no far index passed, the far side points at the lobe's own values inside the context,
    // so it is valid only as long as that context lives.
    EXPECT_EQ(ctx.iorFar, &ctx.iorValues);
    EXPECT_EQ(ctx.kFar, nullptr);
    EXPECT_EQ(ctx.heroLane, 3);

    // Without an index of its own the lobe takes the incident side's.
    MicrofacetGGX none;
    none.createDielectric(add(n, "roughness", AttrType::Real, 5.0), tq::quelt_sdk::Input(), tq::quelt_sdk::Input(),
                          n.findInput(String("ior")), tq::quelt_sdk::Input(), Node(), false, true);
    // The whole table holds a marker instead of an index; impact() then copies the incident side's
    // 1.33.
    EXPECT_EQ(none.cache.iorSpectrum[100], noIorMarker);
    SpecF const incident = specFilled(1.33f), far = specFilled(2.f);
    none.impact(ctx, &incident, &far, 0);
    EXPECT_EQ(ctx.iorValues.v[5], 1.33f);
    // A far index that is passed in is kept by address, so it must outlive the context's use.
    EXPECT_EQ(ctx.iorFar, &far);
}

TEST_F(GGXNodes, FullyRoughConductorBecomesItsReflectance)
{
    Node n = material();
    MicrofacetGGX ggx;
    ggx.createConductor(add(n, "reflectance", AttrType::Rgba, tq::math::Rgbad{{1.0, 0.5, 0.0, 1.0}}),
                        add(n, "roughness", AttrType::Real, 10.0), tq::quelt_sdk::Input(), tq::quelt_sdk::Input(),
                        Node());
    VectorizedData const vd = spectralSet();
    auto big = makeContext();
    big->context.spectral = &vd;
    // The factor of 1 widens the 10 percent roughness to the full 1, which together with a zero
    // frame blend turns the lobe into a diffuse one.
    big->context.pathFactor = 1.f;
    big->context.frameBlend = 0.f;
    MicrofacetGGX::Context ctx{};
    ctx.materialContext = &big->context;
    SpecF const stale = specFilled(9.f);
    // Preset to a leftover pointer, so that a null afterwards proves impact() cleared it.
    ctx.kFar = &stale;
    SpecF const outer = specFilled(1.f);
    ggx.impact(ctx, &outer, nullptr, 2);
    EXPECT_TRUE(ctx.asLambert);
    EXPECT_NEAR(ctx.iorValues.v[0], 0.3f + 0.25f, 1e-6f);
    EXPECT_EQ(ctx.kFar, nullptr);
    EXPECT_EQ(ctx.iorFar, &ctx.iorValues);
    EXPECT_EQ(ctx.hitRoughness.x, 1.f);

    // With detail it stays a maximally rough microfacet lobe.
    big->context.frameBlend = 1.f;
    ggx.impact(ctx, &outer, nullptr, 2);
    EXPECT_FALSE(ctx.asLambert);
    EXPECT_EQ(ctx.hitRoughness.y, 1.f);
    // 1 − 0.99 × 1, with the digits that 0.99 has as a float.
    EXPECT_NEAR(ctx.hitSmoothness, 0.0099999905f, 1e-9f);
    // As a microfacet lobe the conductor needs its absorption again, so the pointer now leads to
    // the context's own k values.
    EXPECT_EQ(ctx.kFar, &ctx.kValues);
    EXPECT_EQ(ctx.iorValues.v[4], ggx.cache.iorSpectrum[120]);
}

TEST(MicrofacetGGXFilm, TabulatedTransmission)
{
    using V2 = tq::math::VecT<2ull, double>;
    // Three rows (wavelengths) × four columns (angles); the value is the column.
    auto table = [](int rows, int cols) {
        std::vector<V2> v;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                v.push_back(V2{{380.0 + 172.5 * r, 0.1 * (c + 1)}});
        return v;
    };
    auto view = [](std::vector<V2>& v) {
        MicrofacetGGX::Cache::Samples s;
        // The view does not own the samples; the vector must live until the film has been set. An
        // empty one passes a null pointer with a count of 0.
        s.ptr = v.empty() ? nullptr : v.data();
        s.count = v.size();
        return s;
    };
    std::vector<V2> good = table(3, 4);
    MicrofacetGGX ggx;
    // The same data serves as all three tables. The column count is declared, and the row count
    // follows from it: 12 samples / 4 = 3.
    ASSERT_TRUE(ggx.cache.setTabulatedThinFilm(4, view(good), 4, view(good), 4, view(good)));
    EXPECT_EQ(ggx.cache.tabulatedColumns, 4u);
    Array<unsigned, 8> bins{{0, 1, 50, 100, 150, 200, 254, 255}};
    SpecF out = specFilled(-1.f);
    ASSERT_TRUE(ggx.computeTabulatedTc(out, bins, 1.f));
    EXPECT_NEAR(out.v[0], 0.1f, 1e-6f);
    ASSERT_TRUE(ggx.computeTabulatedTc(out, bins, 0.f));
    EXPECT_NEAR(out.v[7], 0.4f, 1e-6f);
    // A cosine below 0 is clamped to 0, which is 90 degrees and the last column.
    ASSERT_TRUE(ggx.computeTabulatedTc(out, bins, -3.f));
    EXPECT_NEAR(out.v[3], 0.4f, 1e-6f);
    // Four columns span 0 to 90 degrees in steps of 30, so 30 degrees hits the second column, 0.2,
    // without interpolation.
    ASSERT_TRUE(ggx.computeTabulatedTc(out, bins, std::cos(float(pi) / 6.f)));
    EXPECT_NEAR(out.v[3], 0.2f, 1e-5f);

    struct Bad {
        int rows, cols;
        // Rejected shapes: a single wavelength row, 13 columns declared over 12 samples, which is
        // less than one row, and an empty table.
        unsigned declared;
    } const bad[] = {{1, 4, 4}, {3, 4, 13}, {0, 4, 4}};
    for (Bad const& b : bad) {
        std::vector<V2> data = table(b.rows, b.cols);
        MicrofacetGGX broken;
        EXPECT_FALSE(broken.cache.setTabulatedThinFilm(b.declared, view(data), b.declared, view(data), b.declared,
                                                       view(data)));
        // A refused table leaves no partial state, so the later lookup reports false and leaves
        // its output untouched.
        EXPECT_EQ(broken.cache.tabulatedColumns, 0u);
        EXPECT_EQ(broken.cache.tcTable.size, 0u);
        SpecF keep = specFilled(-1.f);
        EXPECT_FALSE(broken.computeTabulatedTc(keep, bins, 0.5f));
        EXPECT_EQ(keep.v[0], -1.f);
    }
}

TEST(MicrofacetGGXFilm, AnalyticFilmClamps)
{
    MicrofacetGGX::Cache c;
    // Arguments are index, thickness, minimum and maximum. The index is held between 0.1 and 8,
    // and the range between 0 and 1000000.
    c.setThinFilm(20.f, 500.f, -3.f, 2e6f);
    EXPECT_EQ(c.filmIor, 8.f);
    EXPECT_EQ(c.filmThickness, 500.f);
    EXPECT_EQ(c.filmThicknessMin, 0.f);
    EXPECT_EQ(c.filmThicknessMax, 1000000.f);
    c.setThinFilm(0.f, 1.f, 300.f, 200.f);
    EXPECT_EQ(c.filmIor, 0.1f);
    // A maximum of 200 below the minimum of 300 is raised to 300, so the range never runs
    // backwards.
    EXPECT_EQ(c.filmThicknessMax, 300.f);
}

} // namespace

namespace {

TEST_F(GGXNodes, FilmFromTheFilmNode)
{
    // A conductor's film with a thickness texture that is no thickness map:
    // the per-hit thickness spans 0..1 nm.
    Node film = material();
    tq::quelt_sdk::Input thickness = add(film, "thickness", AttrType::Real, 400.0);
    ASSERT_TRUE(thickness.connect(valueOutput("th", 0.5)));
    add(film, "ior", AttrType::Real, 1.4);
    Node n = material();
    MicrofacetGGX conductor;
    conductor.createConductor(add(n, "reflectance", AttrType::Rgba, tq::math::Rgbad{{0.9, 0.9, 0.9, 1.0}}),
                              add(n, "roughness", AttrType::Real, 30.0), tq::quelt_sdk::Input(),
                              tq::quelt_sdk::Input(), film);
    // The constant 400 is still cached, but with a connected texture the hit takes its thickness
    // from the range: 0 + 0.5 × (1 − 0) = 0.5.
    EXPECT_EQ(conductor.cache.filmThickness, 400.f);
    EXPECT_EQ(conductor.cache.filmThicknessMin, 0.f);
    EXPECT_EQ(conductor.cache.filmThicknessMax, 1.f);
    EXPECT_FLOAT_EQ(conductor.cache.filmIor, 1.4f);

    VectorizedData const vd = spectralSet();
    auto big = makeContext();
    EvaluateContext eval{};
    big->context.evalContext = &eval;
    big->context.spectral = &vd;
    MicrofacetGGX::Context ctx{};
    ctx.materialContext = &big->context;
    SpecF const outer = specFilled(1.f);
    conductor.impact(ctx, &outer, nullptr, 0);
    EXPECT_FLOAT_EQ(ctx.filmThicknessAtHit, 0.5f);
    EXPECT_FLOAT_EQ(ctx.filmIorAtHit, 1.4f);

    // A dielectric's film index connected to something other than a complex
    // index: no film at all, whatever an earlier creation left.
    Node other = material();
    add(other, "thickness", AttrType::Real, 300.0);
    tq::quelt_sdk::Input ior = add(other, "ior", AttrType::Real, 1.3);
    ASSERT_TRUE(ior.connect(valueOutput("fi", 2.0)));
    MicrofacetGGX dielectric;
    // Gives the cache a film in advance, so the zeros checked afterwards show that creation resets
    // it.
    dielectric.cache.setThinFilm(1.5f, 250.f, 10.f, 20.f);
    dielectric.createDielectric(add(n, "roughness", AttrType::Real, 30.0), tq::quelt_sdk::Input(),
                                tq::quelt_sdk::Input(), add(n, "ior", AttrType::Real, 1.5), tq::quelt_sdk::Input(),
                                other, false, false);
    EXPECT_EQ(dielectric.cache.filmThickness, 0.f);
    EXPECT_EQ(dielectric.cache.filmThicknessMin, 0.f);
    EXPECT_EQ(dielectric.cache.filmThicknessMax, 1000000.f);
    EXPECT_EQ(dielectric.cache.tabulatedColumns, 0u);
    // The context still holds the conductor's 0.5 from the earlier hit, so reading 0 proves that
    // impact() writes the thickness even without a film.
    dielectric.impact(ctx, &outer, nullptr, 0);
    EXPECT_EQ(ctx.filmThicknessAtHit, 0.f);
}

} // namespace
