// Sphere sets: the hairs the generator grows from a node (checked against
// the same construction done by hand in double precision), the clamps and
// limits of its inputs, the box, and rays traced through Embree.

#include "tests/engine/geometry_fixture.h"

#include "tests/support/log_capture.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/spheres.h"
#include "engine/materials/material_lambert.h"

#include "core/math/tq_random.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace tq::quelt;
using geometry_test::GeometryScene;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Node;

// Builds hair nodes from a small set of inputs, lets Spheres grow them, and compares the resulting
// records with geometry derived in the tests. A hair is seven spheres in a row: the root, the end
// of the straight base, four along a circular arc and the tip. Most tests change one or two inputs
// and rely on the random draws staying the same, so that hairs from different sets can be compared
// by index. The last test traces the set through Embree and checks it against a brute-force search
// over the records.
constexpr double kPi = 3.141592653589793;

// Length and thickness are in millimetres, thickness being a diameter, while the patch size is
// used unscaled. Inclination is a fraction of a quarter turn (0.3 is 27°) and rotation of a half
// turn (0.4 is 72°). `begin` is a share of the whole length and `duration` a share of what
// remains: 10 mm splits into 3 mm of base, 3.5 mm of curve and 3.5 mm of rest.
struct Inputs {
    double sizeX = 2, sizeY = 1;
    unsigned long long hairs = 3;
    double length = 10, deviation = 0.2;
    double base = 0.2, tip = 0.05;
    double inclination = 0.3, begin = 0.3, duration = 0.5, rotation = 0.4;
};

class SpheresTest : public GeometryScene {
protected:
    // lengthMean is left unset on purpose, so the length comes from lengthMax. Checking every set
    // reports an input that is missing or refuses its value.
    Node node(Inputs const& in, char const* name = "fur")
    {
        Node n = make("spheres", name);
        EXPECT_TRUE(n.findInput(String("sizeX")).set(in.sizeX));
        EXPECT_TRUE(n.findInput(String("sizeY")).set(in.sizeY));
        EXPECT_TRUE(n.findInput(String("hairs")).set(in.hairs));
        EXPECT_TRUE(n.findInput(String("lengthMax")).set(in.length));
        EXPECT_TRUE(n.findInput(String("lengthDeviation")).set(in.deviation));
        EXPECT_TRUE(n.findInput(String("thicknessBase")).set(in.base));
        EXPECT_TRUE(n.findInput(String("thicknessTip")).set(in.tip));
        EXPECT_TRUE(n.findInput(String("inclinationBase")).set(in.inclination));
        EXPECT_TRUE(n.findInput(String("curveBegin")).set(in.begin));
        EXPECT_TRUE(n.findInput(String("curveDuration")).set(in.duration));
        EXPECT_TRUE(n.findInput(String("curveRotation")).set(in.rotation));
        return n;
    }

