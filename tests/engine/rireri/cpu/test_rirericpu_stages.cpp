// The path stages on small fixtures: a solver with an engine scene that holds
// hand-made instances, a fake surface whose hits are fixed, and fake
// materials whose samples are chosen by the test. Slots are set up as the
// stage before would leave them and the stage is run once with the flush
// flag.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/ray_masks.h"
#include "engine/base/emitter.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/base/render_data.h"
#include "engine/camera/diaphragm.h"
#include "engine/environment/environment.h"
#include "engine/geometry/ground_surface.h"
#include "engine/geometry/point_surface.h"
#include "engine/lights/emitter_point.h"
#include "engine/scene/environment_system.h"
#include "engine/scene/scene.h"
#include "tests/engine/embree_test_quad.h"

#include "tests/engine/refined_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;
namespace rc = tq::quelt::rireri::cpu;

template <class T>
std::span<T> all(Vector2d<T, true>& image)
{
    return {image.data, std::size_t(image.width) * image.height};
}

// A surface in the plane z = 0 whose every hit faces the ray.
class FlatSurface : public Intersector {
public:
    std::uint64_t onGetNumElements() const override { return 1; }
    void onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const override {}
    bool onSimpleHit(float3& normal, float2*, RTCRayHit const& hit, Instance const&, bool) const override
    {
        normal = {0.f, 0.f, hit.ray.dir_z > 0.f ? -1.f : 1.f};
        return true;
    }
    bool onHit(float3& position, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const&, Material const&) const override
    {
        float3 const p = rc::impl::rayEnd(hit.ray);
        float3 n{0.f, 0.f, hit.ray.dir_z > 0.f ? -1.f : 1.f};
        position = p;
        hitPoint.position = p;
        hitPoint.normal = n;
        hitPoint.altNormal = n;
        hitPoint.frontPosition = {p.x, p.y, p.z + 1e-4f * n.z};
        hitPoint.backPosition = {p.x, p.y, p.z - 1e-4f * n.z};
        hitPoint.kind = HitPoint::kindSurface;
        frame = TangentFrame(n);
        for (int i = 0; i < 16; ++i)
            uvs[i] = {hit.hit.u, hit.hit.v};
        return true;
    }
};

// A material whose next sample the test writes.
class ScriptedMaterial final : public Material {
public:
    ScriptedMaterial() : Material(tq::quelt_sdk::Node()) {}
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    void onSample(MaterialSample& sample, RandomManager&, MaterialContext const& ctx) const override
    {
        sample = next;
        sample.context = &ctx;
    }

    MaterialSample next{};
};

// A light of constant radiance 1 in every lane.
class FlatLight final : public Emitter {
public:
    FlatLight() : Emitter(tq::quelt_sdk::Node()) { flags = isEmitter; }
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    double onTrace(SpecF&, double3&, double3&, double3&, TangentFrame const&, double2) const override { return 0.0; }
    bool onRadianceRequireChannelsUV() const override { return false; }
    void onRadianceByHit(SpecF& radiance, MaterialContext const&, float3) const override { radiance = specFilled(1.f); }
    void onTraceRadiance(SpecF& radiance, VectorizedData const&, EmitterSample const&, float3,
                         float2 const*) const override
    {
        radiance = specFilled(1.f);
    }
    void onRadianceByDL(SpecF& radiance, VectorizedData const&, SampleEmitterDL const&) const override
    {
        radiance = specFilled(1.f);
    }
};

// An emitter surface that always yields the point (0, 0, 5) with density 1,
// facing down.
class LightSurface final : public Intersector {
public:
    bool onIsAreaZero() const override { return point; }
    bool point = false;
    std::uint64_t onGetNumElements() const override { return 1; }
    void onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const override {}
    bool onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const override { return true; }
    bool onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
               Material const&) const override
    {
        return true;
    }
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hit, float, float2) const override
    {
        return sample.setGlobal(hit, {0.f, 0.f, 5.f}, {0.f, 0.f, -1.f}, {0.f, 0.f}, 1.f, 0);
    }
};

struct StageFixture : ::testing::Test {
    StageFixture()
    {
        halton->sampler.init_random(7369937085ULL);
        solver.scene = &scene->view();
        scene->thinLensCamera.sensor.resolution = {4, 4};
        solver.camera = &scene->thinLensCamera;
        solver.spectralData.create(1);
        for (unsigned k = 0; k < 8; ++k) {
            solver.spectralData[0].cieX[k] = 0.f;
            solver.spectralData[0].cieY[k] = 0.125f;
            solver.spectralData[0].cieZ[k] = 0.f;
        }
        solver.parameters.bouncesDiffuse = 8;
        solver.parameters.bouncesGlossy = 8;
        solver.parameters.bouncesRefraction = 8;
        EXPECT_TRUE(thread.create());
        EXPECT_TRUE(thread.warp->materialContexts.create(ControlWarp::slotCount));
        thread.warp->seedSlots(&*halton, &scene->passThroughMaterial);
        // The tests reach slots directly rather than through their hand-out.
        thread.warp->readySlot(ControlWarp::slotCount - 1);
        EXPECT_TRUE(scene->instances.create(1));
        instance = new Instance();
        instance->index = 0;
        instance->intersector = &surface;
        instance->material = &material;
        instance->flags = instanceVisibleToCamera | instanceVisibleToIndirect | instanceVisibleInReflection |
                          instanceVisibleInRefraction;
        scene->instances[0] = instance;
    }

    // Slot 0 as a camera ray from (0, 0, 2) straight down that hit the
    // surface at distance 2.
    // The fixture's instance first, then `first` and `second` past the
    // reserved slots (the rest empty), for the scene-wide start-up answers.
    void holdTwoInstances(Instance& first, Instance& second)
    {
        ASSERT_TRUE(scene->instances.create(reservedInstanceSlots + 2));
        for (std::uint64_t k = 1; k < reservedInstanceSlots; ++k)
            scene->instances[k] = nullptr;
        scene->instances[0] = instance;
        scene->instances[reservedInstanceSlots] = &first;
        scene->instances[reservedInstanceSlots + 1] = &second;
    }
    void releaseTwoInstances()
    {
        scene->instances[reservedInstanceSlots] = nullptr;
        scene->instances[reservedInstanceSlots + 1] = nullptr;
        scene->spacePartition.groundIntersector = nullptr;
        scene->spacePartition.groundInstance = nullptr;
    }

    EstimationWarp& cameraHit()
    {
        EstimationWarp& w = thread.warp->slots[0];
        rc::impl::startRay(w.rayHit, {0.f, 0.f, 2.f}, {0.f, 0.f, -1.f}, 2.f);
        w.rayHit.hit.geomID = 0;
        w.rayHit.hit.primID = 0;
        w.rayHit.hit.instID[0] = 0;
        w.wavelengths = &solver.spectralData[0];
        w.depth = 1;
        w.flags = 0;
        w.sample.smoothness = 1.f;
        w.sample.weight = specFilled(1.f);
        w.prevSmoothness = -1.f;
        w.pathRoughness = 0.f;
        w.segmentLength = 0.f;
        w.throughput = specFilled(1.f);
        w.result = {0.f, 0.f, 0.f};
        w.pixelTarget = pixel;
        w.material = nullptr;
        w.instance = instance;
        w.mediums.startPath();
        return w;
    }

    // Slot 0's material context as the hit stage leaves it for a surface
    // that faces the ray, hit on its front or back.
    MaterialContext& facingContext(bool front)
    {
        MaterialContext& mc = thread.warp->materialContexts[0].context;
        mc.frame = TangentFrame(float3{0.f, 0.f, 1.f});
        mc.evalContext = &thread.warp->slots[0].evaluateContext;
        mc.hitFlags = front ? 2u : 0u;
        mc.frameBlend = 0.f;
        return mc;
    }

    // Slot 0's material context facing up, and the material's next sample
    // straight up with density 1 and weight 0.5 in every lane.
    void scriptStraightUpSample()
    {
        MaterialContext& mc = thread.warp->materialContexts[0].context;
        mc.frame = TangentFrame(float3{0.f, 0.f, 1.f});
        mc.opacity = 1.f;
        material.next.pdf = 1.f;
        material.next.weight = specFilled(0.5f);
        material.next.wi = {0.f, 0.f, 1.f};
        material.next.wavelengthIndex = 255;
    }

    // The queue slot 0 went to after one run of a stage.
    WarpQueue whereIs(std::uint16_t slot) const
    {
        ControlWarp const& warp = *thread.warp;
        for (unsigned q = 0; q < ControlWarp::queueCount; ++q)
            for (unsigned i = 0; i < warp.counts[q]; ++i)
                if (warp.batchEntry(static_cast<WarpQueue>(q), i) == slot)
                    return static_cast<WarpQueue>(q);
        ADD_FAILURE() << "slot in no queue";
        return QueueFree;
    }

    FlatSurface surface;
    ScriptedMaterial material;
    std::unique_ptr<HaltonData> halton = std::make_unique<HaltonData>(4, 4);
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    rc::Solver solver{false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node()};
    rc::Thread thread;
    Instance* instance = nullptr;
    float pixel[3] = {};
};

TEST_F(StageFixture, InvisibleSurfaceIsPassedWithoutAVertex)
{
    instance->flags &= ~Flags(instanceVisibleToCamera);
    EstimationWarp& w = cameraHit();
    thread.warp->push(QueueHit, 0);
    ASSERT_TRUE(solver.hitWarp(thread, true));
    EXPECT_EQ(whereIs(0), QueueTraceRays);
    EXPECT_EQ(w.depth, 1u);
    EXPECT_FLOAT_EQ(w.segmentLength, 2.f) << "the distance still counts";
    EXPECT_EQ(w.rayHit.ray.tfar, 1e24f);
    EXPECT_LT(w.rayHit.ray.org_z, 0.f) << "continued from behind the surface";
    EXPECT_GT(w.rayHit.ray.org_z, -1e-5f);
    EXPECT_EQ(w.rayHit.hit.geomID, RTC_INVALID_GEOMETRY_ID);
}

TEST_F(StageFixture, ClippedHitDrawsNothingAndKeepsTheMaterial)
{
    EstimationWarp& w = cameraHit();
    w.rayHit.hit.primID = RTC_INVALID_GEOMETRY_ID;
    Material const* before = &scene->fallbackMaterial;
    w.material = before;
    std::uint64_t const state = w.sampler.rngState;
    thread.warp->push(QueueHit, 0);
    solver.hitWarp(thread, true);
    EXPECT_EQ(whereIs(0), QueueTraceRays);
    EXPECT_EQ(w.sampler.rngState, state);
    EXPECT_EQ(w.material, before);
}

