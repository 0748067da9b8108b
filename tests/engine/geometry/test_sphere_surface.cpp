// The analytic sphere: its closed-form ray test, hits through Embree under
// scaled and rotated instances, the world area, uniform area sampling and
// the visibility half-space tests.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/sphere_surface.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace tq::quelt;

// Checks the sphere code at three levels: the bare ray formula, the surface traced as a user would
// meet it through an Embree instance, and the sampling and visibility calls that work from an
// Instance alone. SphereThroughEmbree owns the device and scenes for the traced tests, which call
// place before trace. Placed builds the sampling and visibility cases without Embree, tying a
// sphere, its instance and its emitter data together. Expected values are worked out
// independently, mostly by taking world points back to object space through the instance's inverse
// matrix, where the shape is round again.
constexpr double pi = 3.141592653589793;

TEST(SphereIntersection, RootsAndUvs)
{
    float3 const centre{0.f, 0.f, 0.f};
    float const big = std::numeric_limits<float>::max();
    // For the unit sphere, a ray from z = -5 along +z has its roots at t = 4 and t = 6. Both ends
    // of the range are exclusive: with tMin = 4 the near root is dropped and 6 is returned, with
    // tMin = 6 nothing is left, and with a far limit of 4 the near root is refused as well.
    struct Case {
        char const* what;
        float3 origin, direction;
        float tMin, t;
        bool hit;
        float expectedT;
        float3 normal;
    } const cases[] = {
        {"from outside: the near root", {0, 0, -5}, {0, 0, 1}, 0.f, big, true, 4.f, {0, 0, -1}},
        {"from inside: the far root", {0, 0, 0}, {0, 0, 1}, 0.f, big, true, 1.f, {0, 0, 1}},
        {"tangent: the double root", {1, 0, -5}, {0, 0, 1}, 0.f, big, true, 5.f, {1, 0, 0}},
        {"both roots before tMin", {0, 0, 5}, {0, 0, 1}, 0.f, big, false, 0.f, {}},
        {"near root at tMin: far side", {0, 0, -5}, {0, 0, 1}, 4.f, big, true, 6.f, {0, 0, 1}},
        {"far root at tMin", {0, 0, -5}, {0, 0, 1}, 6.f, big, false, 0.f, {}},
        {"beyond the far limit", {0, 0, -5}, {0, 0, 1}, 0.f, 4.f, false, 0.f, {}},
        {"a miss", {2, 0, -5}, {0, 0, 1}, 0.f, big, false, 0.f, {}},
    };
    for (Case const& c : cases) {
        // t goes in as the far limit and comes out as the hit distance, so each case starts from
        // its own copy.
        float t = c.t;
        float3 n{9, 9, 9};
        float2 uv{9, 9};
        ASSERT_EQ(Geometry::SphereIntersection(t, c.tMin, n, uv, c.origin, c.direction, centre, 1.f), c.hit)
            << c.what;
        if (!c.hit) {
            // A miss must leave t untouched, so that a caller can keep using it as the limit for
            // the next shape.
            EXPECT_EQ(t, c.t) << c.what;
            continue;
        }
        EXPECT_NEAR(t, c.expectedT, 1e-5f) << c.what;
        EXPECT_NEAR(n.x, c.normal.x, 1e-5f) << c.what;
        EXPECT_NEAR(n.z, c.normal.z, 1e-5f) << c.what;
    }

    // The +x equator: u at the seam (0 or 1), v ½; the poles: v 0 and 1.
    float t = big;
    float3 n;
    float2 uv;
    ASSERT_TRUE(Geometry::SphereIntersection(t, 0.f, n, uv, float3{5, 0, 0}, float3{-1, 0, 0}, centre, 1.f));
    // Longitude is zero here, so rounding or the sign of a zero may put u at either end of its
    // range; both name the same meridian.
    EXPECT_TRUE(std::fabs(uv.x) < 1e-6f || std::fabs(uv.x - 1.f) < 1e-6f) << uv.x;
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    t = big;
    ASSERT_TRUE(Geometry::SphereIntersection(t, 0.f, n, uv, float3{0, 0, 5}, float3{0, 0, -1}, centre, 1.f));
    EXPECT_NEAR(uv.y, 0.f, 1e-6f);
    t = big;
    ASSERT_TRUE(Geometry::SphereIntersection(t, 0.f, n, uv, float3{0, 0, -5}, float3{0, 0, 1}, centre, 1.f));
    EXPECT_NEAR(uv.y, 1.f, 1e-6f);
}

