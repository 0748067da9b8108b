// The analytic ray tests of the geometry helpers, each against a brute-force
// reference that gathers every candidate hit and keeps the nearest one, and
// against the hand-worked cases.

#include "engine/geometry/geometry_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

// One possible hit: the ray parameter and the outward unit normal there. t stays in double because
// it is compared to about 1e-9.
struct Candidate {
    double t;
    float3 normal;
};

// The nearest candidate strictly inside (tMin, t); nullopt when a candidate
// or the chosen hit lies too close to an edge for the two computations to be
// compared (grazing rays, cube faces, cap rims, section borders).
struct Reference {
    std::vector<Candidate> hits;
    // ambiguous is only ever set here, not cleared, so the caller starts it at false and can
    // collect doubts from several steps. With hits at 2 and 4 and an open upper limit, tMin = 0
    // yields 2 and tMin = 2.5 yields 4.
    std::optional<Candidate> nearest(bool& ambiguous, double tMin, double t) const
    {
        std::optional<Candidate> best;
        for (Candidate const& c : hits) {
            // Tested for every candidate, not just the winner: one sitting on a limit could be
            // accepted by one computation and refused by the other, which would change the nearest
            // hit.
            if (std::fabs(c.t - tMin) < 1e-7 || std::fabs(c.t - t) < 1e-7)
                ambiguous = true;
            if (c.t > tMin && c.t < t && (!best || c.t < best->t))
                best = c;
        }
        return best;
    }
};

// The direction is not normalised, so t counts multiples of its length, not distance.
double3 at(Ray const& r, double t)
{
    return {r.origin.x + r.direction.x * t, r.origin.y + r.direction.y * t, r.origin.z + r.direction.z * t};
}

// Both roots of |o + t d - c|² = r² in the two or three coordinates given;
// false when there are none. A ray that only grazes is ambiguous.
bool roots(double (&out)[2], bool& ambiguous, Ray const& ray, double3 c, double r, bool useZ)
{
    // With useZ false the z terms vanish and the sphere becomes an endless cylinder around a line
    // parallel to z. a is then zero for a ray along z, which has to be sorted out before the call
    // because the roots divide by a.
    double3 const o{ray.origin.x - c.x, ray.origin.y - c.y, useZ ? ray.origin.z - c.z : 0};
    double3 const d{ray.direction.x, ray.direction.y, useZ ? ray.direction.z : 0};
    double const a = d.x * d.x + d.y * d.y + d.z * d.z;
    double const h = o.x * d.x + o.y * d.y + o.z * d.z;
    // A quarter of the usual discriminant, as h is half the linear coefficient. For origin (-3, 0,
    // 0), direction (1, 0, 0), centre 0 and r = 1: a = 1, h = -3, q = 9 - 8 = 1, and the roots are
    // 2 and 4.
    double const q = h * h - a * (o.x * o.x + o.y * o.y + o.z * o.z - r * r);
    // q / a equals r² minus the squared distance from the centre to the line, so scaling the limit
    // by a makes the grazing test independent of the direction's length.
    if (std::fabs(q) < 1e-9 * a)
        ambiguous = true;
    if (q < 0)
        return false;
    // a is positive, so out[0] is the nearer root along the ray and out[1] the farther.
    out[0] = (-h - std::sqrt(q)) / a;
    out[1] = (-h + std::sqrt(q)) / a;
    return true;
}

// The fixed seed makes each comparison start from the same sequence. The largest tMin, 0.7, lies
// below the smallest t, 1.5, so the search interval is not empty for any pairing.
struct RandomRays {
    std::mt19937 rng{2024};
    std::uniform_real_distribution<double> box{-2.0, 2.0};
    std::normal_distribution<double> gauss;
    double tMins[3] = {0.0, 1e-3, 0.7};
    double ts[3] = {1e30, 1.5, 4.0};

    void next(Ray& ray, double& tMin, double& t)
    {
        ray.origin = {box(rng), box(rng), box(rng)};
        double3 d{gauss(rng), gauss(rng), gauss(rng)};
        // Dividing by l leaves a direction of length 1 or 3.7, each for about half of the rays.
        // The longer ones expose code that takes the direction to be a unit vector.
        double const l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / ((rng() & 1) ? 1.0 : 3.7);
        ray.direction = {d.x / l, d.y / l, d.z / l};
        tMin = tMins[rng() % 3];
        t = ts[rng() % 3];
    }
};

