// Interactive editing in the SDK engine: mirroring host nodes and inputs into
// the render copy, the change flags of replayed edits, replaying each kind of
// action, the relevance of changes (needsUpdate) and the scene observer's
// handlers with their event-group depth.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;
using Action = SdkEngineImpl::Action;
using tq::quelt::UpdateFlags;

// The node types the rules name, each defined only where the loaded
// documents lack it, with the bases the rules rely on.
void defineRuleTypes(Scene& scene)
{
    struct Type {
        char const* name;
        char const* body;
    };
    static Type const types[] = {
        {"geometry", R"({ "bases": [ "xform" ] })"},
        {"mesh", R"({ "bases": [ "geometry" ], "inputs": { "polygons": { "type": "buffer" },
            "steps": { "type": "object[]" }, "displacement": { "type": "real" }, "grass": { "type": "node" } } })"},
        {"reference", R"({ "bases": [ "xform", "path" ] })"},
        {"light", R"({ "bases": [ "material" ] })"},
        {"solarContext", R"({ "inputs": { "direction": { "type": "node" } } })"},
        {"directionalLight", R"({ "bases": [ "light" ] })"},
        {"sun", R"({ "bases": [ "directionalLight", "solarContext" ] })"},
        {"texture", R"({ "inputs": { "uvCoord": { "type": "vec2" } } })"},
        {"quickMaterial", R"({ "bases": [ "material" ], "inputs": { "type": { "type": "string" } } })"},
        {"modifier", R"({ "inputs": { "amount": { "type": "real" } } })"},
        {"scatter", R"({ "inputs": { "children": { "type": "node[]" }, "surfaces": { "type": "node[]" } } })"},
        {"environment", R"({ "inputs": { "intensity": { "type": "real" } } })"},
        {"lensFilter", "{}"},
        {"sensor", "{}"},
        {"lens", "{}"},
        {"testLeaf", R"({ "inputs": { "value": { "type": "real" }, "ref": { "type": "node" },
            "list": { "type": "real[]" }, "bag": { "type": "object" } } })"},
    };
    std::ostringstream text;
    text << "{";
    bool first = true;
    for (Type const& type : types) {
        if (!scene.findDef(String(type.name)).isNull())
            continue;
        text << (first ? "" : ",") << "\"" << type.name << "\": " << type.body;
        first = false;
    }
    text << "}";
    ASSERT_TRUE(scene.parseDefs(String(text.str().c_str()))) << text.str();
}

void addChild(Node parent, Node const& child)
{
    Input element = parent.input(String("children")).appendElement();
    ASSERT_TRUE(element.set(child));
}

// A render copy with a world, a camera under its own xform and a mesh under
// another; the host scene is a clone of it, so node names match.
class Interactive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.loadDefs(String("load-core-nodes-only")));
        defineRuleTypes(copy);
        world = copy.world(true);
        settings = copy.settings(true);
        camXform = make("xform", "camXform");
        camera = make("camera", "cam");
        meshXform = make("xform", "meshXform");
        mesh = make("mesh", "box");
        addChild(world, camXform);
        addChild(camXform, camera);
        addChild(world, meshXform);
        addChild(meshXform, mesh);
        ASSERT_TRUE(settings.findInput(String("camera")).set(camera));
    }

    Node make(char const* type, char const* name)
    {
        Node node = copy.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    UpdateFlags classify(Node const& node, Input const& input, UpdateFlags flags = UpdateFlags{})
    {
        Node const cam = copy.camera();
        NodeVector const deps = cam.isNull() ? NodeVector() : cam.dependencies(false, false);
        SdkEngineImpl::checkFlags(info, copy, deps, copy.cameraPath(), node, input, node, input, flags);
        return flags;
    }

    // The flags as one text, for whole-record comparisons.
    static std::string set(UpdateFlags const& f)
    {
        static char const* const names[] = {"camera",  "cameraXform", "materials",   "environment",
                                            "groundPlane", "materialAssignment", "geometry", "lights",
                                            "liveLights",  "sun",         "extraPasses", "references",
                                            "xforms",      "visibility",  "generators",  "modifiers"};
        bool const* bits = &f.camera;
        std::string out;
        for (int i = 0; i < 16; ++i)
            if (bits[i])
                out += (out.empty() ? "" : " ") + std::string(names[i]);
        return out;
    }

    Scene copy;
    SdkEngineImpl::SceneInfo info;
    Node world, settings, camXform, camera, meshXform, mesh;
};

