// The closed cylinder as a surface: hits through Embree along and across
// the axis, its area and its area samples over side and caps.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/cylinder_surface.h"
#include "engine/materials/material_lambert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace tq::quelt;

// Checks a closed cylinder of radius 0.5 and height 1, centred on the origin with its axis along
// z, so the caps lie at z = -0.5 and 0.5. The fixture wraps the cylinder's own Embree scene in an
// instance, traces single rays through it and passes each hit to the shading calls. The area test
// needs no Embree: it precomputes the area of a scaled instance, draws many samples and sorts them
// by cap and side to compare their shares.
constexpr double pi = 3.141592653589793;

class CylinderThroughEmbree : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = rtcNewDevice(nullptr);
        ASSERT_NE(device, nullptr);
        // The dimensions are set before onSetupEmbree, which builds the scene from the cylinder as
        // it stands.
        cylinder.radius = 0.5f;
        cylinder.height = 1.f;
        cylinder.onSetupEmbree(device);
        ASSERT_NE(cylinder.embreeScene, nullptr);
        top = rtcNewScene(device);
        RTCGeometry inst = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, cylinder.embreeScene);
        // An identity in three rows of four. The tests shade with a default Instance, and the
        // expected normals rely on the two agreeing.
        float const xfm[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
        rtcCommitGeometry(inst);
        rtcAttachGeometryByID(top, inst, 0);
        // Attaching gave the scene its own reference, so the local one can go. The geometry is
        // committed before the scene that holds it.
        rtcReleaseGeometry(inst);
        rtcCommitScene(top);
    }
    void TearDown() override
    {
        cylinder.releaseEmbree();
        rtcReleaseScene(top);
        // The device goes last, after the scenes created from it.
        rtcReleaseDevice(device);
    }

    RTCRayHit trace(float3 o, float3 d)
    {
        RTCRayHit rh{};
        rh.ray.org_x = o.x;
        rh.ray.org_y = o.y;
        rh.ray.org_z = o.z;
        rh.ray.dir_x = d.x;
        rh.ray.dir_y = d.y;
        rh.ray.dir_z = d.z;
        // Value initialisation left tnear and tfar at 0, an empty range, so the far end has to be
        // opened by hand. The full mask keeps the ray from being masked out.
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = 0xffffffffu;
        // Embree writes the hit only when it finds one, so the invalid ID set here is what marks a
        // miss afterwards.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(top, &rh);
        return rh;
    }

    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    CylinderSurface cylinder;
    Instance instance;
    MaterialShadow material;
};

TEST_F(CylinderThroughEmbree, AlongAndAcrossTheAxis)
{
    struct Case {
        char const* what;
        float3 o, d;
        bool hit;
        float t;
        float3 normal; // facing the ray
        bool front;
    } const cases[] = {
        {"down the axis onto the top cap", {0, 0, 3}, {0, 0, -1}, true, 2.5f, {0, 0, 1}, true},
        {"up the axis into the bottom cap", {0.1f, 0.2f, -3}, {0, 0, 1}, true, 2.5f, {0, 0, -1}, true},
        {"parallel to the axis outside the radius", {0.6f, 0, 3}, {0, 0, -1}, false, 0, {}, false},
        {"slanted onto the top cap", {0.1f, 0, 3}, {0.01f, 0, -1}, true, 2.5f, {0, 0, 1}, true},
        {"from inside out through the top", {0, 0, 0}, {0.01f, 0, 1}, true, 0.5f, {0, 0, -1}, false},
        {"from inside out through the side", {0, 0, 0}, {1, 0, 0}, true, 0.5f, {-1, 0, 0}, false},
        {"from the side", {-3, 0, 0.2f}, {1, 0, 0}, true, 2.5f, {-1, 0, 0}, true},
    };
    for (Case const& c : cases) {
        RTCRayHit const rh = trace(c.o, c.d);
        ASSERT_EQ(rh.hit.geomID != RTC_INVALID_GEOMETRY_ID, c.hit) << c.what;
        if (!c.hit)
            continue;
        // Distances are in multiples of the direction, which need not be unit length. The slanted
        // ray falls 1 in z per unit of t, so from z = 3 it meets the cap at t = 2.5, with x = 0.1
        // + 0.025, well inside the radius.
        EXPECT_NEAR(rh.ray.tfar, c.t, 1e-4f) << c.what;
        HitPoint hp{};
        TangentFrame frame;
        float3 local;
        float2 uvs[16];
        // The result tells whether the outside was seen. A ray leaving from within gets false, and
        // its normal is turned inwards to face it.
        EXPECT_EQ(cylinder.onHit(local, hp, frame, uvs, rh, instance, material), c.front) << c.what;
        EXPECT_NEAR(hp.normal.x, c.normal.x, 1e-4f) << c.what;
        EXPECT_NEAR(hp.normal.z, c.normal.z, 1e-4f) << c.what;
        EXPECT_EQ(uvs[0].x, 0.f);
        EXPECT_EQ(uvs[15].y, 0.f);
        float3 n;
        EXPECT_EQ(cylinder.onSimpleHit(n, nullptr, rh, instance, false), c.front) << c.what;
    }
}

