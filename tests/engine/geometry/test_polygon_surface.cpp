// The regular polygon: its ray test (circle, edges, the slivers between
// them), hits through Embree with the geometry's filter, its area, uniform
// area samples and the sides it lights.

#include "tests/engine/geometry/flat_light_kit.h"

#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/polygon_surface.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using flat_light_test::Placed;
using flat_light_test::pointAt;

using PlacedPolygon = Placed<PolygonalSurface>;

constexpr double pi = 3.141592653589793;

// Returns a callable that fills in a polygon, for Placed to apply or for a test to call directly.
// The sector angle must match the side count: 4 sides give about 1.5708. Fewer than 3 sides mean a
// disk, which has no sectors and gets 0.
auto shaped(std::uint32_t sides, float radius)
{
    return [sides, radius](PolygonalSurface& p) {
        p.radius = radius;
        p.sides = sides;
        p.sectorAngle = sides >= 3 ? 6.2831853f / float(sides) : 0.f;
    };
}


// The ray starts at z = 1 and runs straight down with unit speed, so it meets the plane z = 0 at t
// = 1, right at (x, y). The default range of 0 to 10 contains that distance.
RTCRay downAt(float x, float y, float tnear = 0.f, float tfar = 10.f)
{
    RTCRay ray{};
    ray.org_x = x;
    ray.org_y = y;
    ray.org_z = 1.f;
    ray.dir_z = -1.f;
    ray.tnear = tnear;
    ray.tfar = tfar;
    return ray;
}

// Calls the ray test in local space, without Embree. At radius 1 the expected uv is (0.5 + x / 2,
// 0.5 - y / 2), so (0.3, -0.4) gives (0.65, 0.7). Corners lie on the circle, the first on +x: the
// square is |x| + |y| < 1, which puts (0.6, 0.6) inside the circle but past the edge.
TEST(PolygonalSurface, RayTests)
{
    // The direction at 30 degrees points to the middle of a hexagon's first edge, which lies cos
    // 30° = 0.866 from the centre. The inside case stops at 0.95 of that distance, while the
    // sliver case at 0.97 lies between the edge and the circle.
    float const c30 = float(std::cos(pi / 6)), s30 = 0.5f;
    RTCRay parallel = downAt(0.f, 0.f);
    parallel.dir_x = 1.f;
    parallel.dir_z = 0.f;
    RTCRay nearlyParallel = parallel;
    // The plane would be met at t = 1e17, far beyond tfar, so a tiny slope must end as a miss just
    // like a slope of zero.
    nearlyParallel.dir_z = -1e-17f;
    struct Case {
        char const* what;
        std::uint32_t sides;
        RTCRay ray;
        bool hit;
        float2 uv;
    } const cases[] = {
        {"disk, centre", 0, downAt(0.f, 0.f), true, {0.5f, 0.5f}},
        {"disk, on the circle", 2, downAt(1.f, 0.f), true, {1.f, 0.5f}},
        {"disk, v grows toward -y", 1, downAt(0.f, 0.5f), true, {0.5f, 0.25f}},
        {"disk, outside the circle", 0, downAt(0.71f, 0.71f), false, {}},
        {"square, at a vertex on the circle", 4, downAt(1.f, 0.f), false, {}},
        {"square, inside", 4, downAt(0.3f, -0.4f), true, {0.65f, 0.7f}},
        {"square, in the sliver past an edge", 4, downAt(0.6f, 0.6f), false, {}},
        {"square, just below 2π, inside", 4, downAt(0.5f, -0.01f), true, {0.75f, 0.505f}},
        {"square, just below 2π, past the last edge", 4, downAt(0.98f, -0.03f), false, {}},
        {"square, at an angle that rounds to 2π", 4, downAt(0.5f, -1e-30f), true, {0.75f, 0.5f}},
        {"triangle, inside", 3, downAt(-0.4f, 0.f), true, {0.3f, 0.5f}},
        {"triangle, past the far edge", 3, downAt(-0.6f, 0.f), false, {}},
        {"hexagon, inside an edge", 6, downAt(0.95f * c30 * c30, 0.95f * c30 * s30), true,
         {0.5f + 0.5f * 0.95f * c30 * c30, 0.5f - 0.5f * 0.95f * c30 * s30}},
        {"hexagon, in the sliver past an edge", 6, downAt(0.97f * c30, 0.97f * s30), false, {}},
        {"parallel to the plane", 4, parallel, false, {}},
        {"all but parallel", 4, nearlyParallel, false, {}},
        {"the plane at tfar", 4, downAt(0.f, 0.f, 0.f, 1.f), false, {}},
        {"the plane at tnear", 4, downAt(0.f, 0.f, 1.f, 5.f), false, {}},
    };
    // The range is open at both ends: with the plane at t = 1, a tfar of 1 and a tnear of 1 both
    // miss.
    for (Case const& c : cases) {
        PolygonalSurface p;
        shaped(c.sides, 1.f)(p);
        float t = -1.f;
        float2 uv{};
        ASSERT_EQ(p.intersect(c.ray, t, uv), c.hit) << c.what;
        // After a miss the distance and uv are not checked, so no case fixes what they hold then.
        if (!c.hit)
            continue;
        EXPECT_FLOAT_EQ(t, 1.f) << c.what;
        EXPECT_NEAR(uv.x, c.uv.x, 1e-6f) << c.what;
        EXPECT_NEAR(uv.y, c.uv.y, 1e-6f) << c.what;
    }
}

