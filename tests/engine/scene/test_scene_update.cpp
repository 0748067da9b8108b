// The update driver: taking the host's scene, readying it for a render, and
// which steps each set of change flags runs.

#include "tests/engine/update_fixture.h"
#include "tests/support/log_capture.h"

#include "core/system/tq_process.h"
#include "quelt_sdk/model/procedures.h"

#include <cstring>
#include <string>
#include <vector>

namespace update_test {
namespace {

using tq::LogType;
using tq::quelt::UpdateFlags;
using Member = bool UpdateFlags::*;

// Starts from a value-initialised set, so a flag that is not listed keeps its default, and raises
// the ones given as member pointers. only({&UpdateFlags::camera, &UpdateFlags::materials}) returns
// a set with just those two turned on.
UpdateFlags only(std::initializer_list<Member> members)
{
    UpdateFlags flags{};
    for (Member m : members)
        flags.*m = true;
    return flags;
}

// ---- Procedures bound to single nodes of the host ---------------------------

tq::quelt_sdk::impl::Node& internal(Node const& node)
{
    // The cast result is dereferenced directly, so node must hold an object of the impl class. The
    // tests need that class to reach m_nodePrepProc and m_nodeModifyProc, which bind a procedure
    // to one node instead of to its whole type.
    return *dynamic_cast<tq::quelt_sdk::impl::Node*>(node.get());
}

// The counter lives as long as the process and is shared by the tests, so a test sets it to 0
// right before the update it measures.
int& prepCalls()
{
    static int calls = 0;
    return calls;
}

// Succeeds so that preparation carries on. The tests bind it to a host node before cloneScene and
// count calls made while the engine updates its copy, so the copy has to carry the procedure
// along.
bool countingPrep(tq::quelt_sdk::interfaces::INode*, void*)
{
    ++prepCalls();
    return true;
}

// Returning false makes the whole preparation fail, which is what
// FailedPreparationStopsBeforeEveryStep relies on.
bool failingPrep(tq::quelt_sdk::interfaces::INode*, void*)
{
    return false;
}

// The modifiers' runs without a target, by node name, and what each reports.
std::vector<std::string>& modifierRuns()
{
    static std::vector<std::string> runs;
    return runs;
}

// Holds the change bits that recordingModify hands back. The modifier test sets it before each
// update.
tq::quelt_sdk::interfaces::ModifyFlags& reportedChange()
{
    static tq::quelt_sdk::interfaces::ModifyFlags change = 0;
    return change;
}

// A call with a target succeeds without leaving a trace, so the record holds one entry for each
// targetless run. The bits are ORed in, which keeps what an earlier modifier already reported.
bool recordingModify(tq::quelt_sdk::interfaces::INode* node, tq::quelt_sdk::interfaces::ModifyFlags* flags,
                     tq::quelt_sdk::interfaces::INode* target)
{
    if (target == nullptr) {
        modifierRuns().push_back(node->name().buf());
        *flags |= reportedChange();
    }
    return true;
}

TEST_F(UpdateScene, RenderStartBuildsTheSmallScene)
{
    // The host has to be complete before cloneScene, because the engine then works on its copy.
    // From there on copyOf leads from a host node to its counterpart in that copy.
    buildSmallScene();
    ASSERT_TRUE(engine->cloneScene(host));
    tq_test::LogCapture log;
    // The second argument ends up in rireriBased: true here, false in the second start at the end
    // of the test.
    ASSERT_TRUE(engine->initSdkScene(7, true)) << log.all();

    // Materials of nodes from slot 10, the default slots untouched below.
    Node const paint = copyOf(material);
    // The key is checked for first, so at() is reached just for a node that is in the map.
    ASSERT_NE(engine->materialsByNode.findNode(paint), nullptr);
    tq::quelt::Material* made = engine->materialsByNode.at(paint);
    ASSERT_NE(made, nullptr);
    EXPECT_GE(made->sceneIndex, 10u);
    EXPECT_EQ(engine->materials[made->sceneIndex], made);

    // The mesh and the light became instances of scene paths from slot 10.
    ASSERT_GT(engine->instances.size, 11u);
    // Stops the test at the first empty slot, so the search that follows can dereference each
    // instance without a null check.
    for (std::uint64_t i = 10; i < engine->instances.size; ++i)
        ASSERT_NE(engine->instances[i], nullptr) << i;
    bool meshPlaced = false;
    for (std::uint64_t i = 10; i < engine->instances.size; ++i)
        meshPlaced = meshPlaced || engine->instances[i]->intersector->node.get() == copyOf(mesh).get();
    EXPECT_TRUE(meshPlaced);

    // The ground plane in its reserved slots, with its own material.
    ASSERT_NE(engine->groundPlaneIntersector(), nullptr);
    ASSERT_NE(engine->groundPlaneInstance(), nullptr);
    // The instance must point at the very material object made for the ground material's node, not
    // at an equal one.
    EXPECT_EQ(engine->groundPlaneInstance()->material, engine->materialsByNode.at(copyOf(groundMaterial)));

    EXPECT_EQ(engine->camera, &engine->thinLensCamera);
    EXPECT_EQ(engine->cameraNode.get(), copyOf(cameraNode).get());
    EXPECT_EQ(engine->worldNode.get(), engine->sdkScene.world(false).get());
    EXPECT_FALSE(engine->settingsNode.isNull());
    EXPECT_FALSE(engine->firstBuild);
    EXPECT_TRUE(engine->rireriBased);
    ASSERT_NE(engine->embreeDevice, nullptr);

    // A second render start rebuilds everything on the same device.
    RTCDevice const device = engine->embreeDevice;
    ASSERT_TRUE(engine->initSdkScene(8, false));
    EXPECT_EQ(engine->embreeDevice, device);
    EXPECT_FALSE(engine->firstBuild);
    EXPECT_FALSE(engine->rireriBased);
    EXPECT_NE(engine->materialsByNode.findNode(copyOf(material)), nullptr);
}

TEST_F(UpdateScene, CloneCopiesUnlessTheHostSharesItsScene)
{
    // A plain host keeps its own scene; the engine works on a copy.
    make("lambert", "paint");
    // Undo and events have to be on in the host first. Otherwise finding them off in the copy
    // would prove nothing about cloneScene.
    host.enableUndo();
    ASSERT_TRUE(host.undoEnabled());
    ASSERT_TRUE(host.eventsEnabled());
    ASSERT_TRUE(engine->cloneScene(host));
    EXPECT_NE(engine->sdkScene.get(), host.get());
    EXPECT_FALSE(engine->sdkScene.findNode(String("paint")).isNull());
    // Both are off in the copy while the host keeps its own, so editing the copy leaves the host's
    // undo and event handling as it was.
    EXPECT_FALSE(engine->sdkScene.undoEnabled());
    EXPECT_FALSE(engine->sdkScene.eventsEnabled());
    EXPECT_TRUE(host.undoEnabled());
    EXPECT_TRUE(host.eventsEnabled());

    // A host that defines the shared type hands over its own object.
    Scene shared = makeHost(R"({ "__cli__shared__scene__": {} })");
    // Here the engine and the host hold the same object, so switching undo and events off for the
    // engine shows up in the host's handle too.
    shared.enableUndo();
    ASSERT_TRUE(shared.undoEnabled());
    ASSERT_TRUE(shared.eventsEnabled());
    ASSERT_TRUE(engine->cloneScene(shared));
    EXPECT_EQ(engine->sdkScene.get(), shared.get());
    EXPECT_FALSE(shared.undoEnabled());
    EXPECT_FALSE(shared.eventsEnabled());
}

// Each row runs one update on a freshly cloned scene and reads which steps
// ran from what they leave behind.
struct GateRow {
    char const* name;
    UpdateFlags flags;
    // Passed as the second argument of updateSdkScene. It is what tells the "full" row from the
    // "nothing" row, as both have empty flags.
    bool full;
    bool cameraCached;
    bool materialsAdded;
    bool environmentSet;
    // Read from instance slot 0 being filled.
    bool groundPlaced;
    bool prepared; // the nodes the render depends on ran their Prep
    // Read from firstBuild, which starts out true and is cleared once the geometry pass has run.
    bool geometryPassed;
    // Looks at the length of the instance array alone. The reserved slots may still be empty, as
    // in the "environment" row, where slot 0 holds nothing.
    bool slotsMade;
};

TEST_F(UpdateScene, FlagsGateTheSteps)
{
    buildSmallScene();
    // The dome is made the environment before any row clones the host, so an environment step can
    // be recognised by the dome's copy in environmentNode.
    Node const dome = make("colorDome", "dome");
    setSetting("environment", dome);
    internal(material).m_nodePrepProc = &countingPrep;

    // Columns: camera cached, materials added, environment set, ground placed,
    // prepared, geometry pass run, reserved slots made.
    GateRow const rows[] = {
        {"full", {}, true, true, true, true, true, true, true, true},
        {"nothing (preparation only)", {}, false, false, false, false, false, true, false, true},
        {"liveLights only (no-op)", only({&UpdateFlags::liveLights}), false, false, false, false, false, false, false,
         false},
        {"extraPasses only", only({&UpdateFlags::extraPasses}), false, false, false, false, false, true, false, true},
        {"camera only", only({&UpdateFlags::camera}), false, true, false, false, false, false, false, false},
        {"cameraXform only", only({&UpdateFlags::cameraXform}), false, true, false, false, false, false, false, false},
        {"xforms only", only({&UpdateFlags::xforms}), false, false, false, false, false, false, false, false},
        {"camera and materials", only({&UpdateFlags::camera, &UpdateFlags::materials}), false, true, true, false,
         false, true, false, true},
        {"environment", only({&UpdateFlags::environment}), false, false, false, true, false, true, false, true},
        {"groundPlane", only({&UpdateFlags::groundPlane}), false, false, false, false, true, true, false, true},
        {"geometry", only({&UpdateFlags::geometry}), false, true, false, false, false, true, true, true},
        {"sun", only({&UpdateFlags::sun}), false, false, false, true, false, true, true, true},
    };
    for (GateRow const& row : rows) {
        SCOPED_TRACE(row.name);
        // The columns are read from state that outlives an update, such as cameraNode, firstBuild
        // and the material map. With a shared engine, the "full" row would make the later rows
        // look as if their steps had run.
        engine = std::make_unique<tq::quelt::Scene>();
        ASSERT_TRUE(engine->cloneScene(host));
        // A copy, because updateSdkScene takes the flags by reference and may change them.
        UpdateFlags flags = row.flags;
        // Reset after cloning, so that the count covers the update alone.
        prepCalls() = 0;
        engine->updateSdkScene(flags, row.full);

        EXPECT_EQ(!engine->cameraNode.isNull(), row.cameraCached);
        EXPECT_EQ(engine->materialsByNode.findNode(copyOf(material)) != nullptr, row.materialsAdded);
        EXPECT_EQ(engine->environmentSystem.environmentNode.get() == copyOf(dome).get(), row.environmentSet);
        // The size is tested first, since rows that make no slots can leave the array too short to
        // index.
        EXPECT_EQ(engine->instances.size > 0 && engine->instances[0] != nullptr, row.groundPlaced);
        EXPECT_EQ(prepCalls() != 0, row.prepared);
        EXPECT_EQ(!engine->firstBuild, row.geometryPassed);
        EXPECT_EQ(engine->instances.size >= tq::quelt::reservedInstanceSlots, row.slotsMade);
    }
}

TEST_F(UpdateScene, CameraOnlyFailureIsSilentWhenInteractive)
{
    // Without a camera the step fails in both modes and logs its cause. What differs is the
    // summary line naming the failed step, which interactive mode leaves out.
    ASSERT_TRUE(engine->cloneScene(host)); // no camera at all
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "production");
        engine->interactiveMode = interactive;
        tq_test::LogCapture log;
        UpdateFlags flags = only({&UpdateFlags::camera});
        EXPECT_FALSE(engine->updateSdkScene(flags, false));
        EXPECT_TRUE(log.has(LogType::Error, "No active camera found in the scene."));
        EXPECT_EQ(log.has(LogType::Error, "Scene-update failure(s): camera xform"), !interactive);
    }
}


