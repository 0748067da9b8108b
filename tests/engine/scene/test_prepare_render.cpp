// The render preparation as a whole: what gates its phases, the statistics
// of the developer channel, the removal of unused and invalid geometry, and
// the preparation of materials and atmosphere.

#include "tests/engine/prepare_fixture.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_lambert.h"
#include "engine/materials/material_std.h"
#include "engine/util/logdev.h"

#include "tests/support/log_capture.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace prepare_test;
using tq::LogType;
using tq_test::LogCapture;

UpdateFlags only(bool UpdateFlags::*field)
{
    // The empty braces set every flag to false, so the single write through the member pointer
    // leaves exactly one flag on.
    UpdateFlags flags{};
    flags.*field = true;
    return flags;
}

// ---- Gates ----------------------------------------------------------------------------

TEST_F(PrepareScene, FlagsDecideThePartitionFreeAndTheStatistics)
{
    // The developer channel is read once per process: it must be on before
    // anything asks.
    ::setenv("QUELT_LOG_DEV", "1", 1);
    if (!logDevEnabled())
        GTEST_SKIP() << "the developer channel was read as off earlier in this process";
    // The three results are kept apart because they do not move together: freeing follows the
    // flags alone, while the statistics also appear when an invalid intersector forced a rebuild.
    struct Case {
        char const* name;
        UpdateFlags flags;
        bool invalidInUse;
        bool freed;
        bool statistics;
    };
    // The rows run one after another in the same scene, so surfaces of earlier rows are still
    // there. The last row passes the same flags as the first; only the invalid surface turns its
    // rebuild and statistics on.
    std::vector<Case> const cases = {
        {"materials only", only(&UpdateFlags::materials), false, false, false},
        {"geometry", only(&UpdateFlags::geometry), false, true, true},
        {"transforms", only(&UpdateFlags::xforms), false, true, true},
        {"visibility", only(&UpdateFlags::visibility), false, true, true},
        {"materials, invalid geometry in use", only(&UpdateFlags::materials), true, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSurface* kept = fake();
        place(*kept, nullptr);
        // Cleared by hand, so that a set flag after the call can only come from this run of the
        // preparation.
        kept->embreeDirty = false;
        if (c.invalidInUse) {
            FakeSurface* broken = fake();
            place(*broken, nullptr);
            broken->valid = false;
        }
        LogCapture log;
        EXPECT_TRUE(prepare(c.flags));
        EXPECT_EQ(rebuild, c.invalidInUse);
        // Freeing the partition marks the scene's geometry for a new setup.
        EXPECT_EQ(kept->embreeDirty, c.freed);
        EXPECT_EQ(log.has(LogType::Info, "Scene Data:"), c.statistics);
        EXPECT_FALSE(log.contains("Drawing normals"));
    }
}

TEST_F(PrepareScene, StatisticsCountEveryIntersectorAndEveryInstance)
{
    ::setenv("QUELT_LOG_DEV", "1", 1);
    if (!logDevEnabled())
        GTEST_SKIP() << "the developer channel was read as off earlier in this process";
    FakeSurface* four = fake(4);
    FakeSurface* two = fake(2);
    place(*four, nullptr);
    place(*four, nullptr);
    place(*two, nullptr);
    LogCapture log;
    EXPECT_TRUE(prepare(only(&UpdateFlags::geometry)));
    std::vector<std::string> lines;
    for (auto const& e : log.entries())
        if (e.first == LogType::Info)
            lines.push_back(e.second);
    // The totals include the fixed entries, 2 intersectors and 10 instances: 2 + 2 = 4 and 10 + 3
    // = 13. The listings and element sums start after them, at index 2 and index 10. The surface
    // with 4 elements counts once among the intersectors, 4 + 2 = 6, but twice among the
    // instances, 4 + 4 + 2 = 10.
    std::vector<std::string> const expected = {
        "Scene Data:", "  Num Intersectors: 4", "  Num Instances:    13", "  Intersectors:", "    2: elems: 4",
        "    3: elems: 2", "  Instances:", "    10: elems: 4", "    11: elems: 4", "    12: elems: 2",
        "  Total Elements Intersectors: 6", "  Total Elements Instances:    10"};
    EXPECT_EQ(lines, expected);
}

TEST_F(PrepareScene, NoStatisticsWithTheDeveloperChannelOff)
{
    ::unsetenv("QUELT_LOG_DEV");
    // The channel is read once per process; a run of many tests in one
    // process may have switched it on already.
    if (logDevEnabled())
        GTEST_SKIP() << "the developer channel was switched on earlier in this process";
    FakeSurface* broken = fake();
    place(*broken, nullptr);
    broken->valid = false;
    LogCapture log;
    // These flags together with an invalid surface in use would each bring the statistics out, so
    // their absence is owed to the channel alone.
    UpdateFlags all{};
    all.geometry = all.xforms = all.visibility = true;
    EXPECT_TRUE(prepare(all));
    EXPECT_TRUE(rebuild);
    EXPECT_FALSE(log.contains("Scene Data:"));
    EXPECT_FALSE(log.contains("elems"));
}

TEST_F(PrepareScene, FailingBsdfTablesStopEverythingAndKeepRebuild)
{
    // Without an instance this surface would be dropped by a complete run, which makes it a
    // witness: as long as it sits in slot 2, the removal has not run.
    FakeSurface* unused = fake();
    Emitter* light = emitter();
    own(new MaterialStd(Node()));
    // Both starting values are tried, because a failing run must neither raise nor clear the
    // caller's flag. With false alone, a run that cleared the flag would go unnoticed.
    for (bool given : {false, true}) {
        SCOPED_TRACE(given);
        BsdfData::setFailureForTesting(true);
        LogCapture log;
        bool flag = given;
        EXPECT_FALSE(scene->prepareToRender(only(&UpdateFlags::geometry), flag));
        // The switch is static and outlasts the call, so it is put back before the checks;
        // otherwise the next preparation would fail as well.
        BsdfData::setFailureForTesting(false);
        EXPECT_EQ(flag, given);
        EXPECT_TRUE(log.has(LogType::Error, "Failed to initialize internal BSDF data."));
        // Nothing after the tables: no removal, no material preparation.
        EXPECT_EQ(scene->intersectors[2], unused);
        EXPECT_EQ(light->needsPrepare, 1);
    }
    // With the tables available the same scene goes through: the unused surface leaves only the 2
    // fixed intersectors, and the emitter is prepared.
    EXPECT_TRUE(prepare());
    EXPECT_EQ(scene->intersectors.size, 2u);
    EXPECT_EQ(light->needsPrepare, 0);
}

TEST_F(PrepareScene, OnlyAMaterialThatReadsTheBsdfTablesNeedsThem)
{
    // Lights, flat diffuse surfaces and the scene's own fallbacks never read
    // the compensation tables: a scene of them renders even where the tables
    // cannot be had. A material whose class does not say otherwise needs them.
    emitter();
    own(new MaterialLambert(Node()));
    // The failure stays switched on across both of the next preparations, so the material added
    // between them is the only difference between success and failure.
    BsdfData::setFailureForTesting(true);
    EXPECT_FALSE(scene->readsCompensationTables());
    EXPECT_TRUE(prepare(only(&UpdateFlags::geometry)));
    own(new MaterialStd(Node()));
    EXPECT_TRUE(scene->readsCompensationTables());
    EXPECT_FALSE(prepare(only(&UpdateFlags::geometry)));
    BsdfData::setFailureForTesting(false);
    EXPECT_TRUE(prepare(only(&UpdateFlags::geometry)));
}

TEST_F(PrepareScene, EverySceneIntersectorIsOfferedARepair)
{
    FakeSurface* a = fake();
    FakeSurface* b = fake();
    // Each surface needs an instance here. One without any would be removed and destroyed by the
    // first run, and the counters read at the end would belong to a deleted object.
    place(*a, nullptr);
    place(*b, nullptr);
    EXPECT_TRUE(prepare());
    EXPECT_TRUE(prepare());
    EXPECT_EQ(a->fixes, 2);
    EXPECT_EQ(b->fixes, 2);
}

TEST_F(PrepareScene, AnEmptySceneIsReady)
{
    EXPECT_TRUE(prepare(only(&UpdateFlags::geometry)));
    EXPECT_FALSE(rebuild);
    // The fixed 2 intersectors and 10 instances survive the removal, although this scene places
    // nothing of its own.
    EXPECT_EQ(scene->intersectors.size, 2u);
    EXPECT_EQ(scene->instances.size, 10u);
    EXPECT_EQ(scene->renderData.emitters.size, 0u);
    EXPECT_EQ(scene->clipPlaneData.size, 0u);
}

// ---- Removal -------------------------------------------------------------------------

TEST_F(PrepareScene, AnInvalidIntersectorGoesWithAllItsInstances)
{
    // The counter is static and carries over from earlier tests in the same process, so it starts
    // again from zero.
    FakeSurface::destroyed() = 0;
    FakeSurface* keep = fake();
    FakeSurface* broken = fake();
    Node const node = make("lambert", "brokenNode");
    broken->node = node;
    scene->surfacesByNode.set(node, broken);
    place(*keep, nullptr);
    // The hashes are copied while the instances exist, because the removal takes the instances
    // away and the lookups afterwards still need the keys.
    std::vector<std::uint64_t> hashes;
    for (int i = 0; i < 3; ++i)
        hashes.push_back(place(*broken, nullptr, Path(), translation(i, 0, 0))->hash);
    // Placed after the three broken instances so that the list has to close a gap. This one starts
    // at index 14, behind 10 fixed, one kept and three broken, and must end at index 11 with its
    // stored index updated too.
    Instance* last = place(*keep, nullptr);
    broken->valid = false;

    bool flag = false;
    EXPECT_EQ(scene->removeBadOrUnusedIntersectors(flag), 1u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(FakeSurface::destroyed(), 1);
    ASSERT_EQ(scene->intersectors.size, 3u);
    EXPECT_EQ(scene->intersectors[2], keep);
    ASSERT_EQ(scene->densityParticles.size, 1u);
    EXPECT_EQ(scene->densityParticles[0], keep);
    ASSERT_EQ(scene->instances.size, 12u);
    EXPECT_EQ(scene->instances[11], last);
    EXPECT_EQ(last->index, 11u);
    for (std::uint64_t h : hashes)
        EXPECT_EQ(scene->instancesByHash.findNode(h), nullptr);
    EXPECT_NE(scene->instancesByHash.findNode(last->hash), nullptr);
    EXPECT_EQ(scene->surfacesByNode.findNode(node), nullptr);
}

TEST_F(PrepareScene, AnUnusedIntersectorGoesWithoutARebuild)
{
    FakeSurface* used = fake();
    fake();
    place(*used, nullptr);
    // The flag must stay false: a surface without instances is not part of what is rendered,
    // unlike an invalid one that is still placed.
    bool flag = false;
    EXPECT_EQ(scene->removeBadOrUnusedIntersectors(flag), 1u);
    EXPECT_FALSE(flag);
    ASSERT_EQ(scene->intersectors.size, 3u);
    EXPECT_EQ(scene->intersectors[2], used);
    EXPECT_EQ(scene->instances.size, 11u);
    // Nothing left to remove.
    EXPECT_EQ(scene->removeBadOrUnusedIntersectors(flag), 0u);
}

TEST_F(PrepareScene, FixedSlotsAreNeverRemoved)
{
    auto* ground = new FakeSurface();
    scene->intersectors[0] = ground;
    FakeSurface* other = fake();
    // Placing appends to the scene's list at index 10. Winding the size back to 10 and storing the
    // pointer in slot 0 turns it into a fixed instance, and the next two placements then take
    // indices 10 and 11.
    Instance* groundFixed = place(*ground, nullptr);
    scene->instances.size = 10;
    scene->instances[0] = groundFixed;
    Instance* groundScene = place(*ground, nullptr);
    Instance* otherScene = place(*other, nullptr);
    (void)groundScene;

    struct Case {
        char const* name;
        std::vector<Intersector*> victims;
        std::uint32_t removed;
    };
    // This one lives on the stack and is never added to the scene, so the removal must ignore it
    // and must not delete it.
    FakeSurface stranger;
    std::vector<Case> const cases = {
        {"nothing", {}, 0},
        {"not in the scene", {&stranger}, 0},
        {"fixed slot alone", {ground}, 0},
    };
    // All rows share one scene and must leave it at 3 intersectors and 12 instances. For the fixed
    // slot alone, this means that even its scene instance at index 10 stays.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        tq::ds::Vector<Intersector*> victims;
        for (Intersector* p : c.victims)
            victims.push_back(p);
        EXPECT_EQ(scene->removeIntersectors(victims), c.removed);
        EXPECT_EQ(scene->intersectors.size, 3u);
        EXPECT_EQ(scene->instances.size, 12u);
    }

    // With a scene intersector the fixed one stays, but its scene instances go.
    tq::ds::Vector<Intersector*> victims;
    victims.push_back(ground);
    victims.push_back(other);
    // Only the scene intersector is counted, although two were passed. Both instances past the
    // fixed range go, which brings the list from 12 back to 10.
    EXPECT_EQ(scene->removeIntersectors(victims), 1u);
    EXPECT_EQ(scene->intersectors.size, 2u);
    EXPECT_EQ(scene->intersectors[0], ground);
    EXPECT_EQ(scene->instances.size, 10u);
    EXPECT_EQ(scene->instances[0], groundFixed);
    (void)otherScene;
}

TEST_F(PrepareScene, IndicesAreDenseAfterAnyRemoval)
{
    // The fixed seed gives the same sequence in every run, so the round number in the trace is
    // enough to reproduce a failure.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from a freed scene with its defaults made anew. The expected counts
        // below rely on the 2 fixed intersectors and 10 fixed instances being back.
        scene->free(true);
        scene->createDefaultsIfNeeded();
        std::vector<FakeSurface*> surfaces;
        for (int i = 0; i < 12; ++i)
            surfaces.push_back(fake());
        for (int i = 0; i < 40; ++i)
            place(*surfaces[random() % surfaces.size()], nullptr);
        std::set<Intersector*> doomed;
        tq::ds::Vector<Intersector*> victims;
        for (FakeSurface* s : surfaces)
            if (random() % 3 == 0 && doomed.insert(s).second)
                victims.push_back(s);
        // Counted before the removal, while each instance can still be asked for its intersector.
        // The 10 fixed instances are taken as kept and the loop adds the survivors behind them.
        std::uint64_t expectedInstances = 10;
        for (std::uint64_t i = 10; i < scene->instances.size; ++i)
            if (doomed.count(scene->instances[i]->intersector) == 0)
                ++expectedInstances;

        EXPECT_EQ(scene->removeIntersectors(victims), doomed.size());
        EXPECT_EQ(scene->intersectors.size, 2 + surfaces.size() - doomed.size());
        EXPECT_EQ(scene->instances.size, expectedInstances);
        EXPECT_EQ(scene->densityParticles.size, surfaces.size() - doomed.size());
        for (std::uint64_t k = 2; k < scene->intersectors.size; ++k)
            EXPECT_EQ(scene->intersectors[k]->index, k);
        // The stored index must equal the position, or later code that goes from an instance to
        // its slot would reach another one. The doomed set serves only for comparing addresses
        // here, since its surfaces are already gone.
        for (std::uint64_t k = 10; k < scene->instances.size; ++k) {
            EXPECT_EQ(scene->instances[k]->index, k);
            EXPECT_EQ(doomed.count(scene->instances[k]->intersector), 0u);
        }
    }
}