// The scales act after the rotation, along the world axes. With sx = 2 and 30° the first row is
// (1.732, -1, 0, t.x) and the second, with sy = 1, is (0.5, 0.866, 0, t.y). A sphere looks the
// same after the turn, so its world shape is an ellipsoid aligned with the axes, while its
// object-space normals and uvs do turn.
Matrix4d transform(double sx, double sy, double sz, double angle, double3 t)
{
    // Rotation about z by `angle`, then the scales on the rows.
    double const c = std::cos(angle), s = std::sin(angle);
    return Matrix4d{{{sx * c, -sx * s, 0, t.x}, {sy * s, sy * c, 0, t.y}, {0, 0, sz, t.z}, {0, 0, 0, 1}}};
}

// Switches the filter below from inside a test. It outlives the test, so whoever sets it must
// clear it again.
bool rejectAll = false;

// Embree reads the valid mask after the callback: 0 discards the candidate hit, while an untouched
// entry accepts it. Single-ray queries use entry 0 only.
void filter(RTCFilterFunctionNArguments const* args)
{
    if (rejectAll)
        args->valid[0] = 0;
}

// Holds a two-level scene: the sphere's own Embree scene, and `top`, which contains it as an
// instance. The sphere stays in object space with radius 1.5, and scaling or turning comes from
// the instance transform alone.
class SphereThroughEmbree : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = rtcNewDevice(nullptr);
        ASSERT_NE(device, nullptr);
        sphere.radius = 1.5f;
        sphere.onSetupEmbree(device);
        ASSERT_NE(sphere.embreeScene, nullptr);
        top = rtcNewScene(device);
    }
    void TearDown() override
    {
        sphere.releaseEmbree();
        // SetUp stops at its first failed ASSERT, possibly before `top` exists, and gtest still
        // runs TearDown.
        if (top != nullptr)
            rtcReleaseScene(top);
        rtcReleaseDevice(device);
    }

    // Gives the same matrix to the engine's Instance and to Embree; if the two differed, onHit
    // would rebuild points in another space than the one traced. Call it once per test, since the
    // fixed geometry ID can be taken only once.
    void place(Matrix4d const& m)
    {
        instance.updateMatrixes(m, true);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(g, sphere.embreeScene);
        // Embree takes the upper three rows as twelve floats, row by row; the constant last row of
        // the 4x4 matrix is left out.
        float xfm[12];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                xfm[r * 4 + c] = float(m.m[r][c]);
        rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
        rtcCommitGeometry(g);
        // Attaching makes the scene hold its own reference, so the local one can be released next.
        // The ID 7 comes back as instID[0] in the hits. The scene commit must come last, because
        // rays see only committed state.
        rtcAttachGeometryByID(top, g, 7);
        rtcReleaseGeometry(g);
        rtcCommitScene(top);
    }

    RTCRayHit trace(float3 o, float3 d, float tfar = std::numeric_limits<float>::infinity())
    {
        // Zero-filling also sets the ray's time and flags. The two IDs must be invalid before the
        // query, because Embree leaves them alone on a miss and the callers detect a miss by
        // geomID.
        RTCRayHit rh{};
        rh.ray.org_x = o.x;
        rh.ray.org_y = o.y;
        rh.ray.org_z = o.z;
        rh.ray.dir_x = d.x;
        rh.ray.dir_y = d.y;
        rh.ray.dir_z = d.z;
        rh.ray.tnear = 0.f;
        rh.ray.tfar = tfar;
        rh.ray.mask = 0xffffffffu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(top, &rh);
        return rh;
    }

    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    SphereSurface sphere;
    Instance instance;
    MaterialShadow material;
};

