// The nodes of fixed roles: global, state, world, settings, camera,
// environment, beauty pass, default material, and the removal check.

#include "tests/quelt_sdk/input_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

using namespace roles_test;
using input_test::LogCapture;
using tq::LogType;

namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with its own scene,
// holding the core type definitions but no nodes. The exact node counts and ids expected below
// depend on that.
class WellKnown : public ::testing::Test {
protected:
    void SetUp() override { scene->defineCoreTypes(); }

    // The requested id is a wish: when it is taken the scene gives the node another one, as
    // "world0" below shows. Tests therefore compare pointers or read the id back.
    ifc::INode* create(char const* type, char const* requested = "")
    {
        return scene->createNode(String(type), String(requested), String());
    }

    // The reference owns the scene and the raw pointer is a shorthand for it. Members are
    // initialised in order of declaration, so this one has to stay above the pointer taken from
    // it.
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
};

} // namespace

// One request for the world has to build the chain it hangs on: a global, a state in the global's
// "states" array, then the world linked from that state. The node list shows the order in which
// they were made.
TEST_F(WellKnown, WorldCreatesGlobalStateAndWorldInOrder)
{
    ifc::INode* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(scene->nodeCount(), 3u);
    ifc::INode* global = scene->nodeList()[0];
    ifc::INode* state = scene->nodeList()[1];
    EXPECT_EQ(str(global->type()), "global");
    EXPECT_EQ(str(global->id()), "global");
    EXPECT_EQ(str(state->type()), "state");
    EXPECT_EQ(scene->nodeList()[2], world);
    EXPECT_EQ(str(world->type()), "xform");
    EXPECT_EQ(str(world->id()), "world");

    ifc::IInput* states = input(global, "states");
    ASSERT_EQ(states->inputCount(), 1u);
    ifc::INode* element = nullptr;
    states->inputAt(0)->getNode(element, false, nullptr);
    EXPECT_EQ(element, state);
    EXPECT_EQ(linked(state, "world"), world);

    // Watching starts after the roles exist, so a count of 0 means that looking up a filled role
    // notifies nobody, even when creation is allowed.
    Watch watch(scene);
    EXPECT_EQ(scene->world(false), world);
    EXPECT_EQ(scene->world(true), world);
    EXPECT_EQ(scene->global(false), global);
    EXPECT_EQ(scene->state(false), state);
    EXPECT_EQ(scene->nodeCount(), 3u);
    EXPECT_EQ(watch.observer.calls, 0);
}