TEST_F(StageFixture, FirstRealHitOfACameraPath)
{
    EstimationWarp& w = cameraHit();
    std::uint64_t const state = w.sampler.rngState;
    thread.warp->push(QueueHit, 0);
    solver.hitWarp(thread, true);
    EXPECT_EQ(whereIs(0), QueueHitMaterials);
    EXPECT_EQ(w.depth, 2u);
    EXPECT_EQ(w.prevSmoothness, -1.f);
    EXPECT_EQ(w.material, &material);
    EXPECT_NE(w.sampler.rngState, state) << "two numbers for the emitter sample";
    MaterialContext const& mc = thread.warp->materialContexts[0].context;
    EXPECT_EQ(mc.frameBlend, 1.f) << "detail weight";
    // A new path's -1 is not smooth for the light choice: direct lighting
    // at this vertex takes stratified samples.
    EXPECT_EQ(mc.hitFlags, 2u);
    EXPECT_EQ(mc.hitData, instance);
    EXPECT_EQ(mc.evalContext, &w.evaluateContext);
    EXPECT_FLOAT_EQ(w.hitPoint.position.z, 0.f);

    // The smooth-path bit follows the signed prevSmoothness direct lighting
    // tests for its single sample.
    for (float old : {0.5f, 0.39999998f, 0.39f, -0.5f}) {
        EstimationWarp& again = cameraHit();
        again.prevSmoothness = old;
        thread.warp->push(QueueHit, 0);
        solver.hitWarp(thread, true);
        EXPECT_EQ(mc.hitFlags, old >= 0.39999998f ? 2u | 32u : 2u) << old;
    }
}

TEST_F(StageFixture, HitContextIsFilledForMaterialsThatEvaluate)
{
    instance->hash = 77;
    for (bool const evaluates : {true, false}) {
        SCOPED_TRACE(evaluates ? "evaluates" : "evaluates nothing");
        material.hitNeeds = evaluates ? std::uint8_t(needsHitContext) : std::uint8_t(0);
        EstimationWarp& w = cameraHit();
        w.evaluateContext = EvaluateContext{};
        w.rayHit.hit.u = 0.25f;
        w.rayHit.hit.v = 0.5f;
        for (float2& uv : w.uvs)
            uv = {-7.f, -7.f};
        thread.warp->resetQueues();
        thread.warp->push(QueueHit, 0);
        solver.hitWarp(thread, true);
        EXPECT_EQ(whereIs(0), QueueHitMaterials);
        // The hit point and frame the material shades with, either way.
        EXPECT_FLOAT_EQ(w.hitPoint.position.z, 0.f);
        EXPECT_EQ(thread.warp->materialContexts[0].context.frame.normal.z, 1.f);
        EXPECT_EQ(thread.warp->materialContexts[0].context.hitFlags, 2u);
        if (evaluates) {
            EXPECT_EQ(w.uvs[3].x, 0.25f);
            EXPECT_EQ(w.uvs[15].y, 0.5f);
            EXPECT_EQ(w.evaluateContext.uvs, w.uvs);
            EXPECT_EQ(w.evaluateContext.hash, 77u);
            EXPECT_EQ(w.evaluateContext.camCtxPtr, &w.evaluateContext.cam);
            EXPECT_EQ(w.evaluateContext.tangentFrame.m[8], 1.f);
        } else {
            EXPECT_EQ(w.uvs[3].x, -7.f) << "UV sets left as they were";
            EXPECT_EQ(w.evaluateContext.uvs, nullptr);
            EXPECT_EQ(w.evaluateContext.hash, 0u);
            EXPECT_EQ(w.evaluateContext.camCtxPtr, nullptr);
        }
    }
}

// The camera a hit's evaluation context carries is read once a launch, at a
// slot's first hit that evaluates inputs: what every later hit would have
// read, since the camera cannot move while paths are traced, and read again
// in the next launch after the camera has moved.
TEST_F(StageFixture, EvaluatingHitsSeeTheCameraOfTheirPath)
{
    CameraThinLens& camera = scene->thinLensCamera;
    auto place = [&](float3 eye, float sensorDistance) {
        camera.sensor.filmSize = {0.036f, 0.024f};
        camera.create(tq::quelt_sdk::Node(), false, eye, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, sensorDistance,
                      new CircularDiaphragm(0.001f), 8.0f, 0.01f, 0.0f, 0.0f, false, false, false, 0.0f,
                      tq::String("manual"));
        camera.sensor.resolution = {4, 4};
        camera.sensor.regionOffset = {0, 0};
        camera.sensor.regionSize = {4, 4};
    };
    // What a context set from the camera as it is now holds.
    auto expectCameraNow = [&](EvaluateContext const& context, char const* when) {
        SCOPED_TRACE(when);
        EvaluateContext fresh{};
        fresh.setCamera(camera);
        ASSERT_EQ(context.camCtxPtr, &context.cam);
        EXPECT_EQ(context.cam.camera, &camera);
        EXPECT_EQ(context.cam.viewDistance, fresh.cam.viewDistance);
        EXPECT_EQ(context.cam.focalLength, fresh.cam.focalLength);
        EXPECT_EQ(context.cam.sensorSize[0], fresh.cam.sensorSize[0]);
        EXPECT_EQ(context.cam.resolution[1], fresh.cam.resolution[1]);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(context.cam.cameraToWorld.m[k], fresh.cam.cameraToWorld.m[k]) << k;
        EXPECT_EQ(context.cam.screenUV, fresh.cam.screenUV);
    };
    // Starts the first-phase paths of all 16 pixels and hits slot `slot`'s
    // ray on the plane, as the ray-tracing stage would leave it.
    auto startAndHit = [&](std::uint16_t& slot) {
        thread.warp->resetQueues();
        thread.primary.rangeBegin = thread.primary.rangeEnd = 0;
        solver.primaryCounter = 0;
        solver.preparePrimariesWarp(thread);
        ASSERT_EQ(thread.warp->counts[QueueTraceRays], 16u);
        slot = thread.warp->batchEntry(QueueTraceRays, 0);
        EstimationWarp& w = thread.warp->slots[slot];
        w.rayHit.ray.tfar = 2.f;
        w.rayHit.hit.geomID = 0;
        w.rayHit.hit.primID = 0;
        w.rayHit.hit.instID[0] = 0;
        thread.warp->resetQueues();
        thread.warp->push(QueueHit, slot);
        solver.hitWarp(thread, true);
    };

    place({0.f, 0.f, 2.f}, 0.035f);
    solver.camera = &camera;
    material.hitNeeds = needsHitContext;
    ASSERT_TRUE(solver.firstPhaseTable.create({4, 4}));
    for (unsigned& k : all(solver.firstPhaseTable))
        k = 0;
    ASSERT_TRUE(solver.xyzImage.create({4, 4}));
    thread.primary.setDivider(4);
    // Every slot's context still holds the camera of an earlier launch.
    EvaluateContext stale{};
    stale.setCamera(camera);
    for (std::uint32_t k = 0; k < ControlWarp::slotCount; ++k) {
        EstimationWarp& w = thread.warp->slots[k];
        w.evaluateContext.cam = stale.cam;
        w.evaluateContext.camCtxPtr = &w.evaluateContext.cam;
        w.cameraEpoch = 1;
    }
    solver.cameraEpoch = 2;

    std::uint16_t slot = 0;
    startAndHit(slot);
    EstimationWarp& w = thread.warp->slots[slot];
    expectCameraNow(w.evaluateContext, "the path's first hit");
    // A second hit of the same path.
    w.rayHit.ray.tfar = 2.f;
    w.rayHit.hit.geomID = 0;
    thread.warp->resetQueues();
    thread.warp->push(QueueHit, slot);
    solver.hitWarp(thread, true);
    expectCameraNow(w.evaluateContext, "the path's second hit");

    // The camera moves between launches: the next launch's paths see where
    // to.
    place({0.f, 1.f, 3.f}, 0.05f);
    solver.cameraEpoch = 3;
    startAndHit(slot);
    expectCameraNow(thread.warp->slots[slot].evaluateContext, "the next path's first hit, the camera moved");
}

TEST_F(StageFixture, ShadowCatcherAndBevelRouting)
{
    instance->flags |= instanceCaptureShadows;
    EstimationWarp& w = cameraHit();
    thread.warp->push(QueueHit, 0);
    solver.hitWarp(thread, true);
    EXPECT_EQ(w.material, &scene->shadowMaterial);
    thread.warp->resetQueues();

    instance->flags &= ~Flags(instanceCaptureShadows);
    material.bevelSamples = 3;
    cameraHit();
    thread.warp->push(QueueHit, 0);
    solver.hitWarp(thread, true);
    EXPECT_EQ(whereIs(0), QueueBevel);
    EXPECT_EQ(w.bevel.probesLeft, 3u);
    EXPECT_EQ(w.bevel.probeCount, 3u);
    thread.warp->resetQueues();

    // A rough path has no detail left to bevel.
    cameraHit().prevSmoothness = 0.3f;
    thread.warp->push(QueueHit, 0);
    solver.hitWarp(thread, true);
    EXPECT_EQ(whereIs(0), QueueHitMaterials);
    EXPECT_EQ(thread.warp->materialContexts[0].context.frameBlend, 0.f);
}

TEST_F(StageFixture, PathRegularisationFromTheThirdVertex)
{
    EstimationWarp& w = cameraHit();
    w.depth = 2;
    w.prevSmoothness = 1.f;
    w.sample.smoothness = 0.5f;
    solver.parameters.causticSharpness = 0.25f;
    thread.warp->push(QueueHit, 0);
    solver.hitWarp(thread, true);
    EXPECT_EQ(w.depth, 3u);
    EXPECT_FLOAT_EQ(w.prevSmoothness, 0.5f);
    // After a mirror the floor is min(1 − 0.5, 1 − 1 × 0.25).
    EXPECT_FLOAT_EQ(w.pathRoughness, 0.5f);
}

TEST_F(StageFixture, MissCountsCameraSamplesAndEndsThePath)
{
    ASSERT_TRUE(solver.film.alpha.create({4, 4}));
    for (float& v : all(solver.film.alpha))
        v = 0.f;
    EstimationWarp& w = cameraHit();
    w.subPixel = (3u << 16) | 5u; // half-pixel (5, 3): pixel (2, 1)
    w.result = {1.f, 2.f, 3.f};
    thread.warp->push(QueueMiss, 0);
    ASSERT_TRUE(solver.missWarp(thread, true));
    EXPECT_EQ(whereIs(0), QueueFree);
    EXPECT_EQ(solver.film.alpha(2, 1), 1.f);
    EXPECT_EQ(pixel[1], 2.f) << "the first-phase result replaces the pixel";

    // Inside an absorbing medium nothing is seen and nothing counted.
    thread.warp->resetQueues();
    w.mediums.records[0].flags |= NestedMedium::absorbing;
    thread.warp->push(QueueMiss, 0);
    solver.missWarp(thread, true);
    EXPECT_EQ(solver.film.alpha(2, 1), 1.f);
    EXPECT_EQ(whereIs(0), QueueFree);
}

