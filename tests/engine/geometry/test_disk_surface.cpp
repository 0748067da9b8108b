// The disk: its ray tests, hits through Embree (the shared user-geometry
// frame), its area, direct-light samples and side tests.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/disk_surface.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace tq::quelt;

// Tests the disk on three levels. The double-precision intersect is called directly; then a
// fixture puts the disk's Embree scene under a turned instance to check ranges, filters, occlusion
// and packets; last, a placed disk serves as a light, whose samples, densities and side tests are
// compared with closed formulas. The fixture and the light helper each give the disk and its
// Instance their settings before the calls that derive data from them. The filter is steered by a
// file-wide flag, which a test must put back after use.
constexpr double pi = 3.141592653589793;

TEST(DiskSurface, DoubleRayTest)
{
    DiskSurface disk;
    disk.radius = 2.f;
    // With R = 2 the expected UVs follow u = 0.5 + x / 2R and v = 0.5 - y / 2R, so (0, R) lands at
    // v = 0. The slanted ray reaches x = -2 at t = 1: the rim itself still counts as a hit.
    struct Case {
        char const* what;
        Ray ray;
        bool hit;
        float2 uv;
    } const cases[] = {
        {"centre", {{0, 0, 3}, {0, 0, -1}}, true, {0.5f, 0.5f}},
        {"at (R, 0)", {{2, 0, 3}, {0, 0, -1}}, true, {1.f, 0.5f}},
        {"at (0, R)", {{0, 2, -3}, {0, 0, 1}}, true, {0.5f, 0.f}},
        {"on the rim, slanted", {{-1, 0, 1}, {-1, 0, -1}}, true, {0.f, 0.5f}},
        {"outside the rim", {{2.001, 0, 3}, {0, 0, -1}}, false, {}},
        {"parallel to the plane", {{0, 0, 0}, {1, 0, 1e-17}}, false, {}},
        {"behind the start", {{0, 0, 3}, {0, 0, 1}}, false, {}},
    };
    for (Case const& c : cases) {
        Impact impact{};
        // The incoming distance is the limit to beat, so it has to start large; the zero left by
        // Impact{} would refuse these hits.
        impact.distance = 1e24;
        bool const hit = disk.intersect(impact, c.ray, 0.0);
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!hit)
            continue;
        EXPECT_NEAR(impact.uv.x, c.uv.x, 1e-6f) << c.what;
        EXPECT_NEAR(impact.uv.y, c.uv.y, 1e-6f) << c.what;
        EXPECT_EQ(impact.element, 0u);
    }
    // Only strictly nearer hits replace the impact.
    Impact impact{};
    // The plane lies exactly 3 away, so this is a tie, and a tie keeps the earlier impact.
    impact.distance = 3.0;
    EXPECT_FALSE(disk.intersect(impact, Ray{{0, 0, 3}, {0, 0, -1}}, 0.0));
}

// The filter is a plain function without user data, so the test reaches it through this flag. It
// must be false again before other rays are traced.
bool rejectAll = false;

void filter(RTCFilterFunctionNArguments const* args)
{
    // Embree reads valid back after the call, and 0 rejects the candidate. Writing lane 0 is
    // enough for the single-ray query that sets the flag.
    if (rejectAll)
        args->valid[0] = 0;
}