// Runs the test and the reference on random rays: the same verdict, the same
// distance, the same normal; a miss leaves every output as it was.
void compareOnRandomRays(std::function<bool(double&, float3&, float2&, Ray const&, double)> const& test,
                         std::function<std::optional<Candidate>(bool&, Ray const&, double, double)> const& reference)
{
    // The reference runs first so that doubtful rays are dropped before the tested function is
    // called. ASSERT_EQ on the verdict ends the whole run at the first disagreement, while the
    // EXPECT checks let later rays continue.
    RandomRays rays;
    int compared = 0;
    int hits = 0;
    constexpr int total = 40000;
    for (int i = 0; i < total; ++i) {
        Ray ray;
        double tMin, t0;
        rays.next(ray, tMin, t0);
        bool ambiguous = false;
        std::optional<Candidate> const expected = reference(ambiguous, ray, tMin, t0);
        if (ambiguous)
            continue;
        ++compared;
        // t goes in as the distance to beat and comes out as the hit distance; t0 keeps the input
        // value for the checks below.
        double t = t0;
        // -9 cannot occur in a unit normal, so a write on a miss shows up.
        float3 normal{-9, -9, -9};
        float2 uv{-9, -9};
        bool const hit = test(t, normal, uv, ray, tMin);
        ASSERT_EQ(hit, expected.has_value()) << "ray " << i;
        if (!hit) {
            EXPECT_EQ(t, t0);
            EXPECT_EQ(normal.x, -9.f);
            EXPECT_EQ(uv.x, -9.f);
            continue;
        }
        ++hits;
        EXPECT_GT(t, tMin);
        EXPECT_LT(t, t0);
        // The tolerance is absolute up to t = 1 and relative beyond it, as rounding error grows
        // with the size of t.
        EXPECT_NEAR(t, expected->t, 1e-9 * std::max(1.0, std::fabs(t))) << "ray " << i;
        EXPECT_NEAR(normal.x, expected->normal.x, 1e-5f) << "ray " << i;
        EXPECT_NEAR(normal.y, expected->normal.y, 1e-5f) << "ray " << i;
        EXPECT_NEAR(normal.z, expected->normal.z, 1e-5f) << "ray " << i;
    }
    // Guards against an empty success: more than 38000 of the 40000 rays must have been compared
    // and more than 800 must have hit. Widening the ambiguity limits or moving the shapes can
    // break these bounds.
    EXPECT_GT(compared, total * 95 / 100);
    EXPECT_GT(hits, total / 50);
}

TEST(GeometryRayTests, SphereSectionMatchesReference)
{
    float3 const centre{0.2f, -0.1f, 0.3f};
    float const radius = 1.1f;
    // The cube spans x from 0.1 to 1.7 while the sphere reaches from -0.9 to 1.3, so it keeps only
    // part of the surface and both outcomes occur.
    float3 const cube{0.9f, 0.1f, 0.f};
    float const half = 0.8f;
    compareOnRandomRays(
        [&](double& t, float3& n, float2&, Ray const& ray, double tMin) {
            return Geometry::SphereIntersectionSection(t, tMin, n, cube, half, ray, centre, radius);
        },
        [&](bool& ambiguous, Ray const& ray, double tMin, double t) -> std::optional<Candidate> {
            Reference ref;
            double r[2];
            if (!roots(r, ambiguous, ray, {centre.x, centre.y, centre.z}, radius, true))
                return std::nullopt;
            for (double root : r) {
                double3 const p = at(ray, root);
                // The largest coordinate offset from the cube's centre; the point is inside
                // exactly when this is at most half the edge. Each root is judged separately, so
                // the far one can count where the near one is cut away.
                double const m = std::max({std::fabs(p.x - cube.x), std::fabs(p.y - cube.y), std::fabs(p.z - cube.z)});
                if (std::fabs(m - half) < 1e-5)
                    ambiguous = true;
                if (m <= half) {
                    double3 const n{p.x - centre.x, p.y - centre.y, p.z - centre.z};
                    // The normal points out of the sphere even when the ray starts inside.
                    ref.hits.push_back({root, {float(n.x / radius), float(n.y / radius), float(n.z / radius)}});
                }
            }
            return ref.nearest(ambiguous, tMin, t);
        });
}