TEST_F(UpdateScene, ModifiersRunByPriorityThenSceneOrder)
{
    struct Case {
        char const* name;
        tq::quelt_sdk::interfaces::ModifyFlags change;
        // Expected value of flags.modifiers after the update. It is cleared when no change was
        // reported and stays set when one was.
        bool modifiersAfter;
        // A reported materials change comes back to the caller as a raised materials flag.
        bool materialsAfter;
    };
    Case const cases[] = {
        {"no change reported", 0, false, false},
        {"materials reported", 0x2, true, true},
    };
    // The order tells the sorting rules apart. low is created first yet must run after high, as
    // priority 5 goes before 1. low and lowToo tie at 1 and keep their creation order. inert has
    // the highest priority but no procedure, and it must not keep the others from running.
    Node const low = make("testModifierB", "low");
    Node const high = make("testModifierA", "high");
    Node const lowToo = make("testModifierC", "lowToo");
    Node const inert = make("testModifierA", "inert"); // no Modify procedure
    ASSERT_TRUE(low.input(String("priority")).set(1ll));
    ASSERT_TRUE(high.input(String("priority")).set(5ll));
    ASSERT_TRUE(lowToo.input(String("priority")).set(1ll));
    ASSERT_TRUE(inert.input(String("priority")).set(9ll));
    for (Node const& m : {low, high, lowToo})
        internal(m).m_nodeModifyProc = &recordingModify;
    // Cloned once, after priorities and procedures are set. Both cases run on this one engine, so
    // the modifiers have to run again on the second update.
    ASSERT_TRUE(engine->cloneScene(host));

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        modifierRuns().clear();
        reportedChange() = c.change;
        UpdateFlags flags = only({&UpdateFlags::modifiers});
        engine->updateSdkScene(flags, false);
        // Comparing the whole list also shows that each modifier ran exactly once without a
        // target.
        EXPECT_EQ(modifierRuns(), (std::vector<std::string>{"high", "low", "lowToo"}));
        EXPECT_EQ(flags.modifiers, c.modifiersAfter);
        EXPECT_EQ(flags.materials, c.materialsAfter);
    }
}

