// The rectangle: hits through its Embree quad, the choice between solid-angle
// and area samples for direct lighting with the matching densities, the
// irradiance they estimate, uniform area samples, the sides it lights and
// the footprint of a light's cone on it.

#include "tests/engine/geometry/flat_light_kit.h"

#include "engine/base/material_records.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/quad_surface.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace tq::quelt;
using flat_light_test::Placed;
using flat_light_test::pointAt;

using PlacedQuad = Placed<QuadSurface>;

constexpr double pi = 3.141592653589793;

// The returned lambda is run on the surface by Placed, so the size is fixed before the light's
// derived record is read. Width and height are full local extents: sized(2, 1) spans x from -1 to
// 1 and y from -0.5 to 0.5.
auto sized(float w, float h)
{
    return [w, h](QuadSurface& q) {
        q.width = w;
        q.height = h;
    };
}

// Turned a quarter about z, stretched 2× along local x, moved to (1, 2, 3).
Matrix4d const turned{{{0, -1, 0, 1}, {2, 0, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}};

// The record points at the instance without owning it, so the instance must outlive the record.
// The call under test writes its results into the same flags word, which is why the tests build a
// fresh record for each sample rather than reuse one.
SampleEmitterDL sampleFor(Instance const& instance, std::uint32_t flags = SampleEmitterDL::flagFrontAccepted)
{
    SampleEmitterDL s{};
    s.instance = &instance;
    s.flags = flags;
    return s;
}

TEST(QuadSurface, EmbreeHitsCarryTheRectanglesParameters)
{
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    {
        // The inner block ends the life of the surface before the device is released at the bottom
        // of the test.
        PlacedQuad placed(Matrix4d::identity(), sized(2.f, 1.f));
        placed.surface.onSetupEmbree(device);
        ASSERT_NE(placed.surface.embreeScene, nullptr);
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
            // The origin lies two units back along the ray, so each hit is at distance 2: with dz
            // = -1 the ray starts at z = 2 and goes down, with dz = 1 it starts at z = -2 and goes
            // up.
            RTCRayHit const rh = flat_light_test::trace(placed.surface.embreeScene, float3{c.x, c.y, -2.f * c.dz},
                                                        float3{0.f, 0.f, c.dz}, 0.f, 100.f);
            ASSERT_NE(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID) << c.x << ' ' << c.y;
            EXPECT_NEAR(rh.ray.tfar, 2.f, 1e-5f);
            // Hit parameters run from 0 to 1 across the full extent, u = x / 2 + 0.5 and v = y / 1
            // + 0.5. For the point (-0.9, -0.4) that gives 0.05 and 0.1.
            EXPECT_NEAR(rh.hit.u, c.u, 1e-5f);
            EXPECT_NEAR(rh.hit.v, c.v, 1e-5f);

            float3 local;
            HitPoint hp{};
            TangentFrame frame;
            float2 uvs[uvChannelCount];
            // The return value tells which side was struck: true for rays coming down onto the +z
            // side, false for the last case, which arrives from below at the same u and v.
            EXPECT_EQ(placed.surface.onHit(local, hp, frame, uvs, rh, placed.instance, material), c.front);
            EXPECT_NEAR(hp.position.x, c.x, 1e-5f);
            EXPECT_NEAR(hp.position.y, c.y, 1e-5f);
            EXPECT_FLOAT_EQ(hp.normal.z, -c.dz) << "the normal faces the ray";
            // Multiplying by -dz turns the offset so that it is positive whichever side the ray
            // came from; a fixed +z offset would fail the last case.
            EXPECT_GT((hp.frontPosition.z - hp.position.z) * -c.dz, 0.f) << "pushed toward the ray's side";
            EXPECT_NEAR(uvs[15].x, c.u, 1e-5f);
            // The texture's second coordinate runs against the hit's v, so v = 0.1 must come out
            // as 0.9.
            EXPECT_NEAR(uvs[15].y, 1.f - c.v, 1e-5f);
        }

        // Beside the rectangle: no hit.
        RTCRayHit const miss = flat_light_test::trace(placed.surface.embreeScene, float3{1.1f, 0.f, 2.f},
                                                      float3{0.f, 0.f, -1.f}, 0.f, 100.f);
        // x = 1.1 is just past the half width of 1. Embree leaves geomID as it was on a miss, so
        // this also depends on the ray being set up with the invalid id.
        EXPECT_EQ(miss.hit.geomID, RTC_INVALID_GEOMETRY_ID);
        placed.surface.releaseEmbree();
    }
    rtcReleaseDevice(device);
}