// ---- Materials and atmosphere ---------------------------------------------------------

std::vector<std::string>& prepared()
{
    // One list for the whole process, shared by the materials that write to it and the test that
    // reads it. It keeps old entries, so a test clears it before preparing.
    static std::vector<std::string> order;
    return order;
}

// A plain material that notes when it is prepared, and whether any
// composition was prepared before it.
struct NotingMaterial : MaterialLambert {
    NotingMaterial(Node node, std::vector<MaterialComposition*> const& blends)
        : MaterialLambert(node), blends(blends)
    {
    }
    void onPrepare() override
    {
        MaterialLambert::onPrepare();
        std::string entry = node.name().buf();
        for (MaterialComposition* b : blends)
            if (b->isPrepared())
                entry += "+after-blend";
        prepared().push_back(entry);
    }
    // Held by reference, so a material also sees compositions added after its own construction.
    // The vector must outlive every preparation of the material.
    std::vector<MaterialComposition*> const& blends;
};

TEST_F(PrepareScene, PlainMaterialsInReverseThenCompositions)
{
    std::vector<MaterialComposition*> blends;
    // The list of blends is still empty at this point and fills up afterwards. Kinds alternate in
    // creation order A, B, C, D, so the order of creation alone cannot keep the compositions last.
    auto* a = own(new NotingMaterial(make("lambert", "A"), blends));
    blends.push_back(own(new MaterialComposition(make("blendMaterial", "B"))));
    auto* c = own(new NotingMaterial(make("lambert", "C"), blends));
    blends.push_back(own(new MaterialComposition(make("blendMaterial", "D"))));
    prepared().clear();
    scene->prepareMaterials();
    // The fallback material fills several slots and is prepared once per slot.
    std::vector<std::string> const expected = {"C", "A"};
    // A comes after C because the plain materials are walked from the end. Had a composition been
    // prepared first, the entries would carry the suffix, as in "A+after-blend".
    EXPECT_EQ(prepared(), expected);
    for (MaterialComposition* b : blends) {
        EXPECT_TRUE(b->isPrepared());
        EXPECT_EQ(b->needsPrepare, 0);
    }
    EXPECT_EQ(a->needsPrepare, 0);
    EXPECT_EQ(c->needsPrepare, 0);
}