TEST_F(WellKnown, SettingsAndWhatTheyLink)
{
    // Asking for the settings makes the state that links them as well, but leaves the world alone,
    // since the two are separate links of the state.
    ifc::INode* settings = scene->settings(true);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(str(settings->type()), "settings");
    EXPECT_EQ(linked(scene->state(false), "settings"), settings);
    EXPECT_EQ(scene->world(false), nullptr); // not asked for
    EXPECT_EQ(scene->camera(), nullptr);

    ifc::INode* notCamera = create("lens");
    // The link itself takes a node of any type here. It is camera() that tests the type when
    // reading, so a lens in this input counts as no camera.
    input(settings, "camera")->setNode(notCamera);
    EXPECT_EQ(scene->camera(), nullptr);
    ifc::INode* camera = create("camera");
    input(settings, "camera")->setNode(camera);
    EXPECT_EQ(scene->camera(), camera);

    ifc::INode* env = create("environment");
    ifc::INode* pass = create("beautyPass");
    ifc::INode* tex = create("texture");
    // The texture sits in both links at once, so a null result comes from the type test and not
    // from an empty input. Replacing it with the fitting node is enough to fill the role.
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

TEST_F(WellKnown, OutOfRangeStateIsFilledOnlyWhenAsked)
{
    ifc::INode* state = scene->state(true);
    ASSERT_NE(state, nullptr);
    ifc::INode* global = scene->global(false);
    // The array holds one state, at index 0, so index 2 points two places past its last element.
    input(global, "currentState")->setUInt(2);
    ifc::IInput* states = input(global, "states");

    Watch watch(scene);
    EXPECT_EQ(scene->state(false), nullptr);
    EXPECT_EQ(states->inputCount(), 1u); // a read changes nothing
    EXPECT_EQ(watch.observer.calls, 0);

    // Asked to, the array grows and the node named "state" fills the slot.
    EXPECT_EQ(scene->state(true), state);
    // Index 2 needs 2 + 1 = 3 elements. The slot gets the state node that already exists, not a
    // second one, which is why the pointer compares equal below.
    EXPECT_EQ(states->inputCount(), 3u);
    ifc::INode* element = nullptr;
    states->inputAt(2)->getNode(element, false, nullptr);
    EXPECT_EQ(element, state);
    EXPECT_EQ(scene->state(false), state);
}

TEST_F(WellKnown, NameFallbacksOfTheWrongTypeAreLeftAlone)
{
    // The mesh occupies the id "world". A name match alone does not make it the world, because an
    // xform is wanted, so a new node is made and has to take the next id, "world0".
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
    // These settings exist before any global or state does. Creating the role must adopt them, not
    // make a second settings node beside them.
    ifc::INode* settings = other->createNode(String("settings"), String("settings"), String());
    EXPECT_EQ(other->settings(true), settings);
}

TEST_F(WellKnown, GlobalIsFoundByNameThenByType)
{
    // No node has the id "global" yet, so the search falls through to the type and finds "g2".
    // Once the mesh takes that id, it hides the node found by type.
    ifc::INode* byType = create("global", "g2");
    EXPECT_EQ(scene->global(false), byType);
    ifc::INode* byName = create("mesh", "global");
    EXPECT_EQ(scene->global(false), byName); // the name comes first, whatever the type
}

TEST_F(WellKnown, BrokenStatesArrayFallsBackToTheStateNode)
{
    // This type has a "states" input, but as a string, so there is no array to hold a state.
    // Naming its node "global" is enough for it to be found as the global.
    scene->define("brokenGlobal", {}, {{"states", AttrType::String}});
    ifc::INode* global = create("brokenGlobal", "global");
    ASSERT_NE(global, nullptr);
    std::string const message = "Invalid core node defs: there is no global[\"states\"] array.";
    {
        // A capture per block keeps the messages of one call apart from those of the next, so the
        // last check can require an empty log.
        LogCapture log;
        EXPECT_EQ(scene->state(false), nullptr);
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.dump();
        EXPECT_EQ(scene->nodeCount(), 1u);
    }
    {
        LogCapture log;
        // Creation still returns a usable state although the global cannot hold it. The node
        // stands on its own, and later calls reach it by its id, without the error message.
        ifc::INode* detached = scene->state(true);
        ASSERT_NE(detached, nullptr);
        EXPECT_EQ(str(detached->type()), "state");
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.dump();
    }
    LogCapture log;
    EXPECT_EQ(str(scene->state(false)->id()), "state"); // now found by name
    EXPECT_TRUE(log.empty()) << log.dump();
}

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
    // It has the same type as the protected lens but is linked from nowhere. That it stays
    // removable shows that protection follows the links, not the node type.
    ifc::INode* spareLens = create("lens");
    ifc::INode* mesh = create("mesh");
    input(settings, "environment")->setNode(env);
    input(settings, "beautyPass")->setNode(pass);
    input(settings, "defaultMaterial")->setNode(mat);

    // Without a camera only the structural roles are protected.
    for (ifc::INode* node : {lens, sensor, spareLens, mesh})
        EXPECT_TRUE(scene->canRemoveNode(node)) << str(node->id());

    ifc::INode* camera = create("camera");
    // From here on the lens and the sensor are reached from the settings through the camera, so
    // the same two nodes that could be removed a moment ago are now refused.
    input(settings, "camera")->setNode(camera);
    input(camera, "lens")->setNode(lens);
    input(camera, "sensor")->setNode(sensor);

    Watch watch(scene);
    for (ifc::INode* node : {global, state, world, settings, env, pass, mat, camera, lens, sensor})
        EXPECT_FALSE(scene->canRemoveNode(node)) << str(node->id());
    for (ifc::INode* node : {spareLens, mesh})
        EXPECT_TRUE(scene->canRemoveNode(node)) << str(node->id());
    // Null is answered with a refusal, so a caller may pass on the result of a failed lookup.
    EXPECT_FALSE(scene->canRemoveNode(nullptr));
    EXPECT_EQ(watch.observer.calls, 0);
}

// The read-only callers make nothing, not even in a scene without roles.
TEST_F(WellKnown, ReadOnlyCallersCreateNothing)
{
    ifc::INode* mesh = create("mesh");
    Watch watch(scene);
    EXPECT_TRUE(scene->canRemoveNode(mesh));
    // The results of these two calls do not matter here. They are made for their side effects,
    // which must be none: the node count and the observer are checked at the end.
    scene->isDirty();
    scene->hash(StringVector());
    ifc::INodeIterator* deps = scene->stateDependencies(StringVector(), true);
    EXPECT_EQ(deps->count(), 0u);
    // The caller owns a reference to the returned iterator, even an empty one, and has to give it
    // back.
    deps->decRef();
    EXPECT_EQ(scene->global(false), nullptr);
    EXPECT_EQ(scene->world(false), nullptr);
    EXPECT_EQ(scene->nodeCount(), 1u);
    EXPECT_EQ(watch.observer.calls, 0);
}

