// The nodes of fixed roles: global, state, world, settings, camera,
// environment, beauty pass, default material, and the removal check.

#include "input_test_support.h"
#include "scene_roles_support.h"

#include <gtest/gtest.h>

using namespace roles_test;
using input_test::LogCapture;
using tq::LogType;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty scene that has
// only the core types defined.
class WellKnown : public ::testing::Test {
protected:
    void SetUp() override { scene->defineCoreTypes(); }

    // An empty requested id leaves the naming to the scene; tests that depend on a name pass one.
    ifc::INode* create(char const* type, char const* requested = "")
    {
        return scene->createNode(String(type), String(requested), String());
    }

    // ref owns the scene and must stay declared before the raw pointer, because members are
    // initialised in declaration order.
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
};

} // namespace

// A single world(true) has to build the whole chain, because the world hangs on a state and the
// state on the global node. The creation order shows in nodeList() as global, state, world.
TEST_F(WellKnown, WorldCreatesGlobalStateAndWorldInOrder)
{
    ifc::INode* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    // Fatal, since the indices 0 to 2 are read next.
    ASSERT_EQ(scene->nodeCount(), 3u);
    ifc::INode* global = scene->nodeList()[0];
    ifc::INode* state = scene->nodeList()[1];
    EXPECT_EQ(str(global->type()), "global");
    EXPECT_EQ(str(global->id()), "global");
    EXPECT_EQ(str(state->type()), "state");
    EXPECT_EQ(scene->nodeList()[2], world);
    EXPECT_EQ(str(world->type()), "xform");
    EXPECT_EQ(str(world->id()), "world");

    // The chain is held together by links: element 0 of the global's "states" refers to the state,
    // and the state's "world" input refers to the world.
    ifc::IInput* states = input(global, "states");
    ASSERT_EQ(states->inputCount(), 1u);
    ifc::INode* element = nullptr;
    states->inputAt(0)->getNode(element, false, nullptr);
    EXPECT_EQ(element, state);
    EXPECT_EQ(linked(state, "world"), world);

    // From here on everything exists, so even world(true) must return the same node without adding
    // one or notifying the observer.
    Watch watch(scene);
    EXPECT_EQ(scene->world(false), world);
    EXPECT_EQ(scene->world(true), world);
    EXPECT_EQ(scene->global(false), global);
    EXPECT_EQ(scene->state(false), state);
    EXPECT_EQ(scene->nodeCount(), 3u);
    EXPECT_EQ(watch.observer.calls, 0);
}

// settings(true) creates the state it hangs on but not the world. The role getters then check the
// type of the linked node and return null for a wrong one, except defaultMaterial(), which takes
// any node.
TEST_F(WellKnown, SettingsAndWhatTheyLink)
{
    ifc::INode* settings = scene->settings(true);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(str(settings->type()), "settings");
    EXPECT_EQ(linked(scene->state(false), "settings"), settings);
    EXPECT_EQ(scene->world(false), nullptr); // not asked for
    EXPECT_EQ(scene->camera(), nullptr);

    // A lens in the camera slot is a valid link but not a camera, so the getter still returns null
    // until a real camera replaces it.
    ifc::INode* notCamera = create("lens");
    input(settings, "camera")->setNode(notCamera);
    EXPECT_EQ(scene->camera(), nullptr);
    ifc::INode* camera = create("camera");
    input(settings, "camera")->setNode(camera);
    EXPECT_EQ(scene->camera(), camera);

    ifc::INode* env = create("environment");
    ifc::INode* pass = create("beautyPass");
    ifc::INode* tex = create("texture");
    input(settings, "environment")->setNode(tex);
    input(settings, "beautyPass")->setNode(tex);
    EXPECT_EQ(scene->environment(), nullptr);
    EXPECT_EQ(scene->beautyPass(), nullptr);
    input(settings, "environment")->setNode(env);
    input(settings, "beautyPass")->setNode(pass);
    EXPECT_EQ(scene->environment(), env);
    EXPECT_EQ(scene->beautyPass(), pass);

    input(settings, "defaultMaterial")->setNode(tex); // any type will do
    EXPECT_EQ(scene->defaultMaterial(), tex);
}

