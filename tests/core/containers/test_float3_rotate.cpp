// Rotating a vector about an axis in place.

#include "core/containers/quelt_arrays.h"

#include <gtest/gtest.h>

#include <cmath>

using tq::quelt::float3;

// A positive angle turns counterclockwise seen from the tip of the axis: a quarter turn about +z
// takes x to y, about +x takes y to z, and about +y takes z to x.
TEST(Float3Rotate, QuarterTurnsAndAxisLength)
{
    struct Case {
        float3 v, axis;
        float angle;
        float3 expected;
    };
    float const q = float(M_PI / 2);
    Case const cases[] = {
        {{1, 0, 0}, {0, 0, 1}, q, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 7.5f}, q, {0, 1, 0}},   // any axis length
        {{1, 0, 0}, {0, 0, 0.01f}, q, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, q, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 0}, q, {1, 0, 0}},
        {{1, 2, 3}, {1, 1, 1}, float(2 * M_PI / 3), {3, 1, 2}}, // cycles the axes
        {{1, 2, 3}, {0, 1, 0}, 0.0f, {1, 2, 3}},
    };
    for (Case const& c : cases) {
        // The call changes its own vector, so each const case is copied first.
        float3 v = c.v;
        v.rotateByAxis(c.axis, c.angle);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-5f);
    }
}