TEST(GeometryRayTests, CylinderMatchesReference)
{
    float const radius = 0.9f;
    float const height = 1.6f;
    // The cylinder is centred on the origin with its axis along z, so the caps lie at z = -0.8 and
    // z = 0.8.
    double const h = height / 2.0;
    compareOnRandomRays(
        [&](double& t, float3& n, float2& uv, Ray const& ray, double tMin) {
            bool const hit = Geometry::CylinderIntersection(t, uv, n, tMin, ray, radius, height);
            if (hit) {
                // CylinderIntersection reports uv as zero on a hit; compareOnRandomRays looks at
                // uv only after a miss, so the check sits here.
                EXPECT_EQ(uv.x, 0.f);
                EXPECT_EQ(uv.y, 0.f);
            }
            return hit;
        },
        [&](bool& ambiguous, Ray const& ray, double tMin, double t) -> std::optional<Candidate> {
            Reference ref;
            double3 const& o = ray.origin;
            double3 const& d = ray.direction;
            // Nearly axial rays would make the divisor in roots vanish. They are left out here and
            // covered by exact cases in CylinderCases.
            if (d.x * d.x + d.y * d.y < 1e-6) {
                ambiguous = true;
                return std::nullopt;
            }
            double r[2];
            // radius * radius is rounded to float before the root is taken, so r * r inside roots
            // gives back that float square. Squaring in double could differ by some 1e-8, enough
            // to matter at a tolerance of 1e-9.
            if (roots(r, ambiguous, ray, {0, 0, 0}, std::sqrt(double(radius * radius)), false)) {
                for (double root : r) {
                    double3 const p = at(ray, root);
                    if (std::fabs(std::fabs(p.z) - h) < 1e-6)
                        ambiguous = true;
                    if (std::fabs(p.z) <= h)
                        ref.hits.push_back({root, {float(p.x / radius), float(p.y / radius), 0.f}});
                }
            }
            // A ray level with the caps cannot cross them, and the division by d.z needs this
            // guard.
            if (std::fabs(d.z) > 1e-12) {
                // From o.z = 2 with d.z = -1 the top cap gives tc = (0.8 - 2) / -1 = 1.2 and the
                // bottom one 2.8. Both are gathered, and nearest picks between them and the side.
                for (double zc : {-h, h}) {
                    double const tc = (zc - o.z) / d.z;
                    double3 const p = at(ray, tc);
                    double const rho = std::sqrt(p.x * p.x + p.y * p.y);
                    if (std::fabs(rho - radius) < 1e-6)
                        ambiguous = true;
                    // Caps face out of the cylinder.
                    if (rho <= radius)
                        ref.hits.push_back({tc, {0.f, 0.f, zc < 0 ? -1.f : 1.f}});
                }
            }
            return ref.nearest(ambiguous, tMin, t);
        });
}