class DiskThroughEmbree : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = rtcNewDevice(nullptr);
        ASSERT_NE(device, nullptr);
        disk.radius = 1.f;
        disk.onSetupEmbree(device);
        // A second set-up replaces the first scene.
        disk.onSetupEmbree(device);
        ASSERT_NE(disk.embreeScene, nullptr);
        // The second set-up starts a fresh scene, so the disk's geometry has ID 0 again and not 1.
        EXPECT_EQ(disk.embreeGeometryId, 0u);
        // rtcGetGeometry adds no reference, so there is nothing to release here.
        RTCGeometry g = rtcGetGeometry(disk.embreeScene, disk.embreeGeometryId);
        rtcSetGeometryIntersectFilterFunction(g, filter);
        // A changed filter takes effect after the geometry and then its scene are committed, and
        // the instanced scene must be committed before the top one.
        rtcCommitGeometry(g);
        rtcCommitScene(disk.embreeScene);
        // Turned half a turn about x: the disk faces -z, moved to z = 2.
        Matrix4d const m{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 2}, {0, 0, 0, 1}}};
        // The same matrix goes to the Instance used for shading and, below, to Embree. If they
        // differed, hits would be found in one place and shaded in another.
        instance.updateMatrixes(m, true);
        top = rtcNewScene(device);
        RTCGeometry inst = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, disk.embreeScene);
        // Takes the first three rows of the matrix, row by row; the move in z, m[2][3] = 2, ends
        // up in xfm[11].
        float xfm[12];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                xfm[r * 4 + c] = float(m.m[r][c]);
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
        rtcCommitGeometry(inst);
        // Instance ID 3 differs from the disk's geometry ID 0, so the tests can tell whether the
        // two are mixed up.
        rtcAttachGeometryByID(top, inst, 3);
        rtcReleaseGeometry(inst);
        rtcCommitScene(top);
    }
    void TearDown() override
    {
        // The disk's scene and the top scene are released while the device they came from still
        // exists.
        disk.releaseEmbree();
        rtcReleaseScene(top);
        rtcReleaseDevice(device);
    }

    RTCRayHit trace(float3 o, float3 d, float tnear, float tfar)
    {
        RTCRayHit rh{};
        rh.ray.org_x = o.x;
        rh.ray.org_y = o.y;
        rh.ray.org_z = o.z;
        rh.ray.dir_x = d.x;
        rh.ray.dir_y = d.y;
        rh.ray.dir_z = d.z;
        rh.ray.tnear = tnear;
        // The range is passed in, unlike a fixed infinite one, because the tests check that a miss
        // leaves tfar untouched.
        rh.ray.tfar = tfar;
        rh.ray.mask = 0xffffffffu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(top, &rh);
        return rh;
    }

    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    DiskSurface disk;
    Instance instance;
    MaterialShadow material;
};

