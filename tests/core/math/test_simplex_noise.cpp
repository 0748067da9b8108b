#include "core/math/tq_simplex_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using tq::quelt::SimplexNoise;

TEST(SimplexNoise, ReferenceValues)
{
    struct Case {
        float x, y, z;
        float expected;
        float tolerance;
    };
    Case const cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},     // lattice point
        {0.5f, 0.5f, 0.5f, 0.0f, 1e-7f},    // lattice point of the skewed grid
        {-0.2f, 0.0f, 0.0f, -0.6231f, 1e-4f}, // cell (-1, -1, -1): indices wrap through 8 bits
        {1.1f, 2.2f, 3.3f, 0.8612f, 1e-4f},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(SimplexNoise::Noise(c.x, c.y, c.z), c.expected, c.tolerance)
            << c.x << ", " << c.y << ", " << c.z;
}

TEST(SimplexNoise, LatticePointsAreZeroAndValuesBounded)
{
    // Lattice points of the skewed grid: p = q - (qx + qy + qz) / 6 for an
    // integer q, which skewing turns back into q.
    for (int qx = -3; qx <= 3; ++qx)
        for (int qy = -3; qy <= 3; ++qy)
            for (int qz = -3; qz <= 3; ++qz) {
                float const t = float(qx + qy + qz) / 6.0f;
                // Rounding p leaves offsets of about 1e-7 from the lattice.
                EXPECT_NEAR(SimplexNoise::Noise(float(qx) - t, float(qy) - t, float(qz) - t), 0.0f, 1e-5f);
            }

    float lo = 0.0f, hi = 0.0f;
    std::uint32_t state = 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 200.0f - 100.0f;
    };
    for (int i = 0; i < 200000; ++i) {
        float const v = SimplexNoise::Noise(next(), next(), next());
        ASSERT_TRUE(std::isfinite(v));
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    EXPECT_LT(hi, 0.98f);
    EXPECT_GT(lo, -0.98f);
    EXPECT_GT(hi, 0.7f); // the field does use its range
    EXPECT_LT(lo, -0.7f);
}

TEST(SimplexNoise, DeterministicAndContinuous)
{
    float const a = SimplexNoise::Noise(3.7f, -12.25f, 0.125f);
    EXPECT_EQ(SimplexNoise::Noise(3.7f, -12.25f, 0.125f), a);
    // The kernel falls to zero at the corners' radius, so the field has no
    // jumps where the point crosses from one simplex into the next.
    for (float x = -2.0f; x < 2.0f; x += 0.01f) {
        float const step = 1e-3f;
        EXPECT_NEAR(SimplexNoise::Noise(x, 0.3f, -0.7f), SimplexNoise::Noise(x + step, 0.3f, -0.7f), 0.02f) << x;
    }
}
