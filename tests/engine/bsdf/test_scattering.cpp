// The Schlick phase function: the asymmetry mapping, and both samplers
// against the density they report.

#include "engine/bsdf/scattering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace tq::quelt;

constexpr double pi = 3.141592653589793;

TEST(Scattering, AsymmetryMapping)
{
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
            counts[std::min(bins - 1, int((c + 1) / 2 * bins))] += 1;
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
            double const p = k == 0 ? (hi - lo) / 2 : cdf(hi) - cdf(lo);
            chi += (counts[b] - n * p) * (counts[b] - n * p) / (n * p);
        }
        EXPECT_LT(chi, 43.8) << g; // 19 degrees of freedom, 0.1 % tail
    }
}

} // namespace