TEST(CylinderSurfaceArea, AreaAndSamplesProportionalToArea)
{
    CylinderSurface cylinder;
    cylinder.radius = 0.5f;
    cylinder.height = 1.f;
    Instance instance;
    // Uniform scale 2, moved.
    instance.updateMatrixes(Matrix4d{{{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}, true);
    InstanceEmitterData data;
    // onPrecomputeAreas stores its results through this pointer, so it has to be set first.
    instance.emitterData = &data;
    cylinder.onPrecomputeAreas(instance);
    // Locally the caps give 2π · 0.25 and the side 2π · 0.5 · 1, together 3π/2; scale 2 multiplies
    // area by 4, giving 6π.
    double const total = 4.0 * 3.0 * pi / 2.0;
    EXPECT_NEAR(data.totalArea, total, 1e-5);
    ASSERT_EQ(data.areas.size, 1u);

    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    constexpr int n = 60000;
    double bottom = 0, topCap = 0, side = 0;
    for (int i = 0; i < n; ++i) {
        SurfaceSample s{};
        ASSERT_TRUE(cylinder.onGenerateAreaSample(s, instance, 0.f, float2{uniform(rng), uniform(rng)}));
        // The density is per unit of world area, 1 / 6π, and the same on caps and side.
        EXPECT_NEAR(s.pdf * total, 1.0, 1e-9);
        // Undoes the instance, first the move by 1 in x and then the scale, so the checks below
        // can use the local radius and height.
        double const x = (s.position.x - 1.0) / 2.0, y = s.position.y / 2.0, z = s.position.z / 2.0;
        if (std::fabs(z + 0.5) < 1e-6) {
            bottom += 1;
            EXPECT_NEAR(s.normal.z, -1.f, 1e-6f);
            EXPECT_LE(x * x + y * y, 0.25 + 1e-6);
        } else if (std::fabs(z - 0.5) < 1e-6) {
            topCap += 1;
            EXPECT_NEAR(s.normal.z, 1.f, 1e-6f);
        } else {
            side += 1;
            EXPECT_NEAR(x * x + y * y, 0.25, 1e-6);
            // On the side the outward unit normal is parallel to (x, y), so the dot product equals
            // the radius, 0.5; an inward normal would give -0.5.
            EXPECT_NEAR(s.normal.x * x + s.normal.y * y, 0.5, 1e-5);
        }
    }
    // Caps π r² each, side 2π r h: shares 1/6, 1/6, 2/3.
    double const expected[3] = {n / 6.0, n / 6.0, n * 2.0 / 3.0};
    double const got[3] = {bottom, topCap, side};
    double chi = 0;
    for (int i = 0; i < 3; ++i)
        chi += (got[i] - expected[i]) * (got[i] - expected[i]) / expected[i];
    // The counts always add up to n, so three bins leave two degrees of freedom. With 10000
    // expected on a cap, being 100 off adds 100² / 10000 = 1 to the sum.
    EXPECT_LT(chi, 13.8); // 2 degrees of freedom, 0.1 % tail
}

} // namespace