TEST_F(SphereThroughEmbree, HitsAtTheAnalyticDistanceAndOnTheSurface)
{
    // Scaled (2, 1, 1) after a 30° turn about z, moved to (1, 2, 3).
    Matrix4d const m = transform(2, 1, 1, pi / 6, double3{1, 2, 3});
    place(m);
    struct Case {
        float3 origin, direction;
    } const cases[] = {
        {{1, 2, -10}, {0, 0, 1}},
        {{1, -10, 3}, {0, 1, 0}},
        {{-20, 2.3f, 3.1f}, {1, 0, 0}},
        {{9, 9, 9}, {-0.57735f, -0.57735f, -0.57735f}},
    };
    for (Case const& c : cases) {
        RTCRayHit const rh = trace(c.origin, c.direction);
        ASSERT_NE(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID);
        EXPECT_EQ(rh.hit.instID[0], 7u);
        // The analytic distance: the ray taken into object space, where the
        // sphere is round.
        Matrix4d const& inv = instance.inverseMatrix;
        // w is 1 for points and 0 for directions, which must not pick up the translation. The
        // direction is not normalised again, so t measures the same distance in both spaces: (1,
        // 0, 0) becomes a vector of length 0.5 here, and the quadratic's a = 0.25 makes up for it.
        auto toObject = [&](double3 p, double w) {
            return double3{inv.m[0][0] * p.x + inv.m[0][1] * p.y + inv.m[0][2] * p.z + inv.m[0][3] * w,
                           inv.m[1][0] * p.x + inv.m[1][1] * p.y + inv.m[1][2] * p.z + inv.m[1][3] * w,
                           inv.m[2][0] * p.x + inv.m[2][1] * p.y + inv.m[2][2] * p.z + inv.m[2][3] * w};
        };
        double3 const o = toObject(double3{c.origin.x, c.origin.y, c.origin.z}, 1.0);
        double3 const d = toObject(double3{c.direction.x, c.direction.y, c.direction.z}, 0.0);
        double const a = d.x * d.x + d.y * d.y + d.z * d.z;
        double const b = 2 * (o.x * d.x + o.y * d.y + o.z * d.z);
        double const cc = o.x * o.x + o.y * o.y + o.z * o.z - 1.5 * 1.5;
        // The smaller root is the entry point, as these rays start outside the ellipsoid.
        double const expected = (-b - std::sqrt(b * b - 4 * a * cc)) / (2 * a);
        EXPECT_NEAR(rh.ray.tfar, expected, 1e-4 * expected);

        // The refined impact lies on the sphere whatever the ray distance.
        Impact impact{};
        // The error of 0.1 % would move a hit at 11.5 by 0.0115, thousands of times the tolerance
        // below. The ray passed on is an empty one too, so the position has to come from the
        // normal.
        impact.distance = rh.ray.tfar * 1.001; // a distance slightly off
        impact.normal = float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
        double3 p{};
        sphere.onUpdateImpact(p, impact, Ray{}, instance);
        double3 const local = toObject(p, 1.0);
        EXPECT_NEAR(std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z), 1.5, 1.5e-6);

        // The hit record faces the ray and its point is on the sphere.
        HitPoint hp{};
        TangentFrame frame;
        float3 localPoint;
        // onHit writes as far as the sixteenth entry, so a shorter array would be overrun. The
        // exact comparison below demands that the hit's u arrives there unchanged.
        float2 uvs[16];
        EXPECT_TRUE(sphere.onHit(localPoint, hp, frame, uvs, rh, instance, material));
        EXPECT_LT(hp.normal.x * c.direction.x + hp.normal.y * c.direction.y + hp.normal.z * c.direction.z, 0.f);
        EXPECT_NEAR(std::sqrt(localPoint.x * localPoint.x + localPoint.y * localPoint.y + localPoint.z * localPoint.z),
                    1.5f, 1e-5f);
        EXPECT_EQ(uvs[15].x, rh.hit.u);
        EXPECT_NEAR(frame.tangent.x * frame.normal.x + frame.tangent.y * frame.normal.y +
                        frame.tangent.z * frame.normal.z,
                    0.f, 1e-5f);
    }

    // From inside the hit is a back hit.
    RTCRayHit const inside = trace(float3{1, 2, 3}, float3{0, 0, 1});
    ASSERT_NE(inside.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_NEAR(inside.ray.tfar, 1.5f, 1e-5f);
    float3 n;
    EXPECT_FALSE(sphere.onSimpleHit(n, nullptr, inside, instance, false));
    EXPECT_LT(n.z, 0.f); // turned to face the ray

    // Occlusion queries meet the same test.
    RTCRay shadow = trace(float3{1, 2, -10}, float3{0, 0, 1}, 0.f).ray;
    shadow.tfar = 100.f;
    rtcOccluded1(top, &shadow);
    EXPECT_EQ(shadow.tfar, -std::numeric_limits<float>::infinity());
}

