// The render core: what a start prepares, rebuilds and waits for, the build
// progress it reports, failed starts that leave a rebuild owed, the solver
// list it makes from the render passes, re-rendering, lookups and modes.

#include "engine/core/quelt.h"

#include "engine/geometry/pending_surface.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/scene/scene.h"
#include "engine/base/space_partition.h"
#include "engine/solvers/tiki.h"

#include "tests/engine/render_core_support.h"
#include "tests/support/gate.h"
#include "tests/support/log_capture.h"

#include "core/system/tq_process.h"

#include <cstring>

namespace {

using namespace render_core_test;
using namespace tq::quelt;
using tq::LogType;
using tq_test::LogCapture;

// Holds the build thread in its setup until released.
struct BlockingSurface : PendingSurface {
    tq_test::Gate release;
    // Atomic because the build thread sets it while the observer's doEvents reads it during the
    // core's wait.
    std::atomic<bool> entered{false};
    void onSetupEmbree(RTCDevice) override
    {
        // Must be set before the wait: the observer opens the gate only after it has seen this
        // flag, so the other order would leave both sides waiting for each other.
        entered = true;
        EXPECT_TRUE(release.wait()) << "the build was never released";
    }
};

UpdateFlags only(bool UpdateFlags::*field)
{
    // Starts from the default flags and sets the one named by the member pointer, so a test shows
    // what that single flag causes.
    UpdateFlags flags{};
    flags.*field = true;
    return flags;
}

// Gives each test a fresh core with a scene, one beauty pass named "beauty" and a camera, but no
// solvers. A test that wants a render calls createSolvers() itself before start().
class RenderCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core = std::make_unique<Quelt>();
        scene = core->scene();
        scene->embreeDevice = rtcNewDevice(nullptr);
        ASSERT_NE(scene->embreeDevice, nullptr);
        sdk = scene->sdkScene.get();
        // The definition parsed next names beautyPass as its base, so the core node definitions
        // are loaded first.
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(sdk->parseDefs(String(R"({ "beautyPassDev": { "bases": [ "beautyPass" ] } })")));
        settings = Node(sdk->settings(true));
        beauty = make("beautyPass", "beauty");
        Node const cameraNode = make("camera", "cam");
        ASSERT_TRUE(settings.findInput("beautyPass").set(beauty));
        ASSERT_TRUE(settings.findInput("camera").set(cameraNode));
        ASSERT_TRUE(settings.findInput("outputName").set("shot"));
        ASSERT_TRUE(settings.findInput("outputDir").set(String(out.c_str())));
        // The region covers the whole 8 by 8 sensor, which keeps a render small.
        scene->camera->sensor.resolution = {8, 8};
        scene->camera->sensor.regionOffset = {0, 0};
        scene->camera->sensor.regionSize = {8, 8};
        // Subscribed before any solver exists; solvers made later must still receive this
        // observer, which SubscribersReachEverySolverOnce checks.
        core->subscribe(&observer);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp. The core is stopped and
        // destroyed here, while the surfaces and the observer it refers to are still alive.
        if (core)
            core->stop(true, true);
        core.reset();
    }

    Node make(char const* type, char const* name)
    {
        return Node(sdk->createNode(String(type), String(name), String()));
    }
    // A failed ASSERT in here returns from this helper alone; the calling test carries on with the
    // failure recorded.
    void addExtraPass(Node pass)
    {
        tq::quelt_sdk::Input extra = settings.findInput("extraPasses");
        ASSERT_TRUE(extra.isArray());
        ASSERT_TRUE(extra.appendElement().set(pass));
    }

    // A scene instance of a surface of the test's own.
    void place(Intersector& surface)
    {
        *scene->intersectors.add() = &surface;
        // Registers the surface as well as adding an instance. To put the same surface in the
        // scene twice, call addInstance() for the second one, or the surface would be listed
        // twice.
        addInstance(surface, scene->fallbackMaterial);
    }
    void addInstance(Intersector& surface, Material const& material)
    {
        // Read before add() makes the list longer, so it is the position the new instance will
        // take.
        auto const index = static_cast<Index>(scene->instances.size);
        *scene->instances.add() = new Instance(index, tq::quelt_sdk::Path(), index, surface, Matrix4d::identity(),
                                               material, ElementMaterials(), instancePathVisible);
    }

    // Marks that show afterwards whether the scene was prepared and whether
    // the partition was built.
    void mark()
    {
        // Puts a material in this slot that prepared() does not accept. Preparation writes the
        // fallback material back, and that is how it is noticed.
        scene->materials[2] = &scene->passThroughMaterial;
        // Any value other than 1 would do: built() looks for exactly 1, which the partition
        // reaches when a build completes.
        scene->spacePartition.progress = 0.25f;
    }
    bool prepared() const { return scene->materials[2] == &scene->fallbackMaterial; }
    bool built() const { return scene->spacePartition.progress == 1.0f; }

    TempDir tmp;
    std::string out = tmp.dir("out");
    PendingSurface surface; // outlives the core, which refers to it
    BlockingSurface blocking;
    RecordingObserver observer;
    // Declared after the surfaces and the observer because members are destroyed in reverse order,
    // so the core goes first.
    std::unique_ptr<Quelt> core;
    // Borrowed from the core, like sdk below; both dangle once the core is reset.
    Scene* scene = nullptr;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node settings;
    Node beauty;
};