TEST_F(Interactive, ChangeFlagsOfTypicalEdits)
{
    Node const environment = make("environment", "env");
    Node const texture = make("texture", "tex");
    Node const reference = make("reference", "ref");
    Node const modifier = make("modifier", "mod");
    addChild(world, reference);
    ASSERT_TRUE(settings.findInput(String("environment")).set(environment));

    struct Case {
        char const* what;
        Node node;
        char const* input;
        char const* expected;
    };
    Case const cases[] = {
        // The xform holding only the camera: the camera moved, nothing else.
        {"camera's own xform", camXform, "xform", "cameraXform"},
        {"mesh xform", meshXform, "xform", "xforms"},
        {"texture coordinate", texture, "uvCoord", "materials"},
        {"reference file", reference, "file", "references geometry"},
        {"reference xform", reference, "xform", "xforms"},
        {"default material", settings, "defaultMaterial", "materials materialAssignment"},
        {"settings sun", settings, "sun", "sun"},
        {"settings live lights", settings, "liveLights", "liveLights"},
        {"active environment", environment, "intensity", "environment"},
        {"first edit of a modifier", modifier, "amount", "modifiers"},
    };
    for (Case const& c : cases) {
        Node node = c.node;
        UpdateFlags const flags = classify(node, node.input(String(c.input)));
        // Rules the scene lacks (no sensor, no solar context) decide alike for
        // every row; compare only what the row is about.
        std::string const got = set(flags);
        for (std::string want : {std::string(c.expected)}) {
            std::istringstream words(want);
            std::string word;
            while (words >> word)
                EXPECT_NE((" " + got + " ").find(" " + word + " "), std::string::npos)
                    << c.what << ": " << got << " lacks " << word;
        }
    }

    // Rules are skipped once their flag is set: a second modifier edit in the
    // same batch reaches the geometry rule.
    UpdateFlags batch{};
    batch = classify(modifier, Node(modifier).input(String("amount")), batch);
    EXPECT_FALSE(batch.geometry);
    batch = classify(modifier, Node(modifier).input(String("amount")), batch);
    EXPECT_TRUE(batch.geometry);

    // The camera's own transform sets nothing beyond the camera transform.
    EXPECT_EQ(set(classify(camXform, camXform.input(String("xform")))), "cameraXform");
}

TEST_F(Interactive, MirroringFindsRestoresAndCreates)
{
    Scene host = copy.clone();
    ASSERT_FALSE(host.isNull());
    Node hostLeaf = host.createNode(String("testLeaf"), String("leaf"), String());
    Node hostTarget = host.createNode(String("testLeaf"), String("target"), String());
    ASSERT_TRUE(hostLeaf.findInput(String("value")).set(2.5));
    ASSERT_TRUE(hostLeaf.findInput(String("ref")).set(hostTarget));

    EXPECT_TRUE(SdkEngineImpl::findNode(copy, Node(), true).isNull());
    EXPECT_TRUE(SdkEngineImpl::findNode(copy, hostLeaf, false).isNull());
    EXPECT_TRUE(SdkEngineImpl::findInput(copy, hostLeaf.findInput(String("value")), false).isNull());

    // Created from the host, with the referenced network copied first.
    Node const leaf = SdkEngineImpl::findNode(copy, hostLeaf, true);
    ASSERT_FALSE(leaf.isNull());
    EXPECT_EQ(leaf.findInput(String("value")).asReal(), 2.5);
    Node const target = copy.findNode(String("target"));
    ASSERT_FALSE(target.isNull());
    EXPECT_TRUE(leaf.findInput(String("ref")).asNode(false) == target);

    // Removed from the copy (which keeps no undo record): made anew from the host.
    ASSERT_TRUE(copy.removeNode(String("leaf")));
    EXPECT_TRUE(SdkEngineImpl::findNode(copy, hostLeaf, false).isNull());
    Node const restored = SdkEngineImpl::findNode(copy, hostLeaf, true);
    ASSERT_FALSE(restored.isNull());
    EXPECT_EQ(restored.findInput(String("value")).asReal(), 2.5);

    // With create false a reference to a node the copy lacks is cleared.
    Node hostOther = host.createNode(String("testLeaf"), String("other"), String());
    ASSERT_TRUE(hostLeaf.findInput(String("ref")).set(hostOther));
    SdkEngineImpl::copyInput(hostLeaf.findInput(String("ref")), restored.findInput(String("ref")), false);
    EXPECT_TRUE(restored.findInput(String("ref")).asNode(false).isNull());
}

