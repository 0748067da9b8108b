// The rectangle: hits through its Embree quad, its area, uniform area
// samples for lights with their density, and the sides it lights.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/quad_surface.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace tq::quelt;

constexpr double pi = 3.141592653589793;

struct PlacedQuad {
    QuadSurface quad;
    Instance instance;
    InstanceEmitterData data;

    PlacedQuad(float w, float h, Matrix4d const& m)
    {
        quad.width = w;
        quad.height = h;
        instance.updateMatrixes(m, true);
        instance.emitterData = &data;
        quad.onPrecomputeAreas(instance);
        quad.onPrepareOptimizedEmitter(instance);
    }

    // The local point of a world point.
    double3 local(float3 p) const
    {
        auto const& m = instance.inverseMatrix.m;
        double3 const q{p.x, p.y, p.z};
        return double3{m[0][0] * q.x + m[0][1] * q.y + m[0][2] * q.z + m[0][3],
                       m[1][0] * q.x + m[1][1] * q.y + m[1][2] * q.z + m[1][3],
                       m[2][0] * q.x + m[2][1] * q.y + m[2][2] * q.z + m[2][3]};
    }
};

HitPoint pointAt(float3 p, float3 n)
{
    HitPoint hp{};
    hp.position = p;
    hp.frontPosition = p;
    hp.backPosition = p;
    hp.normal = n;
    hp.altNormal = n;
    hp.kind = HitPoint::kindSurface;
    return hp;
}