// Axis selects the tested function: 0 for X, 1 for Y, anything else for Z. One reference serves
// all three because it works in coordinates whose z is the cylinder's axis.
template <int Axis>
void bodySectionMatchesReference()
{
    float3 const centre{0.1f, 0.2f, -0.15f};
    float const radius = 0.7f;
    float const length = 1.8f;
    // Each section direction has unit length (0.6² + 0.8² = 1) and no component along the axis, so
    // its dot product with the surface normal is the cosine of the angle between them.
    float3 const section = Axis == 0 ? float3{0, 0.6f, 0.8f} : Axis == 1 ? float3{0.8f, 0, -0.6f} : float3{-0.6f, 0.8f, 0};
    float const cosine = 0.3f;
    auto const call = [&](double& t, float3& n, float2& uv, Ray const& ray, double tMin) {
        if constexpr (Axis == 0)
            return Geometry::CylinderBodyX_IntersectionSection(t, n, uv, section, cosine, tMin, ray, centre, radius, length);
        else if constexpr (Axis == 1)
            return Geometry::CylinderBodyY_IntersectionSection(t, n, uv, section, cosine, tMin, ray, centre, radius, length);
        else
            return Geometry::CylinderBodyZ_IntersectionSection(t, n, uv, section, cosine, tMin, ray, centre, radius, length);
    };
    compareOnRandomRays(
        [&](double& t, float3& n, float2& uv, Ray const& ray, double tMin) {
            return call(t, n, uv, ray, tMin);
        },
        [&](bool& ambiguous, Ray const& ray, double tMin, double t) -> std::optional<Candidate> {
            // Rotate the coordinates so that the axis becomes z.
            auto const swap = [](double3 v) {
                // The Axis 1 mapping exchanges y and z and so mirrors space. That does no harm, as
                // only distances and dot products are taken from the result.
                return Axis == 0 ? double3{v.y, v.z, v.x} : Axis == 1 ? double3{v.x, v.z, v.y} : v;
            };
            Ray const local{swap(ray.origin), swap(ray.direction)};
            double3 const c = swap(double3{centre.x, centre.y, centre.z});
            double3 const s = swap(double3{section.x, section.y, section.z});
            Reference ref;
            double r[2];
            if (!roots(r, ambiguous, local, c, std::sqrt(double(radius * radius)), false))
                return std::nullopt;
            for (double root : r) {
                double3 const p = at(local, root);
                double const along = p.z - c.z;
                double const nu = (p.x - c.x) / radius;
                double const nv = (p.y - c.y) / radius;
                // s.z is left out because the section has no axial part. With cosine = 0.3, points
                // up to about 72.5 degrees from the section direction are kept.
                double const facing = s.x * nu + s.y * nv;
                // Checked before the rejection below, since a point just outside a border for the
                // reference may be just inside for the tested function.
                if (std::fabs(std::fabs(along) - length / 2.0) < 1e-6 || std::fabs(facing - cosine) < 1e-5)
                    ambiguous = true;
                if (std::fabs(along) > length / 2.0 || facing < cosine)
                    continue;
                // Undoes the mapping of swap: for Axis 0, nu was measured along y and nv along z;
                // for Axis 1, along x and z.
                float3 const n = Axis == 0   ? float3{0, float(nu), float(nv)}
                                 : Axis == 1 ? float3{float(nu), 0, float(nv)}
                                             : float3{float(nu), float(nv), 0};
                ref.hits.push_back({root, n});
            }
            return ref.nearest(ambiguous, tMin, t);
        });
}

TEST(GeometryRayTests, BodySectionsMatchReference)
{
    bodySectionMatchesReference<0>();
    bodySectionMatchesReference<1>();
    bodySectionMatchesReference<2>();
}

TEST(GeometryRayTests, SphereSectionCases)
{
    double t = 1e30;
    float3 n{};
    // From inside, the near root lies behind: only the far one counts.
    ASSERT_TRUE(Geometry::SphereIntersectionSection(t, 0.0, n, float3{0, 0, 0}, 1.f, Ray{{0, 0, 0}, {1, 0, 0}},
                                                    float3{0, 0, 0}, 1.f));
    // The roots are -1 and 1. The hit point (1, 0, 0) lies exactly on the cube's face, so the
    // bound is inclusive.
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_NEAR(n.x, 1.f, 1e-6f);
    // The near point lies outside the cube, the far one inside.
    t = 1e30;
    ASSERT_TRUE(Geometry::SphereIntersectionSection(t, 0.0, n, float3{1, 0, 0}, 0.5f, Ray{{-3, 0, 0}, {1, 0, 0}},
                                                    float3{0, 0, 0}, 1.f));
    // The roots are 2 and 4, at x = -1 and x = 1; the cube covers x from 0.5 to 1.5 and keeps only
    // the second.
    EXPECT_DOUBLE_EQ(t, 4.0);
    EXPECT_NEAR(n.x, 1.f, 1e-6f);
    // Both roots beyond the current hit, or both outside the cube: miss,
    // nothing written.
    t = 1.5;
    n = float3{7, 7, 7};
    // The cube of half edge 2 holds the whole sphere, so the limit t = 1.5 alone rejects the roots
    // 2 and 4.
    EXPECT_FALSE(Geometry::SphereIntersectionSection(t, 0.0, n, float3{0, 0, 0}, 2.f, Ray{{-3, 0, 0}, {1, 0, 0}},
                                                     float3{0, 0, 0}, 1.f));
    // The assignment yields t itself, so the call gets a reference to the reset variable. The cube
    // starts at y = 4.5, far from both points at y = 0.
    EXPECT_FALSE(Geometry::SphereIntersectionSection(t = 1e30, 0.0, n, float3{0, 5, 0}, 0.5f,
                                                     Ray{{-3, 0, 0}, {1, 0, 0}}, float3{0, 0, 0}, 1.f));
    EXPECT_EQ(t, 1e30);
    EXPECT_EQ(n.x, 7.f);
}