TEST_F(StageFixture, SampleResultsOfBothPhases)
{
    ASSERT_TRUE(solver.xyzImage.create({4, 4}));
    for (float3& p : all(solver.xyzImage.image))
        p = {0.f, 0.f, 0.f};
    // Pixel 5 = (1, 1) stands for pixels 6, 9 and 10 in the first iteration.
    MultiListV& links = solver.iteration.navigationLists[0];
    ASSERT_TRUE(links.nodes.create(16 + 3));
    for (unsigned p = 0; p < 16; ++p)
        links.nodes[p] = 0xFFFFFFFFu;
    links.nodes[5] = 16;
    links.nodes[16] = (std::uint64_t(17) << 32) | 6u;
    links.nodes[17] = (std::uint64_t(18) << 32) | 9u;
    links.nodes[18] = (std::uint64_t(0xFFFFFFFFu) << 32) | 10u;

    EstimationWarp& w = thread.warp->slots[1];
    w.pixelTarget = &solver.xyzImage.image(1, 1).x;
    w.subPixel = (2u << 16) | 2u;
    w.result = {0.5f, 1.f, 0.25f};
    solver.addSampleResult(w);
    unsigned written = 0;
    for (float3 const& p : all(solver.xyzImage.image))
        written += p.y == 1.f;
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(solver.xyzImage.image(2, 2).z, 0.25f);
    solver.addEmptySampleNAV({1, 1});
    for (float3 const& p : all(solver.xyzImage.image))
        EXPECT_EQ(p.y, 0.f);

    // Adaptive phase: (10.6, 4.2) of a 16 × 8 image lands at half-pixel
    // (21, 8) and pixel (10, 4), and adds.
    solver.iteration.state = IterationControl::PRODUCTION_UNIFORM;
    ASSERT_TRUE(solver.film.albedoSums.create({32, 16}));
    ASSERT_TRUE(solver.film.normalSums.create({32, 16}));
    for (half3& h : all(solver.film.albedoSums))
        h = {half(0.f), half(0.f), half(0.f)};
    for (half3& h : all(solver.film.normalSums))
        h = {half(0.f), half(0.f), half(0.f)};
    float xyz[3] = {1.f, 1.f, 1.f};
    float level = 0.5f;
    w.pixelTarget = xyz;
    w.levelTarget = &level;
    w.subPixel = (8u << 16) | 21u;
    w.albedo = {0.5f, 0.25f, 1.f};
    w.normal = {0.f, 0.f, 1.f};
    solver.addSampleResult(w);
    EXPECT_EQ(xyz[0], 1.5f);
    EXPECT_EQ(level, 1.5f);
    EXPECT_EQ(float(solver.film.albedoSums(21, 8).y), 0.25f);
    EXPECT_EQ(float(solver.film.normalSums(21, 8).z), 1.f);
}

TEST(FilmSums, HalfSumsRoundAndOverflowAsHalves)
{
    qsi::Qsi film;
    ASSERT_TRUE(film.albedoSums.create({1, 1}));
    film.albedoSums(0, 0) = {half(65504.f), half(0.f), half(1.f)};
    film.addAlbedo({half(1.f), half(0.f), half(0.f)}, {0, 0});
    EXPECT_EQ(float(film.albedoSums(0, 0).x), 65504.f);
    film.addAlbedo({half(32.f), half(0.f), half(0.f)}, {0, 0});
    EXPECT_TRUE(std::isinf(float(film.albedoSums(0, 0).x)));
}

// The slot's next quasi-random number is u: dimension 0 is the base-2
// radical inverse, so the index holds u's binary digits reversed.
void nextNumberIs(EstimationWarp& w, float u)
{
    std::uint64_t index = 0;
    auto const digits = static_cast<std::uint64_t>(std::ldexp(double(u), 20));
    for (int b = 0; b < 20; ++b)
        if (digits & (1ULL << (19 - b)))
            index |= 1ULL << b;
    w.sampler.haltonIndex = index;
    w.sampler.dimension = 0;
}

TEST_F(StageFixture, OpacityPassesThroughOrSamples)
{
    EstimationWarp& w = cameraHit();
    w.material = &material;
    MaterialContext& mc = thread.warp->materialContexts[0].context;
    mc.frame = TangentFrame(float3{0.f, 0.f, 1.f});
    w.hitPoint.normal = {0.f, 0.f, 1.f};
    material.next.pdf = 2.f;
    material.next.weight = specFilled(0.5f);
    material.next.wi = {0.f, 0.6f, 0.8f};
    material.next.smoothness = 0.f;
    material.next.wavelengthIndex = 255;

    mc.opacity = 0.3f;
    nextNumberIs(w, 0.5f);
    ASSERT_TRUE(solver.sampleMaterial(w, mc));
    EXPECT_FLOAT_EQ(w.sample.pdf, 0.7f);
    EXPECT_EQ(w.sample.smoothness, -1.f);
    EXPECT_EQ(w.sample.weight.v[3], 1.f);
    EXPECT_EQ(w.sample.wi.z, -1.f) << "the ray's own direction";

    nextNumberIs(w, 0.2f);
    ASSERT_TRUE(solver.sampleMaterial(w, mc));
    EXPECT_FLOAT_EQ(w.sample.pdf, 0.6f);
    EXPECT_FLOAT_EQ(w.sample.wi.z, 0.8f);

    mc.opacity = 5e-10f;
    w.sampler.dimension = 7;
    ASSERT_TRUE(solver.sampleMaterial(w, mc));
    EXPECT_EQ(w.sampler.dimension, 7u) << "no number drawn";
    EXPECT_FLOAT_EQ(w.sample.pdf, 1.f - 5e-10f);
}

TEST_F(StageFixture, WrongSideSamplesAreMirroredOrLost)
{
    EstimationWarp& w = cameraHit();
    w.material = &material;
    MaterialContext& mc = thread.warp->materialContexts[0].context;
    mc.frame = TangentFrame(float3{0.f, 0.f, 1.f});
    mc.opacity = 1.f;
    w.hitPoint.normal = {0.f, 0.f, 1.f};
    material.next.pdf = 1.f;
    material.next.weight = specFilled(1.f);
    material.next.wavelengthIndex = 255;

    struct Case {
        char const* what;
        float3 local;
        float smoothness;
        bool kept;
        float weight;
    };
    for (Case const& c : {
             Case{"grazing", {1.f, 0.f, -1e-7f}, 0.9f, false, 0.f},
             Case{"too rough to mirror", {0.f, 0.6f, -0.8f}, 0.5f, false, 0.f},
             Case{"mirrored, half weight", {0.f, 0.6f, -0.8f}, 0.7f, true, 0.5f},
             Case{"mirrored, full weight", {0.f, 0.6f, -0.8f}, 0.9f, true, 1.f},
         }) {
        material.next.wi = c.local;
        material.next.smoothness = c.smoothness;
        EXPECT_EQ(solver.sampleMaterial(w, mc), c.kept) << c.what;
        if (c.kept) {
            EXPECT_NEAR(w.sample.weight.v[0], c.weight, 1e-6f) << c.what;
            EXPECT_NEAR(w.sample.wi.z, 0.8f, 1e-6f) << c.what;
        } else {
            EXPECT_EQ(w.sample.pdf, 0.f) << c.what;
        }
    }
}

TEST_F(StageFixture, BounceLimitsEndPaths)
{
    scriptStraightUpSample();

    // Diffuse limit 0: the first diffuse sample ends the path. The albedo
    // weight is spent either way; the colour is added only for a film that
    // keeps the denoiser's guide sums, its one reader.
    solver.parameters.bouncesDiffuse = 0;
    EstimationWarp& w = cameraHit();
    w.material = &material;
    w.hitPoint.normal = {0.f, 0.f, 1.f};
    material.next.smoothness = 0.f;
    for (bool guides : {false, true}) {
        SCOPED_TRACE(guides ? "guide sums" : "no guide sums");
        if (guides) {
            ASSERT_TRUE(solver.film.albedoSums.create({2, 2}));
        }
        w.albedoWeight = 1.f;
        w.albedo = {0.f, 0.f, 0.f};
        thread.warp->resetQueues();
        thread.warp->push(QueueSampleMaterial, 0);
        solver.sampleMaterialWarp(thread, true);
        EXPECT_EQ(whereIs(0), QueueFree);
        EXPECT_EQ(w.albedoWeight, 0.f);
        EXPECT_EQ(w.albedo.x, guides ? 1.f : 0.f) << "the material has no albedo: white, all of it";
    }
    solver.film.albedoSums.free();

    // Glossy limit 2: the third glossy sample ends it.
    solver.parameters.bouncesGlossy = 2;
    material.next.smoothness = 0.6f;
    for (int bounce = 1; bounce <= 3; ++bounce) {
        thread.warp->resetQueues();
        thread.warp->push(QueueSampleMaterial, 0);
        solver.sampleMaterialWarp(thread, true);
        EXPECT_EQ(whereIs(0), bounce < 3 ? QueueTraceRays : QueueFree) << bounce;
    }
    EXPECT_EQ(w.bounces[1], 3u);
    EXPECT_EQ(w.segmentLength, 0.f);
    EXPECT_EQ(w.prevVertex.smoothness, 0.6f);
    EXPECT_GT(w.rayHit.ray.org_z, 0.f) << "reflections leave on the incoming side";
}

TEST_F(StageFixture, TheLastDiffuseBounceEndsWhereNothingLiesBeyond)
{
    scriptStraightUpSample();
    material.next.smoothness = 0.f;
    solver.parameters.bouncesDiffuse = 2;
    struct Case {
        char const* what;
        bool nothingBeyond;
        std::uint8_t spent;
        WarpQueue queue;
    };
    for (Case c : {
             Case{"a bounce left after this one", true, 0, QueueTraceRays},
             Case{"this one spends the last", true, 1, QueueFree},
             Case{"something may shine beyond", false, 1, QueueTraceRays},
             Case{"already past the limit", false, 2, QueueFree},
         }) {
        EstimationWarp& w = cameraHit();
        w.material = &material;
        w.hitPoint.normal = {0.f, 0.f, 1.f};
        w.albedoWeight = 0.f;
        w.bounces[0] = c.spent;
        solver.endAtDiffuseLimit = c.nothingBeyond;
        thread.warp->resetQueues();
        thread.warp->push(QueueSampleMaterial, 0);
        solver.sampleMaterialWarp(thread, true);
        EXPECT_EQ(whereIs(0), c.queue) << c.what;
    }
}

TEST_F(StageFixture, NothingBeyondTheDiffuseLimitOnlyInDarkDiffuseScenes)
{
    ScriptedMaterial diffuse;
    diffuse.sides = sideReflects;
    diffuse.lowestSmoothness = diffuse.highestSmoothness = 0.f;
    ScriptedMaterial glossy;
    glossy.sides = sideReflects;
    glossy.lowestSmoothness = 0.f;
    glossy.highestSmoothness = 0.5f;
    InstanceEmitterData record;
    SceneEnvironmentSystem& environments = scene->environmentSystem;
    struct Case {
        char const* what;
        Material const* second; // the second surface's material
        bool secondAttached;
        bool secondEmits;
        float3 zenith;          // of the first channel's colour dome
        bool skyInSecondChannel;
        Material const* ground; // null: no ground plane
        bool expected;
    };
    float3 const black{0.f, 0.f, 0.f};
    Case const cases[] = {
        {"diffuse surfaces under a black dome", &diffuse, true, false, black, false, nullptr, true},
        {"a glossy surface", &glossy, true, false, black, false, nullptr, false},
        {"a glossy surface no ray can meet", &glossy, false, false, black, false, nullptr, true},
        {"an emitting surface", &diffuse, true, true, black, false, nullptr, false},
        {"a lit dome", &diffuse, true, false, {1.f, 1.f, 1.f}, false, nullptr, false},
        {"a sky in one channel", &diffuse, true, false, black, true, nullptr, false},
        {"a glossy ground plane", &diffuse, true, false, black, false, &glossy, false},
        {"a diffuse ground plane", &diffuse, true, false, black, false, &diffuse, true},
    };
    Instance first;
    Instance second;
    holdTwoInstances(first, second);
    GroundSurface ground;
    for (Case const& c : cases) {
        for (unsigned k = 0; k < illuminationChannelCount; ++k) {
            environments.system.environments[k] = &environments.atmospheres[k].colorDome;
            environments.atmospheres[k].colorDome.zenithRadiance = k == 0 ? c.zenith : black;
        }
        if (c.skyInSecondChannel)
            environments.system.environments[1] = &environments.atmospheres[1].hosekSky;
        first.material = &diffuse;
        first.embreeInstanceId = reservedInstanceSlots;
        second.material = c.second;
        second.embreeInstanceId = c.secondAttached ? reservedInstanceSlots + 1 : RTC_INVALID_GEOMETRY_ID;
        second.emitterData = c.secondEmits ? &record : nullptr;
        instance->material = c.ground != nullptr ? c.ground : &material;
        scene->spacePartition.groundIntersector = c.ground != nullptr ? &ground : nullptr;
        scene->spacePartition.groundInstance = c.ground != nullptr ? instance : nullptr;
        EXPECT_EQ(rc::Solver::NothingBeyondDiffuseLimit(scene->view()), c.expected) << c.what;
    }
    releaseTwoInstances();
    instance->material = &material;
}

