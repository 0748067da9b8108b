// Curve sets: their bounds, an empty set in Embree, and the hit records of
// round tubes and flat ribbons for rays traced through Embree; and the clip
// plane's setting taken from its node.

#include "engine/base/hit_point.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/curve_set.h"
#include "engine/geometry/surfaces.h"
#include "engine/materials/material_lambert.h"
#include "tests/engine/geometry/surface_tracer.h"
#include "tests/engine/geometry_fixture.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

using namespace tq::quelt;
using geometry_test::SurfaceTracer;
using tq::quelt_sdk::Node;

// Places small curve sets in an Embree scene, traces rays at them and hands the raw hits to the
// set's own shading calls, whose normals, frames, positions and UVs are compared with values
// worked out by hand. One helper lays straight segments along z, so expected distances follow from
// the radius alone. The ribbon test also sends each hit through the engine's double-precision
// Impact and Ray calls, which must agree with the Embree path. The last test leaves tracing aside
// and checks when a clip plane reads its node.
constexpr float tolerance = 1e-4f;

// Straight segments along +z from (x, 0, 0) to (x, 0, 1), one per x, with
// a constant radius.
void straightSegments(CurveSet& curves, std::initializer_list<float> xs, float radius)
{
    // A fatal gtest assertion returns from the enclosing function without a value, so this helper
    // has to return void.
    ASSERT_TRUE(curves.segments.create(xs.size()));
    ASSERT_TRUE(curves.controlPoints.create(4 * xs.size()));
    std::uint32_t i = 0;
    for (float x : xs) {
        // A segment is stored as the index of its first control point: two xs give segments 0 and
        // 4, over points 0 to 3 and 4 to 7, with no point shared.
        curves.segments[i] = 4 * i;
        for (std::uint32_t k = 0; k < 4; ++k)
            curves.controlPoints[4 * i + k] = float4{x, 0.f, float(k) / 3.f, radius};
        ++i;
    }
    // The box comes from the control points and their radii, so this has to follow the fill.
    curves.updateBoundingBox();
}

void expectNear(float3 a, float3 b, float eps = tolerance)
{
    // An eps of 0 passes equal values only; callers use it where two paths must give the same
    // result, not merely a close one.
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(CurveSet, BoundsGrowEachPointByItsRadius)
{
    CurveSet none;
    none.updateBoundingBox();
    // With no points the box stays inverted, min at the largest float and max at its negative, so
    // whatever point is added first would replace both.
    EXPECT_EQ(none.bounds.min.x, 3.4028235e38f);
    EXPECT_EQ(none.bounds.max.z, -3.4028235e38f);
    EXPECT_EQ(none.onGetNumElements(), 0u);

    CurveSet one;
    // One control point and no segment: the box is taken from the points, whether or not a segment
    // uses them.
    ASSERT_TRUE(one.controlPoints.create(1));
    one.controlPoints[0] = float4{0.f, 0.f, 0.f, 0.1f};
    one.updateBoundingBox();
    expectNear(one.bounds.min, float3{-0.1f, -0.1f, -0.1f}, 0.f);
    expectNear(one.bounds.max, float3{0.1f, 0.1f, 0.1f}, 0.f);

    CurveSet two;
    straightSegments(two, {-1.f, 2.f}, 0.25f);
    // The least x is -1 - 0.25 = -1.25 and the greatest z is 1 + 0.25 = 1.25; these values are
    // exact in float, hence the zero tolerance.
    expectNear(two.bounds.min, float3{-1.25f, -0.25f, -0.25f}, 0.f);
    expectNear(two.bounds.max, float3{2.25f, 0.25f, 1.25f}, 0.f);
    EXPECT_EQ(two.onGetNumElements(), 2u);
}

TEST(CurveSet, EmptySetBuildsAGeometryWithoutPrimitivesOrErrors)
{
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "round");
        CurveSet curves;
        curves.flat = flat;
        curves.updateBoundingBox();
        SurfaceTracer tracer;
        tracer.place(curves);
        // Embree keeps an error until it is queried, so one query after placing covers the whole
        // build.
        EXPECT_EQ(rtcGetDeviceError(tracer.device), RTC_ERROR_NONE);
        EXPECT_NE(curves.embreeGeometryId, RTC_INVALID_GEOMETRY_ID);
        // The same ray meets the first tube in the round-hit test below; here it must pass
        // through.
        EXPECT_FALSE(SurfaceTracer::hit(tracer.trace(float3{-1.f, 0.f, 0.5f}, float3{1.f, 0.f, 0.f})));
    }
}

