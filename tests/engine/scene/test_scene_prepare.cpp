// The preparation of the scene copy: smart nodes first, then the changed
// geometry, the context inputs and the Prep of every node the render needs.

#include "engine/scene/scene_prepare.h"
#include "tests/engine/prep_fixture.h"
#include "tests/support/log_capture.h"

#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace tq_test;
using tq::LogType;
using tq::String;
using tq::quelt::UpdateFlags;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::PathVector;
using tq::quelt_sdk::prepareForRendering;
namespace ifc = tq::quelt_sdk::interfaces;

namespace {

// `record()` holds this while appending, so procedures called from several threads cannot damage
// the lists. The tests read them without it, once `prepareForRendering` has returned.
std::mutex g_mutex;
std::vector<std::string> g_prepared; // names, in Prep order
std::vector<std::string> g_modified; // targets the counting modifier ran on

void record(std::vector<std::string>& list, ifc::INode* node)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    list.emplace_back(node->name().buf());
}

// The name is recorded before the result is decided, so a node that fails is in the list as well.
// A test makes one fail by setting its `label` to "fail"; a node without that input succeeds.
bool recordingPrep(ifc::INode* node, void*)
{
    record(g_prepared, node);
    Node const self(node);
    return !(self.hasInput(String("label"), tq::quelt_sdk::AttrType::Null) &&
             self.input(String("label")).asString() == String("fail"));
}

// Builds its network once ("<name>_out", found again by name later) and
// names it; a node called "broken..." builds nothing.
bool smartPrep(ifc::INode* node, void*)
{
    record(g_prepared, node);
    Node self(node);
    // Leaves before `_outName` is written, so whatever the test put there stays. That is how
    // 'brokenNamed' comes to name the node 'ghost', which does not exist.
    if (self.name().startsWith(String("broken")))
        return false;
    tq::quelt_sdk::Scene scene = self.scene(true);
    String const name = self.name() + String("_out");
    // A second preparation finds the node of the first, for example "wood_out" for "wood", so
    // repeated passes do not pile up networks.
    if (scene.findNode(name).isNull())
        scene.createNode(String("testPrepped"), name, String());
    // The link between the two procedures: `outNodeEval` reads this input to answer which node
    // stands in for the smart one.
    self.input(String("_outName")).set(name);
    return true;
}

// Writes the output node's name, not a handle, into `out`, which must therefore point to a
// `String`. It returns what `_outName` holds without checking that such a node exists.
bool outNodeEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    if (!ctx || !ctx->output || !out)
        return false;
    Node const self(ctx->output->node());
    *static_cast<String*>(out) = self.input(String("_outName")).asString();
    return true;
}

bool noPrep(ifc::INode*, void*)
{
    return false;
}

// Receives the modifier and the node being modified, and records the latter. The tests thus see
// which shapes were processed, even when they all share one modifier node.
bool countingModify(ifc::INode*, ifc::ModifyFlags*, ifc::INode* target)
{
    record(g_modified, target);
    return false;
}

class Prepare : public PrepScene {
protected:
    void SetUp() override
    {
        // The lists are globals and outlive the fixture object, so names from an earlier test
        // would otherwise show up in this one.
        g_prepared.clear();
        g_modified.clear();
        PrepScene::SetUp();
        // These types need both procedures: the Prep builds the network and the evaluation names
        // it. The types bound below only have to leave a trace of when they ran.
        for (char const* type : {"testSmart", "pbr"})
            bindPrep(type, &smartPrep, &outNodeEval);
        for (char const* type : {"testPrepped", "state", "global"})
            bindPrep(type, &recordingPrep);
        bindModify("testCounting", &countingModify);
    }

    // Position of the first entry with this name, or -1 if it never ran. As -1 is below each real
    // position, a "less than" check means something only if its left side is known to have run;
    // the order test counts the smart nodes first for that reason.
    static long long at(char const* name)
    {
        auto const it = std::find(g_prepared.begin(), g_prepared.end(), std::string(name));
        return it == g_prepared.end() ? -1 : it - g_prepared.begin();
    }
    // Each name is followed by a space, the last one too, so expected strings end in a space, as
    // in "one two three ".
    static std::string dump(std::vector<std::string> const& list)
    {
        std::string text;
        for (std::string const& s : list)
            text += s + " ";
        return text;
    }

    // Several tests call this only for its effect and drop the result. The test that leaves it out
    // finds no state dependencies at all.
    Node world() { return sdk.world(true); }
};

