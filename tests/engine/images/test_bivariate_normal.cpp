// The bivariate normal's definiteness test and unnormalised shape, and the
// polar sampler's first draw computed by hand.

#include "engine/images/bivariate_normal.h"
#include "engine/images/rng.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tq::quelt::BivariateNormal;
using tq::quelt::float2;
using tq::quelt::Rng;

TEST(BivariateNormal, DefinitenessAndShape)
{
    struct Case {
        float vx, cxy, vy;
        bool definite;
    } const cases[] = {
        {1.0f, 0.0f, 1.0f, true}, {1.0f, 1.0f, 1.0f, false}, {2.0f, 0.5f, 1.0f, true},
        {0.0f, 0.0f, 1.0f, false}, {-1.0f, 0.0f, -1.0f, true},
    };
    for (Case const& c : cases) {
        BivariateNormal n;
        EXPECT_EQ(n.set(float2{1.0f, -2.0f}, c.vx, c.cxy, c.vy), c.definite) << c.vx << " " << c.cxy;
        // The values are kept either way.
        EXPECT_EQ(n.varianceX, c.vx);
        EXPECT_EQ(n.covariance, c.cxy);
        EXPECT_EQ(n.varianceY, c.vy);
    }

    BivariateNormal n;
    ASSERT_TRUE(n.set(float2{1.0f, -2.0f}, 4.0f, 1.0f, 2.0f));
    EXPECT_DOUBLE_EQ(n.evaluateUnnormalized(float2{1.0f, -2.0f}, 3.5f), 3.5);
    // exp(-½ dᵀ Σ⁻¹ d) with d = (1, 1): Σ⁻¹ = [[2, -1], [-1, 4]] / 7.
    EXPECT_NEAR(n.evaluateUnnormalized(float2{2.0f, -1.0f}, 1.0f), std::exp(-0.5 * 4.0 / 7.0), 1e-7);
}

TEST(BivariateNormal, SamplerFollowsThePolarMethod)
{
    // The first pair of draws of a fixed stream, by hand, repeated until it
    // falls inside the unit disc.
    Rng reference(5, 9), rng(5, 9);
    constexpr float unit = 0x1.fffffep-32f;
    float u1, s;
    do {
        u1 = float(reference.next()) * unit - 1.0f;
        float const u2 = float(reference.next()) * unit - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (!(s > 0.0f && s < 1.0f));
    float const expected = 3.0f + 0.5f * u1 * std::sqrt(-2.0f * std::log(s) / s);
    EXPECT_EQ(BivariateNormal::SampleGaussian(rng, 3.0f, 0.5f), expected);
    // The generator's state moves on by exactly the draws taken.
    EXPECT_EQ(rng.state, reference.state);
    EXPECT_EQ(rng.increment, reference.increment);
}

} // namespace