TEST_F(UpdateScene, FailedStepsAreReportedTogether)
{
    buildSmallScene();
    Node const metal = make("conductor", "metal");
    // The mesh now uses a conductor, which gives the full update a material that has to change
    // class when the renderer is switched.
    ASSERT_TRUE(meshXform.input(String("material")).set(metal));
    place("ribbon", "strand"); // a geometry type no surface exists for
    ASSERT_TRUE(engine->cloneScene(host));
    // Materials made for the path tracer cannot be rebuilt as another class,
    // so a full update after switching renderers fails its materials step.
    ASSERT_FALSE(engine->initSdkScene(1, true));
    // Set directly instead of through another render start, because a start rebuilds everything
    // and the old materials would not be there to clash.
    engine->rireriBased = false;

    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "production");
        engine->interactiveMode = interactive;
        // Raised again for each pass, so finding it cleared afterwards proves that this pass
        // reached the geometry step.
        engine->firstBuild = true;
        tq_test::LogCapture log;
        UpdateFlags flags{};
        EXPECT_FALSE(engine->updateSdkScene(flags, true));
        // Interactive mode drops the summary but not the failure itself, as the update returns
        // false either way.
        std::size_t const expected = interactive ? 0 : 1;
        EXPECT_EQ(log.count(LogType::Error, "Scene-update failure(s): materials, geometry"), expected) << log.all();
        // A prefix match, so it catches a summary in which the camera step comes first, whatever
        // follows it.
        EXPECT_FALSE(log.hasPrefix(LogType::Error, "Scene-update failure(s): camera"));
        // The steps after the failed one still ran.
        EXPECT_FALSE(engine->firstBuild);
        EXPECT_NE(engine->groundPlaneInstance(), nullptr);
    }
}