TEST_F(Interactive, MirroredArraysGrowAndObjectsPairByName)
{
    Scene host = copy.clone();
    Node hostLeaf = host.createNode(String("testLeaf"), String("leaf2"), String());
    Node const leaf = SdkEngineImpl::findNode(copy, hostLeaf, true);
    ASSERT_FALSE(leaf.isNull());

    Input hostList = hostLeaf.findInput(String("list"));
    for (double v : {1.0, 2.0, 3.0})
        ASSERT_TRUE(hostList.appendElement().set(v));
    SdkEngineImpl::copyInput(hostList, leaf.findInput(String("list")), true);
    EXPECT_EQ(leaf.findInput(String("list")).inputCount(), 3u);
    // A host array that shrank leaves the copy's extra elements.
    ASSERT_TRUE(hostList.removeLastInput());
    SdkEngineImpl::copyInput(hostList, leaf.findInput(String("list")), true);
    EXPECT_EQ(leaf.findInput(String("list")).inputCount(), 3u);

    // Members in another order land by name.
    Input hostBag = hostLeaf.findInput(String("bag"));
    ASSERT_TRUE(hostBag.createInput(String("a"), AttrType::Real).set(1.0));
    ASSERT_TRUE(hostBag.createInput(String("b"), AttrType::Real).set(2.0));
    Input bag = leaf.findInput(String("bag"));
    ASSERT_TRUE(bag.createInput(String("b"), AttrType::Real).set(0.0));
    SdkEngineImpl::copyInput(hostBag, bag, true);
    EXPECT_EQ(bag.input(String("a")).asReal(), 1.0);
    EXPECT_EQ(bag.input(String("b")).asReal(), 2.0);

    // Different types: nothing is copied.
    ASSERT_TRUE(hostLeaf.findInput(String("value")).set(7.0));
    SdkEngineImpl::copyInput(hostLeaf.findInput(String("value")), leaf.findInput(String("list")), true);
    EXPECT_EQ(leaf.findInput(String("list")).inputCount(), 3u);
}

TEST_F(Interactive, ReplayingActions)
{
    Scene host = copy.clone();
    Node hostLeaf = host.createNode(String("testLeaf"), String("leaf3"), String());
    NodeVector const deps;
    quelt_sdk::Path path = copy.cameraPath();

    auto apply = [&](std::uint32_t type, Node node, Input input) {
        Action action;
        action.type = type;
        action.node = std::move(node);
        action.input = std::move(input);
        UpdateFlags flags{};
        action.applyTo(info, copy, deps, path, flags);
        return flags;
    };

    // Added: created in the copy; removed again without a counterpart: nothing.
    apply(Action::NodeAdded, hostLeaf, Input());
    EXPECT_FALSE(copy.findNode(String("leaf3")).isNull());
    Node ghost = host.createNode(String("testLeaf"), String("ghost"), String());
    EXPECT_EQ(set(apply(Action::NodeRemoved, ghost, Input())), "");

    // A host array grown from 2 to 5: the copy's grows before the change.
    Input hostList = hostLeaf.findInput(String("list"));
    for (int i = 0; i < 2; ++i)
        hostList.appendElement().set(double(i));
    SdkEngineImpl::copyInput(hostList, copy.findNode(String("leaf3")).findInput(String("list")), true);
    for (int i = 2; i < 5; ++i)
        hostList.appendElement().set(double(i));
    apply(Action::InputChanged, hostLeaf, hostList.input(4ull));
    Input const copyList = copy.findNode(String("leaf3")).findInput(String("list"));
    EXPECT_EQ(copyList.inputCount(), 5u);
    EXPECT_EQ(copyList.input(4ull).asReal(), 4.0);

    // A Node input referencing a node the copy lacks creates it.
    Node hostOther = host.createNode(String("testLeaf"), String("fresh"), String());
    hostLeaf.findInput(String("ref")).set(hostOther);
    apply(Action::InputChanged, hostLeaf, hostLeaf.findInput(String("ref")));
    EXPECT_FALSE(copy.findNode(String("fresh")).isNull());

    // The settings' subdivision level marks every mesh.
    Node hostSettings = host.settings(true);
    Input level = hostSettings.input(String("subdivLevel"));
    level.set(2ll);
    mesh.setDirty(false);
    copy.settings(true).input(String("subdivLevel")).set(1ll);
    UpdateFlags const flags = apply(Action::InputChanged, hostSettings, level);
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(mesh.dirty(false));
}

