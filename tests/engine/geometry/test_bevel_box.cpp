// The rounded box: its tables, its ray test against a distance-field
// oracle, the open-top modes, hits through Embree, areas and area samples.

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/bevel_box.h"
#include "engine/materials/material_lambert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace tq::quelt;

constexpr double pi = 3.141592653589793;
constexpr std::uint32_t none = BevelBox::noElement;

TEST(BevelBox, SetDerivesTheRadiusAndTheFlatFace)
{
    // The column r is the derived rounding. A relative radius is a fraction of the smallest half
    // size, capped at one: 0.5 on the unit cube gives 0.5 * 0.5 = 0.25, and 3 on {2, 4, 6} gives 1
    // * 1 = 1. An absolute radius is held between zero and that half size. A box with a vanishing
    // side gets no rounding and names the one face that stands for it.
    struct Case {
        char const* what;
        float3 size;
        float radius;
        bool relative;
        float r;
        std::uint32_t flat;
    } const cases[] = {
        {"relative half on a cube", {1, 1, 1}, 0.5f, true, 0.25f, none},
        {"relative above one", {2, 4, 6}, 3.f, true, 1.f, none},
        {"absolute clamped to the smallest half", {1, 2, 3}, 2.f, false, 0.5f, none},
        {"absolute below zero", {1, 2, 3}, -1.f, false, 0.f, none},
        {"flat in z", {1, 2, 1e-10f}, 0.2f, true, 0.f, 4},
        {"flat in y", {1, 1e-10f, 1}, 0.2f, true, 0.f, 0},
        {"flat in x", {1e-10f, 1, 1}, 0.2f, true, 0.f, 1},
        {"flat in x and y", {1e-10f, 1e-10f, 1}, 0.2f, true, 0.f, 0},
    };
    for (Case const& c : cases) {
        BevelBox box;
        box.set(c.size, c.radius, c.relative, BevelBox::topFaceOn);
        EXPECT_NEAR(box.r, c.r, 1e-7f) << c.what;
        EXPECT_EQ(box.flatFace, c.flat) << c.what;
        // The radius keeps the value passed in; clamping shows up in r alone.
        EXPECT_EQ(box.radius, c.radius) << c.what;
    }

    // A box flat in z is its bottom face alone, textured over the square.
    BevelBox flat;
    flat.set(float3{2, 4, 1e-10f}, 0.f, true, BevelBox::topFaceOn);
    double t = 1e30;
    float3 n{};
    float2 uv{};
    // The box is centred on the origin and practically without thickness, so a ray from z = 5
    // meets it at t = 5.
    std::uint32_t const e = flat.intersect(t, 0.0, n, uv, Ray{{0.5, 1, 5}, {0, 0, -1}});
    ASSERT_EQ(e, 4u);
    EXPECT_NEAR(t, 5.0, 1e-9);
    // textureUv scales the face coordinates about their centre 0.5 by kx and ky, which the next
    // two checks spell out.
    float2 const tex = flat.textureUv(uv, e);
    EXPECT_NEAR(tex.x, 0.5f + (uv.x - 0.5f) * flat.kx, 1e-7f);
    EXPECT_NEAR(tex.y, 0.5f + (uv.y - 0.5f) * flat.ky, 1e-7f);
    // With a width of 2, x = 0.5 lies (0.5 + 1) / 2 = 0.75 of the way across, and reversed that is
    // 0.25.
    EXPECT_NEAR(tex.x, 0.25f, 1e-6f); // x = 0.5 runs against the face's s
}

// Signed distance of the rounded box with half sizes h and radius r.
double distance(double3 p, double3 h, double r)
{
    // q measures how far the point lies beyond the inner box, which is the box shrunk by r on each
    // side. Outside it the length of the positive parts counts, inside it the largest negative
    // part, and subtracting r moves the zero level out to the rounded surface. With h.x = 1 and r
    // = 0.3, the point (1.2, 0, 0) has qx = 1.2 - 0.7 = 0.5 and a distance of 0.5 - 0.3 = 0.2.
    double const qx = std::fabs(p.x) - (h.x - r), qy = std::fabs(p.y) - (h.y - r), qz = std::fabs(p.z) - (h.z - r);
    double const ox = std::max(qx, 0.0), oy = std::max(qy, 0.0), oz = std::max(qz, 0.0);
    return std::sqrt(ox * ox + oy * oy + oz * oz) + std::min(std::max({qx, qy, qz}), 0.0) - r;
}