TEST(GeometryRayTests, CylinderCases)
{
    // Worked for radius 1 and height 2, with caps at z = -1 and z = 1. From z = 0.5 with direction
    // (0, 0, 2) the top is (1 - 0.5) / 2 = 0.25 away, so t again counts direction lengths.
    struct Case {
        char const* what;
        Ray ray;
        bool hit;
        double t;
        float3 normal;
    } const cases[] = {
        {"up the axis into the bottom cap", {{0.1, 0, -5}, {0, 0, 1}}, true, 4.0, {0, 0, -1}},
        {"down the axis onto the top cap", {{0, 0.2, 5}, {0, 0, -1}}, true, 4.0, {0, 0, 1}},
        {"along the axis from inside", {{0, 0, 0.5}, {0, 0, 2}}, true, 0.25, {0, 0, 1}},
        {"parallel to the axis outside the radius", {{1.5, 0, -5}, {0, 0, 1}}, false, 0, {}},
        {"into the bottom cap", {{0.2, 0.1, -5}, {0.01, 0, 1}}, true, 4.0, {0, 0, -1}},
        {"into the top cap from above", {{0.2, 0.1, 5}, {0.01, 0, -1}}, true, 4.0, {0, 0, 1}},
        {"out through the top from inside", {{0, 0, 0}, {0.01, 0, 1}}, true, 1.0, {0, 0, 1}},
        {"out through the bottom from inside", {{0, 0, 0}, {0.01, 0, -1}}, true, 1.0, {0, 0, -1}},
        {"through the side", {{-5, 0, 0.5}, {1, 0, 0}}, true, 4.0, {-1, 0, 0}},
        {"out through the side from inside", {{0, 0, 0.5}, {0, 2, 0}}, true, 0.5, {0, 1, 0}},
        {"over the top", {{-5, 0, 1.5}, {1, 0, 0}}, false, 0, {}},
        {"beside", {{-5, 2, 0}, {1, 0, 0}}, false, 0, {}},
    };
    for (Case const& c : cases) {
        double t = 1e30;
        float2 uv{5, 5};
        float3 n{5, 5, 5};
        bool const hit = Geometry::CylinderIntersection(t, uv, n, 1e-9, c.ray, 1.f, 2.f);
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!hit) {
            EXPECT_EQ(t, 1e30) << c.what;
            EXPECT_EQ(uv.x, 5.f) << c.what;
            continue;
        }
        EXPECT_NEAR(t, c.t, 1e-12) << c.what;
        EXPECT_NEAR(n.x, c.normal.x, 1e-6f) << c.what;
        EXPECT_NEAR(n.y, c.normal.y, 1e-6f) << c.what;
        // Exact, unlike x and y: the z component is -1 or 1 on a cap and 0 on the side, with no
        // rounding involved.
        EXPECT_EQ(n.z, c.normal.z) << c.what;
        EXPECT_EQ(uv.x, 0.f);
        EXPECT_EQ(uv.y, 0.f);
    }
}

