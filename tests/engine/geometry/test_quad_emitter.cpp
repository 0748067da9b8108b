// The rectangle light's solid-angle record and sampler: the solid angle
// against a numerical integral, the distribution of sampled points, the
// record under mirroring transforms, and the edges of the parametrisation.

#include "tests/engine/geometry/flat_light_kit.h"

#include "engine/geometry/quad_surface.h"
#include "engine/sampling/quad_emitter.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using flat_light_test::Placed;

using PlacedQuad = Placed<QuadSurface>;

auto sized(float w, float h)
{
    return [w, h](QuadSurface& q) {
        q.width = w;
        q.height = h;
    };
}

// Turned about a slanted axis, stretched unevenly and moved.
Matrix4d const slanted = flat_light_test::times(
    flat_light_test::rotation(double3{1, 2, 3}, 0.7, 1.0, double3{0.5, -1, 2}),
    Matrix4d{{{1.5, 0, 0, 0}, {0, 0.8, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});

// ∫ cos θ / d² dA over the part [s0, s1] × [t0, t1] of the placed
// rectangle's parameters, by the midpoint rule on an n × n grid.
double integral(QuadEmitter const& q, float3 o, double s0, double s1, double t0, double t1, int n)
{
    double3 const w0{q.corners[0].x, q.corners[0].y, q.corners[0].z};
    double3 const ex{q.corners[1].x - w0.x, q.corners[1].y - w0.y, q.corners[1].z - w0.z};
    double3 const ey{q.corners[2].x - w0.x, q.corners[2].y - w0.y, q.corners[2].z - w0.z};
    double3 const c{ex.y * ey.z - ex.z * ey.y, ex.z * ey.x - ex.x * ey.z, ex.x * ey.y - ex.y * ey.x};
    double const area = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    double3 const n3{c.x / area, c.y / area, c.z / area};
    double sum = 0.0;
    double const ds = (s1 - s0) / n, dt = (t1 - t0) / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double const s = s0 + (i + 0.5) * ds, t = t0 + (j + 0.5) * dt;
            double3 const v{w0.x + s * ex.x + t * ey.x - o.x, w0.y + s * ex.y + t * ey.y - o.y,
                            w0.z + s * ex.z + t * ey.z - o.z};
            double const d2 = v.x * v.x + v.y * v.y + v.z * v.z;
            sum += std::fabs(v.x * n3.x + v.y * n3.y + v.z * n3.z) / (d2 * std::sqrt(d2));
        }
    return sum * area * ds * dt;
}

TEST(QuadEmitter, SolidAngleMatchesTheIntegralOfCosineOverDistanceSquared)
{
    PlacedQuad const placed(slanted, sized(1.5f, 1.f));
    QuadEmitter const& q = placed.data.quadEmitter;
    struct Case {
        char const* what;
        double3 local;
    } const cases[] = {
        {"near, over the centre", {0.0, 0.0, 0.05}},
        {"near, over a corner", {0.75, -0.5, 0.1}},
        {"far", {0.2, 0.1, 30.0}},
        {"oblique", {3.0, -2.0, 0.7}},
        {"behind, seen from the back", {0.3, 0.2, -1.0}},
    };
    for (Case const& c : cases) {
        float3 const o = placed.world(c.local);
        double const exact = integral(q, o, 0, 1, 0, 1, 1200);
        EXPECT_NEAR(q.solidAngle(o), exact, 1e-3 * exact + 1e-6) << c.what;
    }
    // In the plane, beside the rectangle, it is seen edge-on: no solid
    // angle, and no sample. On the line of an edge the corner directions
    // degenerate; still no sample rather than NaN.
    PlacedQuad const square(Matrix4d::identity(), sized(2.f, 2.f));
    for (float3 const o : {float3{2.f, 0.f, 0.f}, float3{0.f, -1.001f, 0.f}, float3{-3.f, 4.f, 0.f},
                           float3{3.f, -1.f, 0.f}}) {
        EXPECT_EQ(square.data.quadEmitter.solidAngle(o), 0.f) << o.x << ' ' << o.y;
        float3 offset{7.f, 7.f, 7.f};
        EXPECT_EQ(square.data.quadEmitter.sampleDirectionalDL(offset, o, float2{0.3f, 0.6f}), 0.f);
        EXPECT_EQ(offset.x, 7.f) << "untouched";
    }
}

TEST(QuadEmitter, SampledPointsFollowTheSolidAngleOfEachCell)
{
    PlacedQuad const placed(slanted, sized(1.5f, 0.5f));
    QuadEmitter const& q = placed.data.quadEmitter;
    float3 const o = placed.world(double3{0.9, -0.2, 0.4});
    float const s = q.solidAngle(o);
    ASSERT_GT(s, 0.1f);
    constexpr int nx = 8, ny = 4, n = 100000;
    std::vector<double> counts(nx * ny, 0.0);
    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    for (int i = 0; i < n; ++i) {
        float3 offset;
        float const pdf = q.sampleDirectionalDL(offset, o, float2{uniform(rng), uniform(rng)});
        ASSERT_NEAR(pdf, 1.f / s, 1e-6f / s);
        double3 const p = placed.local(add(o, offset));
        ASSERT_NEAR(p.z, 0.0, 1e-4) << "in the plane";
        double const cx = (p.x / 1.5 + 0.5) * nx, cy = (p.y / 0.5 + 0.5) * ny;
        ASSERT_TRUE(cx > -1e-3 && cx < nx + 1e-3 && cy > -1e-3 && cy < ny + 1e-3) << p.x << ' ' << p.y;
        counts[std::clamp(int(cy), 0, ny - 1) * nx + std::clamp(int(cx), 0, nx - 1)] += 1;
    }
    double chi = 0.0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            double const share =
                integral(q, o, double(i) / nx, double(i + 1) / nx, double(j) / ny, double(j + 1) / ny, 64) / s;
            double const expected = share * n;
            double const d = counts[j * nx + i] - expected;
            chi += d * d / expected;
        }
    EXPECT_LT(chi, flat_light_test::chiSquareLimit(nx * ny - 1));
}