double3 at(Ray const& ray, double t)
{
    return double3{ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y,
                   ray.origin.z + t * ray.direction.z};
}

// Traces the same random rays twice, once with intersect() and once by stepping through
// distance(), and compares hit distance, kind of element and normal. The reference knows nothing
// of faces, edges or corners, so it cannot share a mistake in the element tables.
TEST(BevelBox, NearestHitMatchesADistanceFieldOracle)
{
    double3 const h{1.0, 0.75, 0.5};
    double const r = 0.3;
    BevelBox box;
    box.set(float3{2.f, 1.5f, 1.f}, 0.3f, false, BevelBox::topFaceOn);
    std::mt19937 rng(5u);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        bool const inside = i % 4 == 0;
        // The inner box has half sizes 0.7, 0.45 and 0.2, so these origins are inside the solid
        // without a further test.
        double3 o = inside ? double3{0.6 * uniform(rng), 0.4 * uniform(rng), 0.2 * uniform(rng)}
                           : double3{3 * uniform(rng), 3 * uniform(rng), 3 * uniform(rng)};
        // Drops origins inside the box or within 0.1 of its surface, so an outside ray starts
        // clearly outside.
        if (!inside && distance(o, h, r) < 0.1)
            continue;
        // Targets spread a little past the half sizes, so that rays can graze or miss the box as
        // well as strike it.
        double3 const target{1.1 * uniform(rng), 0.85 * uniform(rng), 0.6 * uniform(rng)};
        double3 d{target.x - o.x, target.y - o.y, target.z - o.z};
        double const len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = double3{d.x / len, d.y / len, d.z / len};
        Ray const ray{o, d};

        // Sphere tracing: |distance| is a safe step from either side.
        double tRef = 0.0;
        bool refHit = false;
        double closest = 1e30;
        // An origin is at most 3 * sqrt(3), about 5.2, from the centre, so a hit lies well within
        // 20 units.
        for (int step = 0; step < 2000 && tRef < 20.0; ++step) {
            double const s = std::fabs(distance(at(ray, tRef), h, r));
            closest = std::min(closest, s);
            if (s < 1e-10) {
                refHit = true;
                break;
            }
            tRef += s;
        }
        double t = 1e30;
        float3 n{};
        float2 uv{};
        std::uint32_t const e = box.intersect(t, 1e-9, n, uv, ray);
        if (!refHit) {
            // A ray that came within 1e-5 of the surface without a reference hit is left
            // undecided, since rounding could tip it either way.
            if (closest > 1e-5) {
                EXPECT_EQ(e, none) << i;
            }
            continue;
        }
        ASSERT_NE(e, none) << i;
        EXPECT_NEAR(t, tRef, 1e-5) << i;

        // The element class: how many coordinates lie beyond the inner box.
        double3 const p = at(ray, tRef);
        // On the surface, one positive entry means a flat face, two an edge cylinder and three a
        // corner sphere.
        double const q[3] = {std::fabs(p.x) - (h.x - r), std::fabs(p.y) - (h.y - r), std::fabs(p.z) - (h.z - r)};
        int beyond = 0;
        bool ambiguous = false;
        for (double c : q) {
            beyond += c > 0.0;
            // Close to a seam between two elements either one is a fair answer, so such hits are
            // not classified.
            ambiguous = ambiguous || std::fabs(c) < 1e-5;
        }
        if (ambiguous)
            continue;
        ++compared;
        // Element numbers run through faces, then corners, then edges, so the middle range maps to
        // 3 and the last to 2.
        int const kind = e < BevelBox::firstCorner ? 1 : e < BevelBox::firstEdge ? 3 : 2;
        EXPECT_EQ(kind, std::max(beyond, 1)) << i << " " << e;
        // The normal is the field's gradient.
        float3 const local = box.localNormal(e, n);
        double const eps = 1e-7;
        // Central differences; the common factor 1 / (2 * eps) drops out when the vector is
        // normalised. The gradient points outwards, so rays that start inside must also yield the
        // outward normal.
        double3 const g{distance({p.x + eps, p.y, p.z}, h, r) - distance({p.x - eps, p.y, p.z}, h, r),
                        distance({p.x, p.y + eps, p.z}, h, r) - distance({p.x, p.y - eps, p.z}, h, r),
                        distance({p.x, p.y, p.z + eps}, h, r) - distance({p.x, p.y, p.z - eps}, h, r)};
        double const gl = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
        EXPECT_NEAR(local.x, g.x / gl, 1e-4) << i;
        EXPECT_NEAR(local.y, g.y / gl, 1e-4) << i;
        EXPECT_NEAR(local.z, g.z / gl, 1e-4) << i;
    }
    // Guards against the skips above emptying the test: more than 1500 of the 4000 rays have to
    // reach the full comparison.
    EXPECT_GT(compared, 1500);
}

