// The steps of a random walk traced against the walked instance alone: from
// inside an instance, with or without a transform, a step finds the hit the
// whole scene's query finds there, and it sees no other surface inside the
// walked volume. The ray-tracing stage follows a walk's steps inside the
// medium itself; each walk ends as the round through the hit and the
// material-sampling stages ended it.

#include "engine/rireri/cpu/rirericpu_walk_query.h"

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "tests/engine/rireri/cpu/walk_meshes.h"
#include "tests/engine/scene_kit.h"

#include "engine/accel/embree_utils.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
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
using walk_meshes::traceWalk;
using walk_meshes::walkIn;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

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
    tq::quelt::nameInstanceOfDirectHit(kit.scene().spacePartition.embreeScene, r.hit);
    return r;
}

float3 unitNormal(RTCHit const& h)
{
    float const l = std::sqrt(h.Ng_x * h.Ng_x + h.Ng_y * h.Ng_y + h.Ng_z * h.Ng_z);
    return {h.Ng_x / l, h.Ng_y / l, h.Ng_z / l};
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
        walk_meshes::cube(points, quads, {-3.f, 0.f, 0.f}, 0.5f);
        box = kit.mesh("walkedBox", points, quads, *walk);
        // The same box about its own origin under the sphere's turn and
        // scale, moved to (0, 3, 0): joined to the top level, its points
        // stand in world space in its own scene too.
        walk_meshes::cube(turnedPoints, turnedQuads, {0.f, 0.f, 0.f}, 0.5f);
        Matrix4d turnedPlacement = placed;
        turnedPlacement.m[0][3] = 0.0;
        turnedPlacement.m[1][3] = 3.0;
        turnedBox = kit.mesh("turnedWalkedBox", turnedPoints, turnedQuads, *walk, turnedPlacement);
        std::vector<float3> points2;
        std::vector<std::uint32_t> quads2;
        walk_meshes::cube(points2, quads2, {0.f, -3.f, 0.f}, 0.5f);
        lambertBox = kit.mesh("lambertBox", points2, quads2, *grey);
        ASSERT_TRUE(turned && plain && inner && box && turnedBox && lambertBox) << kit.error();
        ASSERT_TRUE(kit.finish()) << kit.error();
    }

    Kit kit{kDefinitions};
    Instance* turned = nullptr;
    Instance* plain = nullptr;
    Instance* inner = nullptr;
    Instance* box = nullptr;
    Instance* turnedBox = nullptr;
    Instance* lambertBox = nullptr;
    // The node reads them until the mesh is built.
    std::vector<float3> turnedPoints;
    std::vector<std::uint32_t> turnedQuads;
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
        {"a turned, scaled and moved mesh", turnedBox, {0.f, 3.f, 0.f}, 0.7f},
    };
    // The walked meshes hold more elements than the opaque one: they join
    // the top-level scene, which tests them watertight, and keep their own
    // scenes built for the walks.
    for (Instance const* joined : {box, turnedBox}) {
        EXPECT_TRUE(joined->intersector->embreeDirect);
        EXPECT_TRUE(joined->intersector->ownSceneBuilt());
    }
    EXPECT_NE(rtcGetSceneFlags(kit.scene().spacePartition.embreeScene) & RTC_SCENE_FLAG_ROBUST, 0);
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
    EXPECT_EQ(walkedInstance(walkIn(plain, 0.f, NestedMedium::used | NestedMedium::hasIor | NestedMedium::absorbing)),
              nullptr);
    EXPECT_EQ(walkedInstance(walkIn(plain, 0.f, NestedMedium::used | NestedMedium::absorbing | NestedMedium::scatters)),
              nullptr);
    // A mesh placed once as it is stands in the top-level scene itself, with
    // no built scene of its own to ask.
    ASSERT_TRUE(lambertBox->intersector->embreeDirect);
    EXPECT_EQ(walkedInstance(walkIn(lambertBox)), nullptr);
}