TEST_F(DiskThroughEmbree, RangeFilterAndSides)
{
    float const big = std::numeric_limits<float>::infinity();
    // From below the turned disk: its lit side.
    RTCRayHit const hit = trace(float3{0.5f, 0.25f, 0}, float3{0, 0, 1}, 0.f, big);
    ASSERT_EQ(hit.hit.geomID, 0u);
    EXPECT_EQ(hit.hit.instID[0], 3u);
    EXPECT_FLOAT_EQ(hit.ray.tfar, 2.f);
    HitPoint hp{};
    TangentFrame frame;
    float3 local;
    float2 uvs[16];
    EXPECT_TRUE(disk.onHit(local, hp, frame, uvs, hit, instance, material));
    // The instance maps local (x, y, z) to (x, -y, 2 - z), so the world hit (0.5, 0.25, 2) is
    // local (0.5, -0.25, 0).
    EXPECT_NEAR(local.x, 0.5f, 1e-6f);
    EXPECT_NEAR(local.y, -0.25f, 1e-6f);
    EXPECT_NEAR(hp.position.x, 0.5f, 1e-6f);
    EXPECT_NEAR(hp.position.z, 2.f, 1e-6f);
    EXPECT_FLOAT_EQ(hp.normal.z, -1.f);
    // The front lies towards -z here, so a point offset to the front side has a z below 2.
    EXPECT_LT(hp.frontPosition.z, 2.f);
    EXPECT_EQ(uvs[9].x, hit.hit.u);

    // From above: the back, the normal turned to face the ray.
    RTCRayHit const back = trace(float3{0, 0, 5}, float3{0, 0, -1}, 0.f, big);
    ASSERT_EQ(back.hit.geomID, 0u);
    float3 n;
    // The disk's own normal points to -z in the world, away from this viewer, so the result is
    // false and the reported normal is flipped to +z.
    EXPECT_FALSE(disk.onSimpleHit(n, nullptr, back, instance, false));
    EXPECT_FLOAT_EQ(n.z, 1.f);

    // Outside (tnear, tfar) nothing is hit.
    EXPECT_EQ(trace(float3{0, 0, 0}, float3{0, 0, 1}, 2.5f, big).hit.geomID, RTC_INVALID_GEOMETRY_ID);
    // The disk is 2 away, beyond the end at 1.5. The line above starts at 2.5, past the disk.
    RTCRayHit const shortRay = trace(float3{0, 0, 0}, float3{0, 0, 1}, 0.f, 1.5f);
    EXPECT_EQ(shortRay.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(shortRay.ray.tfar, 1.5f);

    // A rejecting filter leaves the ray as it was.
    rejectAll = true;
    RTCRayHit const rejected = trace(float3{0, 0, 0}, float3{0, 0, 1}, 0.f, 40.f);
    // Put back before the checks, so that a failure cannot leave the flag set for later rays.
    rejectAll = false;
    EXPECT_EQ(rejected.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    // The candidate at distance 2 must not stay in the ray, or geometry behind a rejected hit
    // would be lost.
    EXPECT_EQ(rejected.ray.tfar, 40.f);

    // Occlusion queries meet the same test.
    RTCRay shadow = trace(float3{0, 0, 0}, float3{0, 0, 1}, 0.f, 0.f).ray;
    // The trace above has an empty range and merely fills in the ray; a usable far end is set now.
    // Embree reports occlusion by setting tfar to minus infinity.
    shadow.tfar = 10.f;
    rtcOccluded1(top, &shadow);
    EXPECT_EQ(shadow.tfar, -big);
}

TEST_F(DiskThroughEmbree, PacketsAreServedLaneByLane)
{
    // Embree takes -1 as an active lane and 0 as an inactive one, and wants this mask aligned to
    // 16 bytes for packets of four.
    alignas(16) int valid[4] = {-1, 0, -1, 0};
    RTCRayHit4 packet{};
    for (int i = 0; i < 4; ++i) {
        packet.ray.org_x[i] = 0.1f * float(i);
        packet.ray.org_y[i] = 0.f;
        packet.ray.org_z[i] = 0.f;
        packet.ray.dir_x[i] = 0.f;
        packet.ray.dir_y[i] = 0.f;
        packet.ray.dir_z[i] = 1.f;
        packet.ray.tnear[i] = 0.f;
        packet.ray.tfar[i] = 100.f;
        packet.ray.mask[i] = 0xffffffffu;
        // A value that no geometry or instance here uses, so a write into an inactive lane would
        // show.
        packet.hit.geomID[i] = 77u;
        packet.hit.primID[i] = 77u;
        packet.hit.instID[0][i] = 77u;
    }
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    ::rtcIntersect4(valid, top, &context, &packet);
    for (int i = 0; i < 4; ++i) {
        if (valid[i] == -1) {
            EXPECT_FLOAT_EQ(packet.ray.tfar[i], 2.f) << i;
            EXPECT_EQ(packet.hit.geomID[i], 0u) << i;
            EXPECT_EQ(packet.hit.instID[0][i], 3u) << i;
            // With radius 1, u = 0.5 + x / 2: lane 2 starts at x = 0.2 and gives 0.6.
            EXPECT_NEAR(packet.hit.u[i], 0.5f + 0.05f * float(i), 1e-6f) << i;
        } else {
            EXPECT_EQ(packet.ray.tfar[i], 100.f) << i;
            EXPECT_EQ(packet.hit.geomID[i], 77u) << i;
            EXPECT_EQ(packet.hit.primID[i], 77u) << i;
        }
    }
}

// A disk set up as a light. The instance points at the data member of the same object, so a copy
// would still refer to the original's data.
struct PlacedDisk {
    DiskSurface disk;
    Instance instance;
    InstanceEmitterData data;

    PlacedDisk(float radius, Matrix4d const& m)
    {
        // The order matters: radius, matrix and emitterData have to be in place before the areas
        // are computed, and the emitter is prepared after that.
        disk.radius = radius;
        instance.updateMatrixes(m, true);
        instance.emitterData = &data;
        disk.onPrecomputeAreas(instance);
        disk.onPrepareOptimizedEmitter(instance);
    }
};

TEST(DiskSurfaceLight, AreaDensityAndIrradiance)
{
    PlacedDisk placed(0.5f, Matrix4d::identity());
    EXPECT_NEAR(placed.data.totalArea, pi / 4, 1e-6);
    EXPECT_NEAR(placed.data.inverseTotalArea, 4 / pi, 1e-6);
    PdfEmitterDL pdf{};
    pdf.instance = &placed.instance;
    ASSERT_TRUE(placed.disk.onPdfEmitterDL(pdf));
    // The area is π · 0.25 = 0.7854, and the density is its inverse, 1.2732. The flag checked next
    // marks it as a density over area, not over solid angle.
    EXPECT_NEAR(pdf.pdf, 1.2732395f, 1e-6f);
    EXPECT_NE(pdf.flags & PdfEmitterDL::flagAreaPdf, 0u);
    EXPECT_FLOAT_EQ(placed.data.emitterNormal.z, 1.f);

    // Irradiance on the axis, facing the disk: πL R² / (h² + R²).
    for (double h : {0.25, 1.0, 3.0}) {
        HitPoint hp{};
        hp.position = float3{0.f, 0.f, float(h)};
        // Front and back positions equal the point itself, so no offset disturbs the comparison
        // with the exact formula.
        hp.frontPosition = hp.position;
        hp.backPosition = hp.position;
        hp.normal = float3{0.f, 0.f, -1.f};
        hp.altNormal = hp.normal;
        hp.kind = HitPoint::kindSurface;
        constexpr int n = 256;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                SampleEmitterDL s{};
                s.instance = &placed.instance;
                s.flags = SampleEmitterDL::flagFrontAccepted;
                // Midpoints of a 256 by 256 grid instead of random numbers: the estimate is
                // repeatable and stays within 0.2 % of the exact value.
                float2 const u{(float(i) + 0.5f) / n, (float(j) + 0.5f) / n};
                ASSERT_TRUE(placed.disk.onSampleEmitterDL(s, hp, 0.f, u));
                // The receiver's normal is -z and the direction runs from receiver to light, so
                // the cosine is minus its z.
                double const cosReceiver = -s.direction.z;
                // The density is over area, so geometryTerm has to bring in the emitter's cosine
                // and the squared distance. At h = 1 the average should come to π · 0.25 / 1.25 =
                // 0.628.
                sum += cosReceiver * s.geometryTerm / s.pdf;
            }
        }
        double const estimate = sum / (n * n);
        double const exact = pi * 0.25 / (h * h + 0.25);
        EXPECT_NEAR(estimate, exact, 2e-3 * exact) << h;
    }

    // No positive scale: no area, and the samplers refuse.
    PlacedDisk flat(0.5f, Matrix4d{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, 1}}});
    // Scaling z alone by 0.5 is not uniform, and meanScale is then not positive; the checks below
    // depend on that.
    ASSERT_FALSE(flat.instance.meanScale > 0.f);
    EXPECT_EQ(flat.data.totalArea, 0.0);
    // The inverse is 0 as well, not the infinity that dividing by a zero area would give.
    EXPECT_EQ(flat.data.inverseTotalArea, 0.0);
    SampleEmitterDL s{};
    s.instance = &flat.instance;
    HitPoint hp{};
    hp.kind = HitPoint::kindSurfaceless;
    // The receiver stands in front of the disk and has no surface, so the refusal cannot be put
    // down to its normal.
    hp.position = float3{0.f, 0.f, 1.f};
    EXPECT_FALSE(flat.disk.onSampleEmitterDL(s, hp, 0.f, float2{0.5f, 0.5f}));
    pdf.instance = &flat.instance;
    EXPECT_FALSE(flat.disk.onPdfEmitterDL(pdf));
    SurfaceSample a{};
    EXPECT_FALSE(flat.disk.onGenerateAreaSample(a, flat.instance, 0.f, float2{0.5f, 0.5f}));
}