// A state type without the link inputs still gets linked: the input is made.
TEST(WellKnownLinks, MissingLinkInputIsMadeWhenCreating)
{
    SceneRef ref(new RoleScene());
    RoleScene* scene = ref.get();
    // The types are defined by hand because the core ones would bring the link inputs along. The
    // global keeps its proper array and index, so the missing inputs of the state are the one
    // irregularity.
    scene->define("global", {}, {{"states", AttrType::Array, AttrType::Node}, {"currentState", AttrType::UInt}});
    scene->define("state", {}, {});
    scene->define("xform", {}, {});
    LogCapture log;
    ifc::INode* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    ifc::INode* state = scene->state(false);
    // Making the world adds a node input called "world" to this state before linking it. Without
    // that step the new world would exist but could not be reached from the state.
    ASSERT_TRUE(state->hasInputNamed(String("world"), AttrType::Node));
    EXPECT_EQ(linked(state, "world"), world);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
    EXPECT_EQ(scene->settings(false), nullptr);
    EXPECT_FALSE(state->hasInputNamed(String("settings"), AttrType::Null)); // reading makes nothing
}

// ---- Sun, sky, ground, override material, axes and render passes ------------------------------

namespace {

// The settings type gets the role inputs the core definitions give it, and
// the node types those roles accept.
class Roles : public WellKnown {
protected:
    // The order matters: the base set-up has to define the settings type before it can be
    // extended, and the type has to be extended before the settings node is made from it, so that
    // the node carries the role inputs.
    void SetUp() override
    {
        WellKnown::SetUp();
        ifc::INode* settingsType = scene->findDefType(String("settings"));
        for (char const* name : {"sun", "groundPlane"})
            settingsType->createInput(String(name), AttrType::Node);
        settingsType->createArray(String("extraPasses"), AttrType::Node);
        scene->define("sun", {}, {});
        scene->define("directionalLight", {"light"}, {});
        scene->define("groundPlane", {}, {});
        // Both domes derive from "environment", which lets them pass the type test of that role.
        // The image dome also nests a node input "illumination" inside its "overrides" object, the
        // link that the sky search follows.
        scene->define("skyDome", {"environment"}, {});
        ifc::INode* dome = scene->define("imageDome", {"environment"}, {{"overrides", AttrType::Object}});
        input(dome, "overrides")->createInput(String("illumination"), AttrType::Node);
        scene->define("shadowPass", {"renderPass"}, {});
        settings = scene->settings(true);
        // A fatal failure during set-up makes GoogleTest skip the test body, so the tests may use
        // the settings without checking them.
        ASSERT_NE(settings, nullptr);
    }

    // ASSERT_TRUE returns from this helper only; the calling test records the failure and runs on.
    // It also proves that a node of the wrong type was really linked, so a null role afterwards
    // comes from the reading side.
    void link(char const* role, ifc::INode* node) { ASSERT_TRUE(input(settings, role)->setNode(node)); }

    static void illuminate(ifc::INode* dome, ifc::INode* by)
    {
        ASSERT_TRUE(input(dome, "overrides")->inputNamed(String("illumination"))->setNode(by));
    }

    // A null pass leaves the appended element empty, which is how the tests put a gap into the
    // array.
    void addExtraPass(ifc::INode* pass)
    {
        ifc::IInput* element = input(settings, "extraPasses")->appendElement();
        ASSERT_NE(element, nullptr);
        if (pass) {
            ASSERT_TRUE(element->setNode(pass));
        }
    }

    // Takes over the caller's reference to the iterator and releases it after the walk. The ids
    // are copied into strings first, so the result does not depend on the iterator.
    static std::vector<std::string> drain(ifc::INodeIterator* it)
    {
        std::vector<std::string> out;
        for (ifc::INode* n = it->first(); n; n = it->next())
            out.push_back(str(n->id()));
        it->decRef();
        return out;
    }

    ifc::INode* settings = nullptr;
};

using Ids = std::vector<std::string>;

} // namespace