// Turned a quarter about z, stretched 2× along local x, moved to (1, 2, 3).
Matrix4d const turned{{{0, -1, 0, 1}, {2, 0, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}};

TEST(QuadSurface, EmbreeHitsCarryTheRectanglesParameters)
{
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    {
        PlacedQuad placed(2.f, 1.f, Matrix4d::identity());
        placed.quad.onSetupEmbree(device);
        ASSERT_NE(placed.quad.embreeScene, nullptr);
        MaterialLambert material{tq::quelt_sdk::Node()};
        struct Case {
            float x, y, dz;
            float u, v;
            bool front;
        } const cases[] = {
            {0.f, 0.f, -1.f, 0.5f, 0.5f, true},
            {-0.9f, -0.4f, -1.f, 0.05f, 0.1f, true},
            {0.5f, 0.25f, -1.f, 0.75f, 0.75f, true},
            {0.5f, 0.25f, 1.f, 0.75f, 0.75f, false},
        };
        for (Case const& c : cases) {
            RTCRayHit rh{};
            rh.ray.org_x = c.x;
            rh.ray.org_y = c.y;
            rh.ray.org_z = -2.f * c.dz;
            rh.ray.dir_z = c.dz;
            rh.ray.tfar = 100.f;
            rh.ray.mask = 0xFFFFFFFFu;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            rtcIntersect1(placed.quad.embreeScene, &context, &rh);
            ASSERT_NE(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID) << c.x << ' ' << c.y;
            EXPECT_NEAR(rh.ray.tfar, 2.f, 1e-5f);
            EXPECT_NEAR(rh.hit.u, c.u, 1e-5f);
            EXPECT_NEAR(rh.hit.v, c.v, 1e-5f);

            float3 local;
            HitPoint hp{};
            TangentFrame frame;
            float2 uvs[uvChannelCount];
            EXPECT_EQ(placed.quad.onHit(local, hp, frame, uvs, rh, placed.instance, material), c.front);
            EXPECT_NEAR(hp.position.x, c.x, 1e-5f);
            EXPECT_NEAR(hp.position.y, c.y, 1e-5f);
            EXPECT_FLOAT_EQ(hp.normal.z, -c.dz) << "the normal faces the ray";
            EXPECT_GT((hp.frontPosition.z - hp.position.z) * -c.dz, 0.f) << "pushed toward the ray's side";
            EXPECT_NEAR(uvs[15].x, c.u, 1e-5f);
            EXPECT_NEAR(uvs[15].y, 1.f - c.v, 1e-5f);
        }

        // Beside the rectangle: no hit.
        RTCRayHit miss{};
        miss.ray.org_x = 1.1f;
        miss.ray.org_z = 2.f;
        miss.ray.dir_z = -1.f;
        miss.ray.tfar = 100.f;
        miss.ray.mask = 0xFFFFFFFFu;
        miss.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        rtcIntersect1(placed.quad.embreeScene, &context, &miss);
        EXPECT_EQ(miss.hit.geomID, RTC_INVALID_GEOMETRY_ID);
        placed.quad.releaseEmbree();
    }
    rtcReleaseDevice(device);
}

TEST(QuadSurfaceLight, AreaDensityAndIrradiance)
{
    PlacedQuad placed(1.5f, 0.5f, turned);
    EXPECT_NEAR(placed.data.totalArea, 1.5, 1e-6) << "stretched twice along local x";
    PdfEmitterDL pdf{};
    pdf.instance = &placed.instance;
    ASSERT_TRUE(placed.quad.onPdfEmitterDL(pdf));
    EXPECT_NEAR(pdf.pdf, 1.f / 1.5f, 1e-6f);
    EXPECT_EQ(pdf.flags & PdfEmitterDL::flagAreaPdf, 2u);
    EXPECT_FLOAT_EQ(placed.data.emitterNormal.z, 1.f);

    // Irradiance at points facing the light from below its plane's lit side,
    // against the closed form for a rectangle over one of its corners: a
    // point under (x, y) sees the sum of four corner rectangles.
    auto cornerFactor = [](double a, double b, double h) {
        double const A = a / h, B = b / h;
        double const sa = std::sqrt(1 + A * A), sb = std::sqrt(1 + B * B);
        return (A / sa * std::atan(B / sa) + B / sb * std::atan(A / sb)) / (2 * pi);
    };
    // World extent: x in [1 - 0.25, 1 + 0.25] (local y), y in [2 - 1.5, 2 + 1.5].
    struct Case {
        double x, y, h;
    } const cases[] = {{1.0, 2.0, 0.5}, {1.1, 1.0, 1.0}, {1.0, 2.0, 3.0}};
    for (Case const& c : cases) {
        HitPoint const hp = pointAt(float3{float(c.x), float(c.y), float(3.0 + c.h)}, float3{0.f, 0.f, -1.f});
        constexpr int n = 256;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                SampleEmitterDL s{};
                s.instance = &placed.instance;
                s.flags = SampleEmitterDL::flagFrontAccepted;
                ASSERT_TRUE(placed.quad.onSampleEmitterDL(s, hp, 0.f, float2{(i + 0.5f) / n, (j + 0.5f) / n}));
                ASSERT_NE(s.flags & SampleEmitterDL::flagAreaBased, 0u);
                ASSERT_NEAR(s.pdf, 1.f / 1.5f, 1e-6f);
                sum += -s.direction.z * s.geometryTerm / s.pdf;
            }
        double const x0 = 0.75 - c.x, x1 = 1.25 - c.x, y0 = 0.5 - c.y, y1 = 3.5 - c.y;
        auto F = [&](double a, double b) {
            return (a < 0 ? -1 : 1) * (b < 0 ? -1 : 1) * cornerFactor(std::fabs(a), std::fabs(b), c.h);
        };
        double const exact = pi * (F(x1, y1) - F(x0, y1) - F(x1, y0) + F(x0, y0));
        EXPECT_NEAR(sum / (n * n), exact, 2e-3 * exact) << c.x << ' ' << c.y << ' ' << c.h;
    }

    // A point behind the light is refused, and the side tests agree.
    HitPoint const behind = pointAt(float3{1.f, 2.f, 2.f}, float3{0.f, 0.f, 1.f});
    SampleEmitterDL s{};
    s.instance = &placed.instance;
    s.flags = SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted;
    EXPECT_FALSE(placed.quad.onSampleEmitterDL(s, behind, 0.f, float2{0.3f, 0.6f}));
    EXPECT_FALSE(placed.quad.onIsVisibleByNormals(behind.position, placed.instance));
    EXPECT_TRUE(placed.quad.onIsVisibleByNormals(float3{1.f, 2.f, 4.f}, placed.instance));

    // No area: nothing to sample and no density.
    PlacedQuad flat(0.f, 1.f, Matrix4d::identity());
    EXPECT_EQ(flat.data.totalArea, 0.0);
    EXPECT_EQ(flat.data.inverseArea, 0.0);
    s = SampleEmitterDL{};
    s.instance = &flat.instance;
    s.flags = SampleEmitterDL::flagFrontAccepted;
    EXPECT_FALSE(flat.quad.onSampleEmitterDL(s, pointAt({0, 0, 1}, {0, 0, -1}), 0.f, float2{0.5f, 0.5f}));
    pdf.instance = &flat.instance;
    EXPECT_FALSE(flat.quad.onPdfEmitterDL(pdf));
    SurfaceSample a{};
    EXPECT_FALSE(flat.quad.onGenerateAreaSample(a, flat.instance, 0.f, float2{0.5f, 0.5f}));
}