TEST(CurveSet, RoundHitFacesTheRayAndReportsEmbreeOrPerCurveUvs)
{
    CurveSet curves;
    straightSegments(curves, {0.f, 3.f}, 0.1f);
    SurfaceTracer tracer;
    tracer.place(curves);
    ASSERT_EQ(rtcGetDeviceError(tracer.device), RTC_ERROR_NONE);
    MaterialShadow material;

    struct Case {
        char const* what;
        float3 origin, direction;
        std::uint32_t segment;
        float3 normal;
    };
    Case const cases[] = {
        {"from -x onto the first", {-1.f, 0.f, 0.5f}, {1.f, 0.f, 0.f}, 0, {-1.f, 0.f, 0.f}},
        {"from +y onto the second", {3.f, 1.f, 0.25f}, {0.f, -1.f, 0.f}, 1, {0.f, 1.f, 0.f}},
    };
    for (bool perCurve : {false, true}) {
        // The pass without per-curve UVs has to come first, because the array stays filled
        // afterwards. The set is not placed again, so the new UVs must be picked up when a hit is
        // shaded, not when the scene is built.
        if (perCurve) {
            ASSERT_TRUE(curves.curveUvs.create(2));
            curves.curveUvs[0] = float2{0.125f, 0.25f};
            curves.curveUvs[1] = float2{0.5f, 0.75f};
        }
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (perCurve ? ", per-curve UVs" : ""));
            RTCRayHit const rh = tracer.trace(c.origin, c.direction);
            ASSERT_TRUE(SurfaceTracer::hit(rh));
            // Embree's primitive number is the index into segments, and so also into curveUvs.
            EXPECT_EQ(rh.hit.primID, c.segment);
            HitPoint hp;
            TangentFrame frame;
            float3 local;
            float2 uvs[uvChannelCount];
            EXPECT_TRUE(curves.onHit(local, hp, frame, uvs, rh, tracer.instance, material));
            expectNear(hp.normal, c.normal, 1e-3f);
            expectNear(hp.altNormal, hp.normal, 0.f);
            // Both rays start one unit from the axis they aim at, so they meet a tube of radius
            // 0.1 after 1 - 0.1 = 0.9.
            EXPECT_NEAR(rh.ray.tfar, 0.9f, 1e-3f);
            // The tube's surface, a radius off the axis.
            EXPECT_NEAR(length(sub(hp.position, float3{c.segment == 0 ? 0.f : 3.f, 0.f, hp.position.z})), 0.1f,
                        1e-3f);
            expectNear(frame.normal, hp.normal, 0.f);
            EXPECT_NEAR(dot(frame.tangent, frame.normal), 0.f, tolerance);
            // Without per-curve UVs Embree's own u and v come through unchanged; with them the
            // whole segment shares one pair, such as (0.5, 0.75) on segment 1.
            float2 const expected = perCurve ? curves.curveUvs[c.segment] : float2{rh.hit.u, rh.hit.v};
            for (float2 const& uv : uvs) {
                EXPECT_EQ(uv.x, expected.x);
                EXPECT_EQ(uv.y, expected.y);
            }
            float3 simpleNormal;
            float2 simpleUvs[uvChannelCount];
            // The cheap hit fills UVs here because it gets an array and true; elsewhere it is
            // called with nullptr and false.
            EXPECT_TRUE(curves.onSimpleHit(simpleNormal, simpleUvs, rh, tracer.instance, true));
            expectNear(simpleNormal, hp.normal, 0.f);
            EXPECT_EQ(simpleUvs[15].x, expected.x);
        }
    }
    EXPECT_EQ(curves.onComputeTangent(Impact{}, Matrix4d::identity(), 0).w, 1.f);
}

