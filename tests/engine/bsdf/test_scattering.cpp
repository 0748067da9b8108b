// The Schlick phase function: the asymmetry mapping, its normalisation, the
// samplers of the whole lobe and of its parts above and below a layer's
// plane against the densities they report, and the first-order terms.

#include "engine/bsdf/scattering.h"

#include "engine/base/tangent_frame.h"
#include "tests/engine/bsdf_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace tq::quelt;
namespace harness = engine_test::bsdf;

constexpr double pi = 3.141592653589793;

// Schlick phase value per steradian at cosine c, worked out apart from the code under test. It
// takes the mapped strength k, not the asymmetry g, so callers pass g through SchlickK first. At k
// = 0 it is the uniform 1/(4π).
double phaseOf(double c, double k)
{
    return (1 - k * k) / (4 * pi * (1 - k * c) * (1 - k * c));
}

// The share of the directions of w's azimuth (about d, in the frame the
// samplers build) that lies below the plane z = 0.
double massBelow(double3 const& d, double3 const& w, float g)
{
    // The frame comes from d narrowed to float, because the split depends on the azimuth about d
    // and must be measured against the same tangents.
    TangentFrame const frame(float3{float(d.x), float(d.y), float(d.z)});
    double const a = w.x * frame.tangent.x + w.y * frame.tangent.y + w.z * frame.tangent.z;
    double const b = w.x * frame.bitangent.x + w.y * frame.bitangent.y + w.z * frame.bitangent.z;
    double const r = std::hypot(a, b);
    // s is the height of the unit azimuth vector, so a direction at cosine c to d has z = d.z·c +
    // s·sqrt(1 − c²). When w lies along d it has no azimuth, and 0 avoids dividing by zero.
    double const s = r > 0 ? (frame.tangent.z * a + frame.bitangent.z * b) / r : 0.0;
    double const L = std::sqrt(d.z * d.z + s * s);
    double const k = Scattering::SchlickK(g);
    // For d.z ≥ 0 the plane is crossed at c = −s/L, and integrating the phase function from −1 up
    // to there gives this closed form. With d straight up, s = 0 and L = 1, so k = 0 gives 0.5.
    // The clamp keeps both the mass and one minus the mass above zero, since the tests divide by
    // each.
    return std::clamp(0.5 * (1 - k) * (L - s) / (L + k * s), 1e-16, 0.9999999999999999);
}

