// The light-side path of a pixel sample on a small scene, read vertex by
// vertex: a light whose emission a mirror turns onto a rough ceiling, the
// caustic photon stored there, the depth limit, a pass-through on the way,
// and the start-disk cell of a guided emitter without a distribution.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/scene_kit.h"

#include "engine/base/render_data.h"
#include "engine/solvers/tiki.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace tq::quelt;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// A small light at the origin facing +x, a mirror at x = 2 tilted to send
// +x up, and a rough ceiling at z = 3 facing down; optionally a fully clear
// sheet at z = 2 between the mirror and the ceiling.
class AtlasTraceRadiance : public ::testing::Test {
protected:
    void build(bool sheet)
    {
        kit = std::make_unique<Kit>(kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        EmitterArea* light = kit->areaEmitter(Rgb{1.f, 1.f, 1.f}, 5.f);
        lamp = kit->rectangle(0.2f, 0.2f, scene_kit::placeRectangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), *light);
        double const r = 1.0 / std::sqrt(2.0);
        mirrorInstance =
            kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({2, 0, 0}, {-r, 0, r}, {0, 1, 0}), mirror);
        MaterialLambert* grey = kit->lambert(Rgb{0.5f, 0.5f, 0.5f});
        ceiling = kit->rectangle(10.f, 10.f, scene_kit::placeRectangle({2, 0, 3}, {0, 0, -1}, {1, 0, 0}), *grey);
        if (sheet) {
            clear.opacity = 0.f;
            clearInstance =
                kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({2, 0, 2}, {0, 0, -1}, {1, 0, 0}), clear);
        }
        kit->camera(float3{0.f, -6.f, 1.f}, float3{2.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f}, 40.f, {8, 8});
        ASSERT_TRUE(kit->finish()) << kit->error();
        tiki = std::make_unique<Tiki>(kit->beauty);
        tiki->initialize(kit->scene());
        tiki->onCreateThreads(1);
        ASSERT_EQ(tiki->pool.workers.size, 1u);
        ASSERT_TRUE(tiki->spectralTable.create(1));
        tiki->spectralTable[0] = atlas_test::flatSpectra();
        tiki->parameters.directionalGuiding = false;
        LdsSystemTiki2::Sampler& s = worker().sampler;
        s.useTable = false;
        s.rng.seed(3, 5);
        // The light's centre, straight along its normal.
        s.lightSample = 0.3;
        s.lightSamples[0] = double2{0.5, 0.5};
        s.lightSamples[1] = double2{0.0, 0.0};
        s.lightSamples[2] = double2{0.5, 0.5};
    }

    TikiThread& worker() { return tiki->pool.workers[0]; }
    RadianceTree& tree() { return worker().radianceTree; }

    bool lightPath()
    {
        double3 origin{0, 0, 0};
        if (!tiki->prepareRadianceSample(worker(), origin))
            return false;
        tiki->traceRadiance(worker(), tree().nodes.data[0], &origin);
        return true;
    }

    std::unique_ptr<Kit> kit;
    std::unique_ptr<Tiki> tiki;
    atlas_test::MirrorMaterial mirror;
    atlas_test::PlainMaterial clear{sideReflects | sideTransmits};
    Instance* lamp = nullptr;
    Instance* mirrorInstance = nullptr;
    Instance* ceiling = nullptr;
    Instance* clearInstance = nullptr;
};