TEST(BevelBox, OpenTopModes)
{
    BevelBox box;
    // Half sizes (1, 1, 1), rounding 0.4.
    float3 const size{2.f, 2.f, 2.f};
    // Top and bottom lie at z = 1 and z = -1, so this ray hits at 4, or at 6 once the top face is
    // gone.
    Ray const centre{{0, 0, 5}, {0, 0, -1}};
    // x = 0.8 is 0.2 beyond the inner half size 1 - 0.4 = 0.6, where the rounding reaches z = 0.6
    // + sqrt(0.4² - 0.2²), about 0.946. The top rounding is therefore met at t of about 4.054 and
    // the bottom one at about 5.946.
    Ray const nearRim{{0.8, 0, 5}, {0, 0, -1}};
    struct Case {
        BevelBox::EnumTopFace mode;
        Ray ray;
        std::uint32_t element;
        double t;
    } const cases[] = {
        {BevelBox::topFaceOn, centre, 5, 4.0},
        {BevelBox::topFaceRoundingOnly, centre, 4, 6.0},
        {BevelBox::topFaceOff, centre, 4, 6.0},
        // On the top rounding of the +x edge, left in place by mode 1 only.
        {BevelBox::topFaceRoundingOnly, nearRim, BevelBox::firstEdge + 4, 5.0 - (0.6 + std::sqrt(0.16 - 0.04))},
        // With the rounding gone too, the ray meets the bottom rounding from
        // inside.
        {BevelBox::topFaceOff, nearRim, BevelBox::firstEdge + 5, 5.0 + 0.6 + std::sqrt(0.16 - 0.04)},
    };
    for (Case const& c : cases) {
        // The same box is set again for each case, so set() must also undo what the previous mode
        // left behind.
        box.set(size, 0.4f, false, c.mode);
        double t = 1e30;
        float3 n{};
        float2 uv{};
        EXPECT_EQ(box.intersect(t, 0.0, n, uv, c.ray), c.element) << c.mode;
        EXPECT_NEAR(t, c.t, 1e-6) << c.mode;
    }
}

// The instance points at the data member of the same object, so a copy would still refer to the
// record of the original.
struct PlacedBox {
    BevelBoxSurface box;
    Instance instance;
    InstanceEmitterData data;

    PlacedBox(float3 size, float radius, BevelBox::EnumTopFace mode, Matrix4d const& m)
    {
        box.set(size, radius, false, mode);
        // The matrices and the emitter record have to be in place before onPrecomputeAreas, which
        // takes the instance and fills the record with areas in world scale.
        instance.updateMatrixes(m, true);
        instance.emitterData = &data;
        box.onPrecomputeAreas(instance);
    }
};