// Material sampling keeps the vertex a ray leaves only where a light weighs
// that ray's light by it: an emitter a ray can hit, or a sampled dome. Only
// a plain point light has no surface to hit; a dome's or a sun's emitter is
// met by rays though the ray tracer does not hold it.
TEST_F(StageFixture, TheSendingVertexIsKeptWhereALightWeighsIt)
{
    ScriptedMaterial diffuse;
    FlatLight light;
    PointSurface pointSurface;
    EmitterPoint pointLight{tq::quelt_sdk::Node()};
    InstanceEmitterData record;
    struct Case {
        char const* what;
        Material const* material; // the second surface's
        bool elementShines;       // one element of the second surface shows the light's material
        bool attached;            // the ray tracer holds the second surface
        bool emitterRecord;       // the second surface is in the emitter list
        bool point;               // the second surface is a point
        bool ground;              // the second surface is the ground plane's instance
        bool cameraInside;        // the camera starts inside the second surface
        bool dome;                // direct lighting samples a dome
        bool expected;
    };
    Case const cases[] = {
        {"diffuse surfaces, no dome", &diffuse, false, true, false, false, false, false, false, false},
        {"a shining surface", &light, false, true, false, false, false, false, false, true},
        {"one shining element", &diffuse, true, true, false, false, false, false, false, true},
        {"a surface in the emitter list", &diffuse, false, true, true, false, false, false, false, true},
        {"an emitter the ray tracer does not hold", &light, false, false, true, false, false, false, false, true},
        {"a plain point light", &pointLight, false, false, true, true, false, false, false, false},
        {"a shining ground plane", &light, false, false, false, false, true, false, false, true},
        {"a camera inside a shining surface", &light, false, false, false, false, false, true, false, true},
        {"a sampled dome", &diffuse, false, true, false, false, false, false, true, true},
    };
    Instance first;
    Instance second;
    record.instance = &second;
    holdTwoInstances(first, second);
    ASSERT_TRUE(scene->renderData.cameraMediums.create(1));
    scene->renderData.cameraMediums[0] = &second;
    GroundSurface ground;
    for (Case const& c : cases) {
        first.material = &diffuse;
        first.embreeInstanceId = reservedInstanceSlots;
        second.material = c.material;
        second.intersector = c.point ? static_cast<Intersector*>(&pointSurface) : &surface;
        record.emitter = c.point ? static_cast<Emitter*>(&pointLight) : &light;
        second.materialsPerElement.free();
        if (c.elementShines) {
            ASSERT_TRUE(second.materialsPerElement.create(2));
            second.materialsPerElement[0] = &diffuse;
            second.materialsPerElement[1] = &light;
        }
        second.embreeInstanceId = c.attached ? reservedInstanceSlots + 1 : RTC_INVALID_GEOMETRY_ID;
        second.emitterData = c.emitterRecord ? &record : nullptr;
        scene->spacePartition.groundIntersector = c.ground ? &ground : nullptr;
        scene->spacePartition.groundInstance = c.ground ? &second : nullptr;
        scene->renderData.cameraMediums.size = c.cameraInside ? 1 : 0;
        EXPECT_EQ(rc::Solver::AnyLightWeighsSendingVertex(scene->view(), c.dome ? instance : nullptr), c.expected)
            << c.what;
    }
    scene->renderData.cameraMediums.free();
    releaseTwoInstances();

    // Without a reader, a glossy sample leaves the record as it was.
    scriptStraightUpSample();
    material.next.smoothness = 0.6f;
    EstimationWarp& w = cameraHit();
    w.material = &material;
    w.hitPoint.normal = {0.f, 0.f, 1.f};
    for (bool records : {true, false}) {
        solver.recordsSendingVertex = records;
        w.prevVertex.smoothness = -5.f;
        thread.warp->resetQueues();
        thread.warp->push(QueueSampleMaterial, 0);
        solver.sampleMaterialWarp(thread, true);
        EXPECT_EQ(whereIs(0), QueueTraceRays) << records;
        EXPECT_EQ(w.prevVertex.smoothness, records ? 0.6f : -5.f) << records;
    }
}

TEST_F(StageFixture, ShadowCatchersAreFoundAmongInstancesAndCameraMedia)
{
    Instance catcher;
    catcher.flags = instanceCaptureShadows;
    ASSERT_TRUE(scene->instances.create(2));
    scene->instances[0] = instance;
    scene->instances[1] = nullptr;
    EXPECT_FALSE(rc::Solver::AnyInstanceCapturesShadows(scene->view())) << "none";
    scene->instances[1] = &catcher;
    EXPECT_TRUE(rc::Solver::AnyInstanceCapturesShadows(scene->view())) << "an instance";
    scene->instances[1] = nullptr;
    ASSERT_TRUE(scene->renderData.cameraMediums.create(1));
    scene->renderData.cameraMediums[0] = &catcher;
    EXPECT_TRUE(rc::Solver::AnyInstanceCapturesShadows(scene->view())) << "the camera's medium";
    scene->renderData.cameraMediums.free();
}

TEST_F(StageFixture, EmitterSeenFromTheCamera)
{
    FlatLight light;
    light.falloff = constant;
    EstimationWarp& w = cameraHit();
    w.depth = 2;
    w.material = &light;
    w.throughput = specFilled(2.f);
    facingContext(true);
    thread.warp->push(QueueHitMaterials, 0);
    ASSERT_TRUE(solver.hitMaterialsWarp(thread, true));
    // Full radiance times throughput, no falloff at depth 2: Y = 8 × 2 × 1/8.
    EXPECT_FLOAT_EQ(w.result.y, 2.f);
    EXPECT_EQ(whereIs(0), QueueSampleMaterial);

    // The back of a light adds nothing.
    thread.warp->resetQueues();
    w.result = {0.f, 0.f, 0.f};
    facingContext(false);
    thread.warp->push(QueueHitMaterials, 0);
    solver.hitMaterialsWarp(thread, true);
    EXPECT_EQ(w.result.y, 0.f);
    EXPECT_EQ(whereIs(0), QueueSampleMaterial) << "not directional: the path goes on";
}

TEST_F(StageFixture, EmitterAfterAMirrorTakesItsFalloff)
{
    FlatLight light;
    struct Case {
        EnumEmitterFalloff falloff;
        float y;
    };
    for (Case c : {Case{quadratic, 1.f}, Case{linear, 2.f}, Case{constant, 4.f}}) {
        light.falloff = c.falloff;
        EstimationWarp& w = cameraHit();
        thread.warp->resetQueues();
        w.depth = 3;
        w.material = &light;
        w.prevVertex.smoothness = 1.f; // a mirror: weight 1
        w.segmentLength = 2.f;
        facingContext(true);
        thread.warp->push(QueueHitMaterials, 0);
        solver.hitMaterialsWarp(thread, true);
        EXPECT_FLOAT_EQ(w.result.y, c.y) << c.falloff;
    }

    // Illumination off: only near-mirror paths see it, ramping up to 1.
    light.falloff = quadratic;
    light.lightFlags = noIllumination;
    for (auto [smoothness, y] : {std::pair{0.9f, 0.f}, std::pair{0.99f, 0.6f}}) {
        EstimationWarp& w = cameraHit();
        thread.warp->resetQueues();
        w.depth = 3;
        w.material = &light;
        w.prevVertex.smoothness = smoothness;
        facingContext(true);
        thread.warp->push(QueueHitMaterials, 0);
        solver.hitMaterialsWarp(thread, true);
        EXPECT_NEAR(w.result.y, y, 1e-4f) << smoothness;
    }
}

// n emitter instances on LightSurface above a vertex at the origin facing up.
struct EmitterChoice : StageFixture {
    // The switches the hit stage asks for a ray that material sampling sent:
    // a light without render flags has them all.
    static constexpr Flags kSeenByScatteredRays =
        instanceVisibleToIndirect | instanceVisibleInReflection | instanceVisibleInRefraction;

    void makeLights(unsigned n)
    {
        ASSERT_TRUE(scene->renderData.emitters.create(n));
        ASSERT_TRUE(scene->instances.create(n + 1));
        scene->instances[0] = instance;
        for (unsigned i = 0; i < n; ++i) {
            auto* light = new Instance();
            light->index = i + 1;
            light->intersector = &lightSurface;
            light->material = &flatLight;
            light->flags = kSeenByScatteredRays;
            scene->instances[i + 1] = light;
            scene->renderData.emitters[i].instance = light;
            scene->renderData.emitters[i].emitter = &flatLight;
        }
        solver.emitterPickProbability = 1.f / float(n);
    }

    unsigned sample(bool single, std::uint32_t flags = 1)
    {
        EstimationWarp& w = thread.warp->slots[0];
        w.hitPoint.position = {0.f, 0.f, 0.f};
        w.hitPoint.normal = {0.f, 0.f, 1.f};
        w.hitPoint.frontPosition = {0.f, 0.f, 1e-4f};
        w.hitPoint.backPosition = {0.f, 0.f, -1e-4f};
        w.hitPoint.kind = HitPoint::kindSurface;
        MaterialContext& mc = thread.warp->materialContexts[0].context;
        mc.frame = TangentFrame(float3{0.f, 0.f, 1.f});
        mc.hitFlags = 0;
        return solver.sampleEmitterDL(w.dlSamples, w.sampler, {0.5f, 0.5f}, w.hitPoint, mc, flags, ~0ull, single);
    }

    LightSurface lightSurface;
    FlatLight flatLight;
};