TEST_F(PrepareScene, MaterialIdColours)
{
    struct Case {
        char const* name;
        float4 given;
        bool drawn;
    };
    // A colour is drawn only when red, green and blue are all 0 and alpha is not. Alpha 0 thus
    // keeps a material black on purpose, and any colour already given is left alone.
    std::vector<Case> const cases = {
        {"black, opaque", {0, 0, 0, 1}, true},
        {"black, half alpha", {0, 0, 0, 0.5f}, true},
        {"black, alpha 0", {0, 0, 0, 0}, false},
        {"not black", {0.2f, 0, 0, 1}, false},
    };
    std::vector<MaterialLambert*> made;
    for (Case const& c : cases) {
        MaterialLambert* m = own(new MaterialLambert(make("lambert", c.name)));
        m->idColor = c.given;
        made.push_back(m);
    }
    // A second material of the same node name draws the same colour.
    MaterialLambert* twin = own(new MaterialLambert(made[0]->node));
    scene->prepareMaterials();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        float4 const got = made[i]->idColor;
        float4 const want = cases[i].drawn ? referenceColour(made[i]->node.name().hash()) : cases[i].given;
        EXPECT_FLOAT_EQ(got.x, want.x);
        EXPECT_FLOAT_EQ(got.y, want.y);
        EXPECT_FLOAT_EQ(got.z, want.z);
        // Alpha is never drawn: the half-transparent row gets a new colour but keeps its 0.5.
        EXPECT_EQ(got.w, cases[i].given.w);
        if (cases[i].drawn) {
            for (float v : {got.x, got.y, got.z}) {
                EXPECT_GE(v, 0.025f);
                EXPECT_LT(v, 0.875f);
            }
        }
    }
    EXPECT_EQ(twin->idColor.x, made[0]->idColor.x);
    EXPECT_EQ(twin->idColor.z, made[0]->idColor.z);
}