// With one element in "states", only index 0 exists, so a currentState of 2 points past the end. A
// read then returns null and does not fall back to element 0 or to the node named "state".
TEST_F(WellKnown, OutOfRangeStateIsFilledOnlyWhenAsked)
{
    ifc::INode* state = scene->state(true);
    ASSERT_NE(state, nullptr);
    ifc::INode* global = scene->global(false);
    input(global, "currentState")->setUInt(2);
    ifc::IInput* states = input(global, "states");

    Watch watch(scene);
    EXPECT_EQ(scene->state(false), nullptr);
    EXPECT_EQ(states->inputCount(), 1u); // a read changes nothing
    EXPECT_EQ(watch.observer.calls, 0);

    // Asked to, the array grows and the node named "state" fills the slot.
    EXPECT_EQ(scene->state(true), state);
    // Index 2 needs three elements. Slot 2 now links the same node as slot 0, so no second state
    // is created.
    EXPECT_EQ(states->inputCount(), 3u);
    ifc::INode* element = nullptr;
    states->inputAt(2)->getNode(element, false, nullptr);
    EXPECT_EQ(element, state);
    EXPECT_EQ(scene->state(false), state);
}

// The mesh already holds the id "world", so the new xform is created under the next free name,
// "world0", and the mesh is neither reused nor replaced.
TEST_F(WellKnown, NameFallbacksOfTheWrongTypeAreLeftAlone)
{
    ifc::INode* mesh = create("mesh", "world");
    ifc::INode* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    EXPECT_NE(world, mesh);
    EXPECT_EQ(str(world->id()), "world0");
    EXPECT_EQ(str(world->type()), "xform");

    // A node of the right type under the role's name is taken over.
    SceneRef otherRef(new RoleScene());
    RoleScene* other = otherRef.get();
    other->defineCoreTypes();
    ifc::INode* settings = other->createNode(String("settings"), String("settings"), String());
    EXPECT_EQ(other->settings(true), settings);
}

// The global node is looked up by id first, and by type only when no node has that id. Adding a
// mesh called "global" therefore changes the answer although "g2" is still there.
TEST_F(WellKnown, GlobalIsFoundByNameThenByType)
{
    ifc::INode* byType = create("global", "g2");
    EXPECT_EQ(scene->global(false), byType);
    ifc::INode* byName = create("mesh", "global");
    EXPECT_EQ(scene->global(false), byName); // the name comes first, whatever the type
}

// The global here has "states" as a string, so no state can be stored in it. Each call gets its
// own log capture, so its messages are judged alone.
TEST_F(WellKnown, BrokenStatesArrayFallsBackToTheStateNode)
{
    scene->define("brokenGlobal", {}, {{"states", AttrType::String}});
    ifc::INode* global = create("brokenGlobal", "global");
    ASSERT_NE(global, nullptr);
    std::string const message = "Invalid core node defs: there is no global[\"states\"] array.";
    {
        LogCapture log;
        // No node named "state" exists yet, so the read reports the error, returns null and leaves
        // the global as the only node.
        EXPECT_EQ(scene->state(false), nullptr);
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.dump();
        EXPECT_EQ(scene->nodeCount(), 1u);
    }
    {
        LogCapture log;
        // Creating still reports the error but returns a usable state node, linked to nothing.
        ifc::INode* detached = scene->state(true);
        ASSERT_NE(detached, nullptr);
        EXPECT_EQ(str(detached->type()), "state");
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.dump();
    }
    LogCapture log;
    // The node made above is found by its id before the array is reported again, hence the empty
    // log.
    EXPECT_EQ(str(scene->state(false)->id()), "state"); // now found by name
    EXPECT_TRUE(log.empty()) << log.dump();
}

