// Direct-light emitter samples: the side rules of the four ways to record
// one, the shadow rays built from them, and the sums that must converge to a
// disk's solid angle.

#include "engine/base/instance.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using namespace tq::quelt;
using S = SampleEmitterDL;

constexpr float e = 1e-3f; // push-off of the shading point's two origins
// Filled into the sample's outputs before a setter runs. A field that still equals it afterwards
// was not written, which is how the tests below tell a recorded sample from an untouched one.
constexpr float sentinel = -777.f;

// A surface at the origin facing +z, with its front and back origins e above and below it. The
// distances expected below therefore reveal which origin a setter measured from: a point at z = 2
// is 2 - e away from the front origin, 2 from the position itself and 2 + e from the back origin.
HitPoint makeHit(std::uint32_t kind = HitPoint::kindSurface, float3 altNormal = {0, 0, 1})
{
    HitPoint h;
    h.position = {0, 0, 0};
    h.frontPosition = {0, 0, e};
    h.backPosition = {0, 0, -e};
    h.normal = {0, 0, 1};
    h.altNormal = altNormal;
    h.kind = kind;
    return h;
}

// The flags are input as much as output: the accepted-side bits steer the setters, and stale bits
// such as 0x20 are passed in on purpose to see whether they get cleared. The instance keeps its
// default, so a test of object-space points has to set it itself.
S blankSample(std::uint32_t flags)
{
    S s{};
    s.point = s.normal = s.direction = {sentinel, sentinel, sentinel};
    s.uv = {sentinel, sentinel};
    s.pdf = s.geometryTerm = s.distance = sentinel;
    s.element = 12345;
    s.flags = flags;
    return s;
}