TEST_F(RenderCore, StartPreparesAndRebuildsAsTheFlagsSay)
{
    // Without solvers start() returns false, so the expectation on its result below depends on
    // this call.
    ASSERT_TRUE(core->createSolvers());
    UpdateFlags cameraAndGeometry{};
    cameraAndGeometry.cameraXform = true;
    cameraAndGeometry.geometry = true;
    struct Case {
        char const* name;
        UpdateFlags flags;
        bool prepared;
        bool built;
    };
    // Preparation and building are independent: moved transforms need a new partition but no
    // preparation, while a camera change needs preparation but no new partition. With several
    // flags set, the combined start must do whatever any of them asks for.
    std::vector<Case> const cases = {
        {"transforms only", only(&UpdateFlags::xforms), false, true},
        {"geometry", only(&UpdateFlags::geometry), true, true},
        {"camera transform and geometry", cameraAndGeometry, true, true},
        {"camera", only(&UpdateFlags::camera), true, false},
    };
    for (Case const& c : cases) {
        // The render of the previous case is ended before the marks are changed, since it may
        // still be using the scene.
        core->stop(true, false);
        mark();
        EXPECT_TRUE(core->start(c.flags, 1)) << c.name;
        EXPECT_EQ(prepared(), c.prepared) << c.name;
        EXPECT_EQ(built(), c.built) << c.name;
        // Solvers never start on a structure still being built.
        EXPECT_FALSE(scene->spacePartition.building()) << c.name;
        // A start that succeeds must leave no rebuild owed to the next one.
        EXPECT_FALSE(core->partitionRebuildPending()) << c.name;
    }
}

TEST_F(RenderCore, SpecialSolverNamesSkipNothing)
{
    // Set before createSolvers(), so that the solvers are made with this name in place. The
    // partition must still be built for it.
    ASSERT_TRUE(beauty.findInput("solver").set("jupiter-rt"));
    ASSERT_TRUE(core->createSolvers());
    mark();
    EXPECT_TRUE(core->start(only(&UpdateFlags::geometry), 1));
    EXPECT_TRUE(built());
}

TEST_F(RenderCore, StartWithoutSolversStillPreparesAndBuilds)
{
    mark();
    // False says that no render began, not that nothing was done: preparation and building are
    // both complete by then.
    EXPECT_FALSE(core->start(only(&UpdateFlags::geometry), 1));
    EXPECT_TRUE(prepared());
    EXPECT_TRUE(built());
}

