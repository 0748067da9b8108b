// The sine and cosine of a sampled azimuth: against the exact values over
// the turns a sampler's angles cover, at the quadrant boundaries where the
// reduction switches, and for negative angles.

#include "engine/util/fast_sincos.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

using tq::quelt::fastSinCos;
using tq::quelt::SinCos;

// Units in the last place of the float nearest to `exact`.
double ulpsOff(float got, double exact)
{
    float const nearest = static_cast<float>(exact);
    double const ulp = static_cast<double>(std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest));
    return std::fabs(static_cast<double>(got) - exact) / ulp;
}

TEST(FastSinCos, FollowsTheExactValuesOverEightTurns)
{
    constexpr double pi = 3.141592653589793;
    double worstAbsolute = 0.0;
    double worstUlps = 0.0;
    int checked = 0;
    for (double x = -8.0 * pi; x <= 8.0 * pi; x += 1.3e-4) {
        float const phi = static_cast<float>(x);
        SinCos const got = fastSinCos(phi);
        double const s = std::sin(static_cast<double>(phi)), c = std::cos(static_cast<double>(phi));
        worstAbsolute = std::max({worstAbsolute, std::fabs(got.sin - s), std::fabs(got.cos - c)});
        // Near a zero the last place is tiny; the absolute bound holds there.
        if (std::fabs(s) >= 1e-3)
            worstUlps = std::max(worstUlps, ulpsOff(got.sin, s));
        if (std::fabs(c) >= 1e-3)
            worstUlps = std::max(worstUlps, ulpsOff(got.cos, c));
        ++checked;
    }
    EXPECT_GT(checked, 380000);
    EXPECT_LE(worstAbsolute, 1.5e-7);
    EXPECT_LE(worstUlps, 2.0);
}

TEST(FastSinCos, QuadrantsAndSigns)
{
    // Each quarter turn and the angles just either side of it, where the
    // nearest quadrant changes: the signs and the swap of sine and cosine.
    constexpr float quarter = 1.5707964f;
    for (int q = -8; q <= 8; ++q) {
        for (float offset : {-0.7f, -1e-4f, 0.f, 1e-4f, 0.7f}) {
            float const phi = static_cast<float>(q) * quarter + offset;
            SinCos const got = fastSinCos(phi);
            EXPECT_NEAR(got.sin, std::sin(static_cast<double>(phi)), 1.5e-7) << phi;
            EXPECT_NEAR(got.cos, std::cos(static_cast<double>(phi)), 1.5e-7) << phi;
        }
    }
    SinCos const zero = fastSinCos(0.f);
    EXPECT_NEAR(zero.sin, 0.0, 1.5e-7);
    EXPECT_NEAR(zero.cos, 1.0, 1.5e-7);
    // The largest azimuth a sampler gives, just below a full turn.
    SinCos const turn = fastSinCos(6.2831855f * 0.99999994f);
    EXPECT_NEAR(turn.sin, 0.0, 1e-6);
    EXPECT_NEAR(turn.cos, 1.0, 1e-7);
}

// The quadrant's swap and signs are taken on the bits; every result must be
// the float the plain selects give, over many turns of both signs (every
// quadrant many times over) and at the quarter turns themselves.
TEST(FastSinCos, QuadrantStepGivesTheSelectsBitForBit)
{
    auto const bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // The reduction and polynomials of fastSinCos, then the step as selects.
    auto const reference = [](float phi) {
        float const shifted = phi * 0.636619772367581343f + 12582912.f;
        float const q = shifted - 12582912.f;
        std::uint32_t const quadrant = std::bit_cast<std::uint32_t>(shifted);
        float const r = ((phi - q * 1.5703125f) - q * 4.837512969970703125e-4f) - q * 7.54978995489188216e-8f;
        float const r2 = r * r;
        float const s = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
        float const c = 1.f - 0.5f * r2 +
                        r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
        bool const swap = (quadrant & 1u) != 0;
        float const sine = swap ? c : s;
        float const cosine = swap ? s : c;
        return SinCos{(quadrant & 2u) != 0 ? -sine : sine, ((quadrant + 1u) & 2u) != 0 ? -cosine : cosine};
    };
    int checked = 0;
    for (float phi = -50.f; phi <= 50.f; phi += 3.1e-4f) {
        SinCos const got = fastSinCos(phi);
        SinCos const expected = reference(phi);
        ASSERT_EQ(bits(got.sin), bits(expected.sin)) << phi;
        ASSERT_EQ(bits(got.cos), bits(expected.cos)) << phi;
        ++checked;
    }
    for (int q = -16; q <= 16; ++q) {
        float const phi = static_cast<float>(q) * 1.5707964f;
        for (float v : {std::nextafter(phi, -INFINITY), phi, std::nextafter(phi, INFINITY)}) {
            EXPECT_EQ(bits(fastSinCos(v).sin), bits(reference(v).sin)) << v;
            EXPECT_EQ(bits(fastSinCos(v).cos), bits(reference(v).cos)) << v;
        }
    }
    EXPECT_GT(checked, 300000);
}

} // namespace
