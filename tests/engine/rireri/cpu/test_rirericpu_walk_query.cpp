// The steps of a random walk traced against the walked instance alone: from
// inside an instance, with or without a transform, a step finds the hit the
// whole scene's query finds there, and it sees no other surface inside the
// walked volume.

#include "engine/rireri/cpu/rirericpu_walk_query.h"

#include "tests/engine/scene_kit.h"

#include "engine/accel/embree_utils.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using scene_kit::Kit;
using tq::quelt::float3;
using tq::quelt::Instance;
using tq::quelt::Matrix4d;
using tq::quelt::NestedMedium;
using tq::quelt::rireri::cpu::impl::intersectWalkedInstance;
using tq::quelt::rireri::cpu::impl::walkedInstance;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

NestedMedium walkIn(Instance const* instance, std::uint16_t flags = NestedMedium::used | NestedMedium::hasIor |
                                                                     NestedMedium::absorbing |
                                                                     NestedMedium::scatters | NestedMedium::subsurface)
{
    NestedMedium m{};
    m.instance = instance;
    m.flags = flags;
    return m;
}

RTCRayHit rayFrom(float3 origin, float3 direction, float far)
{
    RTCRayHit r{};
    tq::quelt::startRay(r, origin, direction, far);
    r.hit.primID = RTC_INVALID_GEOMETRY_ID;
    r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return r;
}

// The whole scene's answer, as the ray-tracing stage asks for it.
RTCRayHit traceScene(Kit& kit, RTCRayHit r)
{
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.context = &context;
    rtcIntersect1(kit.scene().spacePartition.embreeScene, &r, &arguments);
    tq::quelt::nameInstanceOfDirectHit(r.hit);
    return r;
}

RTCRayHit traceWalk(Instance const& instance, RTCRayHit r)
{
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.context = &context;
    intersectWalkedInstance(instance, r, arguments);
    return r;
}

float3 unitNormal(RTCHit const& h)
{
    float const l = std::sqrt(h.Ng_x * h.Ng_x + h.Ng_y * h.Ng_y + h.Ng_z * h.Ng_z);
    return {h.Ng_x / l, h.Ng_y / l, h.Ng_z / l};
}

// A unit cube of quads around `c`, half side `h`.
void cube(std::vector<float3>& points, std::vector<std::uint32_t>& quads, float3 c, float h)
{
    for (int k = 0; k < 8; ++k)
        points.push_back({c.x + ((k & 1) ? h : -h), c.y + ((k & 2) ? h : -h), c.z + ((k & 4) ? h : -h)});
    quads = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
}

class WalkQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.ok()) << kit.error();
        auto* walk = kit.standard("subsurface", [](tq::quelt_sdk::Node&) {});
        auto* grey = kit.lambert({0.5f, 0.5f, 0.5f});
        ASSERT_TRUE(walk != nullptr && grey != nullptr) << kit.error();

        // Turned by 30° about z, scaled by 1.5 and moved: world radius 0.75
        // around (3, 1, 0).
        double const c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
        Matrix4d placed = Matrix4d::identity();
        placed.m[0][0] = 1.5 * c;
        placed.m[0][1] = -1.5 * s;
        placed.m[1][0] = 1.5 * s;
        placed.m[1][1] = 1.5 * c;
        placed.m[2][2] = 1.5;
        placed.m[0][3] = 3.0;
        placed.m[1][3] = 1.0;
        turned = kit.sphere(0.5f, placed, *walk);
        plain = kit.sphere(0.5f, tq::quelt::double3{0, 0, 0}, *walk);
        // A small rectangle inside the untransformed sphere.
        inner = kit.rectangle(0.2f, 0.2f, Matrix4d::identity(), *grey);

        std::vector<float3> points;
        std::vector<std::uint32_t> quads;
        cube(points, quads, {-3.f, 0.f, 0.f}, 0.5f);
        box = kit.mesh("walkedBox", points, quads, *walk);
        std::vector<float3> points2;
        std::vector<std::uint32_t> quads2;
        cube(points2, quads2, {0.f, -3.f, 0.f}, 0.5f);
        lambertBox = kit.mesh("lambertBox", points2, quads2, *grey);
        ASSERT_TRUE(turned && plain && inner && box && lambertBox) << kit.error();
        ASSERT_TRUE(kit.finish()) << kit.error();
    }

    Kit kit{kDefinitions};
    Instance* turned = nullptr;
    Instance* plain = nullptr;
    Instance* inner = nullptr;
    Instance* box = nullptr;
    Instance* lambertBox = nullptr;
};