TEST(DiskSurfaceLight, AreaSamplesAreUniform)
{
    PlacedDisk placed(2.f, Matrix4d{{{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    std::mt19937 rng(3u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    constexpr int rings = 8, n = 80000;
    double counts[rings] = {};
    for (int i = 0; i < n; ++i) {
        SurfaceSample s{};
        ASSERT_TRUE(placed.disk.onGenerateAreaSample(s, placed.instance, 0.f, float2{uniform(rng), uniform(rng)}));
        double const x = s.position.x - 1.0, y = s.position.y;
        // Squared distance over R², which grows in step with the enclosed area, so equal slices of
        // it are rings of equal area.
        double const rho2 = (x * x + y * y) / 4.0;
        ASSERT_LE(rho2, 1.0 + 1e-6);
        // For example 0.3 · 8 = 2.4 goes to ring 2. A sample right on the rim gives 8, which min
        // brings back to ring 7.
        counts[std::min(rings - 1, int(rho2 * rings))] += 1; // equal-area rings
        EXPECT_NEAR(s.pdf * placed.data.totalArea, 1.0, 1e-12);
    }
    double chi = 0.0;
    for (double c : counts)
        chi += (c - double(n) / rings) * (c - double(n) / rings) / (double(n) / rings);
    // Each ring expects 10000 samples; the counts add up to n, so eight rings leave seven degrees
    // of freedom.
    EXPECT_LT(chi, 24.3); // 7 degrees of freedom, 0.1 % tail
}

TEST(DiskSurfaceLight, SideTests)
{
    PlacedDisk placed(1.f, Matrix4d::identity());
    struct Case {
        char const* what;
        float3 p, n;
        bool lit, front, back;
    } const cases[] = {
        {"above, facing down", {0, 0, 2}, {0, 0, -1}, true, true, false},
        {"above, facing up", {0, 0, 2}, {0, 0, 1}, true, false, true},
        {"above, beside, facing away", {3, 0, 0.5f}, {1, 0, 0}, true, false, true},
        {"below, facing up", {0, 0, -2}, {0, 0, 1}, false, false, false},
        {"in the plane", {3, 0, 0}, {-1, 0, 0}, false, false, false},
    };
    for (Case const& c : cases) {
        // Only the point's side counts here: z > 0 is lit, while z = 0, in the plane, is not.
        EXPECT_EQ(placed.disk.onIsVisibleByNormals(c.p, placed.instance), c.lit) << c.what;
        // The last argument picks the receiver's side. At (3, 0, 0.5) with normal +x the whole
        // disk lies towards -x, behind the receiver, so the front test fails and the back test
        // passes.
        EXPECT_EQ(placed.disk.onIsVisibleByNormalsSingleSide(c.p, c.n, placed.instance, true), c.front) << c.what;
        EXPECT_EQ(placed.disk.onIsVisibleByNormalsSingleSide(c.p, c.n, placed.instance, false), c.back) << c.what;
        // With both sides accepted the receiver's normal no longer matters and the answer equals
        // the lit test; with the front alone it equals the single-sided one.
        EXPECT_EQ(placed.disk.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, true, true), c.lit) << c.what;
        EXPECT_EQ(placed.disk.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, true, false), c.front) << c.what;
    }
}

} // namespace
