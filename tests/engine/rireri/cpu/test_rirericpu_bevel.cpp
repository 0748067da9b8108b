// The bevel stage: the probe geometry on its own (start and aim points,
// rejection rules, weights, bent normals, uniform sampling), and the stage on
// a box edge made of two instanced quads in a real ray-tracing scene.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_bevel_math.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/base/tangent_frame.h"
#include "engine/scene/scene.h"
#include "tests/engine/embree_test_quad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;
namespace rc = tq::quelt::rireri::cpu;

float3 unit(float x, float y, float z)
{
    float const l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

void frameAround(float3 n, float3& t, float3& b)
{
    TangentFrame const f(n);
    t = f.tangent;
    b = f.bitangent;
}

TEST(BevelMath, NormalizeFallsBackToTheLargestAxis)
{
    struct Case {
        float3 v;
        float3 expected;
    } const cases[] = {
        {{3.f, 0.f, 4.f}, {0.6f, 0.f, 0.8f}},
        {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}},
        {{-1e-30f, 0.f, 0.f}, {-1.f, 0.f, 0.f}},
        {{0.f, -1e-20f, 1e-21f}, {0.f, -1.f, 0.f}},
        {{1e-25f, 0.f, -1e-20f}, {0.f, 0.f, -1.f}},
    };
    for (Case const& c : cases) {
        float3 const n = rc::impl::normalizeOrAxis(c.v);
        EXPECT_NEAR(n.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(n.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(n.z, c.expected.z, 1e-6f);
    }
    EXPECT_NEAR(rc::impl::reciprocalSqrt(2.f), 1.f / std::sqrt(2.f), 1e-6f) << "one Newton step suffices";
}

// Probes start on the sphere of radius r and aim inside the disk of radius r
// through the hit point that faces them.
TEST(BevelMath, ProbesStartOnTheSphereAndAimAtTheDisk)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    float3 const p{1.f, -2.f, 0.5f};
    float const r = 0.25f;
    for (int i = 0; i < 200; ++i) {
        rc::impl::BevelProbe const probe =
            rc::impl::makeBevelProbe(p, r, u(random), u(random), u(random), u(random), frameAround);
        float3 const d = rc::impl::sub(probe.origin, p);
        float3 const aim = rc::impl::sub(rc::impl::add(probe.origin, probe.direction), p);
        EXPECT_NEAR(std::sqrt(rc::impl::dot(d, d)), r, 1e-5f);
        EXPECT_NEAR(rc::impl::dot(aim, d), 0.f, 1e-5f) << "the disk faces the probe";
        EXPECT_LE(rc::impl::dot(aim, aim), r * r * (1.f + 1e-5f));
    }
}

// Chi-square over equal-area cells: 4 height bands by 4 sectors on the
// sphere, 4 rings by 4 sectors on the disk (15 degrees of freedom; 37.7 is
// the 0.1 % point).
TEST(BevelMath, SphereAndDiskAreUniform)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    constexpr int n = 32000;
    auto sector = [](float x, float y) {
        float const a = std::atan2(y, x) + std::numbers::pi_v<float>;
        return std::min(3, int(a / (std::numbers::pi_v<float> / 2.f)));
    };
    int sphere[16] = {}, disk[16] = {};
    for (int i = 0; i < n; ++i) {
        float3 const s = rc::impl::spherePoint(2.f, u(random), u(random));
        int const band = std::min(3, int((s.z / 2.f + 1.f) * 2.f));
        ++sphere[band * 4 + sector(s.x, s.y)];
        float2 const polar = rc::impl::concentricDisk(u(random), u(random));
        int const ring = std::min(3, int(polar.x * polar.x * 4.f));
        ++disk[ring * 4 + sector(polar.x * std::cos(polar.y), polar.x * std::sin(polar.y))];
    }
    auto chi = [](int const (&cells)[16]) {
        double const expected = n / 16.0;
        double sum = 0.0;
        for (int c : cells)
            sum += (c - expected) * (c - expected) / expected;
        return sum;
    };
    EXPECT_LT(chi(sphere), 37.7);
    EXPECT_LT(chi(disk), 37.7);
    EXPECT_EQ(rc::impl::concentricDisk(0.5f, 0.5f).x, 0.f) << "the centre maps to the centre";
}

