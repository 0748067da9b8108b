// The ground plane: its ray test for the space partition, hit records from
// both sides and its texture-coordinate transform.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/ground_surface.h"
#include "engine/materials/material_lambert.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tq::quelt;

// The plane is tested by its own intersect instead of by Embree, while onHit takes an Embree
// record, so this builds one from ray and impact. Fields not set here, such as the geometric
// normal, stay zero. Doubles are narrowed to float.
RTCRayHit recordOf(Ray const& ray, Impact const& impact)
{
    RTCRayHit rh{};
    rh.ray.org_x = float(ray.origin.x);
    rh.ray.org_y = float(ray.origin.y);
    rh.ray.org_z = float(ray.origin.z);
    rh.ray.dir_x = float(ray.direction.x);
    rh.ray.dir_y = float(ray.direction.y);
    rh.ray.dir_z = float(ray.direction.z);
    // Embree leaves the distance of the hit in tfar, so the impact's distance goes there.
    rh.ray.tfar = float(impact.distance);
    rh.hit.u = impact.uv.x;
    rh.hit.v = impact.uv.y;
    rh.hit.primID = impact.element;
    return rh;
}

TEST(GroundSurface, RayTestFromBothSides)
{
    GroundSurface ground;
    Instance instance;
    MaterialShadow material;

    struct Case {
        char const* what;
        Ray ray;
        // An impact counts only beyond tmin and before the nearest hit so far. A plane exactly at
        // tmin is not hit, which keeps a ray that starts on it from hitting it again.
        double tmin, before;
        bool hit;
        double t;
        float side;
    } const cases[] = {
        {"straight down", {{0, 0, 1}, {0, 0, -1}}, 0.0, 1e24, true, 1.0, 1.f},
        {"from below", {{0, 0, -2}, {0, 0, 1}}, 0.0, 1e24, true, 2.0, -1.f},
        {"level", {{0, 0, 1}, {1, 0, 0}}, 0.0, 1e24, false, 0, 0},
        {"almost level", {{0, 0, 1}, {1, 0, 5e-7}}, 0.0, 1e24, false, 0, 0},
        {"behind an earlier hit", {{0, 0, 1}, {0, 0, -1}}, 0.0, 0.5, false, 0, 0},
        {"behind the start", {{0, 0, 1}, {0, 0, 1}}, 0.0, 1e24, false, 0, 0},
        {"exactly at tmin", {{0, 0, 1}, {0, 0, -1}}, 1.0, 1e24, false, 0, 0},
    };
    for (Case const& c : cases) {
        Impact impact{};
        // The record comes in with the nearest hit so far. The element 7 is a marker: after a miss
        // both values must be unchanged, after a hit the element is 0.
        impact.distance = c.before;
        impact.element = 7;
        bool const hit = ground.intersect(impact, c.ray, c.tmin);
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!hit) {
            EXPECT_EQ(impact.distance, c.before) << c.what;
            EXPECT_EQ(impact.element, 7u) << c.what;
            continue;
        }
        EXPECT_DOUBLE_EQ(impact.distance, c.t) << c.what;
        EXPECT_EQ(impact.element, 0u);
        EXPECT_EQ(impact.uv.x, 0.f);
        EXPECT_EQ(impact.uv.y, 0.f);

        RTCRayHit const rh = recordOf(c.ray, impact);
        HitPoint hp{};
        TangentFrame frame;
        float3 local;
        float2 uvs[16];
        bool const front = ground.onHit(local, hp, frame, uvs, rh, instance, material);
        EXPECT_EQ(front, c.side > 0.f) << c.what;
        EXPECT_EQ(hp.normal.z, c.side) << c.what;
        // From below the tangent and bitangent turn around together with the normal.
        EXPECT_EQ(frame.tangent.x, c.side) << c.what;
        EXPECT_EQ(frame.bitangent.y, c.side) << c.what;
        EXPECT_EQ(hp.position.z, 0.f);
        // The plane is at z = 0, so the sign alone shows that the front position lies on the ray's
        // side.
        EXPECT_GT(hp.frontPosition.z * c.side, 0.f) << c.what;
        float3 n;
        // Called without an array for the coordinates, which goes with the false passed last.
        EXPECT_EQ(ground.onSimpleHit(n, nullptr, rh, instance, false), front);
        EXPECT_EQ(n.z, c.side);

        // The normal of an impact is the plane's, whichever side was hit.
        float3 g, s;
        ground.onComputeNormals(g, s, c.ray, impact, Matrix4d::identity());
        EXPECT_EQ(g.z, 1.f);
        EXPECT_EQ(s.z, 1.f);
    }
}

TEST(GroundSurface, UvTransform)
{
    GroundSurface ground;
    ground.uvRepeat = float2{2.f, 2.f};
    ground.uvRotationSin = 0.f;
    ground.uvRotationCos = 1.f;
    float2 uvs[16];
    // Without rotation both coordinates are scaled by 2 and v changes its sign: (0.25, 0.25)
    // becomes (0.5, -0.5). The first and the last set are checked, as the transform goes to all of
    // them.
    ground.onComputeUVs(uvs, float3{}, float2{0.25f, 0.25f}, 0);
    EXPECT_FLOAT_EQ(uvs[0].x, 0.5f);
    EXPECT_FLOAT_EQ(uvs[15].y, -0.5f);

    ground.uvRepeat = float2{1.f, 1.f};
    // The surface stores sine and cosine instead of the angle, so the two must always be set from
    // the same angle, here 90 degrees in radians.
    double const angle = 90.0 * 0.017453292519943295;
    ground.uvRotationSin = float(std::sin(angle));
    ground.uvRotationCos = float(std::cos(angle));
    ground.onComputeUVs(uvs, float3{}, float2{1.f, 0.f}, 0);
    // A quarter turn takes (1, 0) to (0, 1). The computed cosine of 90 degrees is tiny but not
    // zero, hence the tolerance.
    EXPECT_NEAR(uvs[3].x, 0.f, 1e-6f);
    EXPECT_NEAR(uvs[3].y, 1.f, 1e-6f);
}

TEST(GroundSurface, ImpactPositionLiesOnThePlane)
{
    GroundSurface ground;
    ground.height = 2.5f;
    Instance instance;
    Impact impact{};
    impact.distance = 123.0; // ignored
    double3 p{};
    // The ray drops from z = 10 to the height 2.5 with a z step of -1, so its parameter is 7.5 and
    // the point is (4.75, 3.875, 2.5). The direction isn't normalised; the parameter counts
    // multiples of it.
    ground.onUpdateImpact(p, impact, Ray{{1, 2, 10}, {0.5, 0.25, -1}}, instance);
    EXPECT_DOUBLE_EQ(p.z, 2.5);
    EXPECT_DOUBLE_EQ(p.x, 1 + 7.5 * 0.5);
    EXPECT_DOUBLE_EQ(p.y, 2 + 7.5 * 0.25);
}

} // namespace