// Switches the filter below between passing and rejecting hits. It must be back at false before
// the shadow rays, which go through the same geometry.
bool rejectAll = false;

// Clearing the valid entry makes Embree drop the candidate hit and carry on; leaving it alone
// accepts the hit. Only entry 0 is touched, which is enough for the single rays traced here.
void filter(RTCFilterFunctionNArguments const* args)
{
    if (rejectAll)
        args->valid[0] = 0;
}

TEST(PolygonalSurface, HitsThroughEmbree)
{
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    {
        // Turned half a turn about x (facing −z) and lifted to z = 2.
        Matrix4d const m{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 2}, {0, 0, 0, 1}}};
        // A local point (x, y, 0) lands at (x, -y, 2), and the front, local +z, faces world -z.
        // The flipped y is what tells local from world positions in the checks below.
        PlacedPolygon placed(m, shaped(5, 1.f));
        PolygonalSurface& p = placed.surface;
        p.onSetupEmbree(device);
        // A second set-up replaces the first.
        p.onSetupEmbree(device);
        ASSERT_NE(p.embreeScene, nullptr);
        EXPECT_EQ(p.embreeGeometryId, 0u);
        // The filter is attached after the set-up, so the geometry and then its scene must be
        // committed again before an instance of that scene is traced.
        RTCGeometry g = rtcGetGeometry(p.embreeScene, p.embreeGeometryId);
        rtcSetGeometryIntersectFilterFunction(g, filter);
        rtcCommitGeometry(g);
        rtcCommitScene(p.embreeScene);
        RTCScene top = flat_light_test::instanceScene(device, p.embreeScene, m);
        MaterialLambert material{tq::quelt_sdk::Node()};

        // From below: the lit side.
        RTCRayHit const hit = flat_light_test::trace(top, float3{0.3f, 0.2f, 0.f}, float3{0.f, 0.f, 1.f});
        ASSERT_EQ(hit.hit.geomID, 0u);
        EXPECT_EQ(hit.hit.instID[0], 0u);
        EXPECT_FLOAT_EQ(hit.ray.tfar, 2.f);
        // Embree reports the normal of an instanced hit in object space, so it is +1 here although
        // the front faces -z in the world.
        EXPECT_FLOAT_EQ(hit.hit.Ng_z, 1.f) << "the local +z axis";
        float3 local;
        HitPoint hp{};
        TangentFrame frame;
        float2 uvs[uvChannelCount];
        // True stands for a hit on the front. World (0.3, 0.2) comes back as local (0.3, -0.2)
        // through the inverse placement.
        EXPECT_TRUE(p.onHit(local, hp, frame, uvs, hit, placed.instance, material));
        EXPECT_NEAR(local.x, 0.3f, 1e-6f);
        EXPECT_NEAR(local.y, -0.2f, 1e-6f);
        EXPECT_NEAR(hp.position.z, 2.f, 1e-6f);
        EXPECT_FLOAT_EQ(hp.normal.z, -1.f);
        // The front position is moved off the plane to the lit side, which is below z = 2 here.
        EXPECT_LT(hp.frontPosition.z, 2.f);
        EXPECT_EQ(uvs[11].x, hit.hit.u);
        EXPECT_EQ(uvs[11].y, hit.hit.v);
        double3 position;
        Impact impact{};
        // The position has to be rebuilt from the uv alone: (0.65, 0.6) goes back to local (0.3,
        // -0.2), then to world (0.3, 0.2, 2).
        impact.uv = float2{hit.hit.u, hit.hit.v};
        p.onUpdateImpact(position, impact, Ray{}, placed.instance);
        EXPECT_NEAR(position.x, 0.3, 1e-6);
        EXPECT_NEAR(position.y, 0.2, 1e-6);
        EXPECT_NEAR(position.z, 2.0, 1e-6);
        float3 shading, geometric;
        p.onComputeNormals(shading, geometric, Ray{}, impact, placed.instance.inverseMatrix);
        EXPECT_FLOAT_EQ(geometric.z, -1.f) << "not turned to any ray";

        // From above: the back, the normal turned to the ray.
        RTCRayHit const back = flat_light_test::trace(top, float3{0.f, 0.f, 5.f}, float3{0.f, 0.f, -1.f});
        ASSERT_EQ(back.hit.geomID, 0u);
        float3 n;
        // False stands for the back. The lit side's normal is -z, but the one returned is turned
        // against the downward ray, hence +1.
        EXPECT_FALSE(p.onSimpleHit(n, nullptr, back, placed.instance, false));
        EXPECT_FLOAT_EQ(n.z, 1.f);

        // A rejecting filter leaves the ray as it was; shadow rays meet the
        // same test.
        rejectAll = true;
        // A tfar of 40 matches no distance in the scene, so finding it unchanged shows that the
        // rejected hit did not shorten the ray.
        RTCRayHit const rejected = flat_light_test::trace(top, float3{0.f, 0.f, 0.f}, float3{0.f, 0.f, 1.f}, 0.f, 40.f);
        rejectAll = false;
        EXPECT_EQ(rejected.hit.geomID, RTC_INVALID_GEOMETRY_ID);
        EXPECT_EQ(rejected.ray.tfar, 40.f);
        // The rejected ray can be used again because the trace left it as it was. With the filter
        // passing hits once more, it meets the pentagon at its centre.
        RTCRay shadow = rejected.ray;
        shadow.tfar = 10.f;
        rtcOccluded1(top, &shadow);
        // Embree marks an occluded ray by setting its tfar to minus infinity, and leaves tfar
        // alone when nothing is in the way.
        EXPECT_EQ(shadow.tfar, -std::numeric_limits<float>::infinity());
        RTCRay clear = rejected.ray;
        clear.org_x = 0.9f;
        clear.org_y = 0.9f;
        clear.tfar = 10.f;
        rtcOccluded1(top, &clear);
        EXPECT_EQ(clear.tfar, 10.f) << "outside the pentagon";

        p.releaseEmbree();
        rtcReleaseScene(top);
    }
    // Released after the inner block has ended, so the surface and the material are destroyed
    // while the device still exists.
    rtcReleaseDevice(device);
}