TEST_F(RenderCore, AFailedPreparationLeavesTheRebuildToTheNextStart)
{
    ASSERT_TRUE(core->createSolvers());
    // Geometry that is no longer valid is removed and owes a rebuild; an
    // emitter on geometry that cannot carry one fails the preparation.
    DiskSurface* broken = scene->addDiskSurface();
    ASSERT_NE(broken, nullptr);
    addInstance(*broken, scene->fallbackMaterial);
    broken->valid = false;
    // A material marked as an emitter by hand, without a node behind it.
    EmitterArea light{Node()};
    light.flags |= isEmitter;
    // The surface gets two instances, one with the fallback material and one with the emitter. The
    // second one makes the preparation fail while emissionUnsupported is set.
    place(surface);
    addInstance(surface, light);
    surface.emissionUnsupported = true;
    LogCapture log;
    // The camera flag asks for no rebuild by itself, so the pending rebuild checked below comes
    // from the removed geometry and has to survive the failure.
    EXPECT_FALSE(core->start(only(&UpdateFlags::camera), 1));
    EXPECT_TRUE(log.has(LogType::Error, "The scene cannot be prepared."));
    EXPECT_TRUE(core->partitionRebuildPending());
    EXPECT_TRUE(core->stopped());

    surface.emissionUnsupported = false;
    mark();
    // The same flag again: in the table of the first test it leaves the partition alone, so a
    // build here can only be the one still owed.
    EXPECT_TRUE(core->start(only(&UpdateFlags::camera), 1));
    EXPECT_TRUE(built());
    EXPECT_FALSE(core->partitionRebuildPending());
}

TEST(PartitionProgressFilter, PassesStepsOfHalfAPercent)
{
    impl::PartitionProgressFilter filter;
    std::vector<float> passed;
    // Each value is measured against the last one passed, not the last one seen. 0.003 is held
    // back, being 0.003 from 0; 0.006 passes because it is 0.006 from 0, although it is just 0.003
    // from its predecessor.
    for (float p : {0.0f, 0.003f, 0.006f, 0.5f})
        if (filter.pass(p))
            passed.push_back(p);
    EXPECT_EQ(passed, (std::vector<float>{0.0f, 0.006f, 0.5f}));
}

// Cancels the build from the host's event loop while the core waits.
class CancellingObserver : public RecordingObserver {
public:
    CancellingObserver(SpacePartition& partition, BlockingSurface& surface) : partition(partition), surface(surface)
    {
    }
    void doEvents() override
    {
        // Called again and again while the core waits. It acts once: after the build thread has
        // entered the setup, and while the gate is still closed.
        if (surface.entered && !surface.release.isOpen()) {
            // Set before the gate opens, so the build thread finds the cancel request as soon as
            // it goes on. In the other order the build could finish first.
            partition.cancel = 1;
            surface.release.open();
        }
    }
    SpacePartition& partition;
    BlockingSurface& surface;
};

TEST_F(RenderCore, ACancelledBuildFailsTheStartAndTheNextStartRebuilds)
{
    ASSERT_TRUE(core->createSolvers());
    place(blocking);
    CancellingObserver canceller(scene->spacePartition, blocking);
    // This observer is local to the test, so it is unsubscribed at the end, before TearDown stops
    // the core and could notify it.
    core->subscribe(&canceller);
    EXPECT_FALSE(core->start(only(&UpdateFlags::geometry), 1));
    EXPECT_TRUE(core->stopped());
    EXPECT_TRUE(core->partitionRebuildPending());
    ASSERT_FALSE(canceller.reports.empty());
    // The last report after a cancelled build has gone back to 0 and does not stay at the fraction
    // reached.
    EXPECT_EQ(str(canceller.reports.back().toString()), str(tq::quelt_sdk::Progress(String("Space Partition"), 0.0).toString()));

    mark();
    // A camera change alone would not build, so this shows that the cancelled rebuild was carried
    // over.
    EXPECT_TRUE(core->start(only(&UpdateFlags::camera), 1));
    EXPECT_TRUE(built());
    core->unsubscribe(&canceller);
}

