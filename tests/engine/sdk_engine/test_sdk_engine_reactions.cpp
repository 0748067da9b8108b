// How the SDK engine reacts to each edit of its host scene while a render
// runs: an input change is ignored, only copied into the render copy, copied
// with a display refresh, or queued for a restart; node and input events
// queue actions only during an interactive render. The render is held back
// by an open event group, so nothing here restarts anything: the outcome of
// each edit is read from the render copy, the refresh counter and the queue.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;
using Action = SdkEngineImpl::Action;

// What one edit did to the engine, ordered from least to most work. outcome() works it out from
// what the edit leaves behind: a longer queue or more pending edits means Queued, a higher refresh
// counter means Refresh, and a changed value in the render copy alone means CopyOnly. Ignored is
// what remains when none of these moved.
enum class Outcome { Ignored, CopyOnly, Refresh, Queued };

char const* text(Outcome o)
{
    switch (o) {
    case Outcome::Ignored: return "ignored";
    case Outcome::CopyOnly: return "copy only";
    case Outcome::Refresh: return "display refresh";
    case Outcome::Queued: return "queued";
    }
    return "?";
}

// A new value for any plain input, so that every edit is seen.
void bump(Input input)
{
    // The new value is built from the current one, so it differs whatever state earlier edits
    // left: a real 0.25 becomes 1.75, a string "a" becomes "ax". Types without a case, such as
    // node references, fail here, so rows for them must bring their own edit. A failed assertion
    // leaves only this function; the calling test goes on.
    switch (input.type()) {
    case AttrType::Bool: ASSERT_TRUE(input.set(!input.asBool())); break;
    case AttrType::Int: ASSERT_TRUE(input.set(input.asInt() + 1)); break;
    case AttrType::UInt: ASSERT_TRUE(input.set(input.asUInt() + 1)); break;
    case AttrType::Real: ASSERT_TRUE(input.set(input.asReal() + 1.5)); break;
    case AttrType::String:
        ASSERT_TRUE(input.set(String((std::string(input.asString().buf()) + "x").c_str())));
        break;
    default: FAIL() << "no bump for " << input.path().buf();
    }
}