TEST(QuadEmitter, MirroredPlacementStillFacesTheInstanceNormal)
{
    Matrix4d const mirror{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (Matrix4d const& m : {Matrix4d::identity(), mirror, flat_light_test::times(slanted, mirror)}) {
        PlacedQuad const placed(m, sized(2.f, 1.f));
        QuadEmitter const& q = placed.data.quadEmitter;
        EXPECT_GT(dot(q.normal, placed.instance.planeNormal), 0.999f);
        EXPECT_NEAR(q.lengthX * q.lengthY, placed.data.totalArea, 1e-5);
        float3 const centre = placed.world(double3{0, 0, 0});
        EXPECT_NEAR(q.center.x, centre.x, 1e-5f);
        EXPECT_NEAR(q.center.y, centre.y, 1e-5f);
        EXPECT_NEAR(q.center.z, centre.z, 1e-5f);
    }
}

TEST(QuadEmitter, EdgesOfTheParametrisation)
{
    PlacedQuad const square(Matrix4d::identity(), sized(2.f, 2.f));
    QuadEmitter const& q = square.data.quadEmitter;
    // Just above the plane the second sweep reaches |hv| = 1 in float: the
    // far edge for the top of the range, the near one for its bottom, and
    // no division by zero for either.
    float3 const o{0.f, 0.f, 1e-4f};
    float3 top, bottom;
    ASSERT_GT(q.sampleDirectionalDL(top, o, float2{0.5f, 1.f}), 0.f);
    ASSERT_GT(q.sampleDirectionalDL(bottom, o, float2{0.5f, 0.f}), 0.f);
    EXPECT_EQ(top.y, 1.f);
    EXPECT_EQ(bottom.y, -1.f);
    EXPECT_NEAR(top.z, -1e-4f, 1e-9f);

    // A rectangle without extent subtends nothing.
    PlacedQuad const thin(Matrix4d::identity(), sized(0.f, 2.f));
    float3 offset{7.f, 7.f, 7.f};
    EXPECT_EQ(thin.data.quadEmitter.lengthX, 0.f);
    EXPECT_EQ(thin.data.quadEmitter.solidAngle(float3{0.f, 0.f, 0.1f}), 0.f);
    EXPECT_EQ(thin.data.quadEmitter.sampleDirectionalDL(offset, float3{0.f, 0.f, 0.1f}, float2{0.5f, 0.5f}), 0.f);
    EXPECT_EQ(offset.x, 7.f);
}

} // namespace