TEST_F(UpdateScene, FailedPreparationStopsBeforeEveryStep)
{
    buildSmallScene();
    // Bound before cloning, so the copy prepared by the engine fails.
    internal(material).m_nodePrepProc = &failingPrep;
    ASSERT_TRUE(engine->cloneScene(host));
    tq_test::LogCapture log;
    UpdateFlags flags{};
    EXPECT_FALSE(engine->updateSdkScene(flags, true));
    // A null camera node shows that the camera step did not start, and firstBuild still being true
    // shows the same for the geometry pass.
    EXPECT_TRUE(engine->cameraNode.isNull());
    EXPECT_TRUE(engine->firstBuild);
    // The failure is reported through the return value and not as a failed step, because no step
    // was reached.
    EXPECT_FALSE(log.hasPrefix(LogType::Error, "Scene-update failure(s)"));
}

TEST_F(UpdateScene, TransformOnlyUpdateMovesExistingInstances)
{
    buildSmallScene();
    internal(material).m_nodePrepProc = &countingPrep;
    Node const disk = make("disk", "d");
    Node const instancer = make("instancer", "inst");
    addChild(instancer, disk);
    addChild(host.world(true), instancer);
    // Reuses the first step and its buffer input when they exist and creates them otherwise. The
    // second call in this test therefore replaces the matrices instead of adding another step.
    auto setElements = [](Node node, std::vector<Mat4f> const& matrices) {
        Input steps = node.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        Input elements = step.hasInput(String("instances")) ? step.input(String("instances"))
                                                            : step.createInput(String("instances"), AttrType::Buffer);
        ASSERT_TRUE(elements.setBuffer(bufferOf(matrices, tq::DataType::Mat4f)));
    };
    // Element 12 of a Mat4f holds the x translation. The engine's Matrix4d keeps it at m[0][3],
    // which is where the expectations below read it: shifted(20) comes back as 20.0.
    auto shifted = [](float x) {
        Mat4f m = Mat4f::identity;
        m.m[12] = x;
        return m;
    };
    setElements(instancer, {shifted(1), shifted(2), shifted(3)});
    // A mesh built as a box keeps the frame of the box it was fitted to.
    Node crate = makeMesh("crate");
    ASSERT_TRUE(crate.input(String("renderAs")).set(String("box")));
    ASSERT_TRUE(crate.createInput(String("boxFrame"), AttrType::Mat4).set(translation(0.5)));
    ASSERT_TRUE(engine->cloneScene(host));
    ASSERT_TRUE(engine->initSdkScene(1, true));

    // Searches from slot 10 and so passes over the reserved slots. One leaf can have several
    // instances, so the element index has to match as well. The result is a borrowed pointer into
    // the engine, or null when nothing matches.
    auto find = [&](Node const& leaf, std::uint64_t element) -> tq::quelt::Instance* {
        for (std::uint64_t i = 10; i < engine->instances.size; ++i) {
            tq::quelt::Instance* inst = engine->instances[i];
            if (inst != nullptr && inst->intersector->node.get() == copyOf(leaf).get() &&
                inst->instancerIndex == element)
                return inst;
        }
        return nullptr;
    };
    // All bits set is the element index of an instance that does not come from an instancer.
    constexpr std::uint64_t plain = ~std::uint64_t(0);
    tq::quelt::Instance* quad = find(mesh, plain);
    tq::quelt::Instance* box = find(crate, plain);
    ASSERT_NE(box, nullptr);
    tq::quelt::Instance* element1 = find(disk, 1);
    tq::quelt::Instance* element2 = find(disk, 2);
    ASSERT_NE(quad, nullptr);
    ASSERT_NE(element1, nullptr);
    ASSERT_NE(element2, nullptr);
    tq::quelt::Instance* const groundInstance = engine->groundPlaneInstance();
    ASSERT_NE(groundInstance, nullptr);
    // Kept by value, as the update could write through the same instance pointer.
    tq::quelt::Matrix4d const groundMatrix = groundInstance->matrix;

    // Move the quad's transform and drop the instancer's last element.
    Node const quadXf = copyOf(meshXform);
    // The edits go to the engine's copy, because the host is not cloned again before the update.
    setXform(quadXf, translation(4));
    setXform(copyOf(host.findNode(String("crateXf"))), translation(4));
    // Two matrices now stand against three built instances. Element 0 gets 10, element 1 gets 20
    // and element 2 has none.
    setElements(copyOf(instancer), {shifted(10), shifted(20)});
    // The edits above may have marked nodes dirty. Clearing the marks first means that a dirty
    // transform after the update was marked by the update itself.
    for (Node node : engine->sdkScene.nodes(String(), false))
        node.setDirty(false);
    std::uint64_t const count = engine->instances.size;
    prepCalls() = 0;

    UpdateFlags flags = only({&UpdateFlags::xforms});
    EXPECT_TRUE(engine->updateSdkScene(flags, false));
    // No preparation at all is the sign that the shortcut was taken instead of the full sequence.
    EXPECT_EQ(prepCalls(), 0);
    // Nothing is built or removed on this path, even though the instancer lost an element.
    EXPECT_EQ(engine->instances.size, count);
    EXPECT_EQ(quad->matrix.m[0][3], 4.0);
    // 4 from crateXf plus 0.5 from boxFrame. A result of 4.0 would mean that the move had dropped
    // the box's own frame.
    EXPECT_EQ(box->matrix.m[0][3], 4.5);
    EXPECT_EQ(element1->matrix.m[0][3], 20.0);
    EXPECT_EQ(element2->matrix.m[0][3], 3.0); // past the transforms: kept
    EXPECT_EQ(engine->groundPlaneInstance(), groundInstance);
    EXPECT_EQ(0, std::memcmp(&groundInstance->matrix, &groundMatrix, sizeof groundMatrix));
    // Root first: the world, then the mesh's own transform.
    EXPECT_TRUE(quadXf.dirty(false));
    // Raised geometry and lights flags would mean that the update had fallen back to the full
    // sequence.
    EXPECT_FALSE(flags.geometry);
    EXPECT_FALSE(flags.lights);
}