TEST_F(PrepareScene, EmittersReceiveTheSceneSphereAndCameraDistance)
{
    Emitter* light = emitter();
    scene->renderData.sphereCentre = double3{1, 2, 3};
    scene->renderData.sphereRadius = 2.0;
    cameraAt(5.f);
    scene->prepareMaterials();
    EXPECT_EQ(light->sceneCenter.y, 2.0);
    EXPECT_EQ(light->sceneRadius, 2.0);
    EXPECT_DOUBLE_EQ(light->sceneDiskAreaInv, 1.0 / (3.141592653589793 * 4.0));
    // Despite its name the field receives the camera distance: the sphere of radius 2 has a
    // diameter of 4, and the value is 5.
    EXPECT_DOUBLE_EQ(light->sceneDiagonal, 5.0);

    // Without a camera the distance counts as 0.
    scene->camera = nullptr;
    scene->prepareMaterials();
    EXPECT_EQ(light->sceneDiagonal, 0.0);
}

TEST_F(PrepareScene, SunsOfTheIlluminationMaterialAreShared)
{
    auto& atmospheres = scene->environmentSystem.atmospheres;
    auto& environments = scene->environmentSystem.system.environments;
    for (unsigned k = 0; k < 4; ++k)
        environments[k] = &atmospheres[k].colorDome;
    Node const sunNode = make("sun", "theSun");
    Node const otherNode = make("sun", "otherSun");
    // Two separate emitters on one node, so sharing has to be decided by the node and not by the
    // emitter's address.
    EmitterDirectional* shared = directional(sunNode);
    EmitterDirectional* sharedAgain = directional(sunNode);
    EmitterDirectional* other = directional(otherNode);
    CountingDisk* d = disk(sunNode);
    Instance* s0 = place(*d, sharedAgain);
    Instance* s1 = place(*d, shared);
    Instance* s2 = place(*d, sharedAgain);
    // This instance uses the same disk as the others but an emitter of another node. It keeps its
    // own sun below, which shows that the emitter's node counts and not the disk's.
    Instance* s3 = place(*d, other);
    atmospheres[0].sunInstance = s0;
    atmospheres[1].sunInstance = s1;
    atmospheres[2].sunInstance = s2;
    atmospheres[3].sunInstance = s3;
    scene->prepareAtmosphericSystem();
    // Environment 1 sets the sun for the rest. Its instance is deliberately not the first one
    // placed, so a mere choice of the first match would give s0 and fail.
    EXPECT_EQ(environments[0]->sunInstance, s1);
    EXPECT_EQ(environments[1]->sunInstance, s1);
    EXPECT_EQ(environments[2]->sunInstance, s1);
    EXPECT_EQ(environments[3]->sunInstance, s3);
    EXPECT_EQ(environments[3]->sunEmitter, other);
    EXPECT_EQ(environments[1]->sunIntersector, d);

    // setAtmosphericSystem takes every sun and group away again.
    environments[2]->liveGroup = 4;
    scene->setAtmosphericSystem(UpdateFlags{});
    for (Environment* e : environments) {
        EXPECT_EQ(e->sunInstance, nullptr);
        EXPECT_EQ(e->liveGroup, noRecordNumber);
    }
}