TEST_F(Prepare, WithoutStateNodeAndPathsNothingHappens)
{
    make("testSmart", "s");
    // States the precondition: with nothing to render from, even an existing smart node must not
    // be prepared.
    ASSERT_EQ(sdk.stateDependencies(tq::StringVector(), true).size(), 0u);
    UpdateFlags flags{};
    EXPECT_TRUE(prepareForRendering(sdk, flags, PathVector()));
    EXPECT_FALSE(flags.materials);
    EXPECT_TRUE(g_prepared.empty()) << dump(g_prepared);
}

TEST_F(Prepare, PrepsRunInStateOrderThenSmartOutputsAndSmartNodesRunOnce)
{
    Node const w = world();
    Node const first = make("testPrepped", "first");
    Node const second = make("testPrepped", "second");
    // Only `second` is put below the world; `first` is reached through this connection alone. It
    // must still run, and before the node that reads it.
    second.input(String("source")).set(first);
    append(w, "children", second);
    // A smart node among the state's dependencies runs only as a smart node.
    append(w, "children", make("testSmart", "inner"));
    // Connected to nothing, yet it is expected to run: smart nodes are not looked for only among
    // the state's dependencies.
    make("testSmart", "outer");

    UpdateFlags flags{};
    ASSERT_TRUE(prepareForRendering(sdk, flags, PathVector()));
    EXPECT_TRUE(flags.materials);
    std::string const order = dump(g_prepared);
    EXPECT_EQ(std::count(g_prepared.begin(), g_prepared.end(), std::string("inner")), 1) << order;
    EXPECT_EQ(std::count(g_prepared.begin(), g_prepared.end(), std::string("outer")), 1) << order;
    // Smart nodes first, then the state's dependencies, then the networks.
    EXPECT_LT(at("inner"), at("first")) << order;
    EXPECT_LT(at("first"), at("second")) << order;
    long long const state = at(sdk.state(false).name().buf());
    ASSERT_GE(state, 0) << order;
    EXPECT_LT(at("second"), state) << order;
    EXPECT_LT(state, at("inner_out")) << order;
    EXPECT_LT(state, at("outer_out")) << order;
    long long const global = at(sdk.global(false).name().buf());
    // `at()` gives -1 when the global node did not run; its place is checked only if it has one.
    if (global >= 0) { // the global node sits right before the state node
        EXPECT_EQ(global + 1, state) << order;
    }
}

TEST_F(Prepare, APbrGetsOneDefaultTexformForGood)
{
    world();
    Node const wood = make("pbr", "wood");
    UpdateFlags flags{};
    ASSERT_TRUE(prepareForRendering(sdk, flags, PathVector()));
    // The second pass is the point of the test: it must find the texform already connected and not
    // add another.
    ASSERT_TRUE(prepareForRendering(sdk, flags, PathVector()));
    EXPECT_EQ(count("texform"), 1u);
    Node const texform = connectedTo(wood, "uvCoord");
    ASSERT_FALSE(texform.isNull());
    EXPECT_EQ(texform.name(), String("wood__deftexform__"));
    // The connection has to come from this particular output of the texform, not merely from the
    // node.
    EXPECT_EQ(wood.input(String("uvCoord")).output().name(), String("outUV"));
    // The network was found again, not made twice.
    EXPECT_EQ(count("testPrepped"), 1u);
}