TEST_F(UpdateScene, DirectionalLightMakesTheTransformUpdateFallBack)
{
    buildSmallScene();
    internal(material).m_nodePrepProc = &countingPrep;
    // Suns have no instance of a scene path; a directional light does.
    place("directionalLight", "lamp");
    ASSERT_TRUE(engine->cloneScene(host));
    ASSERT_TRUE(engine->initSdkScene(1, true));

    prepCalls() = 0;
    UpdateFlags flags = only({&UpdateFlags::xforms});
    engine->updateSdkScene(flags, false);
    // The caller's flags are widened in place: geometry and lights are added, and the xforms
    // request stays set.
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(flags.lights);
    EXPECT_TRUE(flags.xforms);
    EXPECT_GT(prepCalls(), 0); // the full sequence ran
}


TEST_F(UpdateScene, RenderStartReportsWhatItCannotUse)
{
    struct Row {
        char const* name;
        bool interactive;
        bool highPriority;
        bool overrideLogged;
        bool preparingLogged;
    };
    // The override message depends on the mode alone, while the preparing message needs both
    // production mode and high priority.
    Row const rows[] = {
        {"production", false, false, true, false},
        {"production at high priority", false, true, true, true},
        {"interactive at high priority", true, true, false, false},
    };
    buildSmallScene();
    Node const grey = make("lambert", "grey");
    setSetting("overrideMaterial", grey);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Priority belongs to the whole process, so each row sets it explicitly instead of
        // inheriting what the row before left.
        if (row.highPriority)
            tq::os::enableHighPriority();
        else
            tq::os::disableHighPriority();
        engine = std::make_unique<tq::quelt::Scene>();
        engine->interactiveMode = row.interactive;
        ASSERT_TRUE(engine->cloneScene(host));
        tq_test::LogCapture log;
        EXPECT_TRUE(engine->initSdkScene(3, true)) << log.all();
        // Switched back as soon as the start is done, so that the rest of the test and later ones
        // run at normal priority.
        tq::os::disableHighPriority();
        EXPECT_EQ(log.has(LogType::Info, "Using override material 'grey'."), row.overrideLogged) << log.all();
        EXPECT_EQ(log.has(LogType::Info, "Preparing to render scene [3]."), row.preparingLogged) << log.all();
        // The override node is cached in every row, even in the interactive one where no message
        // announces it.
        EXPECT_EQ(engine->overrideMaterialNode.get(), copyOf(grey).get());
        EXPECT_EQ(engine->defaultMaterialNode.get(), engine->sdkScene.defaultMaterial().get());
    }

    // Without any scene the start goes on, says why it cannot render and
    // fails.
    engine = std::make_unique<tq::quelt::Scene>();
    // The cast gives the null pointer its interface type, which selects the constructor taking a
    // scene pointer.
    engine->sdkScene = Scene(static_cast<tq::quelt_sdk::interfaces::IScene*>(nullptr));
    tq_test::LogCapture log;
    EXPECT_FALSE(engine->initSdkScene(4, false));
    // All four messages must come from a single start, so no check may return early and hide the
    // ones after it.
    for (char const* message : {"Cannot render, internal scene is null.", "Cannot render, world node is null.",
                                "Cannot render, settings node is null.", "Errors occurred during scene update."})
        EXPECT_TRUE(log.has(LogType::Error, message)) << message << "\n" << log.all();
    EXPECT_NE(engine->embreeDevice, nullptr);
}