TEST_F(EmitterChoice, SamplesPerVertexByCandidateCount)
{
    struct Case {
        unsigned lights;
        bool single;
        unsigned samples;
        float pdf;
    };
    for (Case c : {
             Case{9, false, 2, 2.f / 9.f},
             Case{9, true, 1, 1.f / 9.f},
             Case{8, false, 1, 1.f / 8.f},
             Case{64, false, 8, 8.f / 64.f},
             Case{65, false, 1, 1.f / 65.f},
         }) {
        makeLights(c.lights);
        unsigned const n = sample(c.single);
        ASSERT_EQ(n, c.samples) << c.lights;
        for (unsigned i = 0; i < n; ++i)
            EXPECT_FLOAT_EQ(thread.warp->slots[0].dlSamples[i].pdf, c.pdf) << c.lights;
        // The pick probability a hit on one of them would be weighted with.
        PdfEmitterDL query{};
        query.instance = scene->instances[1];
        query.point = {0.f, 0.f, 1e-4f};
        query.originNormal = {0.f, 0.f, 1.f};
        query.flags = SampleEmitterDL::flagFrontAccepted;
        float const expected = c.lights > 64 ? 1.f / 65.f : c.single ? 1.f / float(c.lights) : c.pdf;
        EXPECT_FLOAT_EQ(solver.probabilityPickInstanceEmitterDL(query, ~0ull, c.single), expected) << c.lights;
    }
    // A vertex that lets light in from neither side gets nothing.
    makeLights(3);
    EXPECT_EQ(sample(false, 0), 0u);
}

// A scene whose one light is a plain point light takes the short path: its
// samples are measured from the shadow ray's origin, and its radiance comes
// from a table per wavelength set that must match what the light answers.
TEST_F(EmitterChoice, LonePointLightSamplesAndRadiance)
{
    PointSurface pointSurface;
    EmitterPoint light{tq::quelt_sdk::Node()};
    light.lightColor = Rgb{1.f, 0.5f, 0.25f};
    light.intensityScale = 2.f;
    light.whiteRadiant = 1.0;
    ASSERT_TRUE(scene->renderData.emitters.create(1));
    ASSERT_TRUE(scene->instances.create(2));
    scene->instances[0] = instance;
    auto* lightInstance = new Instance();
    lightInstance->index = 1;
    lightInstance->intersector = &pointSurface;
    lightInstance->material = &light;
    Matrix4d placed = Matrix4d::identity();
    placed.m[2][3] = 3.0;
    ASSERT_TRUE(lightInstance->updateMatrixes(placed, true));
    scene->instances[1] = lightInstance;
    scene->renderData.emitters[0].instance = lightInstance;
    scene->renderData.emitters[0].emitter = &light;
    solver.emitterPickProbability = 1.f;
    solver.lonePointLight = rireri::cpu::Solver::findLonePointLight(scene->view());
    ASSERT_NE(solver.lonePointLight, nullptr);

    // Sides accepted by the material, and what the vertex at the origin
    // (pushed off by 1e-4 along +z) gets from the light at z = 3.
    struct Case {
        std::uint32_t flags;
        unsigned samples;
    };
    for (Case c : {Case{1, 1}, Case{3, 1}, Case{2, 0}}) {
        ASSERT_EQ(sample(false, c.flags), c.samples) << c.flags;
        if (c.samples == 0)
            continue;
        SampleEmitterDL const& s = thread.warp->slots[0].dlSamples[0];
        EXPECT_NE(s.flags & SampleEmitterDL::flagFrontSide, 0u);
        EXPECT_NE(s.flags & SampleEmitterDL::flagAreaBased, 0u);
        EXPECT_EQ(s.pdf, 1.f);
        EXPECT_NEAR(s.distance, 3.f - 1e-4f, 1e-5f);
        EXPECT_NEAR(s.geometryTerm * s.distance * s.distance, 1.f, 1e-5f);
        EXPECT_NEAR(s.direction.z, 1.f, 1e-6f);
        EXPECT_NEAR(s.normal.z, -1.f, 1e-6f);
    }

    ASSERT_TRUE(solver.spectralData.create(3));
    for (std::uint64_t i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            solver.spectralData[i].emissionRed[k] = 0.1f * float(k + i);
            solver.spectralData[i].emissionGreen[k] = 0.05f * float(8 - k);
            solver.spectralData[i].emissionBlue[k] = 0.02f * float(i);
        }
    solver.fillLoneLightRadiance();
    ASSERT_EQ(solver.loneLightRadiance.size, 3u);
    SampleEmitterDL const none{};
    for (std::uint64_t i = 0; i < 3; ++i) {
        SpecF expected = specFilled(0.f);
        light.onRadianceByDL(expected, solver.spectralData[i], none);
        SpecF const* tabled = solver.loneLightRadianceFor(&solver.spectralData[i]);
        ASSERT_NE(tabled, nullptr) << i;
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_EQ(tabled->v[k], expected.v[k]) << i << " " << k;
    }
    // A set outside the table has no entry.
    SpectralConversion::VectorizedData const other{};
    EXPECT_EQ(solver.loneLightRadianceFor(&other), nullptr);

    // Without a lone point light the table is dropped.
    solver.lonePointLight = nullptr;
    solver.fillLoneLightRadiance();
    EXPECT_EQ(solver.loneLightRadiance.size, 0u);
    EXPECT_EQ(solver.loneLightRadianceFor(&solver.spectralData[0]), nullptr);
}

// A scene lit by plain point lights alone skips their surface's and
// emitter's screening answers, which it knows: the vertex must get the same
// sample either way, with the light behind it screened out when only its
// front takes light. Two to eight of them have their radiance tabled per
// wavelength set, exactly as each light answers; another emitter in the
// scene turns both off.
TEST_F(EmitterChoice, PlainPointLightsScreenAndTable)
{
    PointSurface pointSurface;
    EmitterPoint first{tq::quelt_sdk::Node()};
    EmitterPoint second{tq::quelt_sdk::Node()};
    EmitterPoint third{tq::quelt_sdk::Node()};
    EmitterPoint* const lights[3] = {&first, &second, &third};
    float const heights[3] = {3.f, -2.f, 5.f};
    ASSERT_TRUE(scene->renderData.emitters.create(3));
    ASSERT_TRUE(scene->instances.create(4));
    scene->instances[0] = instance;
    for (unsigned i = 0; i < 3; ++i) {
        lights[i]->lightColor = Rgb{1.f, 0.5f * float(i), 0.25f};
        lights[i]->intensityScale = 1.f + float(i);
        lights[i]->whiteRadiant = 1.0;
        auto* placedLight = new Instance();
        placedLight->index = i + 1;
        placedLight->intersector = &pointSurface;
        placedLight->material = lights[i];
        Matrix4d placed = Matrix4d::identity();
        placed.m[0][3] = 0.5 * double(i);
        placed.m[2][3] = double(heights[i]);
        ASSERT_TRUE(placedLight->updateMatrixes(placed, true));
        scene->instances[i + 1] = placedLight;
        scene->renderData.emitters[i].instance = placedLight;
        scene->renderData.emitters[i].emitter = lights[i];
    }
    solver.emitterPickProbability = 1.f / 3.f;
    solver.lonePointLight = nullptr;

    EstimationWarp& w = thread.warp->slots[0];
    // Sides accepted, and whether the vertex gets a sample with a stream
    // draw that picks the last candidate.
    for (std::uint32_t flags : {1u, 3u}) {
        SampleEmitterDL got[2];
        unsigned counts[2];
        for (bool plain : {false, true}) {
            solver.plainPointLights = plain;
            w.sampler.dimension = 256;
            w.sampler.rngState = 0x853C49E6748FEA9BULL;
            w.sampler.rngInc = 0xDA3E39CB94B95BDBULL;
            counts[plain] = sample(false, flags);
            got[plain] = w.dlSamples[0];
        }
        ASSERT_EQ(counts[0], counts[1]) << flags;
        EXPECT_EQ(counts[1], 1u) << flags;
        EXPECT_EQ(got[0].instance, got[1].instance) << flags;
        EXPECT_EQ(got[0].pdf, got[1].pdf) << flags;
        EXPECT_EQ(got[0].distance, got[1].distance) << flags;
        EXPECT_EQ(got[0].direction.z, got[1].direction.z) << flags;
        // Front only: the light below is no candidate.
        EXPECT_EQ(got[1].pdf, flags == 1u ? 0.5f : 1.f / 3.f) << flags;
    }

    ASSERT_TRUE(solver.spectralData.create(2));
    for (std::uint64_t i = 0; i < 2; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            solver.spectralData[i].emissionRed[k] = 0.1f * float(k + i);
            solver.spectralData[i].emissionGreen[k] = 0.05f * float(8 - k);
            solver.spectralData[i].emissionBlue[k] = 0.02f * float(i + 1);
        }
    solver.plainPointLights = false;
    solver.fillPointLightRadiance();
    EXPECT_TRUE(solver.plainPointLights);
    ASSERT_EQ(solver.tabledPointLights, 3u);
    SampleEmitterDL const none{};
    for (std::uint32_t light = 0; light < 3; ++light) {
        for (std::uint64_t i = 0; i < 2; ++i) {
            SpecF expected = specFilled(0.f);
            lights[light]->onRadianceByDL(expected, solver.spectralData[i], none);
            SpecF const* tabled = solver.pointLightRadianceFor(light, &solver.spectralData[i]);
            ASSERT_NE(tabled, nullptr) << light << " " << i;
            for (unsigned k = 0; k < 8; ++k)
                EXPECT_EQ(tabled->v[k], expected.v[k]) << light << " " << i << " " << k;
        }
    }
    SpectralConversion::VectorizedData const other{};
    EXPECT_EQ(solver.pointLightRadianceFor(0, &other), nullptr);
    EXPECT_EQ(solver.pointLightRadianceFor(3, &solver.spectralData[0]), nullptr);

    // Their direct-light weights are one only while no light has a falloff
    // other than the quadratic, a share between lobes or a split by path
    // type; one such light makes the contributions of all take the tests.
    EXPECT_TRUE(solver.pointLightsUnitWeights);
    struct WeightCase {
        EnumEmitterFalloff falloff;
        std::uint16_t flags;
    };
    WeightCase const weighted[] = {
        {linear, 0},
        {constant, 0},
        {quadratic, weightedContribution},
        {quadratic, EstimationWarp::emitterAcceptsSplit},
        {quadratic, EstimationWarp::emitterAcceptsSplitLobe},
    };
    for (WeightCase const& c : weighted) {
        second.falloff = c.falloff;
        second.lightFlags = c.flags;
        solver.fillPointLightRadiance();
        EXPECT_FALSE(solver.pointLightsUnitWeights) << int(c.falloff) << " " << c.flags;
        EXPECT_EQ(solver.tabledPointLights, 3u);
    }
    second.falloff = quadratic;
    second.lightFlags = 0;
    solver.fillPointLightRadiance();
    EXPECT_TRUE(solver.pointLightsUnitWeights);

    // One emitter of another kind: neither the screening shortcut nor tables.
    scene->renderData.emitters[2].instance->intersector = &lightSurface;
    solver.fillPointLightRadiance();
    EXPECT_FALSE(solver.plainPointLights);
    EXPECT_FALSE(solver.pointLightsUnitWeights);
    EXPECT_EQ(solver.tabledPointLights, 0u);
    EXPECT_EQ(solver.pointLightRadianceFor(0, &solver.spectralData[0]), nullptr);
    scene->renderData.emitters[2].instance->intersector = &pointSurface;
}

TEST_F(EmitterChoice, DirectLightPreparationRoutes)
{
    makeLights(3);
    EstimationWarp& w = cameraHit();
    w.material = &material;
    material.sides = 1;
    sample(false);
    w.prevSmoothness = 0.5f;
    w.depth = 128;
    thread.warp->push(QueuePrepareDL, 0);
    solver.prepareDirectLightWarp(thread, true);
    EXPECT_EQ(whereIs(0), QueueSampleMaterial) << "no direct light from depth 128 on";
}