TEST(BevelBoxSurface, AreasMatchTheRoundedBox)
{
    double const s = 1.5;
    Matrix4d const m{{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 1}}};
    PlacedBox placed(float3{2.f, 1.5f, 1.f}, 0.3f, BevelBox::topFaceOn, m);
    // lx, ly and lz are the straight lengths between the roundings. The eight corners add up to
    // one sphere, and the four edges along each axis to one full cylinder. Here that is 4.36 for
    // the faces, 1.131 for the corners and 5.089 for the edges, times s * s = 2.25, about 23.81 in
    // all.
    double const r = 0.3, lx = 2 - 2 * r, ly = 1.5 - 2 * r, lz = 1 - 2 * r;
    double const exact =
        s * s * (2 * (lx * ly + ly * lz + lx * lz) + 4 * pi * r * r + 2 * pi * r * (lx + ly + lz));
    EXPECT_NEAR(placed.data.totalArea, exact, 1e-7 * exact);
    // Six faces, eight corners and twelve edges.
    ASSERT_EQ(placed.data.areas.size, 26u);
    // Samples are uniform over the whole surface, so the density is one over the total area
    // whichever element is asked for.
    EXPECT_NEAR(placed.box.onComputePdfAreaSample(3, placed.instance), 1 / exact, 1e-8);

    // Open tops lose the top face, and in mode 2 the top rounding too.
    PlacedBox rounding(float3{2.f, 1.5f, 1.f}, 0.3f, BevelBox::topFaceRoundingOnly, m);
    EXPECT_NEAR(rounding.data.totalArea, exact - s * s * lx * ly, 1e-7 * exact);
    PlacedBox open(float3{2.f, 1.5f, 1.f}, 0.3f, BevelBox::topFaceOff, m);
    // Four corner octants make half a sphere, 2 * pi * r * r. The two top edges along x make half
    // a cylinder of length lx, and the two along y one of length ly.
    double const topRounding = s * s * (2 * pi * r * r + pi * r * (lx + ly));
    EXPECT_NEAR(open.data.totalArea, exact - s * s * lx * ly - topRounding, 1e-7 * exact);
    // Removed elements keep their slots with an area of exactly zero, so the element numbers do
    // not shift between modes.
    EXPECT_EQ(open.data.areas[BevelBox::firstCorner + 2], 0.0);
    EXPECT_EQ(open.data.areas[BevelBox::firstEdge + 6], 0.0);
}