// The visible references' geometry joins the collected paths; a reference
// without combined geometry paths adds nothing.
TEST_F(UpdateScene, ReferenceGeometryJoinsTheCollectedPaths)
{
    // The light lives in a scene of its own. The engine's copy of the host has none, so a light
    // can reach the render just through the reference maps.
    Scene referenced = makeHost();
    Node const panel = referenced.createNode(String("areaLight"), String("panel"), String());
    Node const holder = referenced.createNode(String("xform"), String("panelXf"), String());
    addChild(holder, panel);
    addChild(referenced.world(true), holder);
    tq::quelt_sdk::PathVector const lit = referenced.pathsTo(panel, false);
    ASSERT_EQ(lit.size(), 1u);

    struct Row {
        char const* name;
        bool visible;
        bool combined;
        bool warned;
    };
    Row const rows[] = {
        {"visible with geometry", true, true, false},
        {"visible without geometry", true, false, true},
        {"geometry but not visible", false, true, true},
    };
    Node const reference = make("xform", "refHolder");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        engine = std::make_unique<tq::quelt::Scene>();
        ASSERT_TRUE(engine->cloneScene(host)); // no light and no environment of its own
        Node const key = copyOf(reference);
        // An empty path list is enough here, because it is the presence of the key that makes the
        // reference visible.
        if (row.visible)
            engine->visibleReferencePaths.set(key, tq::quelt_sdk::PathVector());
        if (row.combined)
            engine->referenceGeometryPaths.set(key, lit);
        tq_test::LogCapture log;
        UpdateFlags flags = only({&UpdateFlags::environment}); // no reference step
        EXPECT_TRUE(engine->updateSdkScene(flags, false));
        // The warning serves as the probe. It stays away just when the panel's path was collected,
        // which takes a visible reference that also has geometry paths. The update succeeds with
        // or without it.
        EXPECT_EQ(log.has(LogType::Warning, "Rendering with no emitters or environment."), row.warned) << log.all();
    }
}

