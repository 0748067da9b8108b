// The camera part of the evaluation context on the thin-lens camera: what
// setCamera copies, and the screen projection it installs.

#include "engine/base/evaluate_context.h"
#include "engine/camera/camera_thin_lens.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace camera_test;
using tq::quelt::CameraThinLens;
using tq::quelt::EvaluateContext;
using tq::quelt::float3;
using tq::quelt::impl_cameraGetScreenUV;
using tq::math::Pos2d;
using tq::math::Pos3d;

class ContextCamera : public CameraRig {
protected:
    void SetUp() override
    {
        CameraRig::SetUp();
        setResolution(640, 480);
        // Turned a quarter about y and placed at (1, 2, 3): every row of the
        // frame differs from the identity's.
        double const x[3] = {0, 0, -1};
        double const y[3] = {0, 1, 0};
        double const z[3] = {1, 0, 0};
        double const p[3] = {1, 2, 3};
        placeAt(placement(x, y, z, p));
        cam.onCreate(cameraPath(), false, false);
        ASSERT_TRUE(cam.created);
    }

    CameraThinLens cam;
};

TEST(ContextCameraDefaults, AContextWithoutACameraReadsTheSharedDefault)
{
    EvaluateContext const a{};
    EvaluateContext const b{};
    ASSERT_EQ(a.camCtx(), b.camCtx());
    tq::quelt_sdk::CamCtx const& d = *a.camCtx();
    EXPECT_EQ(d.camera, nullptr);
    EXPECT_EQ(d.viewDistance, 8.f);
    EXPECT_EQ(d.focalLength, 42.f);
    EXPECT_EQ(d.sensorSize.x(), 0.f);
    EXPECT_EQ(d.resolution.x(), 0u);
    EXPECT_EQ(d.cameraToWorld.m[0], 1.f);
    EXPECT_EQ(d.cameraToWorld.m[12], 0.f);
    EXPECT_EQ(d.screenUV, nullptr);
}

TEST_F(ContextCamera, SetCameraCopiesTheCamera)
{
    EvaluateContext ctx{};
    ctx.setCamera(cam);
    ASSERT_EQ(ctx.camCtx(), &ctx.cam);
    EXPECT_EQ(ctx.cam.camera, &cam);
    float3 const p = cam.onPosition(), v = cam.onViewPoint();
    float const distance = std::sqrt((v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y) + (v.z - p.z) * (v.z - p.z));
    EXPECT_NEAR(ctx.cam.viewDistance, distance, 1e-5f * distance);
    EXPECT_NEAR(ctx.cam.viewDistance, 8.f, 1e-4f);
    EXPECT_EQ(ctx.cam.focalLength, cam.onGetFocalLength());
    EXPECT_EQ(ctx.cam.sensorSize.x(), cam.onGetSensorSize().x);
    EXPECT_EQ(ctx.cam.sensorSize.y(), cam.onGetSensorSize().y);
    EXPECT_EQ(ctx.cam.resolution.x(), 640u);
    EXPECT_EQ(ctx.cam.resolution.y(), 480u);
    EXPECT_EQ(ctx.cam.screenUV, &impl_cameraGetScreenUV);

    // Rows: tangent, bitangent, normal, position; last column (0, 0, 0, 1).
    tq::quelt::TangentFrame const& f = cam.onGetTangentFrame();
    float3 const rows[4] = {f.tangent, f.bitangent, f.normal, p};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(ctx.cam.cameraToWorld.m[r * 4 + 0], rows[r].x);
        EXPECT_EQ(ctx.cam.cameraToWorld.m[r * 4 + 1], rows[r].y);
        EXPECT_EQ(ctx.cam.cameraToWorld.m[r * 4 + 2], rows[r].z);
        EXPECT_EQ(ctx.cam.cameraToWorld.m[r * 4 + 3], r == 3 ? 1.f : 0.f);
    }
    EXPECT_NEAR(ctx.cam.cameraToWorld.m[8], 1.f, 1e-6f); // looks along world +x
    EXPECT_NEAR(ctx.cam.cameraToWorld.m[13], 2.f, 1e-6f);

    // A copy points at the camera record of the context it came from.
    EvaluateContext const copy = ctx.dup(nullptr, float3{0.f, 0.f, 0.f});
    EXPECT_EQ(copy.camCtx(), &ctx.cam);

    // A view point on the camera itself: no distance.
    cam.viewPoint = cam.position;
    ctx.setCamera(cam);
    EXPECT_EQ(ctx.cam.viewDistance, 0.f);
}

TEST_F(ContextCamera, ScreenUV)
{
    EvaluateContext ctx{};
    ctx.setCamera(cam);
    float3 const p = cam.onPosition(), n = cam.onGetTangentFrame().normal;
    struct Case {
        char const* what;
        Pos3d point;
        bool projects;
        double u, v;
    };
    Case const cases[] = {
        // Straight ahead lands on the image's middle.
        {"ahead", Pos3d{p.x + 5.0 * n.x, p.y + 5.0 * n.y, p.z + 5.0 * n.z}, true, 0.5, 0.5},
        {"behind", Pos3d{p.x - 5.0 * n.x, p.y - 5.0 * n.y, p.z - 5.0 * n.z}, false, 0.0, 0.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Pos2d uv{-1.0, -1.0};
        EXPECT_EQ(ctx.camCtx()->screenUV(ctx.camCtx()->camera, c.point, &uv), c.projects);
        EXPECT_NEAR(uv[0], c.u, 1e-5);
        EXPECT_NEAR(uv[1], c.v, 1e-5);
    }

    // No camera or nowhere to write: false, the result untouched.
    Pos2d uv{-1.0, -1.0};
    EXPECT_FALSE(impl_cameraGetScreenUV(nullptr, cases[0].point, &uv));
    EXPECT_EQ(uv[0], -1.0);
    EXPECT_FALSE(impl_cameraGetScreenUV(&cam, cases[0].point, nullptr));
}

} // namespace