TEST_F(AtlasTraceRadiance, PhotonAtTheRoughEndOfTheChain)
{
    build(false);
    ASSERT_TRUE(lightPath());
    RadianceTree const& t = tree();
    ASSERT_GE(t.count, 3u);
    RadianceNode const& root = t.nodes.data[0];
    EXPECT_EQ(root.kind, nodeEmitter);
    EXPECT_EQ(root.instance, lamp);
    EXPECT_EQ(root.flags, 0u);
    EXPECT_EQ(worker().directionalEmitterIndex, 0xFFFFFFFFu) << "no directional guiding";
    RadianceNode const& m = t.nodes.data[1];
    RadianceNode const& c = t.nodes.data[2];
    EXPECT_EQ(m.instance, mirrorInstance);
    EXPECT_EQ(c.instance, ceiling);
    EXPECT_EQ(c.pathSmoothness, 1.f);
    // The branch off the mirror entered a smooth chain; the ceiling's rough
    // scattering ended it.
    EXPECT_EQ(c.branch.causticState.state, CausticState::kInsideChain);
    EXPECT_EQ(c.branch.causticState.distance, m.t);
    if (t.count > 3) {
        CausticState const& after = t.nodes.data[3].branch.causticState;
        EXPECT_EQ(after.state, CausticState::kCaustic);
        EXPECT_NEAR(after.distance, m.t + c.t, 1e-9);
    }

    // One photon, at the ceiling, none deeper.
    ASSERT_EQ(worker().photons.size, 1u);
    PhotonCaustic const& p = worker().photons[0];
    EXPECT_NEAR(p.position.z, 3.f, 1e-4f);
    EXPECT_EQ(p.facingNormal.z, c.facingNormal.z);
    EXPECT_NEAR(p.direction.z, -1.f, 1e-4f);
    float y = 0.f;
    for (unsigned k = 0; k < 8; ++k)
        y += c.throughput.v[k] * tiki->spectralTable[0].cieY[k];
    EXPECT_FLOAT_EQ(p.power.y, y);
    EXPECT_EQ(t.photonDepthLimit, 3u);

    // No caustics: no photons.
    worker().photons.size = 0;
    tiki->parameters.caustics = SolverParameters::kNone;
    ASSERT_TRUE(lightPath());
    EXPECT_EQ(worker().photons.size, 0u);
    tiki->parameters.caustics = SolverParameters::kAll;

    // A depth limit of 3: the emitter vertex and the mirror, not continued.
    tiki->maxPathDepth = 3;
    ASSERT_TRUE(lightPath());
    EXPECT_EQ(tree().count, 2u);
    EXPECT_EQ(worker().photons.size, 0u);
}

TEST_F(AtlasTraceRadiance, PassThroughsKeepTheChainAndTheBounces)
{
    build(true);
    ASSERT_TRUE(lightPath());
    RadianceTree const& t = tree();
    ASSERT_GE(t.count, 4u);
    RadianceNode const& m = t.nodes.data[1];
    RadianceNode const& sheet = t.nodes.data[2];
    RadianceNode const& c = t.nodes.data[3];
    ASSERT_EQ(sheet.instance, clearInstance);
    ASSERT_EQ(c.instance, ceiling);
    EXPECT_EQ(sheet.depth, 3);
    EXPECT_EQ(c.depth, 3) << "a pass-through keeps the depth";
    EXPECT_EQ(c.branch.smoothness, -1.f);
    EXPECT_EQ(c.branch.passThroughOf, &sheet.branch);
    EXPECT_EQ(c.branch.bounces.glossy, sheet.branch.bounces.glossy);
    EXPECT_EQ(c.branch.bounces.diffuse, sheet.branch.bounces.diffuse);
    EXPECT_EQ(c.branch.causticState.state, sheet.branch.causticState.state);
    EXPECT_EQ(c.branch.causticState.distance, sheet.branch.causticState.distance);
    EXPECT_EQ(sheet.branch.causticState.distance, m.t);
    // The photon is stored behind the sheet, at the ceiling.
    ASSERT_EQ(worker().photons.size, 1u);
    EXPECT_NEAR(worker().photons[0].position.z, 3.f, 1e-4f);
}

TEST_F(AtlasTraceRadiance, GuidedEmitterWithoutDistribution)
{
    build(false);
    // Make the light a guided one whose distribution is not in use yet.
    InstanceEmitterData& record = kit->scene().renderData.emitters[0];
    record.directionalIndex = 0;
    ASSERT_TRUE(tiki->guiding.directionalEmitters.create(1));
    tiki->guiding.directionalEmitters[0].active = false;
    ASSERT_TRUE(worker().guidingData.create(tiki->guiding));
    tiki->parameters.directionalGuiding = true;
    worker().sampler.lightSamples[1] = double2{0.5, 0.25};
    ASSERT_TRUE(lightPath());
    std::uint32_t const cell = 256 + 512 * 128;
    EXPECT_EQ(worker().directionalEmitterIndex, 0u);
    EXPECT_EQ(worker().directionalCell, cell);
    EXPECT_EQ(worker().directionalPdf, 1.0);
    EXPECT_EQ(worker().directionalPosition.x, 0.5);
    EXPECT_EQ(worker().directionalPosition.y, 0.25);
    EXPECT_EQ(worker().directionalWeightMax, 0.f);
    ASSERT_EQ(worker().directionalRecord, worker().guidingData.emitters[0].data + cell);
    EXPECT_EQ(worker().directionalRecord->count, 1.f);

    // A new render's set-up forgets the cell: its accumulators are new.
    ASSERT_TRUE(worker().create(tiki->guiding));
    EXPECT_EQ(worker().directionalRecord, nullptr);
    EXPECT_EQ(worker().directionalEmitterIndex, noRecordNumber);
}

} // namespace