TEST_F(StageFixture, FirstPhaseHandsOutThisIterationsPixels)
{
    ASSERT_TRUE(solver.firstPhaseTable.create({4, 4}));
    for (unsigned& k : all(solver.firstPhaseTable))
        k = 0;
    solver.firstPhaseTable(3, 3) = 1; // sampled in the next iteration
    solver.firstPhaseTable(1, 0) = 2;
    thread.primary.setDivider(4);
    solver.primaryCounter = 0;
    unsigned const n = solver.generatePrimaryWarp(thread.primary);
    ASSERT_EQ(n, 14u);
    for (unsigned i = 0; i < n; ++i) {
        uint2 const p = thread.primary.pixels[i];
        EXPECT_FALSE(p.x == 3 && p.y == 3);
        EXPECT_FALSE(p.x == 1 && p.y == 0);
    }
    EXPECT_EQ(thread.primary.pixels[1].x, 2u);
    EXPECT_EQ(thread.primary.pixels[13].y, 3u);
    EXPECT_EQ(solver.generatePrimaryWarp(thread.primary), 0u) << "the share is used up";

    // The next iteration takes the pixel that waited for it.
    solver.iteration.iterations = 1;
    solver.primaryCounter = 0;
    ASSERT_EQ(solver.generatePrimaryWarp(thread.primary), 1u);
    EXPECT_EQ(thread.primary.pixels[0].x, 3u);
}

// Shadow rays from the origin toward a light point at (0, 0, 5), over an
// empty ray-tracing scene with a ground plane at z = 1 in between.
struct ShadowRays : StageFixture {
    ShadowRays()
    {
        device = rtcNewDevice(nullptr);
        embree = rtcNewScene(device);
        rtcCommitScene(embree);
        scene->spacePartition.embreeScene = embree;
        ground.height = 1.f;
        scene->spacePartition.groundInstance = instance;
        material.flags = 0; // opaque
    }
    ~ShadowRays() override
    {
        scene->spacePartition.embreeScene = nullptr;
        scene->spacePartition.groundIntersector = nullptr;
        scene->spacePartition.groundInstance = nullptr;
        rtcReleaseScene(embree);
        rtcReleaseDevice(device);
    }

    EstimationWarp& shadowRay(std::uint32_t sampleIndex)
    {
        EstimationWarp& w = cameraHit();
        w.material = &material;
        w.hitPoint = {};
        w.hitPoint.kind = HitPoint::kindSurfaceless;
        SampleEmitterDL& sample = w.dlSamples[sampleIndex];
        sample = {};
        sample.instance = &lightInstance;
        sample.point = {0.f, 0.f, 5.f};
        sample.direction = {0.f, 0.f, 1.f};
        sample.distance = 5.f;
        sample.flags = SampleEmitterDL::flagSurfaceless;
        sample.prepareRay(w.auxRayHit, w.hitPoint);
        w.dlSampleIndex = sampleIndex;
        w.flags = 0;
        w.mediumsDL.resetForRay();
        thread.warp->resetQueues();
        thread.warp->push(QueueTraceRaysDL, 0);
        return w;
    }

    // The entry slot 0 left in queue q, with its occluded bit.
    std::uint16_t entryIn(WarpQueue q) const
    {
        EXPECT_EQ(thread.warp->counts[q], 1u);
        return thread.warp->batchEntry(q, 0);
    }

    RTCDevice device = nullptr;
    RTCScene embree = nullptr;
    GroundSurface ground;
    Instance lightInstance;
};

TEST_F(ShadowRays, NothingInTheWayIsVisible)
{
    shadowRay(1);
    ASSERT_TRUE(solver.traceRaysDirectLightingWarp(thread, true));
    EXPECT_EQ(entryIn(QueueComputeDL), 0u);
}

TEST_F(ShadowRays, AnOpaqueGroundBlocks)
{
    scene->spacePartition.groundIntersector = &ground;
    instance->flags = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;
    shadowRay(1);
    solver.traceRaysDirectLightingWarp(thread, true);
    EXPECT_EQ(entryIn(QueueComputeDL), 0x8000u) << "occluded";

    // The last sample occluded skips the evaluation.
    shadowRay(0);
    solver.traceRaysDirectLightingWarp(thread, true);
    EXPECT_EQ(entryIn(QueueSampleMaterial), 0u);
}

TEST_F(ShadowRays, SurfacesThatCannotBlockArePassed)
{
    scene->spacePartition.groundIntersector = &ground;
    struct Case {
        char const* what;
        Flags flags;
    };
    for (Case c : {
             Case{"casts no shadow", instancePathVisible | instanceVisibleToIndirect},
             Case{"invisible to indirect rays", instancePathVisible | instanceCastShadows},
             Case{"hidden", instanceVisibleToIndirect | instanceCastShadows},
             Case{"captures shadows", instancePathVisible | instanceVisibleToIndirect | instanceCastShadows |
                                          instanceCaptureShadows},
         }) {
        instance->flags = c.flags;
        EstimationWarp& w = shadowRay(1);
        solver.traceRaysDirectLightingWarp(thread, true);
        EXPECT_EQ(entryIn(QueueTraceRaysDL), 0u) << c.what;
        // Re-aimed from just above the plane toward the light point.
        EXPECT_GT(w.auxRayHit.ray.org_z, 1.f) << c.what;
        EXPECT_NEAR(w.auxRayHit.ray.tfar, 4.f, 1e-4f) << c.what;
        // Straight up, made unit through the processor's reciprocal estimate.
        EXPECT_NEAR(w.auxRayHit.ray.dir_z, 1.f, engine_test::refinedRelativeTolerance) << c.what;
    }
}

TEST_F(ShadowRays, TheSampledLightItselfIsVisible)
{
    scene->spacePartition.groundIntersector = &ground;
    instance->flags = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;
    InstanceEmitterData record;
    instance->emitterData = &record;
    EstimationWarp& w = shadowRay(1);
    w.dlSamples[1].instance = instance;
    solver.traceRaysDirectLightingWarp(thread, true);
    EXPECT_EQ(entryIn(QueueComputeDL), 0u);
    instance->emitterData = nullptr;
}

TEST_F(ShadowRays, ShadowCatcherRecordsTheShadow)
{
    scene->spacePartition.groundIntersector = &ground;
    instance->flags = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;
    lightInstance.flags = instanceCaptureShadows;
    EstimationWarp& w = shadowRay(1);
    w.instance = &lightInstance; // the vertex lies on a shadow catcher
    solver.traceRaysDirectLightingWarp(thread, true);
    EXPECT_EQ(entryIn(QueueComputeDL), 0u) << "no occluded bit: the shadow pass takes it";
    EXPECT_TRUE(w.flags & EstimationWarp::flagDLTransmittance);
    EXPECT_EQ(w.dlTransmittance.v[4], 0.f);
}

TEST_F(ShadowRays, TraceStageSortsHitsAndMisses)
{
    scene->spacePartition.groundIntersector = &ground;
    struct Case {
        char const* what;
        float3 origin;
        float3 direction;
        bool scattering;
        WarpQueue queue;
    };
    for (Case const& c : {
             Case{"down onto the ground", {0.f, 0.f, 3.f}, {0.f, 0.f, -1.f}, false, QueueHit},
             Case{"up onto it from below", {0.f, 0.f, -1.f}, {0.f, 0.f, 1.f}, false, QueueHit},
             Case{"parallel to it", {0.f, 0.f, 3.f}, {1.f, 0.f, 0.f}, false, QueueMiss},
             Case{"away from it", {0.f, 0.f, 3.f}, {0.f, 0.f, 1.f}, false, QueueMiss},
             Case{"ends inside a scattering medium", {0.f, 0.f, 3.f}, {1.f, 0.f, 0.f}, true, QueueHit},
         }) {
        EstimationWarp& w = cameraHit();
        rc::impl::startRay(w.rayHit, c.origin, c.direction, 1e24f);
        w.mediums.records[0].flags = NestedMedium::used | NestedMedium::hasIor;
        if (c.scattering)
            w.mediums.records[0].flags |= NestedMedium::scatters;
        thread.warp->resetQueues();
        thread.warp->push(QueueTraceRays, 0);
        ASSERT_TRUE(solver.traceRaysWarp(thread, true));
        EXPECT_EQ(whereIs(0), c.queue) << c.what;
        if (c.queue == QueueHit && !c.scattering) {
            EXPECT_FLOAT_EQ(w.rayHit.ray.tfar, 2.f) << c.what;
            EXPECT_EQ(w.rayHit.hit.instID[0], instance->index) << c.what;
        }
    }
    // Fifteen rays wait for a full batch unless flushed.
    thread.warp->resetQueues();
    for (std::uint16_t k = 0; k < 15; ++k)
        thread.warp->push(QueueTraceRays, k);
    EXPECT_FALSE(solver.traceRaysWarp(thread, false));
    EXPECT_EQ(thread.warp->counts[QueueTraceRays], 15u);
}

// Two quads placed in the top-level scene itself under their instances'
// indices, as the space partition places a mesh of one instance: instance
// 0's with a map of the geometric normal as its user data (a mesh placed
// under a transform), instance 1's with none. Quad 0 spans x in [-2, 0],
// quad 1 x in [0, 2], both in the plane z = 0.
struct DirectHits : StageFixture {
    DirectHits()
    {
        device = rtcNewDevice(nullptr);
        top = rtcNewScene(device);
        EXPECT_TRUE(scene->instances.create(2));
        scene->instances[0] = instance;
        second = new Instance();
        second->index = 1;
        second->intersector = &secondSurface;
        second->material = &material;
        second->flags = instance->flags;
        scene->instances[1] = second;
        attach(0, -2.f, map);
        attach(1, 0.f, nullptr);
        rtcCommitScene(top);
        scene->spacePartition.embreeScene = top;
        // As the solver sets up its path threads' contexts.
        rtcInitRayQueryContext(&thread.rayContext);
        thread.rayContext.instID[0] = ~0u;
        for (Instance* placed : {instance, second}) {
            placed->intersector->embreeDirect = true;
            placed->embreeInstanceId = placed->index;
        }
    }
    ~DirectHits() override
    {
        scene->spacePartition.embreeScene = nullptr;
        rtcReleaseScene(top);
        rtcReleaseDevice(device);
    }

    void attach(unsigned id, float x0, float const* userData)
    {
        float const corners[12] = {x0, -1.f, 0.f, x0 + 2.f, -1.f, 0.f, x0 + 2.f, 1.f, 0.f, x0, 1.f, 0.f};
        RTCGeometry g = tq_test::newQuad(device, corners);
        rtcSetGeometryUserData(g, const_cast<float*>(userData));
        rtcAttachGeometryByID(top, g, id);
        rtcReleaseGeometry(g);
    }

    // The hit the trace stage leaves for a ray straight down at x.
    RTCHit traced(float x)
    {
        EstimationWarp& w = cameraHit();
        rc::impl::startRay(w.rayHit, {x, 0.25f, 2.f}, {0.f, 0.f, -1.f}, 1e24f);
        w.mediums.records[0].flags = NestedMedium::used | NestedMedium::hasIor;
        thread.warp->resetQueues();
        thread.warp->push(QueueTraceRays, 0);
        EXPECT_TRUE(solver.traceRaysWarp(thread, true));
        EXPECT_EQ(whereIs(0), QueueHit);
        return w.rayHit.hit;
    }