TEST(QuadSurfaceLight, SolidAngleNearAreaFar)
{
    // Area 2 at the origin: the branches part where the squared distance to
    // the centre is 32 × 2 = 64.
    PlacedQuad const placed(Matrix4d::identity(), sized(2.f, 1.f));
    ASSERT_EQ(placed.data.totalArea, 2.0);
    // The comparison is strict, which the two middle cases pin down. The float just below 8 has a
    // square about 7.6e-6 under 64, still distinct in float, and takes the solid-angle branch; 8
    // itself gives exactly 64 and takes the area branch.
    float const boundary = 8.f;
    struct Case {
        char const* what;
        float z;
        bool solidAngle;
    } const cases[] = {
        {"near", 0.5f, true},
        {"just inside the reach", std::nextafter(boundary, 0.f), true},
        {"at the reach", boundary, false},
        {"far", 20.f, false},
    };
    for (Case const& c : cases) {
        HitPoint const hp = pointAt(float3{0.f, 0.f, c.z}, float3{0.f, 0.f, -1.f});
        SampleEmitterDL s = sampleFor(placed.instance);
        ASSERT_TRUE(placed.surface.onSampleEmitterDL(s, hp, 0.f, float2{0.3f, 0.7f})) << c.what;
        EXPECT_EQ((s.flags & SampleEmitterDL::flagAreaBased) == 0, c.solidAngle) << c.what;
        // A solid-angle sample has density one over the solid angle seen from the point; an area
        // sample has one over the area, 1 / 2 = 0.5. The two are in different measures, so a
        // density means nothing without its flag.
        float const expected = c.solidAngle ? 1.f / placed.data.quadEmitter.solidAngle(hp.position) : 0.5f;
        EXPECT_FLOAT_EQ(s.pdf, expected) << c.what;

        PdfEmitterDL pdf{};
        pdf.instance = &placed.instance;
        pdf.point = hp.position;
        // The flag goes in as the opposite of what is expected back: set for the solid-angle
        // cases, clear for the area cases. The check below therefore fails if the call leaves it
        // alone in either direction.
        pdf.flags = PdfEmitterDL::flagAreaPdf * (c.solidAngle ? 1u : 0u);
        ASSERT_TRUE(placed.surface.onPdfEmitterDL(pdf)) << c.what;
        EXPECT_FLOAT_EQ(pdf.pdf, expected) << c.what;
        EXPECT_EQ((pdf.flags & PdfEmitterDL::flagAreaPdf) == 0, c.solidAngle) << c.what;
    }

    // In the plane beside the light, near it: the solid-angle branch finds
    // nothing and the area branch is not tried instead.
    HitPoint const beside = pointAt(float3{1.5f, 0.f, 0.f}, float3{-1.f, 0.f, 0.f});
    // The squared distance is 1.5² = 2.25, far below 64, so the solid-angle branch is chosen and
    // then finds an angle of zero.
    SampleEmitterDL s = sampleFor(placed.instance);
    EXPECT_FALSE(placed.surface.onSampleEmitterDL(s, beside, 0.f, float2{0.3f, 0.7f}));
    PdfEmitterDL pdf{};
    pdf.instance = &placed.instance;
    pdf.point = beside.position;
    // Sampling and density have to refuse the same points; a density reported where no sample can
    // be drawn would distort the weights when both strategies are combined.
    EXPECT_FALSE(placed.surface.onPdfEmitterDL(pdf));

    // No width, no area: nothing to sample and no density, near or far.
    PlacedQuad const flat(Matrix4d::identity(), sized(0.f, 1.f));
    EXPECT_EQ(flat.data.totalArea, 0.0);
    // Zero stands in for 1 / 0, so a density built from this field cannot become infinite.
    EXPECT_EQ(flat.data.inverseArea, 0.0);
    for (float z : {0.1f, 10.f}) {
        // The record is rebuilt for each distance so that flags from an earlier call do not carry
        // over.
        s = sampleFor(flat.instance);
        EXPECT_FALSE(flat.surface.onSampleEmitterDL(s, pointAt({0, 0, z}, {0, 0, -1}), 0.f, float2{0.5f, 0.5f}));
        pdf.instance = &flat.instance;
        pdf.point = float3{0.f, 0.f, z};
        EXPECT_FALSE(flat.surface.onPdfEmitterDL(pdf));
    }
    SurfaceSample a{};
    EXPECT_FALSE(flat.surface.onGenerateAreaSample(a, flat.instance, 0.f, float2{0.5f, 0.5f}));
}