// A probe that hit nothing, against the tangent plane z = 0 of P = 0 with
// radius 1, seen along v = (0, 0, -1).
TEST(BevelMath, OpenDirectionRejections)
{
    float3 const p{0.f, 0.f, 0.f}, ng{0.f, 0.f, 1.f}, v{0.f, 0.f, -1.f};
    struct Case {
        char const* what;
        float3 o, d;
        bool open;
    } const cases[] = {
        {"meets the plane ahead, along the view", {0.5f, 0.f, 0.5f}, {0.f, 0.f, -1.f}, true},
        {"parallel to the plane", {0.5f, 0.f, 0.5f}, {1.f, 0.f, 0.f}, false},
        {"plane behind the origin", {0.5f, 0.f, -0.5f}, {0.f, 0.f, -1.f}, false},
        {"outside the radius", {1.5f, 0.f, 0.5f}, {0.f, 0.f, -1.f}, false},
        {"exactly at the radius", {1.f, 0.f, 0.5f}, {0.f, 0.f, -1.f}, false},
        {"against the view", {0.5f, 0.f, -0.5f}, {0.f, 0.f, 1.f}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        float3 out{};
        EXPECT_EQ(rc::impl::openDirection(out, p, ng, c.o, c.d, v, 1.f), c.open);
        if (c.open) {
            EXPECT_NEAR(out.x, 1.f, 1e-6f);
        }
    }
}

TEST(BevelMath, WeightsAndBentNormals)
{
    EXPECT_EQ(rc::impl::bevelWeight(0.f, 4.f), 1.f) << "full weight at the centre";
    EXPECT_EQ(rc::impl::bevelWeight(4.f, 4.f), 0.f);
    EXPECT_FLOAT_EQ(rc::impl::bevelWeight(2.f, 4.f), 1.f - 0.0625f);

    float3 const v = unit(0.f, 0.f, -1.f);
    float3 const ng{0.f, 0.f, 1.f};
    float3 const facing = unit(0.3f, 0.f, 1.f);
    float3 const same = rc::impl::bevelProbeNormal(v, ng, facing);
    EXPECT_EQ(same.x, facing.x);
    // Seen from behind: bent to the silhouette and 0.1 degree past it.
    float3 const behind = unit(1.f, 0.f, -0.2f);
    float3 const bent = rc::impl::bevelProbeNormal(v, ng, behind);
    EXPECT_NEAR(rc::impl::dot(bent, bent), 1.f, 1e-5f);
    EXPECT_NEAR(rc::impl::dot(bent, v), -std::sin(0.1f * std::numbers::pi_v<float> / 180.f), 1e-5f);
    EXPECT_GT(bent.x, 0.99f);
}

// A surface that answers one fixed normal for every hit.
class FixedNormalSurface final : public Intersector {
public:
    explicit FixedNormalSurface(float3 n) : normal(n) {}
    std::uint64_t onGetNumElements() const override { return 1; }
    void onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const override {}
    bool onSimpleHit(float3& n, float2*, RTCRayHit const&, Instance const&, bool) const override
    {
        n = normal;
        return true;
    }
    bool onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
               Material const&) const override
    {
        return true;
    }
    float3 normal;
};

class PlainMaterial final : public Material {
public:
    PlainMaterial() : Material(tq::quelt_sdk::Node()) {}
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
};

// The edge of a box occupying x < 0, z < 0: a top quad (instance 0, normal
// +z) and a side quad (instance 1, normal +x), each 2 units on a side.
struct BevelEdge : ::testing::Test {
    BevelEdge()
    {
        halton->sampler.init_random(7369937085ULL);
        solver.scene = &scene->view();
        EXPECT_TRUE(thread.create());
        EXPECT_TRUE(thread.warp->materialContexts.create(ControlWarp::slotCount));
        thread.warp->seedSlots(&*halton, &scene->passThroughMaterial);
        // The tests reach slots directly rather than through their hand-out.
        thread.warp->readySlot(ControlWarp::slotCount - 1);
        rtcInitRayQueryContext(&thread.rayContext);
        thread.rayContext.instID[0] = ~0u;
        device = rtcNewDevice(nullptr);
        EXPECT_TRUE(scene->instances.create(2));
        // The scene owns its instances.
        for (Index k = 0; k < 2; ++k) {
            instances[k] = new Instance();
            instances[k]->index = k;
            instances[k]->intersector = k == 0 ? static_cast<Intersector*>(&top) : &side;
            instances[k]->material = k == 0 ? &topMaterial : &sideMaterial;
            scene->instances[k] = instances[k];
        }
        topMaterial.bevelSamples = 32;
        topMaterial.bevelRadius = 0.1f;
        sideMaterial.bevelSamples = 1;
    }
    ~BevelEdge() override
    {
        scene->spacePartition.embreeScene = nullptr;
        for (RTCScene s : held)
            rtcReleaseScene(s);
        rtcReleaseDevice(device);
    }

    RTCScene quad(float const (&corners)[12])
    {
        RTCScene sub = tq_test::oneQuadScene(device, corners);
        held.push_back(sub);
        return sub;
    }