    // The same ray's hit as Embree and the geometry's own user data name it.
    RTCHit named(float x)
    {
        RTCRayHit r;
        rc::impl::startRay(r, {x, 0.25f, 2.f}, {0.f, 0.f, -1.f}, 1e24f);
        RTCIntersectArguments arguments;
        rtcInitIntersectArguments(&arguments);
        arguments.context = &thread.rayContext;
        rtcIntersect1(top, &r, &arguments);
        nameInstanceOfDirectHit(top, r.hit);
        return r.hit;
    }

    void expectNamedAlike(char const* what)
    {
        for (float x : {-1.f, 1.f}) {
            RTCHit const got = traced(x);
            RTCHit const want = named(x);
            EXPECT_EQ(got.instID[0], x < 0.f ? 0u : 1u) << what << ' ' << x;
            EXPECT_EQ(got.instID[0], want.instID[0]) << what << ' ' << x;
            EXPECT_EQ(got.geomID, 0u) << what << ' ' << x;
            EXPECT_EQ(got.primID, want.primID) << what << ' ' << x;
            // Exact: the map's entries and Embree's normal are small binary
            // fractions.
            EXPECT_EQ(got.Ng_x, want.Ng_x) << what << ' ' << x;
            EXPECT_EQ(got.Ng_y, want.Ng_y) << what << ' ' << x;
            EXPECT_EQ(got.Ng_z, want.Ng_z) << what << ' ' << x;
        }
    }

    // Takes Embree's normal of quad 0, along z, to all three axes.
    float const map[9] = {0.5f, 0.f, 2.f, 0.f, 1.f, -3.f, 0.f, 0.f, 0.25f};
    FlatSurface secondSurface;
    Instance* second = nullptr;
    RTCDevice device = nullptr;
    RTCScene top = nullptr;
};

TEST_F(DirectHits, TheTableHoldsEachDirectGeometrysUserData)
{
    solver.fillDirectHitMaps();
    EXPECT_EQ(solver.directHitScene, top);
    ASSERT_EQ(solver.directHitMaps.size, 2u);
    EXPECT_TRUE(solver.directHitMaps[0].known);
    EXPECT_EQ(solver.directHitMaps[0].normalToObject, map);
    EXPECT_TRUE(solver.directHitMaps[1].known);
    EXPECT_EQ(solver.directHitMaps[1].normalToObject, nullptr);
    expectNamedAlike("from the table");
    EXPECT_NE(traced(-1.f).Ng_x, 0.f) << "the map was applied";

    // A geometry attached under another ID than its instance's, or one the
    // instance holds through an instance of its own scene, is left to
    // Embree.
    instance->embreeInstanceId = 7;
    secondSurface.embreeDirect = false;
    solver.fillDirectHitMaps();
    ASSERT_EQ(solver.directHitMaps.size, 2u);
    EXPECT_FALSE(solver.directHitMaps[0].known);
    EXPECT_FALSE(solver.directHitMaps[1].known);
    expectNamedAlike("left to Embree");
}

TEST_F(DirectHits, ATableOfAnotherSceneIsNotRead)
{
    solver.fillDirectHitMaps();
    // Made for a scene since rebuilt: its entries are wrong for this one.
    solver.directHitMaps[0].normalToObject = nullptr;
    solver.directHitMaps[1].normalToObject = map;
    solver.directHitScene = reinterpret_cast<RTCScene>(&secondSurface);
    expectNamedAlike("stale table");

    solver.directHitMaps.free();
    solver.directHitScene = nullptr;
    expectNamedAlike("no table");
}

// One direct-light sample of density 1 at distance 2 and one diffuse lobe
// of density 0.5 and weight 1: Y is 0.5 before any weighting.
TEST_F(EmitterChoice, DirectLightContribution)
{
    makeLights(1);
    EstimationWarp& w = cameraHit();
    w.material = &material;
    w.flags = EstimationWarp::typeFull;
    MaterialContext& mc = facingContext(true);
    mc.opacity = 1.f;
    auto run = [&](float smoothness) {
        SampleEmitterDL& s = w.dlSamples[0];
        s = {};
        s.instance = scene->instances[1];
        s.emitter = &flatLight;
        s.pdf = 1.f;
        s.distance = 2.f;
        s.flags = SampleEmitterDL::flagFrontSide;
        w.dlSampleIndex = 0;
        w.dlContributions.count = 1;
        w.dlContributions.contributions[0] = {0.5f, specFilled(1.f), &mc, smoothness};
        w.result = {0.f, 0.f, 0.f};
        solver.updateDL(w);
        return w.result.y;
    };
    lightSurface.point = true; // no area: weight 1
    struct Case {
        EnumEmitterFalloff falloff;
        float y;
    };
    for (Case c : {Case{quadratic, 0.5f}, Case{linear, 1.f}, Case{constant, 2.f}}) {
        flatLight.falloff = c.falloff;
        EXPECT_FLOAT_EQ(run(0.f), c.y) << c.falloff;
    }
    flatLight.falloff = quadratic;

    // Diffuse share 50 %, specular 100 %.
    flatLight.lightFlags = weightedContribution;
    flatLight.diffuseWeight = 0.5f;
    flatLight.specularWeight = 1.f;
    EXPECT_FLOAT_EQ(run(0.f), 0.25f);
    EXPECT_FLOAT_EQ(run(0.93f), 0.5f);
    EXPECT_FLOAT_EQ(run(0.83f), 0.5f * (0.5f + 0.5f * 0.25f)) << "t = 0.5";
    flatLight.lightFlags = 0;

    // With area the lobe's density competes: 1 / (1 + 0.5²).
    lightSurface.point = false;
    EXPECT_NEAR(run(0.f), 0.5f * 0.8f, 1e-6f);

    // A diffuse bounce budget already spent lets nothing through.
    solver.parameters.bouncesDiffuse = 0;
    EXPECT_EQ(run(0.f), 0.f);
}

// A sample of an area light is weighted against the chance that material
// sampling finds the light. The hit stage passes a light hidden from the
// ray that sampling sends, so for such a light direct lighting is the only
// estimator and must keep the whole weight: weighted as if found, the light
// of an imported area light (hidden from every scattered ray) was lost in
// part, half of it on a card below a 4 m panel. The light's one sample (density
// 1) meets a lobe of density 0.5, which alone gives 1 / (1 + 0.5²) = 0.8.
TEST_F(EmitterChoice, DirectLightOfAnEmitterHiddenFromScatteredRays)
{
    makeLights(1);
    EstimationWarp& w = cameraHit();
    w.material = &material;
    MaterialContext& mc = facingContext(true);
    mc.opacity = 1.f;
    Instance& light = *scene->instances[1];
    constexpr Flags indirect = instanceVisibleToIndirect;
    constexpr Flags reflection = instanceVisibleInReflection;
    constexpr Flags refraction = instanceVisibleInRefraction;
    struct Case {
        char const* what;
        Flags flags;
        std::uint16_t type; // the path's type at the vertex
        float smoothness;
        bool front;
        float weight;
    };
    for (Case c : {
             Case{"seen by all", kSeenByScatteredRays, EstimationWarp::typeFull, 0.f, true, 0.8f},
             Case{"hidden from all", 0, EstimationWarp::typeFull, 0.f, true, 1.f},
             Case{"hidden from indirect rays", reflection | refraction, EstimationWarp::typeFull, 0.f, true, 1.f},
             Case{"a path of type full stays so", reflection | refraction, EstimationWarp::typeFull, 0.999f, true,
                  1.f},
             Case{"a rough lobe sends an indirect ray", reflection | refraction, EstimationWarp::typeCameraRay, 0.5f,
                  true, 1.f},
             Case{"a mirror sends a reflection ray", reflection, EstimationWarp::typeCameraRay, 0.999f, true, 0.8f},
             Case{"hidden from it", indirect | refraction, EstimationWarp::typeCameraRay, 0.999f, true, 1.f},
             Case{"through the surface a refraction ray", refraction, EstimationWarp::typeCameraRay, 0.999f, false,
                  0.8f},
             Case{"hidden from it", indirect | reflection, EstimationWarp::typeCameraRay, 0.999f, false, 1.f},
             // Over the band the ray is a reflection ray half the time.
             Case{"seen by half of the rays", reflection, EstimationWarp::typeCameraRay, 0.8625f, true, 0.9f},
             Case{"by the other half", indirect, EstimationWarp::typeSplit, 0.8625f, true, 0.9f},
             Case{"by both", indirect | reflection, EstimationWarp::typeSplit, 0.8625f, true, 0.8f},
         }) {
        light.flags = c.flags;
        solver.emittersHiddenFromScattering = rc::Solver::anyEmitterHiddenFromScattering(scene->view());
        EXPECT_EQ(solver.emittersHiddenFromScattering, c.flags != kSeenByScatteredRays) << c.what;
        w.flags = c.type;
        SampleEmitterDL& s = w.dlSamples[0];
        s = {};
        s.instance = &light;
        s.emitter = &flatLight;
        s.pdf = 1.f;
        s.distance = 2.f;
        s.flags = c.front ? SampleEmitterDL::flagFrontSide : 0u;
        w.dlSampleIndex = 0;
        w.dlContributions.count = 1;
        w.dlContributions.contributions[0] = {0.5f, specFilled(1.f), &mc, c.smoothness};
        w.result = {0.f, 0.f, 0.f};
        solver.updateDL(w);
        EXPECT_NEAR(w.result.y, 0.5f * c.weight, 1e-6f) << c.what;
    }
}

// A square of side 2 around the local z axis in the plane z = 0, one quad
// in an Embree scene of its own, placed by its instances.
class Slab final : public FlatSurface {
public:
    void onSetupEmbree(RTCDevice device) override
    {
        releaseEmbree();
        static constexpr float corners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        embreeScene = tq_test::oneQuadScene(device, corners, &embreeGeometryId);
    }
};

// Lets half the light through, filtered by 0.8 in every lane: a shadow ray
// crossing it keeps 0.5 * 0.8 + 0.5 = 0.9.
class PaneMaterial final : public Material {
public:
    PaneMaterial() : Material(tq::quelt_sdk::Node()) { flags = hasTransparency; }
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    float onComputeSurfaceTransparency(SpecF& t, float, EvaluateContext&, VectorizedData const&, SpecF const&,
                                       SpecF const*, std::uint8_t) const override
    {
        t = specFilled(0.8f);
        return 0.5f;
    }
};

// Shadow rays from just above a vertex at the origin toward a light point at
// (0, 0, 5), through slabs at given heights in a real ray-tracing scene.
// Each case is traced twice: with the occlusion queries the surfaces'
// classes allow, and with every surface judged hit by hit (no surface
// counted in the blocking class). Both must end alike.
struct ShadowQueries : StageFixture {
    static constexpr Flags kBlocking = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;
    static constexpr unsigned kFirst = reservedInstanceSlots;

    struct Layer {
        float height;
        Material const* material;
        Flags flags;
        bool sampledLight;
    };