TEST(QuadSurfaceLight, IrradianceNearAndFar)
{
    PlacedQuad const placed(turned, sized(1.5f, 0.5f));
    // The local area is 1.5 × 0.5 = 0.75, and the matrix doubles local x, which gives 1.5 in the
    // world.
    EXPECT_NEAR(placed.data.totalArea, 1.5, 1e-6) << "stretched twice along local x";

    // Irradiance at points facing the light from its lit side, against the
    // closed form for a rectangle over one of its corners: a point under
    // (x, y) sees the sum of four corner rectangles. Near points take
    // solid-angle samples, far ones area samples; both estimate the same.
    auto cornerFactor = [](double a, double b, double h) {
        // The fraction of a cosine-weighted hemisphere that an a × b rectangle covers, seen from
        // height h under one corner, with both planes parallel. For a = b = h it is about 0.1385;
        // as both sides grow without limit it tends to 1/4, a quarter of the hemisphere. Height h
        // must not be zero.
        double const A = a / h, B = b / h;
        double const sa = std::sqrt(1 + A * A), sb = std::sqrt(1 + B * B);
        return (A / sa * std::atan(B / sa) + B / sb * std::atan(A / sb)) / (2 * pi);
    };
    // World extent: x in [1 - 0.25, 1 + 0.25] (local y), y in [2 - 1.5, 2 + 1.5].
    struct Case {
        // With an area of 1.5 the branches part at a squared distance of 48. The first three cases
        // have 0.25, 2.01 and about 2.05 to the centre (1, 2, 3) and take solid-angle samples; the
        // last has 64 and takes area samples.
        double x, y, h;
        bool solidAngle;
    } const cases[] = {{1.0, 2.0, 0.5, true}, {1.1, 1.0, 1.0, true}, {1.3, 3.4, 0.05, true}, {1.0, 2.0, 8.0, false}};
    for (Case const& c : cases) {
        HitPoint const hp = pointAt(float3{float(c.x), float(c.y), float(3.0 + c.h)}, float3{0.f, 0.f, -1.f});
        constexpr int n = 256;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                SampleEmitterDL s = sampleFor(placed.instance);
                // Midpoints of a regular 256 × 256 grid replace random numbers, so the estimate
                // has no noise and can be held to the tight tolerance below.
                ASSERT_TRUE(placed.surface.onSampleEmitterDL(s, hp, 0.f, float2{(i + 0.5f) / n, (j + 0.5f) / n}));
                bool const area = (s.flags & SampleEmitterDL::flagAreaBased) != 0;
                ASSERT_EQ(area, !c.solidAngle);
                // The light has unit radiance. The receiver's normal is (0, 0, -1), so its cosine
                // is -direction.z. An area density needs the geometry term to turn it into solid
                // angle; a solid-angle density already accounts for it, and applying the term
                // there would count it twice.
                sum += -s.direction.z * (area ? s.geometryTerm : 1.f) / s.pdf;
            }
        double const x0 = 0.75 - c.x, x1 = 1.25 - c.x, y0 = 0.5 - c.y, y1 = 3.5 - c.y;
        // The factor takes the sign of each side, which lets one formula serve points over the
        // rectangle and beside it. At (1.3, 3.4) both x limits are negative, -0.55 and -0.05, so
        // the strip between the point and the rectangle cancels out.
        auto F = [&](double a, double b) {
            return (a < 0 ? -1 : 1) * (b < 0 ? -1 : 1) * cornerFactor(std::fabs(a), std::fabs(b), c.h);
        };
        // The four signed corners give a fraction of the hemisphere, and π scales it to the
        // irradiance under unit radiance. Over the centre the limits are ±0.25 and ±1.5, and all
        // four terms add up.
        double const exact = pi * (F(x1, y1) - F(x0, y1) - F(x1, y0) + F(x0, y0));
        EXPECT_NEAR(sum / (n * n), exact, 2e-3 * exact) << c.x << ' ' << c.y << ' ' << c.h;
    }

    // A point behind the light is refused.
    HitPoint const behind = pointAt(float3{1.f, 2.f, 2.f}, float3{0.f, 0.f, 1.f});
    // Both accept flags are set, so the refusal cannot come from a missing one: the point is at z
    // = 2, below a light at z = 3 that shines toward +z.
    SampleEmitterDL s =
        sampleFor(placed.instance, SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted);
    EXPECT_FALSE(placed.surface.onSampleEmitterDL(s, behind, 0.f, float2{0.3f, 0.6f}));
}

