// The PCG32 generator against its reference stream, and the polar normal
// sampler's distribution.

#include "engine/images/bivariate_normal.h"
#include "engine/images/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using tq::quelt::BivariateNormal;
using tq::quelt::Rng;

TEST(Rng, ReferenceStream)
{
    Rng rng(42u, 54u);
    std::uint32_t const expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (std::uint32_t e : expected)
        EXPECT_EQ(rng.next(), e);
    for (int i = 0; i < 100000; ++i) {
        float const u = rng.nextFloat();
        ASSERT_GE(u, 0.0f);
        // The bound excludes 1 on purpose: a draw near 2^32 converted to float rounds up to 2^32,
        // and plain scaling would then return exactly 1.
        ASSERT_LT(u, 1.0f);
    }
}

TEST(Rng, GaussianSamplerDistribution)
{
    Rng rng(1u, 7u);
    constexpr int kDraws = 1000000;
    // Bins of width 0.5 over [-3, 3] plus two tails.
    constexpr int kBins = 14;
    int counts[kBins] = {};
    double sum = 0.0, sumSq = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        float const g = BivariateNormal::SampleGaussian(rng, 2.0f, 3.0f);
        double const z = (double(g) - 2.0) / 3.0;
        sum += g;
        sumSq += double(g) * g;
        // z = -3 falls in bin 1, z = 0 in bin 7 and z = 3 in bin 13. Handling the tails first
        // keeps the index inside the array.
        int bin = z < -3.0 ? 0 : z >= 3.0 ? kBins - 1 : 1 + int(std::floor((z + 3.0) / 0.5));
        ++counts[bin];
    }
    double const mean = sum / kDraws;
    // The mean square should be near 13, and 13 - 2 * 2 gives the variance 9.
    double const variance = sumSq / kDraws - mean * mean;
    EXPECT_NEAR(mean, 2.0, 0.01);
    EXPECT_NEAR(variance, 9.0, 0.05);

    auto cdf = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    double chi2 = 0.0;
    for (int b = 0; b < kBins; ++b) {
        // These limits must mirror the binning above: bin 1 spans -3 to -2.5. The infinite ends
        // make the expected counts add up to kDraws.
        double const lo = b == 0 ? -INFINITY : -3.0 + 0.5 * (b - 1);
        double const hi = b == kBins - 1 ? INFINITY : -3.0 + 0.5 * b;
        double const expectedCount = kDraws * (cdf(hi) - cdf(lo));
        chi2 += (counts[b] - expectedCount) * (counts[b] - expectedCount) / expectedCount;
    }
    // 13 degrees of freedom: 34.5 is the 0.999 quantile.
    EXPECT_LT(chi2, 34.5);
}