// A polygon of n sides has the area n / 2 · r² · sin(2π / n), times the square of the placement's
// uniform scale. The square of radius 1 gives 2, and 4.5 when grown 1.5 times; the disk of radius
// 0.5 grows to 0.75 before its area is taken.
TEST(PolygonalSurface, Areas)
{
    Matrix4d const turned = flat_light_test::rotation(double3{1, 1, 0}, 0.8, 1.0, double3{3, -1, 2});
    Matrix4d const grown = flat_light_test::rotation(double3{0, 1, 2}, -1.3, 1.5, double3{0, 0, 1});
    // Only x is doubled. The surface has no area for such a placement, so it takes the same path
    // as a zero radius.
    Matrix4d const stretched{{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    struct Case {
        char const* what;
        std::uint32_t sides;
        float radius;
        Matrix4d m;
        double area;
    } const cases[] = {
        {"square", 4, 1.f, Matrix4d::identity(), 2.0},
        {"triangle", 3, 1.f, turned, 3.0 * std::sqrt(3.0) / 4.0},
        {"heptagon", 7, 1.f, turned, 3.5 * std::sin(2.0 * pi / 7.0)},
        {"square, grown 1.5×", 4, 1.f, grown, 2.0 * 2.25},
        {"disk of no sides", 0, 0.5f, grown, pi * 0.75 * 0.75},
        {"disk of one side", 1, 2.f, turned, pi * 4.0},
        {"disk of two sides", 2, 2.f, grown, pi * 9.0},
        {"stretched: no uniform scale", 5, 1.f, stretched, 0.0},
        {"no radius", 6, 0.f, Matrix4d::identity(), 0.0},
    };
    for (Case const& c : cases) {
        PlacedPolygon const placed(c.m, shaped(c.sides, c.radius));
        // The tolerance is relative, so for an expected area of 0 it is 0 as well and the result
        // has to be exactly 0.
        EXPECT_NEAR(placed.data.totalArea, c.area, 1e-5 * c.area) << c.what;
        PdfEmitterDL pdf{};
        pdf.instance = &placed.instance;
        SampleEmitterDL s{};
        s.instance = &placed.instance;
        s.flags = SampleEmitterDL::flagFrontAccepted;
        // The point lies one local unit in front of the plane and its normal looks back at it, so
        // the polygon is in view from its lit side.
        HitPoint const hp = pointAt(placed.world(double3{0.1, 0.1, 1.0}), neg(placed.instance.planeNormal));
        SurfaceSample a{};
        // Without an area the inverse must be 0, not infinite, and the density query and both
        // samplers must refuse by returning false.
        if (c.area == 0.0) {
            EXPECT_EQ(placed.data.inverseArea, 0.0) << c.what;
            EXPECT_FALSE(placed.surface.onPdfEmitterDL(pdf)) << c.what;
            EXPECT_FALSE(placed.surface.onSampleEmitterDL(s, hp, 0.5f, float2{0.5f, 0.5f})) << c.what;
            EXPECT_FALSE(placed.surface.onGenerateAreaSample(a, placed.instance, 0.5f, float2{0.5f, 0.5f}))
                << c.what;
            continue;
        }
        ASSERT_TRUE(placed.surface.onPdfEmitterDL(pdf)) << c.what;
        EXPECT_NE(pdf.flags & PdfEmitterDL::flagAreaPdf, 0u);
        EXPECT_NEAR(pdf.pdf * placed.data.totalArea, 1.0, 1e-6) << c.what;
        ASSERT_TRUE(placed.surface.onGenerateAreaSample(a, placed.instance, 0.3f, float2{0.4f, 0.6f})) << c.what;
        EXPECT_NEAR(a.pdf * placed.data.totalArea, 1.0, 1e-6) << c.what;
        EXPECT_NEAR(dot(a.normal, placed.instance.planeNormal), 1.f, 1e-6f);
        ASSERT_TRUE(placed.surface.onSampleEmitterDL(s, hp, 0.3f, float2{0.4f, 0.6f})) << c.what;
        EXPECT_NE(s.flags & SampleEmitterDL::flagAreaBased, 0u);
        // The density stored with a light sample must equal the one the separate query gives;
        // weights that combine the two would otherwise be wrong.
        EXPECT_FLOAT_EQ(s.pdf, pdf.pdf) << c.what;
    }
}

// A chi-square test in the polygon's local plane: the ray test supplies the expected share of each
// grid cell, and the samples, brought back from the world, supply the counts. The disk and three
// polygons run through the same code.
TEST(PolygonalSurface, AreaSamplesAreUniformOverThePolygon)
{
    for (std::uint32_t sides : {0u, 3u, 4u, 7u}) {
        SCOPED_TRACE(sides);
        Matrix4d const m = flat_light_test::rotation(double3{2, 1, 1}, 0.4, 1.3, double3{1, 2, 3});
        PlacedPolygon const placed(m, shaped(sides, 1.f));
        PolygonalSurface const& p = placed.surface;
        // Each cell of a grid over the bounding square expects the share of
        // its area that lies inside, measured with the ray test itself.
        constexpr int cells = 8, fine = 64, n = 80000;
        std::vector<double> expected(cells * cells, 0.0), counts(cells * cells, 0.0);
        double inside = 0.0;
        for (int i = 0; i < cells * fine; ++i)
            for (int j = 0; j < cells * fine; ++j) {
                // Points are taken at the middle of each fine square, 512 along each axis, so each
                // of the 64 cells is measured with 4096 of them.
                float const x = -1.f + 2.f * (i + 0.5f) / (cells * fine);
                float const y = -1.f + 2.f * (j + 0.5f) / (cells * fine);
                float t;
                float2 uv;
                if (p.intersect(downAt(x, y), t, uv)) {
                    expected[(j / fine) * cells + i / fine] += 1;
                    inside += 1;
                }
            }
        // A fixed seed, started anew for each shape, keeps one shape's samples independent of how
        // many the others drew.
        std::mt19937 rng(21u);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (int k = 0; k < n; ++k) {
            SurfaceSample a{};
            ASSERT_TRUE(p.onGenerateAreaSample(a, placed.instance, uniform(rng), float2{uniform(rng), uniform(rng)}));
            double3 const l = placed.local(a.position);
            ASSERT_NEAR(l.z, 0.0, 1e-5);
            // Inside, allowing for the float placement.
            float t;
            float2 uv;
            // A sample on the very edge can round to just outside. Pulling it slightly toward the
            // centre keeps it inside, since the shape is convex and contains its centre.
            float const shrink = 0.99999f;
            ASSERT_TRUE(p.intersect(downAt(float(l.x) * shrink, float(l.y) * shrink), t, uv)) << l.x << ' ' << l.y;
            EXPECT_NEAR(a.uv.x, uv.x, 1e-4f);
            EXPECT_NEAR(a.uv.y, uv.y, 1e-4f);
            // A coordinate of exactly 1 would give index 8, one past the last cell, and rounding
            // can give slightly less than -1; the clamp covers both.
            int const cx = std::clamp(int((l.x + 1.0) / 2.0 * cells), 0, cells - 1);
            int const cy = std::clamp(int((l.y + 1.0) / 2.0 * cells), 0, cells - 1);
            counts[cy * cells + cx] += 1;
        }
        // Cells that expect fewer than 5 samples are pooled.
        double chi = 0.0, poolCount = 0.0, poolExpected = 0.0;
        int bins = 0;
        for (int c = 0; c < cells * cells; ++c) {
            // Turns the share of inside points into a sample count. A cell wholly inside the
            // square covers 0.0625 of its area of 2, so it expects about 2500 of the 80000
            // samples.
            double const e = expected[c] / inside * n;
            // Cells wholly outside expect 0 and end up here too, which keeps the division below
            // away from zero.
            if (e < 5.0) {
                poolCount += counts[c];
                poolExpected += e;
                continue;
            }
            chi += (counts[c] - e) * (counts[c] - e) / e;
            ++bins;
        }
        if (poolExpected > 0.0) {
            // The divisor is at least 1, so a pool that expects only a fraction of a sample cannot
            // blow up the sum over one stray count.
            chi += (poolCount - poolExpected) * (poolCount - poolExpected) / std::max(poolExpected, 1.0);
            ++bins;
        }
        // The expected counts are scaled to add up to n, which takes away one degree of freedom.
        EXPECT_LT(chi, flat_light_test::chiSquareLimit(bins - 1));
    }
}

TEST(PolygonalSurface, SideTests)
{
    // A hexagon of radius 1 grown twice: its circle reaches x = ±2.
    PlacedPolygon const placed(flat_light_test::rotation(double3{0, 0, 1}, 0.0, 2.0, double3{0, 0, 0}),
                               shaped(6, 1.f));
    // The cases beside the polygon turn on its reach of 2. With the normal along +x, a point at x
    // = 2.5 has the whole shape behind it, while at x = 1.9 the circle still extends 0.1 ahead of
    // it, so the second flag changes from false to true.
    flat_light_test::SideCase const cases[] = {
        {"above, facing down", {0, 0, 2}, {0, 0, -1}, true, true, false},
        {"above, facing up", {0, 0, 2}, {0, 0, 1}, true, false, true},
        {"above, beside, facing it", {2.5f, 0, 0.1f}, {-1, 0, 0}, true, true, false},
        {"above, beside, facing away", {2.5f, 0, 0.1f}, {1, 0, 0}, true, false, true},
        {"above, just inside the reach, facing away", {1.9f, 0, 0.1f}, {1, 0, 0}, true, true, true},
        {"below, facing up", {0, 0, -2}, {0, 0, 1}, false, false, false},
    };
    flat_light_test::expectSides(placed.surface, placed.instance, cases);
}

} // namespace
