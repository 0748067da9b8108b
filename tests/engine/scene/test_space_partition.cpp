// The top-level Embree scene: its build thread with cancelling, the two
// closest-hit queries with the ground plane and clip planes, and the Embree
// utilities.

#include "engine/accel/embree_utils.h"
#include "engine/geometry/ground_surface.h"
#include "engine/scene/scene.h"
#include "engine/base/space_partition.h"

#include "tests/engine/engine_test_util.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;

// Embree calls this on the thread that raised the error, which may be the build thread, so the
// counter behind `user` is atomic. Tests end by expecting a count of zero, which turns wrong use
// of the Embree API into a failure.
void countError(void* user, RTCError, char const*)
{
    ++*static_cast<std::atomic<int>*>(user);
}

// Two unit quads side by side in the local xy plane: element 0 covers x in
// [-1, 0], element 1 x in [0, 1]; y in [-1, 1].
struct QuadPair : PendingSurface {
    // Raised on the build thread and read by the test thread, hence atomic.
    std::atomic<int> setups{0};

    QuadPair() { bounds = Bbox{{-1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}}; }
    std::uint64_t onGetNumElements() const override { return 2; }
    // Runs on the partition's build thread. The old Embree state is released first because the
    // next step overwrites the scene handle.
    void onSetupEmbree(RTCDevice device) override
    {
        releaseEmbree();
        embreeScene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        auto* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 6));
        // Vertices 0 to 2 are the lower row, 3 to 5 the upper row, both from left to right.
        float const points[6][3] = {{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}};
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 3; ++k)
                v[3 * i + k] = points[i][k];
        auto* q = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(unsigned), 2));
        // The first four indices make primitive 0, the last four primitive 1, and the tests read
        // the primitive number as the element. Both quads use vertices 1 and 4, so they share the
        // edge at x = 0 without a gap.
        unsigned const quads[8] = {0, 1, 4, 3, 1, 2, 5, 4};
        for (int i = 0; i < 8; ++i)
            q[i] = quads[i];
        rtcCommitGeometry(g);
        embreeGeometryId = rtcAttachGeometry(embreeScene, g);
        // Attaching gave the scene its own reference, so dropping this one leaves the scene as the
        // owner.
        rtcReleaseGeometry(g);
        rtcCommitScene(embreeScene);
        ++setups;
    }
};

// Holds the build thread inside its setup until released.
struct BlockingSurface : PendingSurface {
    tq_test::Gate release;
    tq_test::Gate entered;
    tq_test::Gate left;
    std::atomic<int> setups{0};

    // Builds no geometry; it only shakes hands with the test. `entered` opens before the wait, so
    // a test that saw it open knows the thread is held here. The count goes up before `left`
    // opens, so whoever sees `left` open also sees the new count.
    void onSetupEmbree(RTCDevice) override
    {
        entered.open();
        release.wait();
        ++setups;
        left.open();
    }

    // Arms the surface for a build that is to be held in its setup again.
    void rearm()
    {
        // A surface that was set up before is skipped by the next build unless it is dirty, and
        // the blocker would then hold nothing.
        embreeDirty = true;
        release.close();
        // Left open from the last round, this gate would let the test go on before the new build
        // has reached the setup.
        entered.close();
        left.close();
    }
};

// Scales uniformly and then moves by t, which stands in the last column. For example placed(2,
// {10, 0, 5}) takes the local point (-0.5, 0.75, 0) to (9, 1.5, 5).
Matrix4d placed(double scale, double3 t)
{
    return Matrix4d{{{scale, 0, 0, t.x}, {0, scale, 0, t.y}, {0, 0, scale, t.z}, {0, 0, 0, 1}}};
}