// A walk's steps inside its medium, taken by the ray-tracing stage in one
// call, against the same walk taken a step at a time through the queues of
// the hit and the material-sampling stages: the same draws, throughput,
// vertex count, step count and end, to the bit, whether the walk leaves
// through the surface, is cut at the scattering limit or lost to the
// roulette.
TEST_F(WalkQuery, TheTraceStageTakesAWalkTheWayTheStagesTookIt)
{
    using namespace tq::quelt::rireri::cpu;
    using tq::quelt::HaltonData;
    using tq::quelt::specFilled;

    Solver solver{false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node()};
    solver.scene = &kit.scene().view();
    ASSERT_TRUE(solver.spectralData.create(1));
    solver.parameters.bouncesScattering = 24;
    solver.parameters.bouncesVolumetric = 24;
    auto halton = std::make_unique<HaltonData>(4, 4);
    halton->sampler.init_random(7369937085ULL);
    Thread thread;
    ASSERT_TRUE(thread.create() && thread.warp->materialContexts.create(ControlWarp::slotCount));
    rtcInitRayQueryContext(&thread.rayContext);
    ControlWarp& warp = *thread.warp;
    warp.seedSlots(&*halton, &kit.scene().passThroughMaterial);
    warp.readySlot(1);
    for (unsigned k = 0; k < 2; ++k)
        warp.materialContexts[k].context.mediumKind = tq::quelt::mediumRandomWalk;

    struct Case {
        char const* what;
        Instance* instance;
        float3 centre;
        float reach;
    } const cases[] = {
        {"a turned, scaled and moved sphere", turned, {3.f, 1.f, 0.f}, 0.7f},
        {"a mesh placed as it is", box, {-3.f, 0.f, 0.f}, 0.45f},
        {"a turned, scaled and moved mesh", turnedBox, {0.f, 3.f, 0.f}, 0.7f},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    int exits = 0, cut = 0, lost = 0, longest = 0;
    for (Case const& c : cases) {
        for (int i = 0; i < 120; ++i) {
            EstimationWarp start = warp.slots[0];
            NestedMedium walk = walkIn(c.instance);
            for (unsigned k = 0; k < 8; ++k) {
                walk.extinction.v[k] = 6.f + 1.5f * float(k);
                walk.albedo.v[k] = i % 3 == 0 ? 1.f : 0.97f - 0.02f * float(k);
                walk.scattering.v[k] = walk.albedo.v[k] * walk.extinction.v[k];
            }
            walk.anisotropy = i % 2 == 0 ? 0.5f : -0.2f;
            start.mediums.records[1] = walk;
            start.mediums.count = 2;
            start.mediums.current = 1;
            // As material sampling leaves a path that has just entered the
            // walk: the entry surface's material, its first free flight.
            start.material = c.instance->material;
            start.depth = static_cast<std::uint8_t>(2 + i % 4);
            start.bounces[3] = 1;
            start.flags = EstimationWarp::typeFull;
            start.throughput = specFilled(1.f);
            start.sample.weight = specFilled(0.9f);
            start.sample.smoothness = 0.f;
            start.prevSmoothness = 0.2f;
            start.pathRoughness = 0.f;
            start.result = {0.25f, 0.5f, 0.125f};
            for (float& p : start.wavelengthPdf)
                p = 0.125f;
            start.sampler.dimension = 0;
            start.sampler.initializePixelAt(std::uint64_t(i) * 16u + 5u, {1, 2});
            start.sampler.skipSequence(static_cast<unsigned>(i % 7) * 31u);
            float3 const offset{unit(random), unit(random), unit(random)};
            float const scale = c.reach / std::sqrt(3.f);
            float3 const origin{c.centre.x + offset.x * scale, c.centre.y + offset.y * scale,
                                c.centre.z + offset.z * scale};
            float3 d{unit(random), unit(random), unit(random)};
            float const l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / l, d.y / l, d.z / l};
            start.hitPoint.position = origin;
            start.mediumDistance = -std::log(1.f - 0.5f * (unit(random) + 1.f)) / walk.extinction.v[0];
            tq::quelt::startRay(start.rayHit, origin, d, start.mediumDistance);
            start.rayHit.hit.primID = RTC_INVALID_GEOMETRY_ID;
            float pixelA[3] = {}, pixelB[3] = {}, levelA = 0.f, levelB = 0.f;

            // The walk in the ray-tracing stage alone.
            EstimationWarp& a = warp.slots[0];
            a = start;
            a.pixelTarget = pixelA;
            a.levelTarget = &levelA;
            warp.resetQueues();
            warp.push(QueueTraceRays, 0);
            ASSERT_TRUE(solver.traceRaysWarp(thread, true));
            bool const aLeft = warp.counts[QueueHit] == 1;
            ASSERT_EQ(warp.counts[QueueHit] + warp.counts[QueueFree], 1u) << c.what << ", walk " << i;

            // The same walk a step at a time: each step that ends inside
            // goes through the hit stage's scattering event and material
            // sampling's medium vertex.
            EstimationWarp& b = warp.slots[1];
            b = start;
            b.pixelTarget = pixelB;
            b.levelTarget = &levelB;
            RTCIntersectArguments arguments;
            rtcInitIntersectArguments(&arguments);
            arguments.flags = RTC_RAY_QUERY_FLAG_INCOHERENT;
            arguments.context = &thread.rayContext;
            bool bLeft = false;
            int steps = 0;
            for (;;) {
                ASSERT_EQ(walkedInstance(b.mediums.currentRecord()), c.instance);
                intersectWalkedInstance(*c.instance, b.rayHit, arguments);
                if (b.rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
                    bLeft = true;
                    break;
                }
                ++steps;
                warp.resetQueues();
                warp.push(QueueHit, 1);
                ASSERT_TRUE(solver.hitWarp(thread, true));
                if (warp.counts[QueueFree] == 1)
                    break;
                ASSERT_EQ(warp.counts[QueueSampleMaterial], 1u);
                ASSERT_TRUE(solver.sampleMaterialWarp(thread, true));
                if (warp.counts[QueueFree] == 1)
                    break;
                ASSERT_EQ(warp.counts[QueueTraceRays], 1u);
            }
            longest = std::max(longest, steps);
            if (bLeft)
                ++exits;
            else if (b.bounces[3] > solver.parameters.bouncesScattering)
                ++cut;
            else
                ++lost;

            std::string const where = std::string(c.what) + ", walk " + std::to_string(i);
            ASSERT_EQ(aLeft, bLeft) << where;
            EXPECT_EQ(a.depth, b.depth) << where;
            EXPECT_EQ(a.bounces[3], b.bounces[3]) << where;
            EXPECT_EQ(a.material, b.material) << where;
            EXPECT_EQ(a.flags, b.flags) << where;
            EXPECT_EQ(a.sampler.dimension, b.sampler.dimension) << where;
            EXPECT_EQ(a.sampler.rngState, b.sampler.rngState) << where;
            EXPECT_EQ(std::memcmp(&a.throughput, &b.throughput, sizeof a.throughput), 0) << where;
            EXPECT_EQ(std::memcmp(&a.wavelengthPdf, &b.wavelengthPdf, sizeof a.wavelengthPdf), 0) << where;
            EXPECT_EQ(std::memcmp(&a.hitPoint.position, &b.hitPoint.position, sizeof(float3)), 0) << where;
            EXPECT_EQ(std::memcmp(&a.prevVertex, &b.prevVertex, sizeof a.prevVertex), 0) << where;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a.prevSmoothness), std::bit_cast<std::uint32_t>(b.prevSmoothness))
                << where;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a.pathRoughness), std::bit_cast<std::uint32_t>(b.pathRoughness))
                << where;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a.mediumDistance), std::bit_cast<std::uint32_t>(b.mediumDistance))
                << where;
            EXPECT_EQ(std::memcmp(&a.rayHit, &b.rayHit, sizeof a.rayHit), 0) << where;
            EXPECT_EQ(std::memcmp(&a.sample.weight, &b.sample.weight, sizeof a.sample.weight), 0) << where;
            EXPECT_EQ(std::memcmp(&a.sample.wi, &b.sample.wi, sizeof(float3)), 0) << where;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a.sample.pdf), std::bit_cast<std::uint32_t>(b.sample.pdf)) << where;
            EXPECT_EQ(std::memcmp(pixelA, pixelB, sizeof pixelA), 0) << where;
            EXPECT_EQ(levelA, levelB) << where;
            if (!bLeft) {
                EXPECT_EQ(pixelA[1], 0.5f) << where << ": the walk's end hands on what the path had";
            }
        }
    }
    EXPECT_GT(exits, 40);
    EXPECT_GT(cut, 5);
    EXPECT_GT(lost, 5);
    EXPECT_GT(longest, 10);
}

} // namespace