TEST(QuadSurfaceLight, AreaSamplesAreUniform)
{
    PlacedQuad const placed(turned, sized(1.5f, 0.5f));
    // Far enough for area samples: 100 > 32 × 1.5.
    HitPoint const hp = pointAt(float3{1.f, 2.f, 13.f}, float3{0.f, 0.f, -1.f});
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    constexpr int nx = 8, ny = 4, n = 64000;
    double lights[nx * ny] = {};
    double areas[nx * ny] = {};
    auto cell = [](double3 p) {
        // The point is taken back to local space, where x = 0.3 gives (0.2 + 0.5) × 8 = 5.6 and
        // cell 5. The clamp catches a point on the far edge, which would otherwise index cell 8; a
        // tiny negative value truncates to 0.
        int const cx = std::min(nx - 1, int((p.x / 1.5 + 0.5) * nx));
        int const cy = std::min(ny - 1, int((p.y / 0.5 + 0.5) * ny));
        return cy * nx + cx;
    };
    for (int i = 0; i < n; ++i) {
        float2 const u{uniform(rng), uniform(rng)};
        // Both samplers get the same random pair and are tallied separately.
        SampleEmitterDL s = sampleFor(placed.instance);
        ASSERT_TRUE(placed.surface.onSampleEmitterDL(s, hp, 0.f, u));
        ASSERT_NE(s.flags & SampleEmitterDL::flagAreaBased, 0u);
        double3 const p = placed.local(s.point);
        ASSERT_NEAR(p.z, 0.0, 1e-5);
        lights[cell(p)] += 1;

        SurfaceSample a{};
        ASSERT_TRUE(placed.surface.onGenerateAreaSample(a, placed.instance, 0.f, u));
        // The density is per world area, 1 / 1.5, not per local area, which would give 1 / 0.75.
        ASSERT_NEAR(a.pdf, 1.0 / 1.5, 1e-9);
        EXPECT_EQ(a.uv.x, u.x);
        areas[cell(placed.local(a.position))] += 1;
    }
    double chiLights = 0.0, chiAreas = 0.0;
    // 64000 samples over 32 cells put 2000 in each. Equal local cells stay equal in the world
    // because the placement is linear.
    double const expected = double(n) / (nx * ny);
    for (int k = 0; k < nx * ny; ++k) {
        chiLights += (lights[k] - expected) * (lights[k] - expected) / expected;
        chiAreas += (areas[k] - expected) * (areas[k] - expected) / expected;
    }
    // One degree of freedom is lost because the counts must sum to n, which leaves 31.
    EXPECT_LT(chiLights, flat_light_test::chiSquareLimit(nx * ny - 1));
    EXPECT_LT(chiAreas, flat_light_test::chiSquareLimit(nx * ny - 1));
}

TEST(QuadSurfaceLight, SideTests)
{
    PlacedQuad const placed(Matrix4d::identity(), sized(2.f, 2.f));
    // The lit side is z > 0. From (3, 0, 0.5) the whole rectangle lies toward -x, since its x ends
    // at 1, so a normal of +x has all of it behind and -x has all of it in front. The last point
    // faces the rectangle but is on the unlit side.
    flat_light_test::SideCase const cases[] = {
        {"above, facing down", {0, 0, 2}, {0, 0, -1}, true, true, false},
        {"above, facing up", {0, 0, 2}, {0, 0, 1}, true, false, true},
        {"above, beside, facing away", {3, 0, 0.5f}, {1, 0, 0}, true, false, true},
        {"above, beside, facing it", {3, 0, 0.5f}, {-1, 0, 0}, true, true, false},
        {"below, facing up", {0, 0, -2}, {0, 0, 1}, false, false, false},
    };
    flat_light_test::expectSides(placed.surface, placed.instance, cases);
}