TEST(QuadSurfaceLight, SampledPointsAreUniformOverTheArea)
{
    PlacedQuad placed(1.5f, 0.5f, turned);
    HitPoint const hp = pointAt(float3{1.f, 2.f, 5.f}, float3{0.f, 0.f, -1.f});
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    constexpr int nx = 8, ny = 4, n = 64000;
    double lights[nx * ny] = {};
    double areas[nx * ny] = {};
    for (int i = 0; i < n; ++i) {
        float2 const u{uniform(rng), uniform(rng)};
        SampleEmitterDL s{};
        s.instance = &placed.instance;
        s.flags = SampleEmitterDL::flagFrontAccepted;
        ASSERT_TRUE(placed.quad.onSampleEmitterDL(s, hp, 0.f, u));
        double3 const p = placed.local(s.point);
        ASSERT_NEAR(p.z, 0.0, 1e-5);
        int const cx = std::min(nx - 1, int((p.x / 1.5 + 0.5) * nx));
        int const cy = std::min(ny - 1, int((p.y / 0.5 + 0.5) * ny));
        ASSERT_TRUE(cx >= 0 && cy >= 0) << p.x << ' ' << p.y;
        lights[cy * nx + cx] += 1;

        SurfaceSample a{};
        ASSERT_TRUE(placed.quad.onGenerateAreaSample(a, placed.instance, 0.f, u));
        ASSERT_NEAR(a.pdf, 1.0 / 1.5, 1e-9);
        double3 const q = placed.local(float3{float(a.position.x), float(a.position.y), float(a.position.z)});
        int const ax = std::min(nx - 1, int((q.x / 1.5 + 0.5) * nx));
        int const ay = std::min(ny - 1, int((q.y / 0.5 + 0.5) * ny));
        areas[ay * nx + ax] += 1;
    }
    double chiLights = 0.0, chiAreas = 0.0;
    double const expected = double(n) / (nx * ny);
    for (int k = 0; k < nx * ny; ++k) {
        chiLights += (lights[k] - expected) * (lights[k] - expected) / expected;
        chiAreas += (areas[k] - expected) * (areas[k] - expected) / expected;
    }
    EXPECT_LT(chiLights, 61.1); // 31 degrees of freedom, 0.1 % tail
    EXPECT_LT(chiAreas, 61.1);
}

TEST(QuadSurfaceLight, SideTests)
{
    PlacedQuad placed(2.f, 2.f, Matrix4d::identity());
    struct Case {
        char const* what;
        float3 p, n;
        bool lit, front, back;
    } const cases[] = {
        {"above, facing down", {0, 0, 2}, {0, 0, -1}, true, true, false},
        {"above, facing up", {0, 0, 2}, {0, 0, 1}, true, false, true},
        {"above, beside, facing away", {3, 0, 0.5f}, {1, 0, 0}, true, false, true},
        {"above, beside, facing it", {3, 0, 0.5f}, {-1, 0, 0}, true, true, false},
        {"below, facing up", {0, 0, -2}, {0, 0, 1}, false, false, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(placed.quad.onIsVisibleByNormals(c.p, placed.instance), c.lit) << c.what;
        EXPECT_EQ(placed.quad.onIsVisibleByNormalsSingleSide(c.p, c.n, placed.instance, true), c.front) << c.what;
        EXPECT_EQ(placed.quad.onIsVisibleByNormalsSingleSide(c.p, c.n, placed.instance, false), c.back) << c.what;
        EXPECT_EQ(placed.quad.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, true, true), c.lit) << c.what;
        EXPECT_EQ(placed.quad.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, true, false), c.front) << c.what;
    }
}

} // namespace