// A tolerance of 0 demands equal components, used where a value must be stored or computed without
// rounding.
void expectNear(float3 a, float3 b, float tol, std::string const& what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

constexpr std::uint32_t F = S::flagFrontAccepted;
constexpr std::uint32_t B = S::flagBackAccepted;

// A side that is not accepted must leave the sample as it was, flags included. An emitter that
// faces away also returns false, but only after point, distance, direction and element are
// written, hence the separate result and recorded columns. Bit 0x20 comes out set when the front
// side is taken and cleared for the back.
TEST(SampleEmitterDL, SetGlobalSides)
{
    struct Case {
        char const* what;
        std::uint32_t kind;
        float3 alt;
        std::uint32_t flagsIn;
        float3 point, emitterNormal;
        bool result, recorded;
        std::uint32_t flagsOut;
        float distance;
    } const cases[] = {
        {"front only, point in front", 0, {0, 0, 1}, F, {0, 0, 2}, {0, 0, -1}, true, true, F | 0x20, 2 - e},
        {"front only, point behind", 0, {0, 0, 1}, F, {0, 0, -2}, {0, 0, 1}, false, false, F, 0},
        {"back only, point behind", 0, {0, 0, 1}, B | 0x20, {0, 0, -2}, {0, 0, 1}, true, true, B, 2 - e},
        {"back only, point in front", 0, {0, 0, 1}, B, {0, 0, 2}, {0, 0, -1}, false, false, B, 0},
        // Both sides: measured from the front origin even behind.
        {"both, point behind", 0, {0, 0, 1}, F | B | 0x20, {0, 0, -2}, {0, 0, 1}, true, true, F | B, 2 + e},
        {"neither accepted", 0, {0, 0, 1}, 0, {0, 0, 2}, {0, 0, -1}, false, false, 0, 0},
        {"no surface", 2, {0, 0, 1}, 0, {0, 0, -2}, {0, 0, 1}, true, true, S::flagSurfaceless, 2},
        {"side by the shading normal", 1, {0, 0, -1}, F, {0, 0, 2}, {0, 0, -1}, false, false, F, 0},
        {"shading normal accepts", 1, {0, 0, -1}, B, {0, 0, 2}, {0, 0, -1}, true, true, B, 2 + e},
        {"too close", 2, {0, 0, 1}, 0, {0, 0, 0}, {0, 0, -1}, false, false, S::flagSurfaceless, 0},
        // Facing away: no light, but the geometry is kept.
        {"emitter faces away", 0, {0, 0, 1}, F, {0, 0, 2}, {0, 0, 1}, false, true, F | 0x20, 2 - e},
    };
    for (Case const& c : cases) {
        S s = blankSample(c.flagsIn);
        HitPoint const hit = makeHit(c.kind, c.alt);
        EXPECT_EQ(s.setGlobal(hit, c.point, c.emitterNormal, float2{0.25f, 0.5f}, 3.f, 7), c.result) << c.what;
        EXPECT_EQ(s.flags, c.flagsOut) << c.what;
        if (c.recorded) {
            expectNear(s.point, c.point, 0.f, c.what);
            EXPECT_NEAR(s.distance, c.distance, 1e-6f) << c.what;
            // The recorded points lie on the z axis, so the unit direction is +z or -z whichever
            // origin was used.
            float const dz = c.point.z > 0 ? 1.f : -1.f;
            expectNear(s.direction, float3{0, 0, dz}, 1e-6f, c.what);
            EXPECT_EQ(s.element, 7u) << c.what;
        } else {
            EXPECT_EQ(s.point.x, sentinel) << c.what;
            EXPECT_EQ(s.distance, sentinel) << c.what;
        }
        if (c.result) {
            // The accepted rows have the emitter facing straight back along the ray, so its cosine
            // is 1 and only the inverse square is left: 1 / 1.999² ≈ 0.25025 for a point 2 - e
            // away.
            EXPECT_NEAR(s.geometryTerm, 1.f / (c.distance * c.distance), 1e-5f) << c.what;
            EXPECT_EQ(s.uv.x, 0.25f) << c.what;
            EXPECT_EQ(s.pdf, 3.f) << c.what;
        } else {
            // This covers the emitter that faces away as well: its geometry is kept, yet geometry
            // term and pdf stay unwritten, so a caller has to look at the result before using
            // them.
            EXPECT_EQ(s.geometryTerm, sentinel) << c.what;
            EXPECT_EQ(s.pdf, sentinel) << c.what;
        }
    }
}

// Here the point is derived from a direction and a distance, and the accepted bits do not reject
// anything: front only with a direction behind still succeeds, from the back origin. The area bit,
// point, distance and element are recorded even when the call returns false. The "too close" row
// uses 1e-30 because its square underflows to zero in single precision, leaving no finite inverse
// square.
TEST(SampleEmitterDL, SetAreaBasedGlobalSides)
{
    constexpr std::uint32_t A = S::flagAreaBased;
    struct Case {
        char const* what;
        std::uint32_t kind;
        std::uint32_t flagsIn;
        float3 dir, emitterNormal;
        float distance;
        bool result;
        std::uint32_t flagsOut;
        float originZ;
    } const cases[] = {
        {"front", 0, F, {0, 0, 1}, {0, 0, -1}, 2, true, F | A | 0x20, e},
        {"both, back", 0, F | B | 0x20, {0, 0, -1}, {0, 0, 1}, 2, true, F | B | A, -e},
        // Neither side: traced and placed like a back sample.
        {"back only, direction in front", 0, B | 0x20, {0, 0, 1}, {0, 0, -1}, 2, true, B | A, -e},
        {"front only, direction behind", 0, F, {0, 0, -1}, {0, 0, 1}, 2, true, F | A, -e},
        {"grazing", 0, F, {1, 0, 0}, {-1, 0, 0}, 2, true, F | A, -e},
        {"no surface keeps the front bit", 2, 0x20, {0, 0, -1}, {0, 0, 1}, 2, true, 0x20 | A | 1, -e},
        {"too close", 0, F, {0, 0, 1}, {0, 0, -1}, 1e-30f, false, F | A | 0x20, e},
        {"emitter faces away", 0, F, {0, 0, 1}, {0, 0, 1}, 2, false, F | A | 0x20, e},
    };
    for (Case const& c : cases) {
        S s = blankSample(c.flagsIn);
        HitPoint const hit = makeHit(c.kind);
        EXPECT_EQ(s.setAreaBasedGlobal(hit, c.dir, c.emitterNormal, float2{0.5f, 0.f}, c.distance, 4.f, 3), c.result)
            << c.what;
        EXPECT_EQ(s.flags, c.flagsOut) << c.what;
        // The point starts at the pushed-off origin, not at the hit position: the front row gives
        // z = 0.001 + 2 = 2.001, and the grazing row ends at (2, 0, -0.001) because a direction
        // with z = 0 takes the back origin.
        float3 const expected{c.dir.x * c.distance, c.dir.y * c.distance, c.originZ + c.dir.z * c.distance};
        expectNear(s.point, expected, 1e-6f, c.what);
        EXPECT_EQ(s.distance, c.distance) << c.what;
        EXPECT_EQ(s.element, 3u) << c.what;
        if (c.result) {
            EXPECT_FLOAT_EQ(s.geometryTerm, 1.f / (c.distance * c.distance)) << c.what;
            EXPECT_EQ(s.pdf, 4.f) << c.what;
        } else {
            EXPECT_EQ(s.geometryTerm, sentinel) << c.what;
        }
    }
}

// Success clears a stale area bit, while a rejection leaves the flags alone. Directions within
// 1e-7 of the surface plane are refused for a single accepted side. With both sides accepted, the
// light 5 away along z = -1e-7 is aimed from the front origin and lands at z = 0.001 - 0.0000005,
// above the back origin at -0.001, so the re-aimed ray would climb through the surface and the
// sample is refused.
TEST(SampleEmitterDL, SetDirectionalBasedGlobalSides)
{
    constexpr std::uint32_t A = S::flagAreaBased;
    float3 const slanted{0.6f, 0.f, -0.8f};
    struct Case {
        char const* what;
        std::uint32_t kind;
        std::uint32_t flagsIn;
        float3 dir;
        bool result;
        std::uint32_t flagsOut;
    } const cases[] = {
        {"front", 0, F | A, {0, 0, 1}, true, F | 0x20},
        {"front only, behind", 0, F | A, {0, 0, -1}, false, F | A},
        {"front only, grazing", 0, F, {1, 0, 1e-7f}, false, F},
        {"back", 0, B | 0x20 | A, {0, 0, -1}, true, B},
        {"back only, grazing", 0, B, {1, 0, -1e-7f}, false, B},
        {"back only, in front", 0, B, {0, 0, 1}, false, B},
        {"both, behind", 0, F | B, slanted, true, F | B},
        // Re-aimed from the back origin the direction rises above the
        // surface.
        {"both, behind but re-aimed in front", 0, F | B, {1, 0, -1e-7f}, false, F | B},
        {"nothing accepted", 0, 0, {0, 0, 1}, false, 0},
        {"no surface", 2, A, {0, 0, -1}, true, 1},
    };
    for (Case const& c : cases) {
        S s = blankSample(c.flagsIn);
        HitPoint const hit = makeHit(c.kind);
        EXPECT_EQ(s.setDirectionalBasedGlobal(hit, c.dir, float3{0, 0, 1}, float2{0.f, 1.f}, 5.f, 2.f, 9), c.result)
            << c.what;
        EXPECT_EQ(s.flags, c.flagsOut) << c.what;
        if (!c.result) {
            EXPECT_EQ(s.point.x, sentinel) << c.what;
            continue;
        }
        // Unlike the other two setters, this one leaves the geometry term as it came in even on
        // success.
        EXPECT_EQ(s.geometryTerm, sentinel) << c.what;
        EXPECT_EQ(s.pdf, 2.f) << c.what;
        EXPECT_EQ(s.uv.y, 1.f) << c.what;
        // Without a surface the ray starts at the hit position itself, whereas the area-based
        // setter above uses the back origin for the same kind of hit.
        float3 origin = c.kind == 2 ? hit.position : (s.flags & 0x20) ? hit.frontPosition : hit.backPosition;
        // Point, direction and distance must agree with each other from the origin the shadow ray
        // will use; this also catches a re-aimed sample that kept its old direction or length.
        expectNear(s.point,
                   float3{origin.x + s.direction.x * s.distance, origin.y + s.direction.y * s.distance,
                          origin.z + s.direction.z * s.distance},
                   1e-6f, c.what);
    }

    // Both sides accepted: the light is aimed at the front origin's target
    // and traced from the back origin.
    S s = blankSample(F | B);
    // With these numbers the target is (3, 0, -3.999). Seen from the back origin it is 3.998 down,
    // so the distance becomes about 4.9984 instead of the 5 passed in.
    ASSERT_TRUE(s.setDirectionalBasedGlobal(makeHit(), slanted, float3{0, 0, 1}, float2{}, 5.f, 1.f, 0));
    float3 const target{slanted.x * 5, 0, e + slanted.z * 5};
    expectNear(s.point, target, 2e-6f, "target");
    // The back origin lies at z = -e, so subtracting it adds e.
    float const dz = target.z + e;
    float const length = std::sqrt(target.x * target.x + dz * dz);
    EXPECT_NEAR(s.distance, length, 2e-6f);
    expectNear(s.direction, float3{target.x / length, 0, dz / length}, 1e-6f, "re-aimed direction");
}

// Bit 0x20 picks the front origin and its absence the back one, but a surfaceless sample starts at
// the hit position whatever that bit says. Distant and surfaceless samples reach to 1e24 rather
// than to the recorded distance.
TEST(SampleEmitterDL, ShadowRays)
{
    HitPoint const hit = makeHit();
    struct Case {
        std::uint32_t flags;
        float3 origin;
        float far;
    } const cases[] = {
        {0x20, {0, 0, e}, 4.f},
        {0, {0, 0, -e}, 4.f},
        {0x20 | S::flagDistant, {0, 0, e}, 1e24f},
        {S::flagSurfaceless, {0, 0, 0}, 1e24f},
        {S::flagSurfaceless | 0x20, {0, 0, 0}, 1e24f},
    };
    for (Case const& c : cases) {
        S s = blankSample(c.flags);
        s.direction = {0, 0.6f, 0.8f};
        s.distance = 4.f;
        RTCRayHit ray{};
        // Leftovers of an earlier query, which prepareRay must overwrite. A stale geomID matters
        // most: Embree leaves it alone on a miss, so the ray would seem to have hit something.
        ray.hit.geomID = 5;
        ray.ray.mask = 0xFF;
        ray.ray.flags = 3;
        s.prepareRay(ray, hit);
        EXPECT_EQ(ray.ray.org_x, c.origin.x);
        EXPECT_EQ(ray.ray.org_y, c.origin.y);
        EXPECT_EQ(ray.ray.org_z, c.origin.z) << c.flags;
        EXPECT_EQ(ray.ray.dir_y, 0.6f);
        EXPECT_EQ(ray.ray.dir_z, 0.8f);
        EXPECT_EQ(ray.ray.tnear, FLT_MIN);
        EXPECT_EQ(ray.ray.tfar, c.far) << c.flags;
        EXPECT_EQ(ray.ray.time, 1.f);
        EXPECT_EQ(ray.ray.mask, 1u);
        EXPECT_EQ(ray.ray.flags, 0u);
        EXPECT_EQ(ray.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    }

    S s = blankSample(0);
    s.point = {0, 0, 10};
    RTCRayHit ray{};
    // The origin at z = 1 moves 0.01 against the given vector to 0.99, and the length follows from
    // there: 10 - 0.99 = 9.01. Direction and distance of the sample still hold the sentinel, so
    // the ray can only have been built from the point.
    s.updateRay(ray, float3{0, 0, 1}, float3{0, 0, 1}, 0.01f);
    EXPECT_FLOAT_EQ(ray.ray.org_z, 0.99f);
    EXPECT_NEAR(ray.ray.tfar, 9.01f, 1e-5f);
    EXPECT_NEAR(ray.ray.dir_z, 1.f, 1e-6f);
    EXPECT_EQ(ray.ray.tnear, FLT_MIN);
    EXPECT_EQ(ray.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    // Within 8 offsets of the new origin: an empty ray.
    s.point = {0, 0, 1.05f};
    // The point is 1.05 - 0.99 = 0.06 away, less than 8 × 0.01 = 0.08. The far end drops to 0
    // while the direction stays valid.
    s.updateRay(ray, float3{0, 0, 1}, float3{0, 0, 1}, 0.01f);
    EXPECT_EQ(ray.ray.tfar, 0.f);
    EXPECT_NEAR(ray.ray.dir_z, 1.f, 1e-6f);
    // On the new origin itself: still empty, and finite.
    s.point = {0, 0, 0.99f};
    s.direction = {0, 1, 0};
    // The vector to the point now has no length, and normalising it by plain division would give
    // NaN. The test asks for a finite direction, not for a particular one.
    s.updateRay(ray, float3{0, 0, 1}, float3{0, 0, 1}, 0.01f);
    EXPECT_EQ(ray.ray.tfar, 0.f);
    EXPECT_TRUE(std::isfinite(ray.ray.dir_x) && std::isfinite(ray.ray.dir_y) && std::isfinite(ray.ray.dir_z));
}

// A disk of radius r facing down at height h over the shading point, sampled
// uniformly by area: the mean of geometryTerm / pdf is the disk's solid angle.
class DiskSolidAngle : public ::testing::Test {
protected:
    static constexpr float r = 0.8f;
    static constexpr float h = 1.3f;
    static constexpr int samples = 200000;
    // The solid angle of a disk seen from a point on its axis: 1.3 / √(1.69 + 0.64) ≈ 0.8517,
    // which gives 2π × 0.1483 ≈ 0.932.
    static double expected() { return 2.0 * M_PI * (1.0 - h / std::sqrt(double(h) * h + double(r) * r)); }
};

TEST_F(DiskSolidAngle, WorldPointsThroughSetGlobal)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    HitPoint hit = makeHit();
    // A much smaller push-off than e. Raising the origin by 1e-3 would shift the solid angle by
    // about 0.12 %, a good part of the 0.4 % allowed below.
    hit.frontPosition = {0, 0, 1e-6f};
    hit.backPosition = {0, 0, -1e-6f};
    float const pdf = 1.f / (float(M_PI) * r * r);
    double sum = 0.0;
    for (int i = 0; i < samples; ++i) {
        // The square root makes the points uniform by area: a random number of 0.25 gives half the
        // radius, which encloses a quarter of the disk.
        float const rho = r * std::sqrt(uniform(rng));
        float const phi = 2.f * float(M_PI) * uniform(rng);
        S s = blankSample(F);
        // The geometry term holds the emitter's cosine over the squared distance but no cosine at
        // the shading point; with one, the mean would not be the solid angle. A refused sample
        // adds nothing but still counts in the divisor.
        if (s.setGlobal(hit, float3{rho * std::cos(phi), rho * std::sin(phi), h}, float3{0, 0, -1}, float2{}, pdf, 0))
            sum += s.geometryTerm / s.pdf;
    }
    // Single values range from about 0.73 at the rim to 1.19 at the centre, so the statistical
    // error of the mean is near 0.0003, well inside the tolerance of about 0.0037.
    EXPECT_NEAR(sum / samples, expected(), 0.004 * expected());
}

TEST_F(DiskSolidAngle, ObjectPointsOfAPlacedInstanceThroughSetAreaBasedLocal)
{
    // Object space: the disk in its xy plane, normal +z. The instance turns
    // it about z, flips it upside down and lifts it over the shading point.
    double const a = 0.7;
    // Turning a disk about its own axis leaves its solid angle unchanged, so the angle puts mixed
    // terms into the matrix without altering the expected sum.
    double const ca = std::cos(a);
    double const sa = std::sin(a);
    float3 const p{2.f, -1.f, 0.5f};
    Instance instance;
    // Rx(π) · Rz(a): rows (ca, -sa, 0), (-sa, -ca, 0), (0, 0, -1).
    ASSERT_TRUE(instance.updateMatrixes(
        Matrix4d{{{ca, -sa, 0, p.x}, {-sa, -ca, 0, p.y}, {0, 0, -1, p.z + h}, {0, 0, 0, 1}}}, true));

    // The shading point moves by the same p as the instance, so the disk is still h above it and
    // the fixture's expected value holds.
    HitPoint hit = makeHit();
    hit.position = p;
    hit.frontPosition = {p.x, p.y, p.z + 1e-6f};
    hit.backPosition = {p.x, p.y, p.z - 1e-6f};

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    float const pdf = 1.f / (float(M_PI) * r * r);
    double sum = 0.0;
    for (int i = 0; i < samples; ++i) {
        float const rho = r * std::sqrt(uniform(rng));
        float const phi = 2.f * float(M_PI) * uniform(rng);
        S s = blankSample(F);
        // Must be set before the call, which needs the instance to bring the object-space point
        // and normal into the world.
        s.instance = &instance;
        bool const ok =
            s.setAreaBasedLocal(hit, float3{rho * std::cos(phi), rho * std::sin(phi), 0}, float3{0, 0, 1}, float2{},
                                pdf, 0);
        // The whole disk hangs over the accepted front side and faces the point, so no sample may
        // be refused; the sum below relies on that.
        ASSERT_TRUE(ok);
        ASSERT_TRUE(s.flags & S::flagAreaBased);
        // The object normal +z has to come out as -z, since the instance flips the disk to face
        // down.
        ASSERT_NEAR(s.normal.z, -1.f, 1e-6f);
        sum += s.geometryTerm / s.pdf;
    }
    EXPECT_NEAR(sum / samples, expected(), 0.004 * expected());
}

TEST(SampleEmitterDL, ObjectToWorldUsesTheInverseTransposeForNormals)
{
    // Stretched 4 × along x: a normal of a 45° slope tilts toward z.
    float const m[4][4] = {{4, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    // The exact inverse of m, passed in beside it; its translation is the original one negated and
    // scaled back, -1 / 4 = -0.25 in x.
    float const inv[4][4] = {{0.25f, 0, 0, -0.25f}, {0, 1, 0, -2}, {0, 0, 1, -3}, {0, 0, 0, 1}};
    float3 wp, wn;
    float const k = std::sqrt(0.5f);
    // The point becomes (4 + 1, 1 + 2, 1 + 3), small integers that float holds exactly, so no
    // tolerance is needed. The normal is scaled by 0.25 in x and normalised, giving about (0.243,
    // 0, 0.970); using m itself would swap the two and tilt it toward x.
    impl::objectToWorld(wp, wn, float3{1, 1, 1}, float3{k, 0, k}, m, inv);
    expectNear(wp, float3{5, 3, 4}, 0.f, "point");
    float const len = std::sqrt(0.0625f + 1.f);
    expectNear(wn, float3{0.25f / len, 0, 1.f / len}, 1e-6f, "normal");
}

} // namespace