TEST_F(RenderCore, CreateSolversMakesOnePerBeautyPass)
{
    Node second = make("beautyPass", "second");
    addExtraPass(second);
    // An alpha pass gets no solver, so three passes give a count of 2.
    addExtraPass(make("alphaPass", "alpha"));
    {
        LogCapture log;
        ASSERT_TRUE(core->createSolvers());
        EXPECT_EQ(core->numSolvers(), 2u);
        EXPECT_TRUE(log.has(LogType::Warning, "Rendering more than one beauty pass."));
    }
    // The beauty solver is the one for the pass in the beautyPass input; a beauty pass among the
    // extra passes counts as an extra solver.
    EXPECT_EQ(core->beautySolver(), core->findSolver(String("beauty")));
    ASSERT_EQ(core->extraSolvers().size(), 1u);
    EXPECT_EQ(core->extraSolvers()[0], core->findSolver(String("second")));
    EXPECT_EQ(core->findSolver(String()), nullptr);
    EXPECT_NE(dynamic_cast<rireri::cpu::RireriCpuDummy*>(core->beautySolver()), nullptr);

    // Without a mode switch the solvers stay and are re-configured.
    SolverOld* const kept = core->beautySolver();
    ASSERT_TRUE(core->createSolvers());
    EXPECT_EQ(core->beautySolver(), kept);

    // Interactive rendering takes the first beauty pass only, and every
    // solver is made anew for the new mode.
    core->enableInteractiveMode();
    {
        LogCapture log;
        ASSERT_TRUE(core->createSolvers());
        // The second beauty pass is still connected but skipped, which is also why the warning
        // stays away this time.
        EXPECT_EQ(core->numSolvers(), 1u);
        EXPECT_FALSE(log.has(LogType::Warning, "Rendering more than one beauty pass."));
    }
    EXPECT_TRUE(core->beautySolver()->interactive);
    EXPECT_TRUE(scene->interactiveMode);

    core->disableInteractiveMode();
    ASSERT_TRUE(core->createSolvers());
    // Back in the normal mode the skipped pass gets a solver again, and the beauty solver has lost
    // its interactive flag.
    EXPECT_EQ(core->numSolvers(), 2u);
    EXPECT_FALSE(core->beautySolver()->interactive);
}

TEST_F(RenderCore, InteractiveModeNeedsABeautyPass)
{
    ASSERT_TRUE(settings.findInput("beautyPass").set(Node()));
    sdk->removeNode(beauty.get());
    // Leaves a pass in the list, so what fails is the missing beauty pass and not an empty list.
    addExtraPass(make("alphaPass", "alpha"));
    core->enableInteractiveMode();
    LogCapture log;
    EXPECT_FALSE(core->createSolvers());
    EXPECT_EQ(core->numSolvers(), 0u);
    EXPECT_TRUE(log.has(LogType::Error, "IPR requires at least one beauty pass."));
}

TEST_F(RenderCore, ReorderedPassesKeepTheirSolvers)
{
    Node second = make("beautyPass", "second");
    addExtraPass(second);
    ASSERT_TRUE(core->createSolvers());
    SolverOld* const first = core->findSolver(String("beauty"));
    // The two passes trade places: second becomes the main beauty pass and beauty moves to the
    // first extra slot.
    ASSERT_TRUE(settings.findInput("beautyPass").set(second));
    tq::quelt_sdk::Input extra = settings.findInput("extraPasses");
    ASSERT_TRUE(extra.input(0ull).set(beauty));
    ASSERT_TRUE(core->createSolvers());
    EXPECT_EQ(core->numSolvers(), 2u);
    // Solvers follow their pass, not their position, so the address stays the same after the swap.
    EXPECT_EQ(core->findSolver(String("beauty")), first);
    // In interactive mode the kept solver beyond the first beauty pass goes.
    core->enableInteractiveMode();
    ASSERT_TRUE(core->createSolvers());
    EXPECT_EQ(core->numSolvers(), 1u);
}

TEST_F(RenderCore, ReRenderKeepsThePositionAndRefusesUnknownNames)
{
    Node second = make("beautyPass", "second");
    addExtraPass(second);
    ASSERT_TRUE(core->createSolvers());
    ASSERT_TRUE(core->start(only(&UpdateFlags::geometry), 1));
    ASSERT_EQ(core->solverList()[1], core->findSolver(String("second")));


    EXPECT_TRUE(core->reRender(String("second"), 1));
    // Read from the list again, since a re-render may replace the solver. It has to be in slot 1
    // still and be found by its name.
    SolverOld* const fresh = core->solverList()[1];
    EXPECT_EQ(fresh, core->findSolver(String("second")));
    // The first render never got past the beauty pass: this start is the
    // re-rendered pass alone.
    ASSERT_TRUE(observer.waitForCount("start second", 1));
    EXPECT_EQ(observer.count("start second"), 1);

    LogCapture log;
    EXPECT_FALSE(core->reRender(String("nowhere"), 1));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot find solver for pass 'nowhere'."));
    // An unknown name does not leave the render running: the call returns false, and the core is
    // stopped by then.
    EXPECT_TRUE(core->stopped());
    for (SolverOld* s : core->solverList())
        EXPECT_TRUE(s->ended || s->stopRequested);
}