TEST_F(WalkQuery, AStepFindsTheHitTheWholeSceneFinds)
{
    struct Case {
        char const* what;
        Instance* instance;
        float3 centre;
        float reach; // the largest distance from the centre that stays inside
    } const cases[] = {
        {"a turned, scaled and moved sphere", turned, {3.f, 1.f, 0.f}, 0.7f},
        {"a mesh placed as it is", box, {-3.f, 0.f, 0.f}, 0.45f},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    for (Case const& c : cases) {
        ASSERT_EQ(walkedInstance(walkIn(c.instance)), c.instance) << c.what;
        int hits = 0;
        for (int i = 0; i < 200; ++i) {
            float3 const offset{unit(random), unit(random), unit(random)};
            float const scale = c.reach / std::sqrt(3.f);
            float3 const origin{c.centre.x + offset.x * scale, c.centre.y + offset.y * scale,
                                c.centre.z + offset.z * scale};
            float3 d{unit(random), unit(random), unit(random)};
            float const l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / l, d.y / l, d.z / l};
            // Every fourth step is a free flight that ends before the surface.
            float const far = i % 4 == 0 ? 0.01f : 1e24f;
            RTCRayHit const whole = traceScene(kit, rayFrom(origin, d, far));
            RTCRayHit const walk = traceWalk(*c.instance, rayFrom(origin, d, far));
            ASSERT_EQ(walk.hit.geomID == RTC_INVALID_GEOMETRY_ID, whole.hit.geomID == RTC_INVALID_GEOMETRY_ID)
                << c.what << ", step " << i;
            if (whole.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
                EXPECT_EQ(walk.ray.tfar, far) << c.what;
                continue;
            }
            ++hits;
            EXPECT_EQ(walk.hit.instID[0], c.instance->index) << c.what;
            EXPECT_EQ(walk.hit.instID[0], whole.hit.instID[0]) << c.what;
            EXPECT_EQ(walk.hit.geomID, whole.hit.geomID) << c.what;
            EXPECT_EQ(walk.hit.primID, whole.hit.primID) << c.what;
            EXPECT_NEAR(walk.ray.tfar, whole.ray.tfar, 1e-5f * whole.ray.tfar) << c.what;
            EXPECT_NEAR(walk.hit.u, whole.hit.u, 1e-4f) << c.what;
            EXPECT_NEAR(walk.hit.v, whole.hit.v, 1e-4f) << c.what;
            float3 const a = unitNormal(walk.hit), b = unitNormal(whole.hit);
            EXPECT_GT(a.x * b.x + a.y * b.y + a.z * b.z, 0.99999f) << c.what;
            // The ray itself stays in world space.
            EXPECT_EQ(walk.ray.org_x, origin.x);
            EXPECT_EQ(walk.ray.dir_y, d.y);
        }
        EXPECT_GT(hits, 100) << c.what;
    }
}

TEST_F(WalkQuery, AStepSeesNoOtherSurfaceInsideTheWalkedVolume)
{
    // Straight up through the rectangle at the sphere's centre.
    RTCRayHit const whole = traceScene(kit, rayFrom({0.f, 0.f, -0.3f}, {0.f, 0.f, 1.f}, 1e24f));
    RTCRayHit const walk = traceWalk(*plain, rayFrom({0.f, 0.f, -0.3f}, {0.f, 0.f, 1.f}, 1e24f));
    ASSERT_NE(whole.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(whole.hit.instID[0], inner->index);
    EXPECT_NEAR(whole.ray.tfar, 0.3f, 1e-5f);
    ASSERT_NE(walk.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(walk.hit.instID[0], plain->index);
    EXPECT_NEAR(walk.ray.tfar, 0.8f, 1e-5f);
}

TEST_F(WalkQuery, OtherRaysStayWithTheWholeScene)
{
    // Not in a walk: the base medium, a medium that only absorbs, one that
    // scatters as a volume.
    EXPECT_EQ(walkedInstance(walkIn(nullptr)), nullptr);
    EXPECT_EQ(walkedInstance(walkIn(plain, NestedMedium::used | NestedMedium::hasIor | NestedMedium::absorbing)),
              nullptr);
    EXPECT_EQ(walkedInstance(walkIn(plain, NestedMedium::used | NestedMedium::absorbing | NestedMedium::scatters)),
              nullptr);
    // A mesh placed once as it is stands in the top-level scene itself, with
    // no built scene of its own to ask.
    ASSERT_TRUE(lambertBox->intersector->embreeDirect);
    EXPECT_EQ(walkedInstance(walkIn(lambertBox)), nullptr);
}

} // namespace