TEST_F(PrepareScene, DomeAreasFollowTheSceneRadius)
{
    auto& atmospheres = scene->environmentSystem.atmospheres;
    FakeSurface* map = fake();
    Emitter* light = emitter();
    InstanceEmitterData records[4];
    for (unsigned k = 0; k < 4; ++k) {
        atmospheres[k].iblInstance = place(*map, light);
        atmospheres[k].iblInstance->emitterData = &records[k];
    }
    struct Case {
        double radius;
        bool inverse;
    };
    // Radius 2 gives an area of 16 pi, about 50.27, and an inverse of about 0.0199. Radius 1e-13
    // gives about 1.26e-25, which counts as no area: the area is still stored, but the inverse
    // becomes 0 instead of a huge number.
    for (Case c : {Case{2.0, true}, Case{1e-13, false}}) {
        SCOPED_TRACE(c.radius);
        // Neither field can become -1 by calculation, so a record still holding it was not written
        // in this pass.
        for (auto& r : records)
            r.totalArea = r.inverseArea = -1;
        scene->renderData.sphereRadius = c.radius;
        scene->prepareAtmosphericSystem();
        // The area is rounded to float before its inverse is taken. The checks compare exactly, so
        // the expected values have to follow the same order of rounding.
        auto const area = static_cast<float>(4.0 * 3.141592653589793 * c.radius * c.radius);
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_EQ(records[k].totalArea, static_cast<double>(area)) << k;
            EXPECT_EQ(records[k].inverseArea, c.inverse ? static_cast<double>(1.f / area) : 0.0) << k;
        }
        // The refraction dome is not sized.
        EXPECT_EQ(records[3].totalArea, -1);
    }
    // The scene outlives this function while the records are local to it, so the atmospheres let
    // go of the instances that refer to them.
    for (auto& atmosphere : atmospheres)
        atmosphere.iblInstance = nullptr;
}

} // namespace