// Gives each test a scene with its own Embree device and the ground in slot 0. Tests add surfaces,
// place instances of them, build, and then trace. The surfaces, the material and the error counter
// are members of the fixture, and the scene only refers to them.
class SpacePartitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<Scene>();
        scene->embreeDevice = rtcNewDevice(nullptr);
        ASSERT_NE(scene->embreeDevice, nullptr);
        // Installed before the partition is initialised, so that errors from that step are counted
        // too.
        rtcSetDeviceErrorFunction(scene->embreeDevice, countError, &errors);
        sp().initializeEmbreeScene(scene->embreeDevice, false);
        ground = new GroundSurface;
        // Slot 0 is assigned and not added because a new scene already has it. The reserved slots
        // also explain the numbers in the tests: the first surface added gets index 2 and the
        // first instance placed gets index 10.
        scene->intersectors[0] = ground;
        scene->instances[0] = new Instance(0, Path(), 0, *ground, Matrix4d::identity(), material,
                                           ElementMaterials(), 0);
    }

    SpacePartition& sp() { return scene->spacePartition; }

    // The order of the calls matters to the cancelling tests: a blocker added before the quads
    // holds the build before it reaches them.
    void add(Intersector& surface) { *scene->intersectors.add() = &surface; }

    Instance* place(Intersector& surface, Matrix4d const& m)
    {
        // Read before add() makes the array longer, so it is the index of the new slot. The tests
        // expect Embree to report this same number as the instance ID.
        auto const index = static_cast<Index>(scene->instances.size);
        Instance** slot = scene->instances.add();
        *slot = new Instance(index, Path(), index, surface, m, material, ElementMaterials(), 0);
        return *slot;
    }

    // A failed ASSERT leaves only this helper and not the calling test, so a test that depends on
    // the result checks the progress or the hits itself. The limit keeps a stuck build from
    // hanging the run.
    void waitForBuild() { ASSERT_TRUE(sp().waitForBuild(tq_test::kEventLimit)) << "the build did not end"; }

    // build() comes back while its thread may still be working, so nothing may be traced before
    // the wait.
    void buildAndWait()
    {
        sp().build(*scene);
        waitForBuild();
    }

    // The queries test the ground themselves, apart from the Embree scene, so this takes effect
    // after a build without a new one. Until both pointers are set, the ground in slot 0 is not
    // hit.
    void useGround(float height)
    {
        ground->height = height;
        sp().groundIntersector = ground;
        sp().groundInstance = scene->instances[0];
    }

    // The distance in the impact is an input as well: it is the far limit of the query, so it has
    // to be set before the call.
    Impact trace(double3 o, double3 d, float tnear = 0.f)
    {
        Impact impact;
        impact.distance = 1e30;
        sp().intersect(impact, Ray{o, d}, tnear, false);
        return impact;
    }

    // Nothing is filled in beforehand, so the query itself has to set up the ray and mark a miss
    // with the invalid geometry ID.
    RTCRayHit traceRaw(float3 o, float3 d)
    {
        RTCRayHit hit;
        sp().intersect(hit, o, d, 0.f, 1e30f);
        return hit;
    }

    std::atomic<int> errors{0};
    QuadPair quads;
    BlockingSurface blocker;
    MaterialLambert material{Node()};
    GroundSurface* ground = nullptr;
    // Declared last and therefore destroyed first, while the surfaces, the material and the error
    // counter it points to still exist.
    std::unique_ptr<Scene> scene;
};

