// The camera-side path of a pixel sample on a small scene, read vertex by
// vertex: the soft bounce counts, the bounce budget, the depth limit, the
// sample numbers of the first and the later vertices, misses, and the
// inverse camera weight.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/atlas/scripted_random.h"
#include "tests/engine/scene_kit.h"

#include "engine/atlas/bounce_budget.h"
#include "engine/solvers/tiki.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tq::quelt;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

TEST(AtlasBounces, SoftCountsAndTheBudget)
{
    struct Case {
        float s;
        float diffuse;
        float glossy;
    };
    Case const cases[] = {{0.65f, 0.5f, 0.5f}, {0.55f, 1.f, 0.f}, {0.75f, 0.f, 1.f}, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}};
    for (Case const& c : cases) {
        ControlBounces b;
        bounce_budget::add(b, c.s);
        EXPECT_NEAR(b.diffuse, c.diffuse, 1e-6f) << c.s;
        EXPECT_NEAR(b.glossy, c.glossy, 1e-6f) << c.s;
    }
    // One diffuse bounce over a limit of 0 always ends; half a bounce over
    // ends a quarter of the paths and rescales the survivors' number.
    ControlBounces b{1.f, 0.5f};
    EXPECT_EQ(bounce_budget::endChance(b, 0, 1024), 1.f);
    double r = 0.999;
    EXPECT_FALSE(bounce_budget::survives(r, 1.f));
    EXPECT_EQ(bounce_budget::endChance(b, 1, 0), 0.25f);
    r = 0.2;
    EXPECT_FALSE(bounce_budget::survives(r, 0.25f));
    r = 0.625;
    EXPECT_TRUE(bounce_budget::survives(r, 0.25f));
    EXPECT_DOUBLE_EQ(r, 0.5);
    r = 0.3;
    EXPECT_TRUE(bounce_budget::survives(r, 0.f));
    EXPECT_EQ(r, 0.3);
}

// A grey rectangle in front of the camera, a large one behind the camera
// facing the scene, so that bounces off the first come back to the second.
class AtlasTraceImportance : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit = std::make_unique<Kit>(kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        MaterialLambert* grey = kit->lambert(Rgb{0.5f, 0.5f, 0.5f});
        front = kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({0, 0, 0}, {0, 0, -1}, {1, 0, 0}), *grey);
        wall = kit->rectangle(40.f, 40.f, scene_kit::placeRectangle({0, 0, -4}, {0, 0, 1}, {1, 0, 0}), *grey);
        kit->camera(float3{0.f, 0.f, -3.f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 40.f, {8, 8});
        ASSERT_TRUE(kit->finish()) << kit->error();
        // The wall is not seen by the camera directly, but its back would
        // block nothing: the camera sits in front of it.
        tiki = std::make_unique<Tiki>(kit->beauty);
        tiki->initialize(kit->scene());
        tiki->onCreateThreads(1);
        ASSERT_EQ(tiki->pool.workers.size, 1u);
        ASSERT_TRUE(tiki->spectralTable.create(1));
        tiki->spectralTable[0] = atlas_test::flatSpectra();
        kit->scene().thinLensCamera.sensor.iso = 100.f;
        kit->scene().thinLensCamera.shutterSpeed = 0.01f;
        worker().sampler.useTable = false;
        worker().sampler.rng.seed(7, 11);
        worker().sampler.timeSample = 0.123;
        worker().sampler.sequencePoint = double2{0.25, 0.75};
        worker().sampler.lensSample = double2{0.5, 0.5};
    }

    TikiThread& worker() { return tiki->pool.workers[0]; }
    ImportanceTree& tree() { return worker().importanceTree; }

    // One camera path through the film position; false without a root.
    bool path(float2 film)
    {
        uint2 const pixel{std::uint32_t(film.x), std::uint32_t(film.y)};
        float2 const jitter{film.x - float(pixel.x), film.y - float(pixel.y)};
        if (!tiki->prepareImportanceSample(worker(), tiki->spectralTable[0], *kit->scene().camera, pixel, jitter))
            return false;
        tiki->traceImportance(worker(), tree().nodes.data[0]);
        return true;
    }

    std::unique_ptr<Kit> kit;
    std::unique_ptr<Tiki> tiki;
    Instance* front = nullptr;
    Instance* wall = nullptr;
};