TEST_F(RenderCore, SubscribersReachEverySolverOnce)
{
    ASSERT_TRUE(core->createSolvers());
    // A null observer and a second subscription of the same one must both be ignored, so the
    // counts stay at 1. The one subscription dates from SetUp, before the solver existed.
    core->subscribe(nullptr);
    core->subscribe(&observer);
    EXPECT_EQ(core->beautySolver()->count(), 1u);
    EXPECT_EQ(scene->spacePartition.count(), 1u);
    // One call is enough to remove it, even though subscribe() was called twice.
    core->unsubscribe(&observer);
    EXPECT_EQ(core->beautySolver()->count(), 0u);
    EXPECT_EQ(scene->spacePartition.count(), 0u);
}

TEST_F(RenderCore, WriteImageNeedsABeautySolver)
{
    LogCapture log;
    // The pass node exists at this point, but no solver has been made for it, and that is what the
    // call needs.
    EXPECT_FALSE(core->writeImage(String("beauty"), String("x.png"), 8, String("sRGB")));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot write image for non-existent pass 'beauty'."));
    ASSERT_TRUE(core->createSolvers());
    // A render still running writes at its next opportunity.
    EXPECT_TRUE(core->writeImage(String("beauty"), String("x.png"), 8, String("sRGB")));
    // The path is kept as given, without the output directory in front.
    EXPECT_EQ(str(core->beautySolver()->requestedPath), "x.png");
}

TEST_F(RenderCore, DisplayTransformAndDisplayUpdates)
{
    ASSERT_TRUE(core->createSolvers());
    core->enableDisplayTransform();
    EXPECT_TRUE(core->beautySolver()->film.displayTransformEnabled);
    core->disableDisplayTransform();
    EXPECT_FALSE(core->beautySolver()->film.displayTransformEnabled);

    std::thread t = core->requestDisplayUpdateNoBlockingGui(String("beauty"));
    // The caller owns the returned thread and has to join it; destroying a joinable std::thread
    // ends the program. The checks below rely on the request being complete.
    t.join();
    EXPECT_TRUE(core->displayUpdateDone());
    EXPECT_TRUE(core->beautySolver()->displayUpdateRequested);
}

TEST_F(RenderCore, PriorityIsDecidedOnlyWithHighPriorityOn)
{
    struct Case {
        bool high;
        bool interactive;
        char const* setting;
        char const* decided;
    };
    // With high priority off nothing is decided, and the text stays empty. The setting is matched
    // without regard to case, and interactive mode overrides it: "high" becomes "low".
    std::vector<Case> const cases = {
        {false, false, "high", ""},
        {true, false, "HIGH", "high"},
        {true, false, "normal", "normal"},
        {true, true, "high", "low"},
    };
    for (Case const& c : cases) {
        // Both switches are set either way in each round, because they keep their state from the
        // round before.
        if (c.high)
            tq::os::enableHighPriority();
        else
            tq::os::disableHighPriority();
        if (c.interactive)
            core->enableInteractiveMode();
        else
            core->disableInteractiveMode();
        // The input may be missing at first and exists from the first round on, so it is created
        // just once.
        if (!settings.hasInput(String("priority"), tq::quelt_sdk::AttrType::Null))
            settings.createInput(String("priority"), tq::quelt_sdk::AttrType::String);
        ASSERT_TRUE(settings.findInput("priority").set(c.setting));
        core->setProcessPriority();
        EXPECT_EQ(str(core->decidedPriority()), c.decided) << c.setting;
    }
    // The switch belongs to the process, not to the core, so it is put back for the tests that
    // follow.
    tq::os::disableHighPriority();
}

} // namespace