TEST_F(Interactive, NeedsUpdateIgnoresInactiveCameras)
{
    Node const second = make("camera", "second");
    Node const secondXform = make("xform", "secondXform");
    addChild(secondXform, second);
    Node const mixed = make("xform", "mixed");
    addChild(mixed, second);
    addChild(mixed, make("mesh", "other"));

    // The active camera has its own sensor and lens; the second camera
    // others. The settings' sun turns a transform into the solar direction.
    Node const sensor = make("sensor", "sensorA");
    Node const lens = make("lens", "lensA");
    Node const secondSensor = make("sensor", "sensorB");
    Node const secondLens = make("lens", "lensB");
    ASSERT_TRUE(camera.findInput(String("sensor")).set(sensor));
    ASSERT_TRUE(camera.findInput(String("lens")).set(lens));
    ASSERT_TRUE(second.findInput(String("sensor")).set(secondSensor));
    ASSERT_TRUE(second.findInput(String("lens")).set(secondLens));
    Node const sun = make("sun", "activeSun");
    ASSERT_TRUE(settings.findInput(String("sun")).set(sun));
    Node const solarXform = make("xform", "solarXform");
    addChild(solarXform, second);
    ASSERT_TRUE(sun.findInput(String("direction")).set(solarXform));

    struct Case {
        char const* what;
        Node node;
        bool needed;
    };
    Case const cases[] = {
        {"active camera", camera, true},
        {"its transform", camXform, true},
        {"second camera", second, false},
        {"transform of only the second camera", secondXform, false},
        {"transform of the second camera and a mesh", mixed, true},
        {"unused sun", make("sun", "unusedSun"), false},
        {"mesh", mesh, true},
        {"active sensor", sensor, true},
        {"active lens", lens, true},
        {"second camera's sensor", secondSensor, false},
        {"second camera's lens", secondLens, false},
        {"active sun", sun, true},
        {"solar direction holding only the second camera", solarXform, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(SdkEngineImpl::needsUpdate(c.node), c.needed) << c.what;
}

TEST(SdkEngineEvents, GroupsNestAndNothingQueuesWithoutARender)
{
    Engine engine;
    auto* e = static_cast<SdkEngineImpl*>(engine.get());
    Scene scene = engine.scene();
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    defineRuleTypes(scene);

    e->onBeginEventGroup();
    e->onBeginEventGroup();
    e->onEndEventGroup();
    EXPECT_EQ(e->eventGroupDepth.load(), 1);
    e->onEndEventGroup();
    EXPECT_EQ(e->eventGroupDepth.load(), 0);

    // Nothing renders: edits are neither queued nor copied.
    Node env = scene.createNode(String("environment"), String("env"), String());
    env.findInput(String("intensity")).set(3.0);
    EXPECT_TRUE(e->actionQueue.empty());
    EXPECT_EQ(e->pendingEdits.load(), 0);
    // A run with nothing to do stops nothing.
    EXPECT_FALSE(e->processActionsInternal());
}

} // namespace