// It uses the plain fixture because the derived one already makes settings. The list getters must
// still return an iterator, one with nothing in it, so callers need no null check.
TEST_F(WellKnown, WithoutSettingsEveryRoleIsEmpty)
{
    EXPECT_EQ(scene->sun(), nullptr);
    EXPECT_EQ(scene->solarContext(), nullptr);
    EXPECT_EQ(scene->groundPlane(), nullptr);
    EXPECT_EQ(scene->overrideMaterial(), nullptr);
    for (ifc::INodeIterator* it : {scene->extraPasses(), scene->beautyPasses(), scene->allPasses()}) {
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->count(), 0u);
        it->decRef();
    }
    EXPECT_EQ(scene->nodeCount(), 0u); // nothing was made on the way
}

TEST_F(Roles, SunGroundAndOverrideMaterialAreTypeCheckedLinks)
{
    // This light derives from "light", while "sun" is a type of its own without bases, so being a
    // light does not satisfy the sun role.
    ifc::INode* light = create("directionalLight");
    ifc::INode* sun = create("sun");
    ifc::INode* ground = create("groundPlane");
    ifc::INode* texture = create("texture");

    link("sun", light); // a light, but not a sun
    link("groundPlane", texture);
    EXPECT_EQ(scene->sun(), nullptr);
    EXPECT_EQ(scene->groundPlane(), nullptr);
    link("sun", sun);
    link("groundPlane", ground);
    EXPECT_EQ(scene->sun(), sun);
    EXPECT_EQ(scene->groundPlane(), ground);

    link("overrideMaterial", texture); // any type will do
    EXPECT_EQ(scene->overrideMaterial(), texture);
}

TEST_F(Roles, SolarContextIsTheSunElseTheSkyBehindTheEnvironment)
{
    ifc::INode* sky = create("skyDome");
    ifc::INode* dome = create("imageDome");
    ifc::INode* dome2 = create("imageDome");
    ifc::INode* light = create("directionalLight");

    link("environment", sky);
    EXPECT_EQ(scene->solarContext(), sky);

    // Through two image domes to the sky.
    link("environment", dome);
    EXPECT_EQ(scene->solarContext(), nullptr); // nothing in "illumination"
    illuminate(dome, dome2);
    // The walk now goes environment, dome, dome2, sky. With a light at the end of the same chain
    // it finds no sky and gives null.
    illuminate(dome2, sky);
    EXPECT_EQ(scene->solarContext(), sky);
    illuminate(dome2, light);
    EXPECT_EQ(scene->solarContext(), nullptr);

    // A sun wins, even of another type than the environment wants.
    link("sun", light);
    // The light in the sun link is not a sun, so the search goes on to the environment, whose
    // chain still ends in a light: null again.
    EXPECT_EQ(scene->solarContext(), nullptr);
    ifc::INode* sun = create("sun");
    link("sun", sun);
    EXPECT_EQ(scene->solarContext(), sun);
}

// The node model refuses a dome that illuminates itself through others, but
// a damaged file can still hold one: the walk must end.
TEST_F(Roles, ACycleOfImageDomesEnds)
{
    ifc::INode* dome = create("imageDome");
    ifc::INode* dome2 = create("imageDome");
    link("environment", dome);
    illuminate(dome, dome2);
    auto* back = static_cast<impl::Input*>(input(dome2, "overrides")->inputNamed(String("illumination")));
    // The pointer is written straight into the input below, past the code that would count it, so
    // the reference the input is meant to hold has to be taken by hand.
    dome->incRef();
    back->m_value.payload.node = dome; // bypasses the cycle check, as a damaged file could
    EXPECT_EQ(scene->solarContext(), nullptr);

    // The pointer is cleared before its reference is returned, so at no time does the input hold a
    // node it has no reference to.
    back->m_value.payload.node = nullptr; // the cycle of references would keep both alive
    dome->decRef();
}