// Protection follows the links from the settings, and from the linked camera to its lens and
// sensor. It does not follow the type: the linked lens is refused while spareLens stays removable.
TEST_F(WellKnown, RemovalIsRefusedForTheRoles)
{
    ifc::INode* world = scene->world(true);
    ifc::INode* settings = scene->settings(true);
    ifc::INode* global = scene->global(false);
    ifc::INode* state = scene->state(false);
    ifc::INode* env = create("environment");
    ifc::INode* pass = create("beautyPass");
    ifc::INode* mat = create("material");
    ifc::INode* lens = create("lens");
    ifc::INode* sensor = create("sensor");
    ifc::INode* spareLens = create("lens");
    ifc::INode* mesh = create("mesh");
    input(settings, "environment")->setNode(env);
    input(settings, "beautyPass")->setNode(pass);
    input(settings, "defaultMaterial")->setNode(mat);

    // Without a camera only the structural roles are protected.
    for (ifc::INode* node : {lens, sensor, spareLens, mesh})
        EXPECT_TRUE(scene->canRemoveNode(node)) << str(node->id());

    ifc::INode* camera = create("camera");
    input(settings, "camera")->setNode(camera);
    input(camera, "lens")->setNode(lens);
    input(camera, "sensor")->setNode(sensor);

    // Placed after the links are set, so the observer counts only what canRemoveNode() itself
    // causes.
    Watch watch(scene);
    for (ifc::INode* node : {global, state, world, settings, env, pass, mat, camera, lens, sensor})
        EXPECT_FALSE(scene->canRemoveNode(node)) << str(node->id());
    for (ifc::INode* node : {spareLens, mesh})
        EXPECT_TRUE(scene->canRemoveNode(node)) << str(node->id());
    // Null gets the same answer as a protected node.
    EXPECT_FALSE(scene->canRemoveNode(nullptr));
    EXPECT_EQ(watch.observer.calls, 0);
}

// The read-only callers make nothing, not even in a scene without roles.
TEST_F(WellKnown, ReadOnlyCallersCreateNothing)
{
    // The mesh is the only node, so any role made as a side effect would raise the node count or
    // reach the observer. The results of isDirty() and hash() are ignored because only their side
    // effects matter here.
    ifc::INode* mesh = create("mesh");
    Watch watch(scene);
    EXPECT_TRUE(scene->canRemoveNode(mesh));
    scene->isDirty();
    scene->hash(StringVector());
    // Without a state the call still returns an iterator, an empty one, and the caller has to
    // release it with decRef().
    ifc::INodeIterator* deps = scene->stateDependencies(StringVector(), true);
    EXPECT_EQ(deps->count(), 0u);
    deps->decRef();
    EXPECT_EQ(scene->global(false), nullptr);
    EXPECT_EQ(scene->world(false), nullptr);
    EXPECT_EQ(scene->nodeCount(), 1u);
    EXPECT_EQ(watch.observer.calls, 0);
}

// A state type without the link inputs still gets linked: the input is made.
TEST(WellKnownLinks, MissingLinkInputIsMadeWhenCreating)
{
    // The fixture is not used because its core types would already give the state its link inputs;
    // here "state" is defined with no inputs at all.
    SceneRef ref(new RoleScene());
    RoleScene* scene = ref.get();
    scene->define("global", {}, {{"states", AttrType::Array, AttrType::Node}, {"currentState", AttrType::UInt}});
    scene->define("state", {}, {});
    scene->define("xform", {}, {});
    LogCapture log;
    // To store the link, world(true) has to add a "world" input of type Node to the state node
    // itself.
    ifc::INode* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    ifc::INode* state = scene->state(false);
    ASSERT_TRUE(state->hasInputNamed(String("world"), AttrType::Node));
    EXPECT_EQ(linked(state, "world"), world);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
    // The same missing input is not added by a read: settings(false) returns null and the state
    // stays without "settings".
    EXPECT_EQ(scene->settings(false), nullptr);
    EXPECT_FALSE(state->hasInputNamed(String("settings"), AttrType::Null)); // reading makes nothing
}