TEST(GeometryRayTests, BodySectionCasesAndUvForms)
{
    float3 const c{0, 0, 0};
    double t = 1e30;
    float3 n{};
    float2 uv{};
    // Z: the near root faces away from the section and is passed over.
    ASSERT_TRUE(Geometry::CylinderBodyZ_IntersectionSection(t, n, uv, float3{1, 0, 0}, 0.5f, 0.0,
                                                            Ray{{-5, 0, 0.5}, {1, 0, 0}}, c, 1.f, 2.f));
    // The roots are 4 and 6. At 4 the normal (-1, 0, 0) has dot product -1 with the section, below
    // 0.5; at 6 it is 1.
    EXPECT_DOUBLE_EQ(t, 6.0);
    EXPECT_NEAR(n.x, 1.f, 1e-6f);
    EXPECT_EQ(n.z, 0.f);
    EXPECT_NEAR(uv.x, 0.f, 1e-6f);  // angle
    // The hit is at z = 0.5 on a length of 2, so v = 0.5 - 0.5 / 2 = 0.25.
    EXPECT_NEAR(uv.y, 0.25f, 1e-6f); // 1 at the bottom, 0 at the top
    // Facing the section, the near root is taken.
    t = 1e30;
    ASSERT_TRUE(Geometry::CylinderBodyZ_IntersectionSection(t, n, uv, float3{0, -1, 0}, 0.5f, 0.0,
                                                            Ray{{0, -5, -0.5}, {0, 1, 0}}, c, 1.f, 2.f));
    EXPECT_DOUBLE_EQ(t, 4.0);
    // The angle is in turns: the normal (0, -1, 0) gives atan2(-1, 0) = -90 degrees, or -0.25.
    EXPECT_NEAR(uv.x, -0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.75f, 1e-6f);

    // X: axial fraction first, then atan2(-nz, ny).
    t = 1e30;
    ASSERT_TRUE(Geometry::CylinderBodyX_IntersectionSection(t, n, uv, float3{0, 0, 1}, 0.5f, 0.0,
                                                            Ray{{0.5, 0, -5}, {0, 0, 1}}, c, 1.f, 2.f));
    EXPECT_DOUBLE_EQ(t, 6.0);
    EXPECT_EQ(n.x, 0.f);
    EXPECT_NEAR(n.z, 1.f, 1e-6f);
    // Here the axial fraction rises with x, 0.5 + 0.5 / 2 = 0.75, whereas for Z it falls with z.
    EXPECT_NEAR(uv.x, 0.75f, 1e-6f);
    EXPECT_NEAR(uv.y, -0.25f, 1e-6f);

    // Y: atan2(-nz, nx).
    t = 1e30;
    ASSERT_TRUE(Geometry::CylinderBodyY_IntersectionSection(t, n, uv, float3{1, 0, 0}, 0.5f, 0.0,
                                                            Ray{{-5, -0.5, 0}, {1, 0, 0}}, c, 1.f, 2.f));
    EXPECT_DOUBLE_EQ(t, 6.0);
    EXPECT_EQ(n.y, 0.f);
    // The fraction rises with y as well: 0.5 - 0.5 / 2 = 0.25 at y = -0.5.
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.f, 1e-6f);

    // Both roots fail (beyond the length, or facing away): nothing written.
    t = 1e30;
    n = float3{3, 3, 3};
    // The section points along the axis, so every side normal has dot product 0 with it and fails
    // the cosine of 0.5.
    EXPECT_FALSE(Geometry::CylinderBodyZ_IntersectionSection(t, n, uv, float3{0, 0, 1}, 0.5f, 0.0,
                                                             Ray{{-5, 0, 0}, {1, 0, 0}}, c, 1.f, 2.f));
    // Here the far root faces the section, but z = 1.5 exceeds the half length of 1.
    EXPECT_FALSE(Geometry::CylinderBodyZ_IntersectionSection(t, n, uv, float3{1, 0, 0}, 0.5f, 0.0,
                                                             Ray{{-5, 0, 1.5}, {1, 0, 0}}, c, 1.f, 2.f));
    // A ray along the axis never meets the side.
    EXPECT_FALSE(Geometry::CylinderBodyZ_IntersectionSection(t, n, uv, float3{1, 0, 0}, -1.f, 0.0,
                                                             Ray{{0.5, 0, -5}, {0, 0, 1}}, c, 1.f, 2.f));
    EXPECT_EQ(t, 1e30);
    EXPECT_EQ(n.x, 3.f);
}

} // namespace