TEST_F(Roles, AxisSystemAndScale)
{
    using tq::math::Mat4d;
    using tq::math::Vec3d;
    EXPECT_EQ(scene->axisSystem(), Mat4d::identity); // no world
    EXPECT_EQ(scene->scale(), (Vec3d{1, 1, 1}));
    ifc::INode* world = scene->world(true);
    EXPECT_EQ(scene->axisSystem(), Mat4d::identity); // a world without steps
    EXPECT_EQ(scene->scale(), (Vec3d{1, 1, 1}));

    ifc::IInput* step = input(world, "steps")->appendElement();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(scene->axisSystem(), Mat4d::identity); // a step without "xform"
    ifc::IInput* xform = step->createInput(String("xform"), AttrType::Mat4);

    // Takes the values row after row, at most sixteen, since the copy does not check the length.
    // Values left out stay zero.
    auto matrix = [](std::initializer_list<double> values) {
        Mat4d m{};
        std::copy(values.begin(), values.end(), m.m);
        return m;
    };
    struct Case {
        char const* what;
        Mat4d m;
        Vec3d scale;
    };
    // A scale is the length of the first three values of a row, times the weight in the last
    // corner: 2 * 0.5 = 1 in the last case. In the negative case the row 1, 1, 1, -1 gives
    // sqrt(3), so the fourth value does not add to the length, but the product of the four is -1
    // and turns the sign.
    Case const cases[] = {
        {"uniform 2", matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}), {2, 2, 2}},
        {"z up, scaled rows", matrix({0, 0, 3, 0, 4, 0, 0, 0, 0, 5, 0, 0, 7, 8, 9, 1}), {3, 4, 5}},
        {"rows of length 5", matrix({3, 4, 0, 0, 0, 3, 4, 0, 4, 0, 3, 0, 0, 0, 0, 1}), {5, 5, 5}},
        {"negative row product", matrix({1, 1, 1, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         {-std::sqrt(3.0), 1, 1}},
        {"weight 0.5", matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.5}), {1, 1, 1}},
    };
    for (Case const& c : cases) {
        // The same input is overwritten for each case, so the getters must read the current matrix
        // and not one remembered from the case before.
        ASSERT_TRUE(xform->setMat4(c.m)) << c.what;
        EXPECT_EQ(scene->axisSystem(), c.m) << c.what;
        Vec3d const s = scene->scale();
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(s[k], c.scale[k]) << c.what << " axis " << k;
    }
}

TEST_F(Roles, PassListsPutTheMainBeautyPassFirstUnlessListed)
{
    ifc::INode* b1 = create("beautyPass", "B1");
    ifc::INode* b2 = create("beautyPass", "B2");
    ifc::INode* shadow = create("shadowPass", "S");
    ifc::INode* stray = create("texture", "T");

    EXPECT_EQ(drain(scene->allPasses()), Ids{});
    // The link alone puts B1 into both combined lists, while the list of extra passes stays empty:
    // it reports the array and nothing else.
    link("beautyPass", b1);
    EXPECT_EQ(drain(scene->beautyPasses()), (Ids{"B1"}));
    EXPECT_EQ(drain(scene->allPasses()), (Ids{"B1"}));
    EXPECT_EQ(drain(scene->extraPasses()), Ids{});

    // Empty elements are skipped; extra passes are not type-tested and a
    // pass listed twice comes twice.
    addExtraPass(b2);
    addExtraPass(nullptr);
    addExtraPass(shadow);
    addExtraPass(stray);
    addExtraPass(b2);
    EXPECT_EQ(drain(scene->extraPasses()), (Ids{"B2", "S", "T", "B2"}));
    // The array reads B2, empty, S, T, B2. Filtered by type that leaves B2 twice, and B1 goes in
    // front because the array does not list it.
    EXPECT_EQ(drain(scene->beautyPasses()), (Ids{"B1", "B2", "B2"}));
    EXPECT_EQ(drain(scene->allPasses()), (Ids{"B1", "B2", "S", "T", "B2"}));

    // Listed among the extra passes, the main pass keeps its place.
    ASSERT_TRUE(input(settings, "extraPasses")->inputAt(1)->setNode(b1));
    EXPECT_EQ(drain(scene->allPasses()), (Ids{"B2", "B1", "S", "T", "B2"}));
    EXPECT_EQ(drain(scene->beautyPasses()), (Ids{"B2", "B1", "B2"}));

    // A main pass of the wrong type is no main pass.
    link("beautyPass", shadow);
    // The shadow pass in the link adds nothing in front. B1 is still there because the array lists
    // it, not because of the link.
    EXPECT_EQ(drain(scene->beautyPasses()), (Ids{"B2", "B1", "B2"}));
}

TEST(WellKnownPasses, ExtraPassesOfAnotherShapeGiveNothing)
{
    SceneRef ref(new RoleScene());
    RoleScene* scene = ref.get();
    scene->defineCoreTypes();
    ifc::INode* settingsType = scene->findDefType(String("settings"));
    // The array has the right name but holds strings. The text "B1" must not be taken for a node
    // id, and the caller still gets an iterator to release.
    settingsType->createArray(String("extraPasses"), AttrType::String);
    ifc::INode* settings = scene->settings(true);
    input(settings, "extraPasses")->appendElement()->setString(String("B1"));
    ifc::INodeIterator* it = scene->extraPasses();
    EXPECT_EQ(it->count(), 0u);
    it->decRef();
}