    // The ray-tracing scene with the top quad, and the side quad unless the
    // edge is an open sheet.
    void build(bool withSide)
    {
        static constexpr float topCorners[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
        static constexpr float sideCorners[12] = {0, -1, 0, 0, -1, -1, 0, 1, -1, 0, 1, 0};
        RTCScene root = rtcNewScene(device);
        held.push_back(root);
        RTCScene parts[2] = {quad(topCorners), withSide ? quad(sideCorners) : nullptr};
        static constexpr float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (unsigned k = 0; k < 2; ++k) {
            if (parts[k] == nullptr)
                continue;
            RTCGeometry inst = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(inst, parts[k]);
            rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, identity);
            rtcCommitGeometry(inst);
            rtcAttachGeometryByID(root, inst, k);
            rtcReleaseGeometry(inst);
        }
        rtcCommitScene(root);
        scene->spacePartition.embreeScene = root;
    }

    // Slot 0 at a hit of the top quad at x, seen along v; runs the stage
    // until the slot leaves it and answers the shading normal, counting the
    // passes.
    float3 bevel(float x, float3 v, unsigned& passes)
    {
        EstimationWarp& w = thread.warp->slots[0];
        w.material = &topMaterial;
        w.instance = instances[0];
        w.hitPoint = {};
        w.hitPoint.position = {x, 0.f, 0.f};
        w.hitPoint.normal = {0.f, 0.f, 1.f};
        rc::impl::startRay(w.rayHit, {x - v.x, -v.y, -v.z}, v, 1.f);
        MaterialContext& mc = thread.warp->materialContexts[0].context;
        mc.frame = TangentFrame(float3{0.f, 0.f, 1.f});
        w.bevel = {};
        w.bevel.probesLeft = topMaterial.bevelSamples;
        w.bevel.probeCount = topMaterial.bevelSamples;
        thread.warp->resetQueues();
        thread.warp->push(QueueBevel, 0);
        passes = 0;
        while (thread.warp->counts[QueueBevel] != 0) {
            EXPECT_TRUE(solver.bevelWarp(thread, true));
            ++passes;
        }
        EXPECT_EQ(thread.warp->counts[QueueHitMaterials], 1u);
        return mc.frame.normal;
    }

    std::unique_ptr<HaltonData> halton = std::make_unique<HaltonData>(4, 4);
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    rc::Solver solver{false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node()};
    rc::Thread thread;
    RTCDevice device = nullptr;
    std::vector<RTCScene> held;
    FixedNormalSurface top{{0.f, 0.f, 1.f}};
    FixedNormalSurface side{{1.f, 0.f, 0.f}};
    PlainMaterial topMaterial, sideMaterial;
    Instance* instances[2] = {};
};

TEST_F(BevelEdge, OnePassPerProbe)
{
    build(true);
    for (std::uint8_t count : {1, 4}) {
        topMaterial.bevelSamples = count;
        unsigned passes = 0;
        bevel(-0.5f, unit(0.f, 0.f, -1.f), passes);
        EXPECT_EQ(passes, count);
    }
}

TEST_F(BevelEdge, NormalsNearTheEdge)
{
    float3 const v = unit(-0.3f, 0.f, -1.f);
    unsigned passes = 0;
    build(true);
    topMaterial.bevelSamples = 64;
    EstimationWarp::Bevel const& state = thread.warp->slots[0].bevel;

    float3 const flat = bevel(-0.5f, v, passes);
    EXPECT_NEAR(flat.z, 1.f, 1e-5f) << "a flat plane keeps its normal";
    EXPECT_NEAR(flat.x, 0.f, 1e-5f);

    float3 const edge = bevel(-0.01f, v, passes);
    EXPECT_GT(state.normalSum.x, 0.f) << "the side's normals count";
    EXPECT_GT(edge.x, 0.3f) << "turned toward the bisector";
    EXPECT_GT(edge.z, 0.3f);
    EXPECT_NEAR(edge.y, 0.f, 0.15f);
    EXPECT_NEAR(rc::impl::dot(edge, edge), 1.f, 1e-4f);

    // Without the side's normals only the open probes can tilt the normal,
    // by at most their share.
    struct Case {
        char const* what;
        bool selfOnly;
        std::uint8_t sideSamples;
    } const ignored[] = {{"\"self\" ignores a second object", true, 1}, {"an unbevelled side", false, 0}};
    for (Case const& c : ignored) {
        SCOPED_TRACE(c.what);
        topMaterial.bevelSelfOnly = c.selfOnly;
        sideMaterial.bevelSamples = c.sideSamples;
        float3 const n = bevel(-0.01f, v, passes);
        EXPECT_EQ(state.normalSum.x, 0.f);
        EXPECT_LE(n.x, float(state.openCount) / float(state.probeCount) + 1e-5f);
        EXPECT_LT(n.x, edge.x * 0.5f);
    }
}

// The rim of a single sheet: probes past the rim that travel along the view
// tilt the normal toward it.
TEST_F(BevelEdge, OpenSheetRimTilts)
{
    build(false);
    topMaterial.bevelSamples = 255;
    unsigned passes = 0;
    float3 const rim = bevel(-0.01f, unit(0.5f, 0.f, -1.f), passes);
    EXPECT_GT(rim.x, 0.05f);
    EXPECT_GT(rim.z, 0.f);
}

} // namespace