TEST_F(SphereThroughEmbree, ARejectingFilterLeavesTheRayAlone)
{
    // The filter belongs to the inner sphere geometry, not to the instance. That geometry and its
    // scene must be committed before place builds the top scene over them.
    RTCGeometry g = rtcGetGeometry(sphere.embreeScene, sphere.embreeGeometryId);
    rtcSetGeometryIntersectFilterFunction(g, filter);
    rtcCommitGeometry(g);
    rtcCommitScene(sphere.embreeScene);
    place(Matrix4d::identity());
    rejectAll = true;
    // The finite limit of 50 makes a leak visible: a test that wrote its distance before asking
    // the filter would leave tfar at 10 - 1.5 = 8.5.
    RTCRayHit const rejected = trace(float3{0, 0, -10}, float3{0, 0, 1}, 50.f);
    rejectAll = false;
    EXPECT_EQ(rejected.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(rejected.ray.tfar, 50.f);
    RTCRayHit const kept = trace(float3{0, 0, -10}, float3{0, 0, 1}, 50.f);
    EXPECT_NEAR(kept.ray.tfar, 8.5f, 1e-5f);
}

// The instance points at the `data` member beside it, so a copied Placed would still point into
// the original. Radius, matrices and emitterData must be set before onPrecomputeAreas, whose
// result the tests read from `data`.
struct Placed {
    SphereSurface sphere;
    Instance instance;
    InstanceEmitterData data;

    explicit Placed(Matrix4d const& m, float radius = 1.f)
    {
        sphere.radius = radius;
        instance.updateMatrixes(m, true);
        instance.emitterData = &data;
        sphere.onPrecomputeAreas(instance);
    }
};

TEST(SphereSurfaceSampling, AreasAndDensities)
{
    // Scale 2 on radius 0.5 gives a world radius of 1 and an area of 4π, about 12.57.
    Placed uniform(transform(2, 2, 2, 0.3, double3{0, 0, 0}), 0.5f);
    EXPECT_NEAR(uniform.data.totalArea, 16 * pi * 0.25, 1e-5);
    ASSERT_EQ(uniform.data.areas.size, 1u);

    // (2, 1, 1): Thomsen's approximation, within its 1.1 % of the exact
    // prolate spheroid.
    Placed stretched(transform(2, 1, 1, 0.0, double3{0, 0, 0}));
    // With a = 2 and b = 1, e is 0.866 and asin(e) is π/3, so the exact area is about 21.48 and
    // the tolerance about 0.24.
    double const a = 2, b = 1, e = std::sqrt(1 - b * b / (a * a));
    double const exact = 2 * pi * b * b * (1 + a / (b * e) * std::asin(e));
    EXPECT_NEAR(stretched.data.totalArea, exact, 0.011 * exact);

    SurfaceSample s{};
    ASSERT_TRUE(stretched.sphere.onGenerateAreaSample(s, stretched.instance, 0.f, float2{0.3f, 0.7f}));
    // The density is one over the total area, so the product is 1. The emitter query below returns
    // it in single precision, hence its looser tolerance.
    EXPECT_NEAR(s.pdf * stretched.data.totalArea, 1.0, 1e-12);
    PdfEmitterDL pdf{};
    pdf.instance = &stretched.instance;
    ASSERT_TRUE(stretched.sphere.onPdfEmitterDL(pdf));
    EXPECT_NEAR(double(pdf.pdf) * stretched.data.totalArea, 1.0, 1e-6);
    EXPECT_EQ(pdf.flags & PdfEmitterDL::flagAreaPdf, PdfEmitterDL::flagAreaPdf);

    // No area, nothing to sample by: every sampler and the density refuse.
    Placed flat(transform(1, 1, 1, 0.0, double3{0, 0, 0}), 0.f);
    EXPECT_FALSE(flat.sphere.onGenerateAreaSample(s, flat.instance, 0.f, float2{0.3f, 0.7f}));
    pdf.instance = &flat.instance;
    EXPECT_FALSE(flat.sphere.onPdfEmitterDL(pdf));
    SampleEmitterDL dl{};
    dl.instance = &flat.instance;
    HitPoint hp{};
    hp.kind = HitPoint::kindSurfaceless;
    EXPECT_FALSE(flat.sphere.onSampleEmitterDL(dl, hp, 0.f, float2{0.3f, 0.7f}));
}

// On a sphere, equal steps in z cover equal areas, so 10 bins in z by 8 in longitude should each
// receive 160000 / 80 = 2000 points. Binning happens in object space; the uniform scale of 3 keeps
// the distribution even. The fixed seed makes a run repeatable with a given standard library.
TEST(SphereSurfaceSampling, UniformOverTheSphereAndTheSamplersAgree)
{
    Placed placed(transform(3, 3, 3, 0.4, double3{1, -2, 0.5}));
    std::mt19937 rng(7u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    constexpr int zBins = 10, phiBins = 8, n = 160000;
    double counts[zBins][phiBins] = {};
    Matrix4d const& inv = placed.instance.inverseMatrix;
    for (int i = 0; i < n; ++i) {
        float2 const u{uniform(rng), uniform(rng)};
        SurfaceSample s{};
        ASSERT_TRUE(placed.sphere.onGenerateAreaSample(s, placed.instance, 0.f, u));
        double3 const& p = s.position;
        double3 const local{inv.m[0][0] * p.x + inv.m[0][1] * p.y + inv.m[0][2] * p.z + inv.m[0][3],
                            inv.m[1][0] * p.x + inv.m[1][1] * p.y + inv.m[1][2] * p.z + inv.m[1][3],
                            inv.m[2][0] * p.x + inv.m[2][1] * p.y + inv.m[2][2] * p.z + inv.m[2][3]};
        // z = 0.37 gives 1.37 / 2 * 10 = 6.85 and so bin 6. The min catches z = 1, which would
        // otherwise index bin 10.
        int const zb = std::min(zBins - 1, int((local.z + 1) / 2 * zBins));
        double phi = std::atan2(local.y, local.x);
        // atan2 returns negative angles for the lower half: -π/2 becomes 3π/2 and lands in bin 6.
        // The min below catches an angle that rounds up to a full turn.
        if (phi < 0)
            phi += 2 * pi;
        int const pb = std::min(phiBins - 1, int(phi / (2 * pi) * phiBins));
        counts[zb][pb] += 1;

        // Forty of the draws are repeated through the other samplers with the same u, which must
        // then pick the same point.
        if (i % 4000 == 0) {
            SurfaceSample dl{};
            // The position is preset to a far point and must come back overwritten by the sampled
            // one.
            dl.position = double3{50, 50, 50};
            ASSERT_TRUE(placed.sphere.onGenerateAreaSampleDL(dl, placed.instance, nullptr, 0.f, u, 0.0, false, false));
            EXPECT_EQ(dl.position.x, s.position.x);
            EXPECT_EQ(dl.normal.y, s.normal.y);
            EXPECT_EQ(dl.uv.x, s.uv.x);
            // The single-precision direct-lighting sampler finds the same point.
            SampleEmitterDL f{};
            f.instance = &placed.instance;
            HitPoint hp{};
            hp.kind = HitPoint::kindSurfaceless;
            // The shading point sits 40 units out along the sample's own normal, so the sampled
            // spot faces it.
            hp.position = float3{float(s.position.x + 40 * s.normal.x), float(s.position.y + 40 * s.normal.y),
                                 float(s.position.z + 40 * s.normal.z)};
            ASSERT_TRUE(placed.sphere.onSampleEmitterDL(f, hp, 0.f, u));
            EXPECT_NEAR(f.point.x, s.position.x, 1e-4);
            EXPECT_NEAR(f.point.z, s.position.z, 1e-4);
            EXPECT_NEAR(f.pdf * placed.data.totalArea, 1.0, 1e-5);
            EXPECT_NE(f.flags & SampleEmitterDL::flagAreaBased, 0u);
        }
    }
    double chi = 0, expected = double(n) / (zBins * phiBins);
    for (auto const& row : counts)
        for (double c : row)
            chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 124.0); // 79 degrees of freedom, 0.1 % tail
}

TEST(SphereSurfaceVisibility, HalfSpaceTestsInBothPrecisions)
{
    // The sphere spans z from 0 to 2. The plane z = 5 therefore leaves it entirely on one side,
    // while z = 1.5 cuts it and both half-spaces see a part.
    Placed placed(transform(2, 2, 2, 0.0, double3{0, 0, 1}), 0.5f); // world radius 1 around (0, 0, 1)
    struct Case {
        float3 p, n;
        bool inFront, behind;
    } const cases[] = {
        {{0, 0, 5}, {0, 0, 1}, false, true},   // the sphere lies wholly behind
        {{0, 0, 5}, {0, 0, -1}, true, false},  // wholly in front
        {{0, 0, 1.5f}, {0, 0, 1}, true, true}, // the plane cuts it
        {{3, 0, 1}, {0, 1, 0}, true, true},    // the plane passes through the centre
    };
    for (Case const& c : cases) {
        EXPECT_EQ(placed.sphere.onIsVisibleByNormalsSingleSide(c.p, c.n, placed.instance, true), c.inFront);
        EXPECT_EQ(placed.sphere.onIsVisibleByNormalsSingleSide(c.p, c.n, placed.instance, false), c.behind);
        EXPECT_EQ(placed.sphere.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, true, false), c.inFront);
        EXPECT_EQ(placed.sphere.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, false, false), c.behind);
        // With the last argument true both sides count, so the answer is yes wherever the plane
        // lies.
        EXPECT_TRUE(placed.sphere.onIsVisibleByNormalsBPT(c.p, c.n, placed.instance, true, true));
    }
}