    struct Outcome {
        WarpQueue queue;
        std::uint16_t entry;
        float transmittance; // lane 4, 1 without the flag
        // The shadow ray as a visible sample leaves it (0 when blocked): the
        // occlusion query runs on it and must hand it back unchanged.
        std::uint32_t mask = 0;
        float far = 0.f;
        bool operator==(Outcome const&) const = default;
    };

    ShadowQueries()
    {
        device = rtcNewDevice(nullptr);
        slab.onSetupEmbree(device);
        // As the solver leaves it for its path threads: outside any instance.
        rtcInitRayQueryContext(&thread.rayContext);
        opaque.flags = 0;
        glass.priority = -1;
        glassHolder.index = 0;
    }
    ~ShadowQueries() override
    {
        clear();
        slab.releaseEmbree();
        rtcReleaseDevice(device);
    }

    void clear()
    {
        scene->spacePartition.embreeScene = nullptr;
        for (std::uint64_t k = kFirst; k < scene->instances.size; ++k) {
            delete scene->instances[k];
            scene->instances[k] = nullptr;
        }
        if (top != nullptr)
            rtcReleaseScene(top);
        top = nullptr;
    }

    void place(std::vector<Layer> const& layers)
    {
        clear();
        top = rtcNewScene(device);
        ASSERT_TRUE(scene->instances.create(kFirst + layers.size()));
        for (std::uint64_t k = 1; k < kFirst; ++k)
            scene->instances[k] = nullptr;
        scene->instances[0] = instance;
        sampled = nullptr;
        unsigned k = kFirst;
        for (Layer const& layer : layers) {
            auto* placed = new Instance();
            placed->index = k;
            placed->intersector = &slab;
            placed->material = layer.material;
            placed->flags = layer.flags;
            placed->matrix.m[2][3] = layer.height;
            if (layer.sampledLight) {
                placed->emitterData = &record;
                sampled = placed;
            }
            placed->setupEmbree(device, top);
            scene->instances[k++] = placed;
        }
        rtcCommitScene(top);
        scene->spacePartition.embreeScene = top;
    }

    // Slot 0 at a surface vertex at the origin facing up, its shadow ray
    // toward the light point on the lit side (or behind the surface).
    EstimationWarp& shadowRay(bool frontSide)
    {
        EstimationWarp& w = cameraHit();
        w.material = &material;
        w.hitPoint = {};
        w.hitPoint.kind = HitPoint::kindSurface;
        w.hitPoint.normal = {0.f, 0.f, 1.f};
        w.hitPoint.altNormal = w.hitPoint.normal;
        w.hitPoint.frontPosition = {0.f, 0.f, 1e-4f};
        w.hitPoint.backPosition = {0.f, 0.f, -1e-4f};
        SampleEmitterDL& s = w.dlSamples[1];
        s = {};
        s.instance = sampled != nullptr ? sampled : &lightInstance;
        s.point = {0.f, 0.f, 5.f};
        s.direction = {0.f, 0.f, 1.f};
        s.distance = 5.f - 1e-4f;
        s.flags = frontSide ? SampleEmitterDL::flagFrontSide : 0u;
        s.prepareRay(w.auxRayHit, w.hitPoint);
        w.dlSampleIndex = 1;
        w.flags = 0;
        w.shadowPasses = 0;
        w.mediumsDL.resetForRay();
        thread.warp->resetQueues();
        thread.warp->push(QueueTraceRaysDL, 0);
        return w;
    }

    Outcome trace(bool occlusion, bool frontSide, bool inGlass)
    {
        scene->spacePartition.refreshRayMasks(*scene);
        if (!occlusion)
            scene->spacePartition.opaqueShadowInstances = 0;
        EstimationWarp& w = shadowRay(frontSide);
        if (inGlass) {
            // The path is inside a medium of higher precedence than the
            // slabs': their surfaces are false interfaces to it.
            NestedMedium& m = w.mediums.records[1];
            m.instance = &glassHolder;
            m.material = &glass;
            m.ior = specFilled(1.5f);
            m.flags = NestedMedium::used | NestedMedium::hasIor;
            w.mediums.count = 2;
            w.mediums.current = 1;
            w.mediums.next = 0;
        }
        for (int pass = 0; pass < 8 && thread.warp->counts[QueueTraceRaysDL] > 0; ++pass)
            solver.traceRaysDirectLightingWarp(thread, true);
        // Slot 0's entry, with the occluded bit it may carry.
        ControlWarp const& warp = *thread.warp;
        Outcome found{QueueFree, 0xFFFF, 1.f};
        for (unsigned q = 0; q < ControlWarp::queueCount; ++q)
            for (unsigned i = 0; i < warp.counts[q]; ++i)
                if ((warp.batchEntry(static_cast<WarpQueue>(q), i) & 0x7FFFu) == 0)
                    found = {static_cast<WarpQueue>(q), warp.batchEntry(static_cast<WarpQueue>(q), i), 1.f};
        if (w.flags & EstimationWarp::flagDLTransmittance)
            found.transmittance = w.dlTransmittance.v[4];
        if (found.queue == QueueComputeDL && !(found.entry & 0x8000u)) {
            found.mask = w.auxRayHit.ray.mask;
            found.far = w.auxRayHit.ray.tfar;
        }
        return found;
    }

    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    Slab slab;
    ScriptedMaterial opaque;
    ScriptedMaterial glass;
    PaneMaterial pane;
    FlatLight otherLight;
    InstanceEmitterData record;
    Instance lightInstance;
    Instance glassHolder;
    Instance const* sampled = nullptr;
};

TEST_F(ShadowQueries, OcclusionQueriesEndAsJudgingEveryHit)
{
    Outcome const visible{QueueComputeDL, 0, 1.f};
    Outcome const occluded{QueueComputeDL, 0x8000, 1.f};
    Flags const noShadow = instancePathVisible | instanceVisibleToIndirect;
    struct Case {
        char const* what;
        std::vector<Layer> layers;
        bool frontSide;
        bool inGlass;
        Outcome expected;
    };
    Case const cases[] = {
        {"nothing in the way", {}, true, false, visible},
        {"an opaque slab", {{2.f, &opaque, kBlocking, false}}, true, false, occluded},
        {"a pane alone", {{2.f, &pane, kBlocking, false}}, true, false, {QueueComputeDL, 0, 0.9f}},
        {"a pane, then an opaque slab", {{1.f, &pane, kBlocking, false}, {3.f, &opaque, kBlocking, false}}, true,
         false, occluded},
        {"an opaque slab, then a pane", {{1.f, &opaque, kBlocking, false}, {3.f, &pane, kBlocking, false}}, true,
         false, occluded},
        {"the sampled light before an opaque slab",
         {{2.f, &otherLight, kBlocking, true}, {3.f, &opaque, kBlocking, false}}, true, false, visible},
        {"an opaque slab before the sampled light",
         {{2.f, &opaque, kBlocking, false}, {3.f, &otherLight, kBlocking, true}}, true, false, occluded},
        {"another light's surface is passed", {{2.f, &otherLight, kBlocking, false}}, true, false, visible},
        {"a slab casting no shadow, then an opaque one",
         {{1.f, &opaque, noShadow, false}, {3.f, &opaque, kBlocking, false}}, true, false, occluded},
        {"opaque slabs inside a medium that outranks them", {{2.f, &opaque, kBlocking, false}}, true, true, visible},
        {"the light behind the vertex", {{2.f, &opaque, kBlocking, false}}, false, false, occluded},
    };
    for (Case const& c : cases) {
        place(c.layers);
        Outcome const judged = trace(false, c.frontSide, c.inGlass);
        Outcome const quick = trace(true, c.frontSide, c.inGlass);
        EXPECT_EQ(judged.queue, c.expected.queue) << c.what;
        EXPECT_EQ(judged.entry, c.expected.entry) << c.what;
        // What a blocked ray crossed before is never used.
        if (!(c.expected.entry & 0x8000u)) {
            EXPECT_NEAR(judged.transmittance, c.expected.transmittance, 1e-6f) << c.what;
        }
        EXPECT_TRUE(quick == judged) << c.what << ": " << quick.entry << " against " << judged.entry << ", mask "
                                     << quick.mask << " against " << judged.mask << ", far " << quick.far
                                     << " against " << judged.far;
    }
}

TEST_F(ShadowQueries, InstancesAreCountedByClass)
{
    Flags const capture = kBlocking | instanceCaptureShadows;
    place({{1.f, &opaque, kBlocking, false},
           {2.f, &pane, kBlocking, false},
           {3.f, &opaque, capture, false},
           {4.f, &otherLight, kBlocking, true},
           {5.f, nullptr, kBlocking, false}});
    scene->spacePartition.refreshRayMasks(*scene);
    EXPECT_EQ(scene->spacePartition.opaqueShadowInstances, 2u) << "the opaque slab and the one without material";
    EXPECT_EQ(scene->spacePartition.judgedShadowInstances, 3u);

    // A material that becomes transparent moves its instance to the judged
    // class without a new build.
    opaque.flags = hasTransparency;
    scene->spacePartition.refreshRayMasks(*scene);
    EXPECT_EQ(scene->spacePartition.opaqueShadowInstances, 1u);
    EXPECT_EQ(scene->instances[kFirst]->embreeMask, rayMaskAll | rayMaskJudged);
    opaque.flags = 0;
}

// A diffuse lobe of density 0.5 and weight 1 toward every direction, or a
// glossy one.
class LobeMaterial final : public Material {
public:
    LobeMaterial() : Material(tq::quelt_sdk::Node()) { sides = sideReflects; }
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluate& e, MaterialContext const& ctx, float3, float3) const override
    {
        MaterialContribution* entry = e.append();
        entry->pdf = 0.5f;
        entry->value = specFilled(1.f);
        entry->context = &ctx;
        entry->smoothness = smoothness;
    }
    float smoothness = 0.f;
};

TEST_F(EmitterChoice, NoShadowRayPastTheLastBounce)
{
    makeLights(1);
    LobeMaterial lobe;
    solver.parameters.bouncesDiffuse = 3;
    solver.parameters.bouncesGlossy = 2;
    struct Case {
        char const* what;
        std::uint8_t diffuse, glossy;
        float smoothness;
        bool capture;
        WarpQueue queue;
    };
    for (Case c : {
             Case{"diffuse bounces left", 2, 0, 0.f, false, QueueTraceRaysDL},
             Case{"diffuse bounces spent", 3, 0, 0.f, false, QueueSampleMaterial},
             Case{"glossy bounces left", 3, 1, 0.5f, false, QueueTraceRaysDL},
             Case{"glossy bounces spent", 0, 2, 0.5f, false, QueueSampleMaterial},
             Case{"spent on a shadow catcher", 3, 0, 0.f, true, QueueTraceRaysDL},
         }) {
        EstimationWarp& w = cameraHit();
        thread.warp->resetQueues();
        w.material = &lobe;
        lobe.smoothness = c.smoothness;
        w.bounces[0] = c.diffuse;
        w.bounces[1] = c.glossy;
        w.prevSmoothness = 0.f;
        instance->flags = c.capture ? Flags(instanceCaptureShadows) : Flags(0);
        facingContext(true);
        ASSERT_EQ(sample(false), 1u);
        thread.warp->push(QueuePrepareDL, 0);
        solver.prepareDirectLightWarp(thread, true);
        EXPECT_EQ(whereIs(0), c.queue) << c.what;
    }
}

} // namespace