// With no surface added, the build still has to produce a committed scene that both queries can
// trace and miss. The ground lies in slot 0 but useGround() was not called, so it gives no hit
// either.
TEST_F(SpacePartitionTest, ReservedSlotsOnlyCommitAnEmptyScene)
{
    buildAndWait();
    EXPECT_EQ(sp().progress.load(), 1.f);
    EXPECT_FALSE(sp().buildCancelled());
    ASSERT_NE(sp().embreeScene, nullptr);
    EXPECT_EQ(trace({0, 0, -5}, {0, 0, 1}).element, noIndex);
    EXPECT_EQ(traceRaw({0, 0, -5}, {0, 0, 1}).hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(errors.load(), 0);
}

// The doubled quad pair at x = 10 covers x from 8 to 12 and splits at 10. A ray at x = 9 is at
// local -0.5 and meets element 0; one at 11.5 is at local 0.75 and meets element 1. The ray at x =
// 5 passes between the two instances, which end at 1 and begin at 8.
TEST_F(SpacePartitionTest, HitsThroughKnownTransformsInBothForms)
{
    add(quads);
    place(quads, placed(1.0, {0, 0, 5}));  // instance 10
    place(quads, placed(2.0, {10, 0, 5})); // instance 11
    buildAndWait();
    ASSERT_EQ(sp().progress.load(), 1.f);
    // Two instances share the surface, yet its geometry is built once.
    EXPECT_EQ(quads.setups.load(), 1);

    struct Case {
        double3 o, d;
        double distance;
        Index element, instance;
    } const cases[] = {
        {{0.5, 0.5, 0}, {0, 0, 1}, 5.0, 1, 10},
        {{-0.5, 0.2, 0}, {0, 0, 2}, 2.5, 0, 10}, // distance in units of the direction
        {{9, 1.5, 0}, {0, 0, 1}, 5.0, 0, 11},
        {{11.5, 0, 10}, {0, 0, -1}, 5.0, 1, 11},
        {{5, 0, 0}, {0, 0, 1}, 0.0, noIndex, noIndex},
    };
    for (Case const& c : cases) {
        Impact const impact = trace(c.o, c.d);
        RTCRayHit const raw = traceRaw(float3{float(c.o.x), float(c.o.y), float(c.o.z)},
                                       float3{float(c.d.x), float(c.d.y), float(c.d.z)});
        EXPECT_EQ(impact.element, c.element) << c.o.x;
        EXPECT_EQ(impact.instance, c.instance) << c.o.x;
        if (c.element == noIndex) {
            EXPECT_EQ(raw.hit.geomID, RTC_INVALID_GEOMETRY_ID);
            // The distance in the table means nothing for a miss, so the checks below are left
            // out.
            continue;
        }
        EXPECT_NEAR(impact.distance, c.distance, 1e-5) << c.o.x;
        // The quad's own, unnormalised geometric normal.
        EXPECT_EQ(impact.normal.x, 0.f);
        EXPECT_EQ(impact.normal.y, 0.f);
        // Only the axis is tested; neither length nor sign is fixed here. The placements scale and
        // move but do not rotate, so the normal stays on z.
        EXPECT_GT(std::fabs(impact.normal.z), 0.f);
        EXPECT_EQ(raw.hit.primID, c.element);
        // In an instanced hit geomID names the geometry inside the quads' own scene, so the placed
        // object is known by instID[0].
        EXPECT_EQ(raw.hit.instID[0], c.instance);
        EXPECT_NEAR(raw.ray.tfar, c.distance, 1e-5);
    }

    // A far limit before the surface: no hit, the impact untouched.
    Impact near;
    near.distance = 4.0;
    sp().intersect(near, Ray{{0.5, 0.5, 0}, {0, 0, 1}}, 0.f, true);
    EXPECT_EQ(near.element, noIndex);
    EXPECT_EQ(near.distance, 4.0);
    EXPECT_EQ(errors.load(), 0);
}

// The rays start exactly in the plane of the quad, at z = 5, and leave it on both sides. A miss
// passes, and so does a hit at a distance above zero. Negative zero is tried as well: it compares
// equal to zero but has another sign bit, which bitwise or sign-based handling of tnear would
// treat differently.
TEST_F(SpacePartitionTest, TnearZeroNeverHitsAtZero)
{
    add(quads);
    place(quads, placed(1.0, {0, 0, 5}));
    buildAndWait();
    for (double dz : {1.0, -1.0}) {
        Impact const impact = trace({0.5, 0.5, 5}, {0, 0, dz}, 0.f);
        EXPECT_TRUE(impact.element == noIndex || impact.distance > 0.0) << dz;
        Impact const negative = trace({0.5, 0.5, 5}, {0, 0, dz}, -0.f);
        EXPECT_TRUE(negative.element == noIndex || negative.distance > 0.0) << dz;
    }
}

TEST_F(SpacePartitionTest, GroundPlaneInBothForms)
{
    add(quads);
    place(quads, placed(1.0, {0, 0, 5}));
    buildAndWait();
    useGround(-1.f);

    // t = (h - oz) / dz.
    Impact const impact = trace({100, 100, 3}, {0.3, 0.1, -0.8});
    // With h = -1, oz = 3 and dz = -0.8 this is -4 / -0.8 = 5. The start at x = y = 100 is far
    // from the quads, so only the ground can answer.
    EXPECT_NEAR(impact.distance, 5.0, 1e-9);
    EXPECT_EQ(impact.instance, 0u);
    EXPECT_EQ(impact.element, 0u);
    // The ground's uv is the world position of the hit: 100 + 0.3 * 5 = 101.5 and 100 + 0.1 * 5 =
    // 100.5.
    EXPECT_NEAR(impact.uv.x, 101.5f, 1e-4f);
    EXPECT_NEAR(impact.uv.y, 100.5f, 1e-4f);

    RTCRayHit const raw = traceRaw({100, 100, 3}, {0.3f, 0.1f, -0.8f});
    EXPECT_NEAR(raw.ray.tfar, 5.f, 1e-5f);
    // Embree did not find this hit, so the query writes the IDs itself. Callers test geomID
    // against the invalid value, and a ground hit must pass that test.
    EXPECT_EQ(raw.hit.geomID, 0u);
    EXPECT_EQ(raw.hit.primID, 0u);
    EXPECT_EQ(raw.hit.instID[0], 0u);
    EXPECT_NEAR(raw.hit.u, 101.5f, 1e-4f);
    EXPECT_NEAR(raw.hit.v, 100.5f, 1e-4f);

    // Parallel to the plane, or leaving it: no ground hit.
    EXPECT_EQ(traceRaw({100, 100, 3}, {1.f, 0.f, 1e-7f}).hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(trace({100, 100, 3}, {1.0, 0.0, 1e-7}).element, noIndex);
    EXPECT_EQ(traceRaw({100, 100, 3}, {0.f, 0.f, 1.f}).hit.geomID, RTC_INVALID_GEOMETRY_ID);

    // A surface in front of the ground keeps the hit.
    EXPECT_EQ(trace({0.5, 0.5, 10}, {0, 0, -1}).instance, 10u);
    // The quad is at distance 5 and the ground at 11, so the nearer one wins.
    EXPECT_EQ(traceRaw({0.5f, 0.5f, 10}, {0, 0, -1}).hit.instID[0], 10u);
    EXPECT_EQ(errors.load(), 0);
}

// A raw hit is kept only where (hit - point) . normal is above zero. The quad's hit lies at z = 5:
// a plane at 4 gives +1 and keeps it, while 6 gives -1 and 5 gives 0, and both discard it. The
// ground at -1 follows the same rule, with +1 for the plane at -2 and -0.5 for the one at -0.5.
TEST_F(SpacePartitionTest, ClipPlanesDiscardRawHitsGroundIncluded)
{
    add(quads);
    place(quads, placed(1.0, {0, 0, 5}));
    buildAndWait();
    useGround(-1.f);
    Vector<ClipPlaneFinal, true> planes;
    ASSERT_TRUE(planes.create(1));
    planes[0] = ClipPlaneFinal{0, {0, 0, 0}, {0, 0, 1}};
    sp().clipPlaneData = &planes;

    struct Case {
        float planeZ;
        float3 o, d;
        bool kept;
    } const cases[] = {
        {4.f, {0.5f, 0.5f, 0}, {0, 0, 1}, true},    // hit in front of the plane
        {6.f, {0.5f, 0.5f, 0}, {0, 0, 1}, false},   // behind it
        {5.f, {0.5f, 0.5f, 0}, {0, 0, 1}, false},   // on it
        {-2.f, {50, 0, 3}, {0, 0, -1}, true},       // ground in front
        {-0.5f, {50, 0, 3}, {0, 0, -1}, false},     // ground behind
    };
    for (Case const& c : cases) {
        // The partition holds a pointer to the planes, so the next query sees the change without a
        // rebuild.
        planes[0].point = float3{0, 0, c.planeZ};
        RTCRayHit const hit = traceRaw(c.o, c.d);
        EXPECT_EQ(hit.hit.geomID != RTC_INVALID_GEOMETRY_ID, c.kept) << c.planeZ << " " << c.o.x;
    }
    // The impact form does not clip.
    planes[0].point = float3{0, 0, 6};
    EXPECT_EQ(trace({0.5, 0.5, 0}, {0, 0, 1}).instance, 10u);
    // The vector is local to this test and the partition lives on in the fixture, so the pointer
    // is cleared before the vector goes.
    sp().clipPlaneData = nullptr;
}

// A moved instance is set up again in the same Embree scene and must replace its old geometry.
// Were the old one left behind, the ray would stop at 5 and not at 7.
TEST_F(SpacePartitionTest, SetupTwiceKeepsOneInstanceUnderItsIndex)
{
    add(quads);
    Instance* a = place(quads, placed(1.0, {0, 0, 5}));
    buildAndWait();
    ASSERT_EQ(a->embreeInstanceId, 10u);
    a->updateMatrixes(placed(1.0, {0, 0, 7}), true);
    a->setupEmbree(scene->embreeDevice, sp().embreeScene);
    // Embree traces a changed scene only after it has been committed again.
    rtcCommitScene(sp().embreeScene);
    EXPECT_EQ(a->embreeInstanceId, 10u);
    EXPECT_NE(rtcGetGeometry(sp().embreeScene, 10), nullptr);
    // Only the moved instance is there: nothing at the old place.
    EXPECT_NEAR(trace({0.5, 0.5, 0}, {0, 0, 1}).distance, 7.0, 1e-5);
    EXPECT_EQ(errors.load(), 0);

    a->detachEmbree(sp().embreeScene);
    // The cleared ID is what lets the second detach do nothing; detaching an ID that is no longer
    // attached would be counted as an Embree error.
    EXPECT_EQ(a->embreeInstanceId, RTC_INVALID_GEOMETRY_ID);
    a->detachEmbree(sp().embreeScene); // twice: nothing left to detach
    EXPECT_EQ(errors.load(), 0);
}

// A second build() blocks until the first has ended, and the first is held in the blocker. So the
// second runs on its own thread, and this one opens the gate once the request to cancel has come.
TEST_F(SpacePartitionTest, BuildWhileBuildingCancelsAndJoinsTheFirst)
{
    add(blocker); // index 2: a cancel after it interrupts the pass
    add(quads);
    place(quads, placed(1.0, {0, 0, 5}));
    tq_test::runWithWatchdog("build while building", [&] {
        sp().build(*scene);
        ASSERT_TRUE(blocker.entered.wait());
        // A zero limit only asks whether the build has ended.
        EXPECT_FALSE(sp().waitForBuild(std::chrono::seconds(0))) << "held in the blocker's setup";

        // Read while the second thread may still run, so it is atomic. The plain bool below is
        // read only after join(), which orders the two accesses.
        std::atomic<bool> secondReturned{false};
        bool firstFinishedBeforeReturn = false;
        std::thread second([&] {
            sp().build(*scene);
            firstFinishedBeforeReturn = blocker.left.isOpen();
            secondReturned = true;
        });
        // The second build has asked the first to stop; the first cannot end
        // before the release, so the second cannot have returned yet.
        EXPECT_TRUE(sp().waitForCancel(tq_test::kEventLimit));
        EXPECT_FALSE(secondReturned.load());
        blocker.release.open();
        second.join();
        EXPECT_TRUE(firstFinishedBeforeReturn);
        waitForBuild();
    });
    // The cancel was meant for the first build, and the second must not inherit it.
    EXPECT_FALSE(sp().buildCancelled());
    EXPECT_EQ(sp().progress.load(), 1.f);
    EXPECT_EQ(blocker.setups.load(), 1); // set up once: the first build cleared its dirty flag
    EXPECT_EQ(quads.setups.load(), 1);   // only by the second build
    EXPECT_EQ(trace({0.5, 0.5, 0}, {0, 0, 1}).instance, 10u);
    EXPECT_EQ(errors.load(), 0);
}

TEST_F(SpacePartitionTest, AfterACancelTheNextBuildAndFreeRaiseNoEmbreeError)
{
    add(blocker);
    add(quads);
    Instance* a = place(quads, placed(1.0, {0, 0, 5}));
    // Opened ahead of time so that this first build runs through without being held.
    blocker.release.open();
    buildAndWait();
    ASSERT_EQ(a->embreeInstanceId, 10u);

    // Holding the build in the blocker makes the cancel land in the same place each time: after
    // the pass has begun and before the quads, which come later in the list.
    auto cancelledBuild = [&] {
        blocker.rearm();
        sp().build(*scene);
        ASSERT_TRUE(blocker.entered.wait());
        // Set directly because the other ways to cancel, build() and free(), also wait for the
        // thread, which is still held here.
        sp().cancel.exchange(1);
        blocker.release.open();
        waitForBuild();
    };

    tq_test::runWithWatchdog("cancelled builds", [&] {
        // Cancelled, then built again directly.
        cancelledBuild();
        EXPECT_TRUE(sp().buildCancelled());
        EXPECT_EQ(sp().embreeScene, nullptr);
        EXPECT_EQ(sp().progress.load(), 0.f);
        // The ID came from the earlier complete build, whose scene is gone. Kept, it would name a
        // geometry that the next scene does not have.
        EXPECT_EQ(a->embreeInstanceId, RTC_INVALID_GEOMETRY_ID);
        buildAndWait();
        EXPECT_EQ(trace({0.5, 0.5, 0}, {0, 0, 1}).instance, 10u);

        // Cancelled, freed, then built again.
        cancelledBuild();
        sp().free(*scene);
        // Marked dirty by free(), so that the next build sets the surface up again.
        EXPECT_TRUE(quads.embreeDirty);
        buildAndWait();
        EXPECT_EQ(sp().progress.load(), 1.f);
        EXPECT_EQ(trace({0.5, 0.5, 0}, {0, 0, 1}).instance, 10u);
    });
    EXPECT_EQ(errors.load(), 0);
}

TEST_F(SpacePartitionTest, FreeAndDestructionWaitForARunningBuild)
{
    add(blocker);
    add(quads);
    place(quads, placed(1.0, {0, 0, 5}));
    // Releases the blocker once the partition has asked the held build to
    // stop: the release then comes while free or the destructor waits.
    auto releaseOnCancel = [this](SpacePartition const& partition) {
        // `partition` refers to the object itself and not to the fixture's pointer, which is null
        // while the scene is being destroyed.
        return std::thread([this, &partition] {
            EXPECT_TRUE(partition.waitForCancel(tq_test::kEventLimit)) << "no cancel came";
            blocker.release.open();
        });
    };
    tq_test::runWithWatchdog("free during a build", [&] {
        sp().build(*scene);
        ASSERT_TRUE(blocker.entered.wait());
        std::thread releaser = releaseOnCancel(sp());
        sp().free(*scene);
        EXPECT_FALSE(sp().building());
        // An open gate shows that free() came back only after the held setup had run to its end.
        EXPECT_TRUE(blocker.left.isOpen());
        EXPECT_EQ(sp().embreeScene, nullptr);
        releaser.join();

        // The scene's own teardown likewise: the thread must not outlive it.
        blocker.rearm();
        sp().build(*scene);
        ASSERT_TRUE(blocker.entered.wait());
        // Taken before the reset, which empties the pointer before the
        // scene goes.
        std::thread releaser2 = releaseOnCancel(sp());
        // The destructor waits for the build, the build for the gate, and the gate is opened only
        // after waitForCancel() has returned. The partition is therefore still alive for as long
        // as the other thread uses it.
        scene.reset();
        releaser2.join();
        EXPECT_TRUE(blocker.left.isOpen());
    });
    EXPECT_EQ(errors.load(), 0);
}

TEST_F(SpacePartitionTest, BatchQueryEqualsSingleQueries)
{
    add(quads);
    for (int i = 0; i < 8; ++i)
        place(quads, placed(0.5 + 0.25 * i, {2.0 * i, 0, 1.0 + i}));
    buildAndWait();

    // A fixed seed gives the same rays on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-1.f, 16.f);
    std::uniform_real_distribution<float> y(-1.5f, 1.5f);
    constexpr unsigned n = 64;
    std::vector<RTCRayHit> batch(n);
    std::vector<RTCRayHit> single(n);
    std::vector<RTCRayHit*> pointers(n);
    for (unsigned i = 0; i < n; ++i) {
        RTCRayHit& r = batch[i];
        // The fields are origin, tnear, direction, time, tfar, mask, id and flags. Braces evaluate
        // from left to right, so x is drawn before y. The full mask excludes no geometry.
        r.ray = RTCRay{x(rng), y(rng), -1.f, 0.f, 0.05f, 0.f, 1.f, 0.f, 1e30f, ~0u, i, 0};
        // Embree writes the hit only when it finds one, so a miss is recognised by the value set
        // here.
        r.hit.geomID = r.hit.primID = r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        single[i] = r;
        pointers[i] = &batch[i];
    }
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    args.context = &context;
    QueltIntersectMp(sp().embreeScene, args, pointers.data(), n);
    // Made before the comparison, so that a ray changed by an empty batch would show up below.
    QueltIntersectMp(sp().embreeScene, args, pointers.data(), 0); // nothing
    unsigned hits = 0;
    for (unsigned i = 0; i < n; ++i) {
        rtcIntersect1(sp().embreeScene, &single[i]);
        EXPECT_EQ(batch[i].hit.geomID, single[i].hit.geomID) << i;
        EXPECT_EQ(batch[i].hit.instID[0], single[i].hit.instID[0]) << i;
        EXPECT_EQ(batch[i].hit.primID, single[i].hit.primID) << i;
        // Compared exactly: both ways trace the same ray through the same scene.
        EXPECT_EQ(batch[i].ray.tfar, single[i].ray.tfar) << i;
        hits += batch[i].hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    // Agreement would prove little if all rays hit or all missed, so both kinds must occur.
    EXPECT_GT(hits, 0u);
    EXPECT_LT(hits, n);
}

TEST(EmbreeUtils, ErrorTexts)
{
    // Codes 0 to 6 have texts of their own. Other values get a text that carries the number, with
    // its sign for a negative one.
    struct Case {
        int code;
        char const* text;
    } const cases[] = {
        {0, ""},
        {1, "An unknown error has occurred."},
        {2, "An invalid argument was specified."},
        {3, "The operation is not allowed for the specified object."},
        {4, "There is not enough memory left to complete the operation."},
        {5, "The CPU is not supported as it does not support the lowest ISA Embree is compiled for."},
        {6, "The operation got canceled by a memory monitor callback or progress monitor callback function."},
        {7, "Invalid Embree RTCError code: 7"},
        {-3, "Invalid Embree RTCError code: -3"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(rtcErrorToString(static_cast<RTCError>(c.code)).buf(), c.text) << c.code;
}

TEST(EmbreeUtils, DeviceInfo)
{
    EmbreeDeviceInfo none;
    // Without a device, the result must be a plain "not supported" with empty texts and no crash.
    none.init(nullptr);
    EXPECT_FALSE(none.valid);
    EXPECT_FALSE(none.triangleGeometry.supported);
    EXPECT_FALSE(none.userGeometry.supported);
    EXPECT_STREQ(none.triangleGeometry.error.buf(), "");

    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    std::atomic<int> errors{0};
    rtcSetDeviceErrorFunction(device, countError, &errors);
    EmbreeDeviceInfo info;
    info.init(device);
    EXPECT_TRUE(info.valid);
    EXPECT_STREQ(info.error.buf(), "");
    EXPECT_TRUE(info.triangleGeometry.supported);
    EXPECT_TRUE(info.quadGeometry.supported);
    EXPECT_TRUE(info.userGeometry.supported);
    EXPECT_TRUE(info.rayMask.supported); // the engine sets masks on every ray
    // A property this kernel version does not know: no, with the reason.
    EXPECT_FALSE(info.backfaceCullingSpheres.supported);
    EXPECT_STREQ(info.backfaceCullingSpheres.error.buf(), "An invalid argument was specified.");
    // A plain no carries no text.
    EXPECT_FALSE(info.backfaceCulling.supported);
    EXPECT_STREQ(info.backfaceCulling.error.buf(), "");
    rtcReleaseDevice(device);
}

// A user geometry standing for an instance: it moves the ray into the space
// of an inner scene translated by `offset` and forwards it there.
struct Forwarder {
    // Borrowed: whoever makes the forwarder keeps the scene alive while rays can reach it.
    RTCScene inner = nullptr;
    float offset = 0.f;
    unsigned instID = 0;

    // The box reaches to 2 in y while the quads end at 1. A ray at y = 1.5 therefore enters the
    // callback and misses inside it.
    static void bounds(RTCBoundsFunctionArguments const* args)
    {
        auto const* self = static_cast<Forwarder const*>(args->geometryUserPtr);
        *args->bounds_o = RTCBounds{-1.f + self->offset, -2.f, -1.f, 0.f, 1.f + self->offset, 2.f, 1.f, 0.f};
    }
    // Reads lane 0 only, which is enough for the single-ray queries used here. The ray is a copy,
    // so moving its origin leaves the caller's ray alone: x = 9.5 with an offset of 10 becomes
    // -0.5. Forwarding reports the inner hit on the outer ray, so the callback writes no result
    // itself.
    static void intersect(RTCIntersectFunctionNArguments const* args)
    {
        auto const* self = static_cast<Forwarder const*>(args->geometryUserPtr);
        RTCRayN* rays = RTCRayHitN_RayN(args->rayhit, args->N);
        RTCRay ray = rtcGetRayFromRayN(rays, args->N, 0);
        ray.org_x -= self->offset;
        rtcForwardIntersect1(args, self->inner, &ray, self->instID);
    }
};

TEST(EmbreeCompat, QueryFlagsArgumentsAndForwarding)
{
    RTCDevice device = rtcNewDevice(nullptr);
    std::atomic<int> errors{0};
    rtcSetDeviceErrorFunction(device, countError, &errors);
    QuadPair quads;
    quads.onSetupEmbree(device);

    // The context takes the query flags of the arguments.
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    EXPECT_EQ(args.flags, RTC_RAY_QUERY_FLAG_INCOHERENT);
    EXPECT_EQ(args.context, nullptr);
    args.flags = RTC_RAY_QUERY_FLAG_COHERENT;
    args.context = &context;
    RTCRayHit hit;
    hit.ray = RTCRay{0.5f, 0.5f, -2.f, 0.f, 0.f, 0.f, 1.f, 0.f, 100.f, ~0u, 0, 0};
    hit.hit.geomID = hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(quads.embreeScene, &hit, &args);
    // Tracing with the arguments also writes to the context, which had its own default flags until
    // then.
    EXPECT_EQ(context.flags, RTC_INTERSECT_CONTEXT_FLAG_COHERENT);
    EXPECT_EQ(hit.hit.primID, 1u);
    EXPECT_FLOAT_EQ(hit.ray.tfar, 2.f);

    RTCOccludedArguments occludedArgs;
    rtcInitOccludedArguments(&occludedArgs);
    RTCRay shadow{0.5f, 0.5f, -2.f, 0.f, 0.f, 0.f, 1.f, 0.f, 100.f, ~0u, 0, 0};
    rtcOccluded1(quads.embreeScene, &shadow, &occludedArgs);
    // Embree marks an occluded ray by setting tfar to minus infinity, so the shadow query needs no
    // hit record.
    EXPECT_TRUE(std::isinf(shadow.tfar) && shadow.tfar < 0.f);
    RTCRay clear{5.f, 0.5f, -2.f, 0.f, 0.f, 0.f, 1.f, 0.f, 100.f, ~0u, 0, 0};
    rtcOccluded1(quads.embreeScene, &clear);
    // At x = 5 the ray passes beyond the quads, which end at 1, and its far limit stays as given.
    EXPECT_EQ(clear.tfar, 100.f);

    // Forwarding from a user geometry into the quads' scene.
    Forwarder forwarder{quads.embreeScene, 10.f, 7};
    RTCScene outer = rtcNewScene(device);
    RTCGeometry user = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(user, 1);
    // Embree keeps only the pointer, so the forwarder has to outlive the tracing of the outer
    // scene.
    rtcSetGeometryUserData(user, &forwarder);
    rtcSetGeometryBoundsFunction(user, Forwarder::bounds, nullptr);
    rtcSetGeometryIntersectFunction(user, Forwarder::intersect);
    rtcCommitGeometry(user);
    unsigned const userId = rtcAttachGeometry(outer, user);
    rtcReleaseGeometry(user);
    rtcCommitScene(outer);
    EXPECT_EQ(rtcGetGeometryUserDataFromScene(outer, userId), &forwarder);

    RTCRayHit forwarded;
    forwarded.ray = RTCRay{9.5f, 0.5f, -3.f, 0.f, 0.f, 0.f, 1.f, 0.f, 100.f, ~0u, 0, 0};
    forwarded.hit.geomID = forwarded.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(outer, &forwarded);
    EXPECT_EQ(forwarded.hit.geomID, quads.embreeGeometryId);
    EXPECT_EQ(forwarded.hit.primID, 0u); // local x -0.5
    EXPECT_EQ(forwarded.hit.instID[0], 7u);
    EXPECT_FLOAT_EQ(forwarded.ray.tfar, 3.f);

    // A miss inside leaves the ray as it was.
    RTCRayHit missed;
    missed.ray = RTCRay{10.f, 1.5f, -3.f, 0.f, 0.f, 0.f, 1.f, 0.f, 100.f, ~0u, 0, 0};
    missed.hit.geomID = missed.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(outer, &missed);
    EXPECT_EQ(missed.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(missed.ray.tfar, 100.f);

    // The outer scene goes first, since its geometry forwards into the quads' scene; the device
    // goes last.
    rtcReleaseScene(outer);
    quads.releaseEmbree();
    EXPECT_EQ(errors.load(), 0);
    rtcReleaseDevice(device);
}

} // namespace