    // Converting before the subtraction keeps the tiny gaps between neighbouring spheres from
    // being rounded in single precision.
    static double distance(float3 a, float3 b)
    {
        double const dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

TEST_F(SpheresTest, FirstHairByHand)
{
    Inputs const in;
    Spheres set;
    ASSERT_TRUE(set.createOrUpdate(node(in)));
    ASSERT_EQ(set.spheres.size, 3u * Spheres::kSpheresPerHair);
    EXPECT_EQ(set.onGetNumElements(), 21u);

    // The hand calculation must start from the same default generator state and draw in the same
    // order: azimuth, length variation, x, y. Swapping two draws changes the whole hair. Dividing
    // by 2 to the 32nd maps a draw to the range from 0 up to, but not including, 1.
    tq::PcgRng rng;
    double const phi = rng.uniformUInt() * (2.0 * kPi / 4294967296.0);
    double const lambda = rng.uniformUInt() * (2.0 / 4294967296.0) - 1.0;
    double const x = (rng.uniformUInt() / 4294967296.0 - 0.5) * in.sizeX;
    double const y = (rng.uniformUInt() / 4294967296.0 - 0.5) * in.sizeY;
    double const theta = in.inclination * kPi / 2;
    // N is the direction in which the hair leaves the surface, tilted by theta from z towards phi.
    // T is perpendicular to it in the same plane and points further down the lean, so a bend along
    // T adds to the tilt.
    double const N[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    double const T[3] = {std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), -std::sin(theta)};
    // The variation lambda lies between -1 and 1, so 10 mm with a deviation of 0.2 gives 0.008 to
    // 0.012.
    double const L = in.length * 0.001 * (1.0 + in.deviation * lambda);
    double const Lb = L * in.begin, Lc = (L - Lb) * in.duration, Lr = L - Lb - Lc;
    // The radius makes the arc, which turns by rotation * π, twice as long as Lc. For Lc = 0.0035
    // and rotation 0.4 it is about 0.00557, and 0.00557 * 1.257 = 0.007.
    double const rho = Lc * (2.0 / kPi) / in.rotation;
    // Offsets along T and N for the seven spheres. Entry 0 is the root and entry 1 the end of the
    // straight base; the arc fills 2 to 5 and the tip is 6.
    double side[7] = {0, 0}, up[7] = {0, Lb};
    for (int j = 1; j <= 4; ++j) {
        // The angle starts at π, where the arc offset is zero and joins the base without a gap,
        // and falls by a quarter of the turn per sphere: 162°, 144°, 126° and 108° for rotation
        // 0.4.
        double const alpha = j < 4 ? kPi - in.rotation * kPi / 4 * j : kPi - in.rotation * kPi;
        side[1 + j] = rho * (1 + std::cos(alpha));
        up[1 + j] = Lb + rho * std::sin(alpha);
    }
    double const alpha4 = kPi - in.rotation * kPi;
    // The rest continues along the arc's end tangent, so there is no kink. With no turn the angle
    // would be π and the step would go straight along N.
    side[6] = side[5] + Lr * std::sin(alpha4);
    up[6] = up[5] - Lr * std::cos(alpha4);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        Sphere const& s = set.spheres[k];
        EXPECT_NEAR(s.centre.x, x + T[0] * side[k] + N[0] * up[k], 1e-5);
        EXPECT_NEAR(s.centre.y, y + T[1] * side[k] + N[1] * up[k], 1e-5);
        EXPECT_NEAR(s.centre.z, T[2] * side[k] + N[2] * up[k], 1e-5);
        double const rb = in.base * 0.0005, rt = in.tip * 0.0005;
        // The radius runs evenly from root to tip: 0.0001 at k = 0, 0.0000625 at k = 3 and
        // 0.000025 at k = 6.
        EXPECT_NEAR(s.radius, rb + (rt - rb) * k / 6.0, 1e-9);
    }

    // The same node grows the same hairs.
    Spheres again;
    ASSERT_TRUE(again.createOrUpdate(set.node));
    for (std::uint64_t i = 0; i < set.spheres.size; ++i) {
        EXPECT_EQ(again.spheres[i].centre.x, set.spheres[i].centre.x);
        EXPECT_EQ(again.spheres[i].centre.z, set.spheres[i].centre.z);
        EXPECT_EQ(again.spheres[i].radius, set.spheres[i].radius);
    }
}

TEST_F(SpheresTest, CountsLeanAndTheRotationLimit)
{
    Inputs none;
    // A count of zero is raised to one hair, so the set is never empty.
    none.hairs = 0;
    Spheres one;
    ASSERT_TRUE(one.createOrUpdate(node(none, "none")));
    EXPECT_EQ(one.spheres.size, 7u);

    // Upright and unbent: every sphere above the root; the straightened arc
    // is twice the curve part long (begin 3 mm, curve 3.5 mm, rest 3.5 mm).
    Inputs upright;
    upright.inclination = 0;
    upright.rotation = 0;
    // Without deviation the hairs have equal length, so one expected height serves all three.
    upright.deviation = 0;
    Spheres straight;
    ASSERT_TRUE(straight.createOrUpdate(node(upright, "upright")));
    for (std::uint32_t h = 0; h < 3; ++h) {
        Sphere const* hair = &straight.spheres[7 * h];
        for (int k = 0; k < 7; ++k) {
            ASSERT_TRUE(std::isfinite(hair[k].centre.z));
            EXPECT_EQ(hair[k].centre.x, hair[0].centre.x);
            EXPECT_EQ(hair[k].centre.y, hair[0].centre.y);
        }
        // The tip stands at 3 + 7 + 3.5 = 13.5 mm. Sphere 3 is halfway along the arc, at 3 + 3.5 =
        // 6.5 mm. With zero rotation the arc radius would be infinite, so finite values here show
        // that this case is handled apart.
        EXPECT_NEAR(hair[6].centre.z, 0.003 + 2 * 0.0035 + 0.0035, 1e-8);
        EXPECT_NEAR(hair[3].centre.z, 0.003 + 0.0035, 1e-8);
    }

    // A rotation above 1 - inclination is cut to it.
    Inputs asked, limit;
    // With inclination 0.6 the limit is 0.4, so asking for 0.9 must grow exactly the hairs that
    // 0.4 does.
    asked.inclination = limit.inclination = 0.6;
    asked.rotation = 0.9;
    limit.rotation = 0.4;
    Spheres cut, atLimit;
    ASSERT_TRUE(cut.createOrUpdate(node(asked, "asked")));
    ASSERT_TRUE(atLimit.createOrUpdate(node(limit, "limit")));
    EXPECT_FLOAT_EQ(Spheres::readShape(cut.node).curveRotation, 0.4f);
    for (std::uint64_t i = 0; i < cut.spheres.size; ++i) {
        EXPECT_EQ(cut.spheres[i].centre.x, atLimit.spheres[i].centre.x);
        EXPECT_EQ(cut.spheres[i].centre.z, atLimit.spheres[i].centre.z);
    }
}

// Both sets draw the same random numbers, so hair h has the same length in each. The loop measures
// that length on the set without a curve and uses it to check the one without a turn.
TEST_F(SpheresTest, DegenerateCurvesStayFinite)
{
    Inputs noCurve;
    noCurve.duration = 0;
    Spheres flat;
    ASSERT_TRUE(flat.createOrUpdate(node(noCurve, "noCurve")));
    Inputs noTurn;
    noTurn.rotation = 0;
    Spheres unturned;
    ASSERT_TRUE(unturned.createOrUpdate(node(noTurn, "noTurn")));
    for (std::uint32_t h = 0; h < 3; ++h) {
        SCOPED_TRACE(h);
        // No curve: records 2 to 5 sit on record 1, the tip the rest of
        // the length away.
        Sphere const* hair = &flat.spheres[7 * h];
        for (int k = 2; k <= 5; ++k)
            EXPECT_LT(distance(hair[k].centre, hair[1].centre), 1e-7);
        double const base = distance(hair[1].centre, hair[0].centre);
        // The base is 0.3 of the length, so 3 mm of base stands for a hair of 10 mm. With no curve
        // the remaining 7 mm lie between sphere 1 and the tip.
        double const L = base / noCurve.begin;
        EXPECT_NEAR(distance(hair[6].centre, hair[1].centre), L - base, 1e-6);

        // No rotation: a straight hair.
        Sphere const* line = &unturned.spheres[7 * h];
        for (int k = 0; k < 7; ++k) {
            ASSERT_TRUE(std::isfinite(line[k].centre.x) && std::isfinite(line[k].centre.y) &&
                        std::isfinite(line[k].centre.z));
        }
        // The straightened arc keeps its length of twice the curve part.
        double const curve = (L - base) * noTurn.duration;
        EXPECT_NEAR(distance(line[6].centre, line[0].centre), L + curve, 1e-6);
        EXPECT_NEAR(distance(line[3].centre, line[0].centre), base + curve, 1e-6);
        EXPECT_NEAR(distance(line[5].centre, line[0].centre), base + 2 * curve, 1e-6);
        EXPECT_TRUE(std::isfinite(unturned.bounds.min.x) && std::isfinite(unturned.bounds.max.z));
    }
}

TEST_F(SpheresTest, MeanLengthFallsBackToTheMaximumAndHairsAreCapped)
{
    Inputs in;
    in.inclination = 0;
    in.rotation = 0;
    in.deviation = 0;
    in.length = 10;
    Node declared = node(in, "declared");
    EXPECT_FLOAT_EQ(Spheres::readShape(declared).lengthMean, 0.01f);
    Node named = node(in, "named");
    // Once the node has a lengthMean of its own, it takes precedence over lengthMax: 4 mm reads as
    // 0.004 although the maximum is 10 mm.
    ASSERT_FALSE(named.createInput(String("lengthMean"), AttrType::Real).isNull());
    ASSERT_TRUE(named.findInput(String("lengthMean")).set(4.0));
    EXPECT_FLOAT_EQ(Spheres::readShape(named).lengthMean, 0.004f);
    // Below its clamp the length is a thousandth of a millimetre.
    ASSERT_TRUE(named.findInput(String("lengthMean")).set(0.0));
    EXPECT_FLOAT_EQ(Spheres::readShape(named).lengthMean, 1e-6f);

    Node many = node(in, "many");
    // Only the shape is read, as growing a capped set would mean 16777216 * 7 spheres.
    ASSERT_TRUE(many.findInput(String("hairs")).set(20000000ull));
    tq_test::LogCapture log;
    EXPECT_EQ(Spheres::readShape(many).hairs, Spheres::kMaxHairs);
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Spheres 'many': 20000000 hairs cut to 16777216.")) << log.dump();
    // A count equal to the cap is allowed and must not warn, so the log still holds the single
    // warning from before.
    ASSERT_TRUE(many.findInput(String("hairs")).set(static_cast<unsigned long long>(Spheres::kMaxHairs)));
    EXPECT_EQ(Spheres::readShape(many).hairs, Spheres::kMaxHairs);
    EXPECT_EQ(log.count(tq::LogType::Warning), 1u) << log.dump();
}

TEST_F(SpheresTest, BoxIsTheUnionOfTheSpheres)
{
    Inputs in;
    in.hairs = 40;
    Spheres set;
    ASSERT_TRUE(set.createOrUpdate(node(in)));
    // The union starts from the empty box and is formed in single precision, which is what lets
    // the comparisons below be exact.
    Bbox expected = Bbox::empty();
    for (Sphere const& s : set.spheres) {
        expected.min = float3{std::min(expected.min.x, s.centre.x - s.radius), std::min(expected.min.y, s.centre.y - s.radius),
                              std::min(expected.min.z, s.centre.z - s.radius)};
        expected.max = float3{std::max(expected.max.x, s.centre.x + s.radius), std::max(expected.max.y, s.centre.y + s.radius),
                              std::max(expected.max.z, s.centre.z + s.radius)};
    }
    EXPECT_EQ(set.bounds.min.x, expected.min.x);
    EXPECT_EQ(set.bounds.min.y, expected.min.y);
    EXPECT_EQ(set.bounds.min.z, expected.min.z);
    EXPECT_EQ(set.bounds.max.x, expected.max.x);
    EXPECT_EQ(set.bounds.max.y, expected.max.y);
    EXPECT_EQ(set.bounds.max.z, expected.max.z);
    // Roots sit at z = 0 and have the largest radius, so the lowest point is one root radius,
    // 0.0001, below the surface. This holds because these hairs do not bend back down to it.
    EXPECT_FLOAT_EQ(set.bounds.min.z, -float(in.base * 0.0005));
}

TEST_F(SpheresTest, EmbreeHitsTheNearestRecord)
{
    Inputs in;
    in.hairs = 30;
    // Thick hairs, with radii of 0.5 mm at the root, crowd a patch of 20 mm, so a ray aimed at one
    // sphere may well meet another first.
    in.sizeX = in.sizeY = 0.02;
    in.base = 1.0;
    in.tip = 0.6;
    Spheres set;
    ASSERT_TRUE(set.createOrUpdate(node(in)));
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    set.onSetupEmbree(device);
    ASSERT_NE(set.embreeScene, nullptr);

    Instance instance;
    instance.updateMatrixes(Matrix4d::identity(), true);
    MaterialShadow material;
    // Rays from outside the patch aimed at a few records' centres.
    float3 const origin{0.05f, -0.04f, 0.03f};
    unsigned aimedHit = 0;
    // Steps of 17 through 210 records give 13 rays, and since 17 is no multiple of 7 the targets
    // cover every position along a hair.
    for (std::uint32_t target = 0; target < set.spheres.size; target += 17) {
        SCOPED_TRACE(target);
        float3 const c = set.spheres[target].centre;
        float3 d{c.x - origin.x, c.y - origin.y, c.z - origin.z};
        float const len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = float3{d.x / len, d.y / len, d.z / len};

        std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
        float best = std::numeric_limits<float>::infinity();
        for (std::uint32_t i = 0; i < set.spheres.size; ++i) {
            // The best distance so far goes in as the far limit, so a later record is accepted
            // only if it is strictly nearer.
            float t = best;
            float3 n;
            float2 uv;
            if (Geometry::SphereIntersection(t, 0.f, n, uv, origin, d, set.spheres[i].centre, set.spheres[i].radius)) {
                best = t;
                nearest = i;
            }
        }
        // The ray points at the centre of an existing sphere, so at least that one must be found.
        ASSERT_NE(nearest, std::numeric_limits<std::uint32_t>::max());

        RTCRayHit rh{};
        rh.ray.org_x = origin.x;
        rh.ray.org_y = origin.y;
        rh.ray.org_z = origin.z;
        rh.ray.dir_x = d.x;
        rh.ray.dir_y = d.y;
        rh.ray.dir_z = d.z;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = 0xffffffffu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        // The set's own scene is traced with no instance above it, so primID is directly the index
        // of the record.
        rtcIntersect1(set.embreeScene, &rh);
        ASSERT_NE(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID);
        EXPECT_EQ(rh.hit.primID, nearest);
        EXPECT_NEAR(rh.ray.tfar, best, 1e-6f);
        // Other rays may be blocked by a nearer sphere, so the test asks only that at least one
        // reaches its own target.
        aimedHit += rh.hit.primID == target ? 1 : 0;

        // The hit record lies on the record's sphere, facing the ray.
        float3 local;
        HitPoint hp;
        TangentFrame frame;
        EXPECT_TRUE(set.onHit(local, hp, frame, nullptr, rh, instance, material));
        Sphere const& s = set.spheres[nearest];
        EXPECT_NEAR(distance(hp.position, s.centre), s.radius, 1e-6);
        // The instance matrix is the identity, so the local and the world point must agree.
        EXPECT_NEAR(distance(local, hp.position), 0.0, 1e-7);
        EXPECT_LT(hp.normal.x * d.x + hp.normal.y * d.y + hp.normal.z * d.z, 0.f);
    }
    EXPECT_GT(aimedHit, 0u);
    // The set's scene was made on this device, so it is released first.
    set.releaseEmbree();
    rtcReleaseDevice(device);
}

} // namespace