double cosTo(double3 const& a, double3 const& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double3 widened(float3 v)
{
    return double3{v.x, v.y, v.z};
}

TEST(Scattering, AsymmetryMapping)
{
    // The ends map to 0.995 and −0.95, not ±1, so 1 − k·c stays positive for every cosine. The
    // zero tolerance at g = 0 demands exactly k = 0, which the k == 0 branch of the next test
    // relies on.
    struct Case {
        float g, k, tolerance;
    } const cases[] = {{0.f, 0.f, 0.f}, {0.5f, 0.8868f, 1e-4f}, {1.f, 0.995f, 1e-6f}, {-0.5f, -0.8681f, 1e-4f},
                       {-1.f, -0.95f, 1e-6f}};
    for (Case const& c : cases)
        EXPECT_NEAR(Scattering::SchlickK(c.g), c.k, c.tolerance) << c.g;
}

TEST(Scattering, SamplesFollowTheDensityTheyReport)
{
    // A tilted reference direction, so that the frame is exercised too.
    double3 const d{0.36, 0.48, 0.8};
    // A fixed seed repeats the same draws in each run, so a limit with a 0.1 % tail does not fail
    // at random.
    std::mt19937 rng(5u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (float g : {-0.5f, 0.f, 0.7f}) {
        double const k = Scattering::SchlickK(g);
        constexpr int bins = 20, n = 100000;
        double counts[bins] = {};
        for (int i = 0; i < n; ++i) {
            double2 const u{uniform(rng), uniform(rng)};
            double3 out{};
            double const pdf = Scattering::SampleSchlick(out, d, g, u);
            double const c = out.x * d.x + out.y * d.y + out.z * d.z;
            EXPECT_NEAR(pdf, (1 - k * k) / (4 * pi * (1 - k * c) * (1 - k * c)), 1e-6 * pdf + 1e-9);
            EXPECT_NEAR(pdf, Scattering::EvaluateSchlick(d, out, g), 1e-6 * pdf + 1e-9);
            // Maps the cosine from [−1, 1] to bins 0 to 19: c = 0.25 gives 12.5, hence bin 12. The
            // min is needed for c = 1, which would otherwise land in bin 20, past the array.
            counts[std::min(bins - 1, int((c + 1) / 2 * bins))] += 1;
            // The float overload gets the same random pair once per thousand draws and has to land
            // on nearly the same direction and density.
            if (i % 1000 == 0) {
                float3 f{};
                float const pf = Scattering::SampleSchlick(f, float3{0.36f, 0.48f, 0.8f}, g,
                                                           float2{float(u.x), float(u.y)});
                EXPECT_NEAR(f.x, out.x, 2e-3);
                EXPECT_NEAR(pf, pdf, 2e-3 * pdf);
            }
        }
        // The probability of a cosine bin: the integral of 2π p(cos).
        auto cdf = [k](double c) { return (1 - k * k) / (2 * k) * (1 / (1 - k * c) - 1 / (1 + k)); };
        double chi = 0;
        for (int b = 0; b < bins; ++b) {
            double const lo = -1 + 2.0 * b / bins, hi = lo + 2.0 / bins;
            // At k = 0 the cdf would be 0/0. Cosines are then uniform, so each bin holds half its
            // width, 0.05.
            double const p = k == 0 ? (hi - lo) / 2 : cdf(hi) - cdf(lo);
            chi += (counts[b] - n * p) * (counts[b] - n * p) / (n * p);
        }
        EXPECT_LT(chi, 43.8) << g; // 19 degrees of freedom, 0.1 % tail
    }
}

TEST(Scattering, ThePhaseFunctionIntegratesToOneForEveryAsymmetry)
{
    // Midpoint rule over the cosine about a tilted axis: steps far below the
    // width 1 − k of the sharpest lobe (k = 0.995).
    double3 const d{0.36, 0.48, 0.8};
    // t is a unit vector perpendicular to d (0.8·0.36 − 0.36·0.8 = 0). One azimuth is enough
    // because the phase function depends on the cosine alone; the factor 2π below stands for the
    // others.
    double const tl = std::sqrt(0.8 * 0.8 + 0.36 * 0.36);
    double3 const t{0.8 / tl, 0.0, -0.36 / tl};
    for (float g : {-1.f, -0.7f, -0.2f, 0.f, 0.4f, 0.8f, 0.95f, 1.f}) {
        constexpr int n = 400000;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            // Midpoints keep c strictly inside (−1, 1), so the root's argument stays positive. The
            // step is 5e-6, a thousandth of the narrowest width 0.005.
            double const c = -1 + 2 * (i + 0.5) / n, s = std::sqrt(1 - c * c);
            double3 const w{c * d.x + s * t.x, c * d.y + s * t.y, c * d.z + s * t.z};
            sum += Scattering::EvaluateSchlick(d, w, g);
        }
        EXPECT_NEAR(2 * pi * sum * 2.0 / n, 1.0, 1e-6) << g;
    }
}

// The sampler reports two densities: pdf is the plain phase value, while the return value q is
// that value divided by the share of the azimuth above the plane. The drawn directions follow q,
// so the histogram is compared with the conditional density. A return of 0 means that no direction
// was drawn.
TEST(Scattering, TheForwardSamplerFollowsTheLobeAboveThePlane)
{
    std::mt19937 rng(11u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    struct Case {
        double3 d;
        float g;
    } const cases[] = {{{0.36, 0.48, 0.8}, 0.3f}, {{0.36, 0.48, 0.8}, -0.6f}, {{0.8, 0.0, 0.6}, 0.9f},
                       {{0.0, 0.0, 1.0}, -0.3f}};
    for (Case const& c : cases) {
        // Gathers the per-draw checks into one flag, which is therefore read only after
        // chiSquareSphere has run the sampler.
        bool densitiesAgree = true;
        auto sample = [&](double3& w) {
            double pdf = 0;
            double const q = Scattering::SampleSchlickForward(pdf, w, c.d, c.g, {uniform(rng), uniform(rng)});
            if (q == 0)
                return false;
            double const expected = phaseOf(cosTo(c.d, w), Scattering::SchlickK(c.g));
            // q is held to 1e-3 while pdf is held to 1e-6, since massBelow rebuilds the azimuth
            // from w through a single-precision frame. Accepted directions must also clear the
            // plane by 1e-6.
            densitiesAgree = densitiesAgree && w.z >= 1e-6 && std::fabs(pdf - expected) <= 1e-6 * expected &&
                             std::fabs(q - expected / (1 - massBelow(c.d, w, c.g))) <= 1e-3 * q;
            return true;
        };
        auto pdf = [&](double3 const& w) {
            return w.z <= 0 ? 0.0
                            : phaseOf(cosTo(c.d, w), Scattering::SchlickK(c.g)) / (1 - massBelow(c.d, w, c.g));
        };
        harness::ChiSquareResult const r = harness::chiSquareSphere(sample, pdf, 200000);
        EXPECT_TRUE(densitiesAgree) << c.g;
        EXPECT_GE(r.pValue, harness::chiSquareThreshold(4)) << c.g << " chi2 " << r.chi2 << " " << r.worst;
        EXPECT_LT(r.failed, r.samples / 1000) << c.g;
    }
}

// One call yields a direction above the plane and one below, both on the same azimuth, which is
// why backwardMass can be checked from either. The two pdfs are plain phase values, not divided by
// their part's share, so the expected density does that division here.
TEST(Scattering, EachDualDirectionFollowsItsOwnPartOfTheLobe)
{
    std::mt19937 rng(12u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    struct Case {
        double3 d;
        float g;
    } const cases[] = {{{0.36, 0.48, 0.8}, -0.6f}, {{0.0, 0.6, 0.8}, 0.7f}, {{1.0, 0.0, 0.0}, 0.f}};
    for (Case const& c : cases) {
        double const k = Scattering::SchlickK(c.g);
        for (bool forward : {true, false}) {
            bool densitiesAgree = true;
            auto sample = [&](double3& w) {
                Scattering::DualSample s{};
                Scattering::SampleSchlickDual(s, c.d, c.g, {uniform(rng), uniform(rng)});
                float const pdf = forward ? s.forwardPdf : s.backwardPdf;
                // A zero pdf marks an empty part. With the horizontal d this is common: an azimuth
                // pointing below the plane leaves nothing above it, so about half the draws give
                // no forward direction. The expected density then integrates to about one half as
                // well.
                if (pdf == 0.f)
                    return false;
                w = widened(forward ? s.forward : s.backward);
                double const expected = phaseOf(cosTo(c.d, w), k);
                densitiesAgree = densitiesAgree && std::fabs(pdf - expected) <= 1e-4 * expected &&
                                 std::fabs(s.backwardMass - massBelow(c.d, w, c.g)) <= 1e-3;
                return true;
            };
            auto pdf = [&](double3 const& w) {
                double const below = massBelow(c.d, w, c.g);
                if (forward)
                    return w.z <= 0 ? 0.0 : phaseOf(cosTo(c.d, w), k) / (1 - below);
                return w.z >= 0 ? 0.0 : phaseOf(cosTo(c.d, w), k) / below;
            };
            harness::ChiSquareResult const r = harness::chiSquareSphere(sample, pdf, 200000);
            EXPECT_TRUE(densitiesAgree) << c.g << (forward ? " forward" : " backward");
            EXPECT_GE(r.pValue, harness::chiSquareThreshold(6))
                << c.g << (forward ? " forward" : " backward") << " chi2 " << r.chi2 << " " << r.worst;
        }
    }
}

TEST(Scattering, PlaneSplitEdges)
{
    // Straight up with k = 0: half of every azimuth lies above, so the
    // conditional density is exactly twice the phase value.
    for (double u : {0.01, 0.25, 0.5, 0.999}) {
        // Without asymmetry the density is the same in every direction, so each u has to give the
        // same pair, 1/(4π) and 1/(2π).
        double pdf = 0;
        double3 w{};
        double const q = Scattering::SampleSchlickForward(pdf, w, double3{0, 0, 1}, 0.f, {u, 0.3});
        EXPECT_DOUBLE_EQ(pdf, 1 / (4 * pi)) << u;
        EXPECT_EQ(q, 2 * pdf) << u;
        EXPECT_GT(w.z, 0.0) << u;
    }
    // Straight down: what the upper part would have is below the plane; the
    // phase value is still written.
    {
        double pdf = 0;
        double3 w{};
        // The zero return, not pdf, tells a caller that there is no direction to use.
        EXPECT_EQ(Scattering::SampleSchlickForward(pdf, w, double3{0, 0, -1}, 0.5f, {0.5, 0.5}), 0.0);
        EXPECT_GT(pdf, 0.0);
    }
    // Horizontal, the strongest back-scattering and the azimuth pointing
    // straight down: the whole lobe lies below, nothing is left above.
    {
        Scattering::DualSample s{};
        // Here k = −0.95 and s = −L, so the mass is 0.5·1.95·2L / (1.95L) = 1.
        Scattering::SampleSchlickDual(s, double3{1, 0, 0}, -1.f, {0.5, 0.0});
        EXPECT_EQ(s.backwardMass, 1.f);
        EXPECT_EQ(s.forwardPdf, 0.f);
        EXPECT_GT(s.backwardPdf, 0.f);
        EXPECT_LE(s.backward.z, -1e-6f);
    }
}

TEST(Scattering, FirstOrderTerms)
{
    SpecF e, w;
    for (int j = 0; j < 8; ++j) {
        e.v[j] = 0.1f * float(j);
        w.v[j] = 0.05f + 0.1f * float(j);
    }
    // The 2e-16 and 1e-16 rows bracket the point where two cosines start to count as different and
    // the factor goes from 1 to 2.
    struct Row {
        char const* what;
        bool forward;
        double x, y;
        // The factor of w·e^−e, and the extra term w/(x + y) of the backward form.
        double paths;
    } const rows[] = {
        {"forward, equal cosines", true, 0.4, 0.4, 1},
        {"forward, cosines 2e-16 apart", true, 2e-16, 0.0, 2},
        {"forward, cosines 1e-16 apart", true, 1e-16, 0.0, 1},
        {"forward, distinct cosines", true, 0.7, 0.2, 2},
        {"backward", false, 0.7, 0.9, 1},
    };
    for (Row const& r : rows) {
        SpecF out;
        if (r.forward)
            Scattering::FirstOrderForwardScattering(out, e, w, r.x, r.y, 123.0);
        else
            Scattering::FirstOrderBackwardScattering(out, e, w, r.x, r.y, 123.0);
        for (int j = 0; j < 8; ++j) {
            // The expected value leaves out the last argument, 123.0, so the result must not
            // depend on it. Lane 0 of the backward row has e = 0 and w = 0.05, giving 0.05 +
            // 0.05/1.6 = 0.08125.
            double v = r.paths * w.v[j] * std::exp(-double(e.v[j]));
            if (!r.forward)
                v += w.v[j] / (r.x + r.y);
            EXPECT_FLOAT_EQ(out.v[j], float(std::min(v, 1.0))) << r.what << " lane " << j;
        }
    }
    // Large albedos are limited to 1, and the two-direction forms read the
    // cosines as documented (the backward one the entry cosine's size).
    SpecF big = w;
    // Lane 7 grows from 0.75 to 30, far beyond the limit even after the factor e^−0.7.
    for (float& v : big.v)
        v *= 40.f;
    double3 const w1{0.0, 0.6, -0.8}, w2{0.0, 0.8, 0.6};
    SpecF a, b;
    Scattering::FirstOrderBackwardScattering(a, e, big, w1, w2, 0.0);
    Scattering::FirstOrderBackwardScattering(b, e, big, 0.6, 0.8, 0.0);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(a.v[j], b.v[j]);
        EXPECT_LE(a.v[j], 1.f);
    }
    EXPECT_EQ(a.v[7], 1.f);
    Scattering::FirstOrderForwardScattering(a, e, w, w1, w2, 0.0);
    // The scalar form takes w2.z first and then w1.z, here with its sign kept, where the backward
    // call above passes 0.8.
    Scattering::FirstOrderForwardScattering(b, e, w, 0.6, -0.8, 0.0);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(a.v[j], b.v[j]);
}

} // namespace