TEST(QuadSurfaceLight, ConeFootprints)
{
    // 2 × 2 locally, stretched twice along x: 4 × 2 in the world.
    Matrix4d const stretched{{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    PlacedQuad const placed(stretched, sized(2.f, 2.f));
    QuadSurface const& q = placed.surface;
    ASSERT_TRUE(q.coneApertureTest);
    double const degree = pi / 180.0;
    struct Case {
        char const* what;
        double3 local;
        double angle;
        bool visible, aperture, small;
        // The share of footprint samples that land on the rectangle.
        double kept;
    } const cases[] = {
        {"narrow, over the centre", {0, 0, 1}, 10, true, true, true, 1.0},
        {"narrow, over an edge", {1, 0, 1}, 10, true, true, true, 0.5},
        {"narrow, beside", {3, 0, 1}, 10, false, false, false, 0},
        {"narrow, behind", {0, 0, -1}, 10, false, false, false, 0},
        {"wide", {0, 0, 1}, 60, true, true, false, 1.0},
        {"wider than a half-space", {0, 0, 1}, 100, true, false, false, 1.0},
    };
    for (Case const& c : cases) {
        float3 const p = placed.world(c.local);
        EmitterDataDL data{};
        // Starts as true so that the 100° case shows the call clearing it: such a cone is visible
        // but has no bounded footprint on the plane.
        data.hasAperture = true;
        bool const visible =
            q.onIsVisibleByConeAperture(data, p, float(std::cos(c.angle * degree)), placed.instance);
        ASSERT_EQ(visible, c.visible) << c.what;
        if (!visible)
            continue;
        ASSERT_EQ(data.hasAperture, c.aperture) << c.what;
        // A null aperture stands for the whole rectangle, and the calls below have to accept it.
        EmitterApertureDL const* ap = data.hasAperture ? &data.aperture : nullptr;
        EXPECT_EQ(q.footprintIsSmall(ap), c.small) << c.what;
        if (ap != nullptr) {
            // The cone's radius on the plane, in world and in local units.
            double const radius = std::tan(c.angle * degree) * c.local.z;
            EXPECT_NEAR(ap->radius, radius, 1e-5 * radius) << c.what;
            // The footprint is a circle in the world but an ellipse in local units. At 10° the
            // radius is 0.176, so the local radii are 0.088 along the doubled x and 0.176 along y.
            EXPECT_NEAR(ap->radii.x, radius / 2, 1e-5 * radius) << c.what;
            EXPECT_NEAR(ap->radii.y, radius, 1e-5 * radius) << c.what;
            EXPECT_NEAR(ap->center.x, c.local.x, 1e-6) << c.what;
        }
        // A small footprint is sampled over its full disc, otherwise the whole world area of 8 is
        // used. At 10° the density is about 10.24, and it stays so over the edge, where half the
        // disc misses the rectangle.
        double const density = c.small ? 1.0 / (pi * ap->radius * ap->radius) : 1.0 / 8.0;
        EXPECT_NEAR(q.onComputePdfAreaSampleDL(placed.instance, double3{}, float2{}, 0, ap, double3{}, float3{},
                                               false, false),
                    density, 1e-9 * density)
            << c.what;
        constexpr int n = 4000;
        int kept = 0;
        std::mt19937 rng(7u);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (int i = 0; i < n; ++i) {
            SurfaceSample s{};
            // A refusal means that the point fell off the rectangle, not an error. Such draws
            // still count in n: the density is not raised to make up for them, so an estimator
            // must average them in as zero.
            if (!q.onGenerateAreaSampleDL(s, placed.instance, ap, 0.f, float2{uniform(rng), uniform(rng)}, 0.0,
                                          false, false))
                continue;
            ++kept;
            ASSERT_NEAR(s.pdf, density, 1e-9 * density) << c.what;
            double3 const l = placed.local(s.position);
            ASSERT_LE(std::fabs(l.x), 1.0 + 1e-9) << c.what;
            ASSERT_LE(std::fabs(l.y), 1.0 + 1e-9) << c.what;
            // The uv is the point's parameters in [0, 1]².
            EXPECT_NEAR(s.uv.x, (l.x + 1.0) / 2.0, 1e-5) << c.what;
            EXPECT_NEAR(s.uv.y, (l.y + 1.0) / 2.0, 1e-5) << c.what;
            EXPECT_NEAR(s.normal.z, 1.f, 1e-6f);
            if (c.small) {
                // Distances are scaled by the local radii, so the ellipse becomes the unit circle.
                double const ex = (l.x - ap->center.x) / ap->radii.x, ey = (l.y - ap->center.y) / ap->radii.y;
                ASSERT_LE(ex * ex + ey * ey, 1.0 + 1e-6) << c.what;
            }
        }
        // For the edge case the standard deviation is √(0.25 / 4000), about 0.008, so 0.03 leaves
        // nearly four deviations.
        EXPECT_NEAR(double(kept) / n, c.kept, 0.03) << c.what;
    }
}

} // namespace