TEST_F(AtlasTraceImportance, DepthLimitAndSampleNumbers)
{
    tiki->maxPathDepth = 3;
    ASSERT_TRUE(path(float2{4.5f, 4.5f}));
    ImportanceTree const& t = tree();
    ASSERT_EQ(t.count, 3u) << "the camera, the front rectangle and the wall, which is not continued";
    EXPECT_EQ(t.filmPosition.x, 4.5f);
    EXPECT_EQ(t.nodes.data[1].instance, front);
    EXPECT_EQ(t.nodes.data[2].instance, wall);
    EXPECT_EQ(t.nodes.data[2].depth, 3);
    EXPECT_EQ(t.nodes.data[2].childCount, 0u);
    // The first vertex takes the sample's own numbers, the next fresh ones.
    EXPECT_EQ(t.nodes.data[1].branchRandom, 0.123);
    EXPECT_EQ(t.nodes.data[1].directionRandom.x, 0.25);
    EXPECT_EQ(t.nodes.data[1].directionRandom.y, 0.75);
    EXPECT_EQ(t.firstBounceDepth, 2u);
    EXPECT_NE(t.nodes.data[2].branchRandom, 0.123);
    // The branch to the wall counts one diffuse bounce.
    EXPECT_EQ(t.nodes.data[2].branch.bounces.diffuse, 1.f);
    EXPECT_EQ(t.nodes.data[2].branch.bounces.glossy, 0.f);

    // The caustic radii's paths draw every number from their own source,
    // the first vertex's too, and take the caller's lens sample.
    atlas_test::ScriptedRandom own({0.9, 0.1, 0.2});
    ASSERT_TRUE(tiki->prepareImportanceSample(worker(), tiki->spectralTable[0], *kit->scene().camera, uint2{4, 4},
                                              float2{0.5f, 0.5f}, double2{0.5, 0.5}));
    tiki->traceImportance(worker(), tree().nodes.data[0], own, true);
    ASSERT_GE(tree().count, 2u);
    EXPECT_EQ(tree().nodes.data[1].branchRandom, 0.9);
    EXPECT_EQ(tree().nodes.data[1].directionRandom.x, 0.1);
    EXPECT_EQ(tree().nodes.data[1].directionRandom.y, 0.2);
    EXPECT_EQ(tree().firstBounceDepth, noIndex);
    EXPECT_GT(own.drawn, 3u);

    // Without the limit the wall is continued too.
    tiki->maxPathDepth = Tiki::kDefaultMaxPathDepth;
    ASSERT_TRUE(path(float2{4.5f, 4.5f}));
    EXPECT_GE(tree().count, 4u);
}

TEST_F(AtlasTraceImportance, BudgetMissesAndCameraWeight)
{
    // No diffuse bounce allowed: the first diffuse sample ends the path.
    tiki->parameters.bouncesDiffuse = 0;
    ASSERT_TRUE(path(float2{4.5f, 4.5f}));
    EXPECT_EQ(tree().count, 2u);
    tiki->parameters.bouncesDiffuse = PassSettings::kMaxBounces;

    // A corner pixel misses everything: the camera and one vertex of the
    // environment, not sampled.
    ASSERT_TRUE(path(float2{0.05f, 0.05f}));
    ASSERT_EQ(tree().count, 2u);
    EXPECT_EQ(tree().nodes.data[1].flags & nodeEnvironment, nodeEnvironment);
    EXPECT_EQ(tree().nodes.data[0].flags, 0u);

    // The inverse camera weight: the reciprocal of throughput, exposure and
    // the camera sample's weight, calibrated; 0 where that vanishes.
    Camera& cam = *kit->scene().camera;
    ImportanceNode const& root = tree().nodes.data[0];
    float const exposure = cam.onGetSensorIso() * 0.01f * cam.onGetShutterSpeed();
    ASSERT_GT(exposure, 0.f);
    for (unsigned k = 0; k < 8; ++k) {
        float const p = root.throughput.v[k] * exposure * tree().cameraSample.weight.v[k];
        EXPECT_NEAR(tree().inverseCameraWeight.v[k], 1.0013256f / p, 1e-6f / p);
    }
    cam.sensor.iso = 0.f;
    ASSERT_TRUE(path(float2{4.5f, 4.5f}));
    for (float w : tree().inverseCameraWeight.v)
        EXPECT_EQ(w, 0.f);
}

} // namespace