// A host scene with the nodes the rules name, loaded into an engine whose
// render copy is made at once.
class Reactions : public ::testing::Test {
protected:
    // Builds the whole host scene first and loads it last, because the render copy is taken at
    // load. Nodes and inputs that the cases look up in the copy have to exist by then. The engine
    // is not started here; rendering() puts it in that state.
    void SetUp() override
    {
        // The implementation behind the public handle, borrowed from it. Tests edit through the
        // host scene and read queue, counters and flags through this pointer, which is valid as
        // long as the engine member lives.
        e = static_cast<SdkEngineImpl*>(engine.get());
        host = Scene();
        ASSERT_TRUE(host.loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(host.parseDefs(String(R"({
            "testPostEffect": { "bases": [ "postEffect" ], "inputs": { "amount": { "type": "real" } } },
            "testMaterial": { "bases": [ "material" ], "inputs": { "value": { "type": "real" },
                "preview": { "type": "object", "inputs": { "resolution": { "type": "uint" } } } } }
        })")));
        settings = host.settings(true);
        camera = make("camera", "cam");
        sensor = make("sensor", "sensor");
        lens = make("lens", "lens");
        beauty = make("beautyPass", "beauty");
        otherCamera = make("camera", "otherCam");
        otherCameraXform = make("xform", "otherCamXform");
        env = make("environment", "env");
        env2 = make("environment", "env2");
        liveLights = make("liveLights", "ll");
        // Three light sets for the re-pointing cases: this one groups the same environment as
        // liveLights, while otherLights groups a different one. All multipliers start at 1.0, so
        // the grouped element is what sets them apart.
        sameLights = make("liveLights", "llSame");
        otherLights = make("liveLights", "llOther");
        tonemapping = make("tonemapping", "tm");
        postEffect = make("testPostEffect", "pe");
        lensFilter = make("lensFilter", "lf");
        material = make("testMaterial", "mat");
        // Connected to nothing, so that an edit of it can be told from an edit of a node the
        // render uses.
        unusedSun = make("sun", "unusedSun");
        ASSERT_TRUE(settings.findInput(String("camera")).set(camera));
        ASSERT_TRUE(settings.findInput(String("beautyPass")).set(beauty));
        ASSERT_TRUE(settings.findInput(String("liveLights")).set(liveLights));
        ASSERT_TRUE(camera.findInput(String("sensor")).set(sensor));
        ASSERT_TRUE(camera.findInput(String("lens")).set(lens));
        // This camera is part of the world but is not the one the settings name, which makes it
        // the inactive camera of the cases. Its transform holds nothing else, so the transform
        // counts as inactive too.
        ASSERT_TRUE(otherCameraXform.findInput(String("children")).appendElement().set(otherCamera));
        ASSERT_TRUE(otherCameraXform.findInput(String("steps")).appendElement().input(String("time")).set(0.0));
        ASSERT_TRUE(host.world(true).findInput(String("children")).appendElement().set(otherCameraXform));
        for (Node ll : {liveLights, sameLights})
            group(ll, env);
        group(otherLights, env2);

        // Inputs the rules name that the core definitions leave out.
        for (char const* name : {"colorSpace", "displayImage", "falseColor", "priority", "iprNavigation"})
            settings.createInput(String(name), AttrType::String).set("a");
        lensFilter.createInput(String("strength"), AttrType::Real).set(1.0);
        lens.findInput(String("filters")).appendElement().set(lensFilter);
        material.createInput(String("_private"), AttrType::Real).set(0.0);
        Input libs = host.global(true).findInput(String("nodeLibs"));
        ASSERT_FALSE(libs.isNull());
        libs.appendElement().createInput(String("name"), AttrType::String).set("lib");

        ASSERT_TRUE(engine.loadScene(host));
        copy = e->queltScene()->sdkScene;
        // Were the copy the host itself, each edit would show in it at once and outcome() could no
        // longer tell an ignored edit from a copied one.
        ASSERT_NE(copy, host);
    }

    Node make(char const* type, char const* name)
    {
        Node node = host.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }
    // Appends one group with multiplier 1.0 and a single element. The definition may already give
    // a new group these inputs, so each is created only when absent. The final count check
    // guarantees that element 0 is the one added here, which the live-light case relies on when it
    // replaces input 0.
    static void group(Node ll, Node const& element)
    {
        Input g = ll.findInput(String("groups")).appendElement();
        Input multiplier = g.hasInput(String("multiplier")) ? g.input(String("multiplier"))
                                                             : g.createInput(String("multiplier"), AttrType::Real);
        ASSERT_TRUE(multiplier.set(1.0));
        Input elements = g.hasInput(String("elements")) ? g.input(String("elements"))
                                                         : g.createArray(String("elements"), AttrType::Node);
        ASSERT_TRUE(elements.appendElement().set(element));
        ASSERT_EQ(elements.inputCount(), 1u);
    }

    // Solvers for the mode, and the engine marked as rendering. The open
    // event group keeps both timers from acting on what the edits leave.
    void rendering(bool interactive)
    {
        // Opened before the engine is marked as running and not closed by these tests, so queued
        // actions stay in the queue for the tests to inspect.
        e->onBeginEventGroup();
        if (interactive)
            e->enableInteractiveMode();
        else // a production solver other than the path tracer
            ASSERT_TRUE(copy.findNode(String("beauty")).findInput(String("solver")).set("vevu"));
        // The mode or solver name has to be set before this call, since the solvers are created
        // from it. The production branch writes the name into the copy, not the host, so it raises
        // no host edit of its own.
        ASSERT_TRUE(e->quelt()->createSolvers());
        ASSERT_GT(e->quelt()->numSolvers(), 0u);
        // Set by hand in place of a real start, and last, so that the handlers see a running
        // engine only once its solvers exist.
        e->running = true;
    }

    // Maps a host input to its counterpart in the render copy. The result can be null, which
    // outcome() reads as an empty text.
    Input copyOf(Input const& input) { return SdkEngineImpl::findInput(copy, input, false); }

    // Applies the edit and tells which outcome it had.
    Outcome outcome(Input const& input, std::function<void()> const& edit)
    {
        // Values are compared as text, so an edit that writes the value already there would look
        // ignored; edits must really change something. An input with no counterpart in the copy
        // before and after the edit gives two empty strings and counts as not copied.
        std::string const before = copyOf(input).isNull() ? std::string() : copyOf(input).valueToString().buf();
        std::int64_t const refreshes = e->displayRefreshes.load();
        std::int64_t const pending = e->pendingEdits.load();
        std::uint64_t const queued = e->actionQueue.size();
        edit();
        std::string const after = copyOf(input).isNull() ? std::string() : copyOf(input).valueToString().buf();
        bool const copied = after != before;
        // The queue length alone is not enough: a repeated edit of an input that is already queued
        // adds no second action but still raises the pending count. This test comes first, so an
        // edit that both queued and refreshed would be reported as Queued.
        if (e->actionQueue.size() > queued || e->pendingEdits.load() > pending) {
            EXPECT_FALSE(copied) << "a queued edit reaches the copy only when the batch runs";
            return Outcome::Queued;
        }
        if (e->displayRefreshes.load() > refreshes) {
            EXPECT_TRUE(copied) << "a refresh shows the copied value";
            return Outcome::Refresh;
        }
        return copied ? Outcome::CopyOnly : Outcome::Ignored;
    }

    // One row of a table: the input whose copy is watched, the expected outcome, and optionally
    // the edit to apply. The edit need not be a plain set; the meta row calls the handler
    // directly.
    struct Case {
        char const* what;
        Input input;
        Outcome expected;
        std::function<void()> edit; // a bump of the input when empty
    };
    // Applies the rows in order to one shared scene without undoing anything, so a row can depend
    // on those before it. The inputs were looked up when the table was built, before the first
    // edit. A null input ends the whole run, while a wrong outcome is reported and the next row
    // still runs.
    void run(std::vector<Case> const& cases)
    {
        for (Case const& c : cases) {
            Input input = c.input;
            ASSERT_FALSE(input.isNull()) << c.what;
            Outcome const got = outcome(input, c.edit ? c.edit : [input] { bump(input); });
            EXPECT_EQ(got, c.expected) << c.what << ": " << text(got) << " instead of " << text(c.expected);
        }
    }

    Engine engine;
    SdkEngineImpl* e = nullptr;
    Scene host;
    Scene copy;
    Node settings, camera, sensor, lens, beauty, otherCamera, otherCameraXform, env, env2, liveLights, sameLights,
        otherLights, tonemapping, postEffect, lensFilter, material, unusedSun;
};

// rendering() is not called, so no solvers are created here. In an interactive render these same
// three inputs give three different outcomes: copy only, display refresh and queued.
TEST_F(Reactions, WithoutSolversEveryChangeIsIgnored)
{
    run({
        {"output name", settings.findInput(String("outputName")), Outcome::Ignored, {}},
        {"tone mapping", tonemapping.findInput(String("exposureBias")), Outcome::Ignored, {}},
        {"material", material.findInput(String("value")), Outcome::Ignored, {}},
    });
}

// Row order matters. Each exposure mode row sets up the ev row after it: with "aperture" ev is
// queued, with "both" it only refreshes. The multiplier row raises the copy's value from 1.0 to
// 2.5, yet re-pointing to sameLights, still at 1.0, is expected to refresh only, so a differing
// multiplier must not force a restart.
TEST_F(Reactions, OutcomesDuringAnInteractiveRender)
{
    rendering(true);
    Input ev = camera.findInput(String("ev"));
    Input mode = camera.findInput(String("exposureMode"));
    Input llInput = settings.findInput(String("liveLights"));
    // The group the fixture added, after any the definition starts with.
    Input groups = liveLights.findInput(String("groups"));
    // The last group is the fixture's own. The subtraction cannot wrap below zero because the
    // fixture has appended at least one group.
    Input lightGroup = groups.input(groups.inputCount() - 1);
    Input meta = material.findInput(String("value")).meta(String("tag"), AttrType::String);
    ASSERT_TRUE(meta.isMeta());
    Input preview = material.findInput(String("preview")).input(String("resolution"));
    Input libName = host.global(true).findInput(String("nodeLibs")).input(0ull).input(String("name"));

    run({
        // Filters.
        {"an input named with '_'", material.findInput(String("_private")), Outcome::Ignored, {}},
        {"a meta input", meta, Outcome::Ignored, [&] { e->onInputChanged(meta); }},
        {"a material's preview", preview, Outcome::Ignored, {}},
        {"the node libraries list", libName, Outcome::Ignored, {}},
        // Output settings and the inactive camera: copied only.
        {"settings threads", settings.findInput(String("threads")), Outcome::CopyOnly, {}},
        {"settings output name", settings.findInput(String("outputName")), Outcome::CopyOnly, {}},
        {"pass solver", beauty.findInput(String("solver")), Outcome::CopyOnly, {}},
        {"pass output extension", beauty.findInput(String("outputExt")), Outcome::CopyOnly, {}},
        {"pass colour space", beauty.findInput(String("colorSpace")), Outcome::CopyOnly, {}},
        {"inactive camera", otherCamera.findInput(String("ev")), Outcome::CopyOnly, {}},
        {"transform holding only the inactive camera",
         otherCameraXform.findInput(String("steps")).input(0ull).input(String("time")), Outcome::CopyOnly, {}},
        {"unused sun", unusedSun.findInput(String("size")), Outcome::CopyOnly, {}},
        // Display settings: copied and refreshed.
        {"settings colour space", settings.findInput(String("colorSpace")), Outcome::Refresh, {}},
        {"settings denoising", settings.findInput(String("iprDenoise")), Outcome::Refresh, {}},
        {"pass denoising", beauty.findInput(String("denoiseImage")), Outcome::Refresh, {}},
        {"exposure mode", mode, Outcome::Refresh, [&] { mode.set("aperture"); }},
        {"ev with exposure mode aperture", ev, Outcome::Queued, {}},
        {"exposure mode again", mode, Outcome::Refresh, [&] { mode.set("both"); }},
        {"ev with exposure mode both", ev, Outcome::Refresh, {}},
        {"sensor iso", sensor.findInput(String("iso")), Outcome::Refresh, {}},
        // The path tracer applies bloom itself: it must render again.
        {"bloom with the path tracer", sensor.findInput(String("bloom")).input(String("apply")), Outcome::Queued,
         [&] { sensor.findInput(String("bloom")).input(String("apply")).set("atEnd"); }},
        {"tone mapping node", tonemapping.findInput(String("exposureBias")), Outcome::Refresh, {}},
        {"post effect", postEffect.findInput(String("amount")), Outcome::Refresh, {}},
        {"lens filter node", lensFilter.findInput(String("strength")), Outcome::Refresh, {}},
        {"lens diffraction", lens.findInput(String("aperture")).input(String("diffraction")), Outcome::Refresh, {}},
        {"lens aperture blades", lens.findInput(String("aperture")).input(String("blades")), Outcome::Queued, {}},
        {"live-light multiplier", lightGroup.input(String("multiplier")), Outcome::Refresh, {}},
        {"live-light elements", lightGroup.input(String("elements")).input(0ull), Outcome::Queued,
         [&] { lightGroup.input(String("elements")).input(0ull).set(env2); }},
        // The comparison reads the copy's groups, which still hold env.
        {"live lights re-pointed at equal groups", llInput, Outcome::Refresh, [&] { llInput.set(sameLights); }},
        {"live lights re-pointed at other groups", llInput, Outcome::Queued, [&] { llInput.set(otherLights); }},
        {"active camera other input", camera.findInput(String("zoom")), Outcome::Queued, {}},
        {"settings other input", settings.findInput(String("subdivLevel")), Outcome::Queued, {}},
        {"material", material.findInput(String("value")), Outcome::Queued, {}},
    });

    // The node's name is no value of the render.
    Node renamed = make("testMaterial", "willBeRenamed");
    // The node is created before outcome() takes its baselines, so anything its creation leaves
    // behind is not counted against the rename.
    EXPECT_EQ(outcome(renamed.findInput(String("name")), [&] { renamed.findInput(String("name")).set("other"); }),
              Outcome::Ignored);
}

TEST_F(Reactions, OutcomesDuringAProductionRender)
{
    rendering(false);
    // Confirms that the solver name written into the copy took effect. The bloom row depends on
    // it: the same edit is queued in the interactive test and only refreshes here.
    ASSERT_FALSE(e->quelt()->beautySolver()->isRireriBased());
    run({
        {"bloom without the path tracer", sensor.findInput(String("bloom")).input(String("apply")), Outcome::Refresh,
         [&] { sensor.findInput(String("bloom")).input(String("apply")).set("atEnd"); }},
        {"tone mapping node", tonemapping.findInput(String("exposureBias")), Outcome::Refresh, {}},
        {"post effect", postEffect.findInput(String("amount")), Outcome::Refresh, {}},
        {"pass output name", beauty.findInput(String("outputName")), Outcome::CopyOnly, {}},
        // Nothing restarts a production render: the change is dropped.
        {"material", material.findInput(String("value")), Outcome::Ignored, {}},
    });
    // The dropped material edit must not be counted as pending either, as no batch would run to
    // clear it.
    EXPECT_EQ(e->pendingEdits.load(), 0);
}

TEST_F(Reactions, NodeFilterAdmitsOnlyItsNodes)
{
    rendering(true);
    e->setFilter(NodeVector{material});
    run({
        {"tone mapping outside the filter", tonemapping.findInput(String("exposureBias")), Outcome::Ignored, {}},
        {"output name outside the filter", settings.findInput(String("outputName")), Outcome::Ignored, {}},
        {"material inside the filter", material.findInput(String("value")), Outcome::Queued, {}},
    });
    // An empty list lifts the filter instead of shutting out every node: the tone mapping edit
    // ignored above now refreshes the display.
    e->setFilter(NodeVector());
    run({{"tone mapping without a filter", tonemapping.findInput(String("exposureBias")), Outcome::Refresh, {}}});
}

TEST_F(Reactions, RepeatedEditsOfOneInputQueueOneAction)
{
    rendering(true);
    Input value = material.findInput(String("value"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(value.set(double(i) + 0.25));
    // Fatal on a mismatch because the lines below index element 0. Ten edits leave one action but
    // a pending count of 10, so the two numbers measure different things.
    ASSERT_EQ(e->actionQueue.size(), 1u);
    EXPECT_EQ(e->actionQueue[0].type, Action::InputChanged);
    EXPECT_TRUE(e->actionQueue[0].input == value);
    EXPECT_TRUE(e->actionQueue[0].node == material);
    EXPECT_EQ(e->pendingEdits.load(), 10);
    // The first queued change built the snapshot the batch consults.
    EXPECT_FALSE(e->sceneInfo.paths.empty());
}

// Later rows use what earlier ones made: "added", "env3" and "_new" are created first and removed
// further down. Adding a material queues nothing, while removing it does. A leading '_' or being a
// meta input, which makes a value change ignored, does not keep an added input out of the queue.
TEST_F(Reactions, NodeAndInputEventsQueueOnlyWhatTheyShould)
{
    rendering(true);
    struct Case {
        char const* what;
        std::function<void()> edit;
        std::vector<std::uint32_t> queued;
    };
    // Each row lists the action types it should append, in order; an empty list means the event
    // must queue nothing.
    std::vector<Case> const cases = {
        {"a material added", [&] { make("testMaterial", "added"); }, {}},
        {"an environment added", [&] { make("environment", "env3"); }, {Action::NodeAdded}},
        {"a material removed", [&] { host.removeNode(String("added")); }, {Action::NodeRemoved}},
        {"an environment removed", [&] { host.removeNode(String("env3")); }, {Action::NodeRemoved}},
        {"a node renamed", [&] { e->onNodeRenamed(material, String("old")); }, {}},
        {"a node converted", [&] { e->onNodeConverted(material, env); }, {}},
        {"a '_' input added", [&] { material.createInput(String("_new"), AttrType::Real); }, {Action::InputAdded}},
        {"a meta input added", [&] { e->onInputAdded(material.findInput(String("value")).meta()); },
         {Action::InputAdded}},
        {"an input connected", [&] { e->onInputConnected(material.findInput(String("_new"))); },
         {Action::InputConnected}},
        {"an input removed", [&] { material.removeInput(String("_new")); }, {Action::InputRemoved}},
    };
    for (Case const& c : cases) {
        // The queue is not drained between rows, so only the entries past this mark belong to the
        // current edit.
        std::uint64_t const before = e->actionQueue.size();
        c.edit();
        std::vector<std::uint32_t> got;
        for (std::uint64_t i = before; i < e->actionQueue.size(); ++i)
            got.push_back(e->actionQueue[i].type);
        EXPECT_EQ(got, c.queued) << c.what;
    }
}

// Uses a second engine and scene beside the fixture's. The same tone mapping edit refreshes the
// display in the other render tests, so a refresh count of zero and an empty queue show that
// sharing the scene is what silences the handlers.
TEST_F(Reactions, ASharedSceneIsNeverWrittenThroughTheHandlers)
{
    Engine shared;
    auto* s = static_cast<SdkEngineImpl*>(shared.get());
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    scene.defineNode(String("__cli__shared__scene__"));
    Node pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    Node tm = scene.createNode(String("tonemapping"), String("tm"), String());
    ASSERT_TRUE(scene.settings(true).findInput(String("beautyPass")).set(pass));
    ASSERT_TRUE(shared.loadScene(scene));
    // The opposite of the fixture's check: here the engine must work on the host scene itself.
    // Without that, the expectations at the end would say nothing about sharing.
    ASSERT_EQ(s->queltScene()->sdkScene, scene);
    s->onBeginEventGroup();
    ASSERT_TRUE(s->quelt()->createSolvers());
    s->running = true;
    ASSERT_TRUE(tm.findInput(String("exposureBias")).set(2.0));
    EXPECT_EQ(s->displayRefreshes.load(), 0);
    EXPECT_TRUE(s->actionQueue.empty());
}

} // namespace