// A host that keeps standard output for its results must not find Embree's
// complaints there: they are errors of the log.
TEST(EmbreeErrors, AreLoggedAndNeverPrinted)
{
    tq_test::LogCapture log;
    // Has to be paired with GetCapturedStdout, which ends the capture and returns the text.
    testing::internal::CaptureStdout();
    // The callback is called directly with a null user pointer, so no Embree device is needed to
    // test it.
    tq::quelt::embreeErrorFunction(nullptr, RTC_ERROR_INVALID_ARGUMENT, "bad argument");
    // With no message from Embree, the part in parentheses is left out of the logged line.
    tq::quelt::embreeErrorFunction(nullptr, RTC_ERROR_UNKNOWN, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The codes are taken from the enum, so the expected text follows the values in Embree's
    // header.
    std::string const invalid = std::to_string(static_cast<int>(RTC_ERROR_INVALID_ARGUMENT));
    std::string const unknown = std::to_string(static_cast<int>(RTC_ERROR_UNKNOWN));
    EXPECT_TRUE(log.has(LogType::Error,
                        "Embree error " + invalid + ": An invalid argument was specified. (bad argument)"))
        << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "Embree error " + unknown + ": An unknown error has occurred."))
        << log.all();
}

} // namespace
} // namespace update_test