TEST(BevelBoxSurface, AreaSamplesLieOnTheBoxInProportionToArea)
{
    double3 const h{1.0, 0.75, 0.5};
    double const r = 0.3;
    Matrix4d const m{{{1, 0, 0, 2}, {0, 1, 0, -1}, {0, 0, 1, 0.5}, {0, 0, 0, 1}}};
    PlacedBox placed(float3{2.f, 1.5f, 1.f}, 0.3f, BevelBox::topFaceRoundingOnly, m);
    std::mt19937 rng(9u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    constexpr int n = 200000;
    double counts[26] = {};
    for (int i = 0; i < n; ++i) {
        SurfaceSample s{};
        ASSERT_TRUE(placed.box.onGenerateAreaSample(s, placed.instance, 0.f, float2{uniform(rng), uniform(rng)}));
        ASSERT_LT(s.element, 26u);
        counts[s.element] += 1;
        EXPECT_NEAR(s.pdf * placed.data.totalArea, 1.0, 1e-12);
        // The placement is a pure translation, so subtracting it gives the point in box space,
        // where distance() applies.
        double3 const p{s.position.x - 2, s.position.y + 1, s.position.z - 0.5};
        ASSERT_NEAR(distance(p, h, r), 0.0, 1e-6) << s.element;
        if (i % 100 == 0) {
            double const eps = 1e-7;
            double3 const g{distance({p.x + eps, p.y, p.z}, h, r) - distance({p.x - eps, p.y, p.z}, h, r),
                            distance({p.x, p.y + eps, p.z}, h, r) - distance({p.x, p.y - eps, p.z}, h, r),
                            distance({p.x, p.y, p.z + eps}, h, r) - distance({p.x, p.y, p.z - eps}, h, r)};
            double const gl = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
            // A dot product of one requires the normal to agree with the outward gradient in sign
            // as well as in direction.
            EXPECT_NEAR(s.normal.x * g.x / gl + s.normal.y * g.y / gl + s.normal.z * g.z / gl, 1.0, 1e-4);
        }
    }
    EXPECT_EQ(counts[5], 0.0); // the removed top face
    double chi = 0;
    int bins = 0;
    for (int e = 0; e < 26; ++e) {
        double const expected = n * placed.data.areas[e] / placed.data.totalArea;
        // An element without area would divide by zero in the statistic below.
        if (expected <= 0.0)
            continue;
        chi += (counts[e] - expected) * (counts[e] - expected) / expected;
        ++bins;
    }
    // All 26 elements except the top face. The counts must sum to n, which takes away one more
    // degree of freedom.
    ASSERT_EQ(bins, 25);
    EXPECT_LT(chi, 51.2); // 24 degrees of freedom, 0.1 % tail
}

TEST(BevelBoxSurface, HitsThroughEmbreeFromOutsideAndInside)
{
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    BevelBoxSurface box;
    // Half of the smallest half size 1 gives a rounding of 0.5, the radius passed to distance()
    // further down.
    box.set(float3{2.f, 2.f, 2.f}, 0.5f, true, BevelBox::topFaceOn);
    box.onSetupEmbree(device);
    ASSERT_NE(box.embreeScene, nullptr);
    Instance instance;
    MaterialShadow material;
    struct Case {
        char const* what;
        float3 o, d;
        std::uint32_t element;
        bool front;
    } const cases[] = {
        {"onto the top face", {0, 0, 5}, {0, 0, -1}, 5, true},
        {"onto a corner", {3, 3, 3}, {-0.57735f, -0.57735f, -0.57735f}, BevelBox::firstCorner + 2, true},
        {"onto a z edge", {3, 3, 0}, {-0.70710677f, -0.70710677f, 0}, BevelBox::firstEdge + 10, true},
        {"out through the bottom", {0, 0, 0}, {0, 0, -1}, 4, false},
    };
    for (Case const& c : cases) {
        RTCRayHit rh{};
        rh.ray.org_x = c.o.x;
        rh.ray.org_y = c.o.y;
        rh.ray.org_z = c.o.z;
        rh.ray.dir_x = c.d.x;
        rh.ray.dir_y = c.d.y;
        rh.ray.dir_z = c.d.z;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = 0xffffffffu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        // The box's own scene is traced without an instance around it, so rays and hits are in box
        // space.
        rtcIntersect1(box.embreeScene, &rh);
        ASSERT_EQ(rh.hit.geomID, 0u) << c.what;
        EXPECT_EQ(rh.hit.primID, c.element) << c.what;
        HitPoint hp{};
        TangentFrame frame;
        float3 local;
        float2 uvs[16];
        EXPECT_EQ(box.onHit(local, hp, frame, uvs, rh, instance, material), c.front) << c.what;
        // The shading normal has to face the incoming ray on both sides: in the last case the ray
        // leaves downwards through the bottom, and the normal must point up into the box.
        EXPECT_LT(hp.normal.x * c.d.x + hp.normal.y * c.d.y + hp.normal.z * c.d.z, 0.f) << c.what;
        // The first and last of the sixteen sets are compared to see that the coordinates reach
        // the whole array.
        EXPECT_EQ(uvs[0].x, uvs[15].x);

        // An edge impact is put back on its cylinder.
        Impact impact{};
        // The distance is made 1 % too long on purpose. For the edge ray, which travels about
        // 3.04, that is an error of 0.03, far above the tolerance below, so the check passes only
        // if onUpdateImpact moves the point back.
        impact.distance = rh.ray.tfar * 1.01;
        impact.normal = float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
        impact.uv = float2{rh.hit.u, rh.hit.v};
        impact.element = rh.hit.primID;
        double3 p{};
        Ray const ray{{c.o.x, c.o.y, c.o.z}, {c.d.x, c.d.y, c.d.z}};
        box.onUpdateImpact(p, impact, ray, instance);
        if (impact.element >= BevelBox::firstEdge) {
            EXPECT_NEAR(distance(p, double3{1, 1, 1}, 0.5), 0.0, 1e-6) << c.what;
        }
    }
    // The box's scene is released while its device still exists.
    box.releaseEmbree();
    rtcReleaseDevice(device);
}

} // namespace