// Each way of ending without an output node has its own message: no name given, a name nobody has,
// a path, and a referenced node. None of them makes the whole preparation fail.
TEST_F(Prepare, SmartNodesWithoutOutputSayWhyAndThePreparationGoesOn)
{
    world();
    make("testSmart", "broken");
    make("testSmart", "brokenNamed").input(String("_outName")).set("ghost");
    Node refPath = make("refMaterial", "refPath");
    refPath.setPath(String("/nowhere/mat.qsa"));
    // Has neither a path nor a node. It is expected to stay silent, which is why the total below
    // is four errors for five nodes without output.
    make("refMaterial", "refNothing");
    bindPrep("refMaterial", &noPrep);
    make("refMaterial", "refLost").input(String("node")).set(make("testMaterial", "target"));
    make("testSmart", "fine");

    LogCapture log;
    UpdateFlags flags{};
    EXPECT_TRUE(prepareForRendering(sdk, flags, PathVector()));
    EXPECT_TRUE(log.has(LogType::Error, "Smart node 'broken' failed to produce an output node.")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Smart node 'brokenNamed' failed to produce an output node named 'ghost'."))
        << log.dump();
    // The text is built from `asPath()`, so the check holds even if the node reports its path in
    // another form than the one it was given.
    std::string const expectedPath =
        "Ref node 'refPath' failed to produce an output node for path " + std::string(refPath.asPath().buf()) + ".";
    EXPECT_TRUE(log.has(LogType::Error, expectedPath)) << log.dump();
    EXPECT_TRUE(
        log.has(LogType::Error, "Ref node 'refLost' failed to produce an output node for referenced node target."))
        << log.dump();
    EXPECT_EQ(log.count(LogType::Error), 4u) << log.dump();
    // The network of a good smart node is still prepared although others failed in the same pass.
    EXPECT_GE(at("fine_out"), 0) << dump(g_prepared);
}

TEST_F(Prepare, ARefMaterialRendersTheNodeItNames)
{
    world();
    Node const target = make("testPrepped", "target");
    Node const ref = make("refMaterial", "ref");
    // The stand-in type is no material; it goes in as a scene file can hold it.
    ref.input(String("node")).get()->setNode(target.get());
    LogCapture log;
    UpdateFlags flags{};
    EXPECT_TRUE(prepareForRendering(sdk, flags, PathVector()));
    EXPECT_EQ(ref.output(String("outNode")).asString(), String("target"));
    // The target is not below the world, so it can only have been prepared because the reference
    // names it.
    EXPECT_GE(at("target"), 0) << dump(g_prepared);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

// The sources form a chain from `four` back to `one`, and only `four` hangs below the world.
// Sources run first, so the failure of `three` comes after two successes and before the node that
// needs it.
TEST_F(Prepare, AFailingPrepStopsThePassThere)
{
    Node const w = world();
    Node const one = make("testPrepped", "one");
    Node const two = make("testPrepped", "two");
    Node const three = make("testPrepped", "three");
    Node const four = make("testPrepped", "four");
    two.input(String("source")).set(one);
    three.input(String("source")).set(two);
    four.input(String("source")).set(three);
    three.input(String("label")).set("fail");
    append(w, "children", four);

    LogCapture log;
    UpdateFlags flags{};
    EXPECT_FALSE(prepareForRendering(sdk, flags, PathVector()));
    // The exact list shows both ends of the rule: `three` is there because it ran and failed,
    // while `four` and the state node were never started.
    EXPECT_EQ(dump(g_prepared), "one two three ");
    EXPECT_TRUE(log.has(LogType::Error, "nodePrep() failed for testPrepped node 'three'.")) << log.dump();
}

TEST_F(Prepare, TargetsAreTheDirtyLeavesOnceEach)
{
    Node const w = world();
    Node const counter = make("testCounting", "counter");
    auto shape = [&](char const* name) {
        Node node = make("testShape", name);
        append(node, "modifiers", counter);
        return node;
    };
    // Lies under both transforms, so two of the paths end in this leaf, but its modifier must run
    // on it only once.
    Node const shared = shape("shared");
    for (char const* name : {"xa", "xb"}) {
        Node const xform = make("xform", name);
        append(xform, "children", shared);
        append(w, "children", xform);
    }
    Node value = make("testValue", "value");
    shape("fed").input(String("source")).set(value);
    append(w, "children", sdk.findNode(String("fed")));
    append(w, "children", shape("still"));

    PathVector const paths = sdk.paths(String("testShape"), false);
    // Two paths lead to `shared` and one each to `fed` and `still`: four paths, three distinct
    // leaves.
    ASSERT_EQ(paths.size(), 4u);
    UpdateFlags flags{};
    ASSERT_TRUE(prepareForRendering(sdk, flags, paths));
    // Sorted because the test is about which leaves were modified and how often, not about their
    // order.
    std::sort(g_modified.begin(), g_modified.end());
    EXPECT_EQ(dump(g_modified), "fed shared still ");

    // Clean leaves are passed over unless something they read changed.
    cleanAll();
    // Only the node that `fed` reads is marked, not `fed` itself. The shape still has to run
    // again, while `shared` and `still`, with nothing changed behind them, are passed over.
    value.setDirty(true);
    g_modified.clear();
    ASSERT_TRUE(prepareForRendering(sdk, flags, paths));
    EXPECT_EQ(dump(g_modified), "fed ");
}

} // namespace