TEST(CurveSet, FlatHitShowsItsFrontAcrossTheRibbonsTangent)
{
    CurveSet curves;
    curves.flat = true;
    straightSegments(curves, {0.f}, 0.1f);
    SurfaceTracer tracer;
    tracer.place(curves);
    ASSERT_EQ(rtcGetDeviceError(tracer.device), RTC_ERROR_NONE);
    MaterialShadow material;

    // Head-on, slanted and from behind: a ribbon faces every viewer.
    float3 const directions[] = {{1.f, 0.f, 0.f}, {1.f, 0.3f, -0.4f}, {-1.f, 0.f, 0.2f}};
    for (float3 const& raw : directions) {
        float3 const d = mul(raw, 1.f / length(raw));
        // Starting one unit back along a unit direction puts the ribbon's middle, z = 0.5, at a
        // distance of 1 for each case.
        float3 const origin = sub(float3{0.f, 0.f, 0.5f}, d);
        RTCRayHit const rh = tracer.trace(origin, d);
        ASSERT_TRUE(SurfaceTracer::hit(rh));
        HitPoint hp;
        TangentFrame frame;
        float3 local;
        float2 uvs[uvChannelCount];
        EXPECT_TRUE(curves.onHit(local, hp, frame, uvs, rh, tracer.instance, material));
        // Embree does not return Ng at unit length, so it is normalised before it is compared with
        // the frame. For a flat curve it serves as the tangent, not as the shading normal.
        float3 const n = mul(float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z},
                             1.f / length(float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}));
        float3 const back = mul(d, -1.f);
        // Perpendicular to Embree's normal, facing back along the ray.
        EXPECT_NEAR(dot(hp.normal, n), 0.f, tolerance);
        EXPECT_GT(dot(hp.normal, back), 0.f);
        EXPECT_NEAR(length(hp.normal), 1.f, tolerance);
        // The frame (N', N, N x W normalised).
        float3 const c = cross(n, back);
        expectNear(frame.normal, hp.normal, 0.f);
        expectNear(frame.tangent, n);
        // The cross product would vanish for a ray running along Ng; none of the three directions
        // does.
        expectNear(frame.bitangent, mul(c, 1.f / length(c)));
        // The mapping is shifted and flipped: v = 0 gives x = -0.5, v = 1 gives 0, and u = 0.25
        // gives y = 0.75.
        EXPECT_EQ(uvs[3].x, 0.5f * rh.hit.v - 0.5f);
        EXPECT_EQ(uvs[3].y, 1.f - rh.hit.u);

        // The cheap hit and the impact's normals follow the same rule.
        float3 simpleNormal;
        EXPECT_TRUE(curves.onSimpleHit(simpleNormal, nullptr, rh, tracer.instance, false));
        expectNear(simpleNormal, hp.normal, 0.f);
        Impact impact;
        // The impact gets Ng as Embree left it, unnormalised, so onComputeNormals has to cope with
        // its length.
        impact.normal = float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
        impact.distance = rh.ray.tfar;
        Ray const ray{double3{origin.x, origin.y, origin.z}, double3{d.x, d.y, d.z}};
        float3 shading, geometric;
        curves.onComputeNormals(shading, geometric, ray, impact, Matrix4d::identity());
        // Shading and geometric normal are both the turned normal. The comparison allows a
        // tolerance, since this path starts from a double-precision ray.
        expectNear(shading, hp.normal);
        expectNear(geometric, hp.normal);
        double3 at;
        curves.onUpdateImpact(at, impact, ray, tracer.instance);
        expectNear(float3{float(at.x), float(at.y), float(at.z)}, hp.position);
    }
}

class ClipPlaneTest : public geometry_test::GeometryScene {};

TEST_F(ClipPlaneTest, ReadsOpaqueOnceUntilTheNodeChanges)
{
    Node plane = make("clipPlane", "cut");
    ASSERT_TRUE(plane.findInput("opaque").set(true));
    ClipPlane clip;
    EXPECT_TRUE(clip.createOrUpdate(plane));
    EXPECT_TRUE(clip.valid);
    EXPECT_TRUE(clip.opaque);
    EXPECT_EQ(clip.node, plane);

    // Clean and the same node: the stored validity, the node not read again.
    plane.setDirty(false);
    // Both fields are set against the node, whose input is still true. If the update read it,
    // opaque would turn true again; returning false shows that the stored validity is what comes
    // back.
    clip.valid = false;
    clip.opaque = false;
    EXPECT_FALSE(clip.createOrUpdate(plane));
    EXPECT_FALSE(clip.opaque);

    // A change is read again.
    ASSERT_TRUE(plane.findInput("opaque").set(false));
    // Setting the input alone must have marked the node dirty, otherwise the next update would
    // take the early way out.
    ASSERT_TRUE(plane.dirty(true));
    // Set to the opposite of the node's new value, so that the false below can only come from a
    // fresh read.
    clip.opaque = true;
    EXPECT_TRUE(clip.createOrUpdate(plane));
    EXPECT_TRUE(clip.valid);
    EXPECT_FALSE(clip.opaque);

    // Never hit.
    RTCRayHit rh = SurfaceTracer::ray(float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, -1.f}, 0.f, 2.f);
    float3 normal;
    // The ray runs through the origin from z = 1 to z = -1, yet the plane reports no hit, although
    // it counts as one element.
    EXPECT_FALSE(clip.onSimpleHit(normal, nullptr, rh, Instance(), false));
    EXPECT_EQ(clip.onGetNumElements(), 1u);
}

} // namespace