TEST(SphereSurfaceTangent, PolesAndEquator)
{
    Impact impact{};
    impact.normal = float3{0.f, 0.f, 1.f};
    SphereSurface sphere;
    // Longitude has no direction at the pole, so a fixed tangent along x has to stand in instead
    // of a division by zero.
    float4 const pole = sphere.onComputeTangent(impact, Matrix4d::identity(), 0);
    EXPECT_EQ(pole.x, 1.f);
    EXPECT_EQ(pole.y, 0.f);
    EXPECT_EQ(pole.w, 1.f);
    impact.normal = float3{1.f, 0.f, 0.f};
    float4 const equator = sphere.onComputeTangent(impact, Matrix4d::identity(), 0);
    EXPECT_NEAR(equator.y, 1.f, 1e-12f); // increasing longitude at +x

    // World normals through the transpose of the inverse transform the
    // caller passes: here the inverse of a stretch by 2 along x.
    Matrix4d inverse = Matrix4d::identity();
    inverse.m[0][0] = 0.5;
    // The normal (0.6, 0.8, 0) becomes (0.3, 0.8, 0), about (0.351, 0.936, 0) once normalised: it
    // leans away from the stretched axis. Using the stretch itself would give (1.2, 0.8, 0) and
    // lean the wrong way.
    impact.normal = float3{0.6f, 0.8f, 0.f};
    float3 shading{}, geometric{};
    sphere.onComputeNormals(shading, geometric, Ray{}, impact, inverse);
    float const len = std::sqrt(0.3f * 0.3f + 0.8f * 0.8f);
    EXPECT_NEAR(geometric.x, 0.3f / len, 1e-6f);
    EXPECT_NEAR(geometric.y, 0.8f / len, 1e-6f);
    EXPECT_EQ(shading.x, geometric.x);
}

} // namespace
