// The engine scene container: reserved slots, emptying and ownership, the
// default-material refresh and the ground-plane accessors.

#include "engine/scene/scene.h"

#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace tq::quelt;
using tq::String;
using SdkNode = tq::quelt_sdk::Node;

// A node made for a test, held by the handle alone (a new node starts with
// its maker's reference).
SdkNode adopt(tq::quelt_sdk::impl::Node* raw)
{
    // The handle has to take its reference before the maker's is dropped. With the two steps
    // swapped, the count would reach zero and the node would be gone before the handle could hold
    // it.
    SdkNode node(raw);
    raw->decRef();
    return node;
}

SdkNode makeNode(tq::quelt_sdk::interfaces::IScene* scene, char const* type, char const* name)
{
    return adopt(new tq::quelt_sdk::impl::Node(scene, String(type), String(name)));
}

// The counters outlive the objects they count, so they can be read after a scene is emptied or
// destroyed. They also carry over from one test to the next in the same process, so a test sets
// those it reads back to zero first.
int g_materialsDestroyed = 0;
int g_surfacesDestroyed = 0;

// Stands in a material slot like any other material, under a null node. The virtual destructor
// lets a delete through a Material pointer reach the count, so a double delete would show as a
// number too high and a leak as one too low.
struct CountingMaterial : MaterialLambert {
    CountingMaterial() : MaterialLambert(SdkNode()) {}
    ~CountingMaterial() override { ++g_materialsDestroyed; }
};

struct CountingSurface : PendingSurface {
    ~CountingSurface() override { ++g_surfacesDestroyed; }
};

int g_instancesDestroyed = 0;

struct CountingInstance : Instance {
    ~CountingInstance() override { ++g_instancesDestroyed; }
};

// A reserved intersector or instance slot is null, while a reserved material slot points at the
// scene's own fallback member, so a material lookup there finds something usable. A failed ASSERT
// leaves this helper alone; the calling test goes on.
void expectReservedSlots(Scene const& scene)
{
    ASSERT_EQ(scene.intersectors.size, 2u);
    ASSERT_EQ(scene.instances.size, 10u);
    ASSERT_EQ(scene.materials.size, 10u);
    for (Intersector* p : scene.intersectors)
        EXPECT_EQ(p, nullptr);
    for (Instance* p : scene.instances)
        EXPECT_EQ(p, nullptr);
    for (Material* m : scene.materials)
        EXPECT_EQ(m, &scene.fallbackMaterial);
}

// The state after free and before the defaults are made again: even the reserved slots are gone.
// For the intersectors the storage must be released too, not just the size set to zero.
void expectNoSlots(Scene const& scene)
{
    EXPECT_EQ(scene.intersectors.size, 0u);
    EXPECT_EQ(scene.intersectors.data, nullptr);
    EXPECT_EQ(scene.instances.size, 0u);
    EXPECT_EQ(scene.materials.size, 0u);
}

TEST(EngineScene, NewSceneHoldsOnlyReservedSlots)
{
    auto scene = std::make_unique<Scene>();
    expectReservedSlots(*scene);
    // The camera pointer refers to a member of the same scene, so it holds only while that scene
    // stays at its address.
    EXPECT_EQ(scene->camera, &scene->thinLensCamera);
    EXPECT_FLOAT_EQ(scene->fallbackMaterial.color.g, 0.5f);
    EXPECT_TRUE(scene->firstBuild);
    EXPECT_FALSE(scene->interactiveMode);
    EXPECT_EQ(scene->embreeDevice, nullptr);
    EXPECT_FALSE(scene->sdkScene.isNull());
    EXPECT_FALSE(scene->referenceTemplateScene.isNull());
    EXPECT_EQ(scene->groundPlaneIntersector(), nullptr);
    EXPECT_EQ(scene->groundPlaneInstance(), nullptr);
    EXPECT_TRUE(scene->groundPlaneNode().isNull());
    EXPECT_TRUE(scene->groundPlaneMaterialNode().isNull());
    // Until a node is assigned, the illumination channels share the one default dome inside the
    // environment system.
    for (unsigned c = 0; c < illuminationChannelCount; ++c)
        EXPECT_EQ(scene->environmentSystem.system.environments[c], &scene->environmentSystem.defaultDome);
}

TEST(EngineScene, FreeEmptiesListsAndDefaultsComeBack)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        auto scene = std::make_unique<Scene>();
        // Gives free something to remove beyond the reserved slots.
        scene->addMesh();
        scene->free(keep);
        expectNoSlots(*scene);
        EXPECT_EQ(scene->meshes.size, 0u);
        EXPECT_EQ(scene->groundPlaneIntersector(), nullptr);
        EXPECT_EQ(scene->groundPlaneInstance(), nullptr);
        // Emptying and refilling are separate steps: free leaves the lists at size zero, and this
        // call brings back the 2, 10 and 10 reserved slots whichever way the SDK scene was
        // treated.
        scene->createDefaultsIfNeeded();
        expectReservedSlots(*scene);
    }
}

TEST(EngineScene, CreateDefaultsLeavesAListThatHoldsSlots)
{
    auto scene = std::make_unique<Scene>();
    scene->free(true);
    // One slot is enough to count as filled. The decision is made list by list: materials stays at
    // its single entry, while the two lists that are still empty get their 10 and 2 slots.
    ASSERT_TRUE(scene->materials.create(1));
    scene->materials[0] = &scene->passThroughMaterial;
    scene->createDefaultsIfNeeded();
    ASSERT_EQ(scene->materials.size, 1u);
    EXPECT_EQ(scene->materials[0], &scene->passThroughMaterial);
    EXPECT_EQ(scene->instances.size, 10u);
    EXPECT_EQ(scene->intersectors.size, 2u);
}

TEST(EngineScene, FreeKeepingTheSdkSceneKeepsReferenceMaps)
{
    auto scene = std::make_unique<Scene>();
    // Kept as a raw pointer for comparing identities. After free(false) it is compared but not
    // dereferenced.
    auto* const sdk = scene->sdkScene.get();
    tq::quelt_sdk::Scene loaded = scene->referenceTemplateScene;
    SdkNode const ref = makeNode(sdk, "reference", "ref");
    scene->referenceScenes.set(ref, loaded);
    // These calls are made for their side effect: find adds an entry for a key it does not have,
    // whereas findNode, used in the checks below, looks without adding.
    scene->referencePaths.find(ref);
    scene->visibleReferencePaths.find(ref);
    scene->referenceGeometryPaths.find(ref);
    // The world node and the node-to-material map describe the translated content, not the SDK
    // scene, so they are dropped even when the SDK scene is kept.
    scene->worldNode = ref;
    scene->materialsByNode.set(ref, &scene->fallbackMaterial);

    scene->free(true);
    EXPECT_EQ(scene->sdkScene.get(), sdk);
    EXPECT_EQ(scene->referenceScenes.at(ref), loaded);
    EXPECT_NE(scene->referencePaths.findNode(ref), nullptr);
    EXPECT_NE(scene->visibleReferencePaths.findNode(ref), nullptr);
    EXPECT_NE(scene->referenceGeometryPaths.findNode(ref), nullptr);
    EXPECT_TRUE(scene->worldNode.isNull());
    EXPECT_EQ(scene->materialsByNode.findNode(ref), nullptr);

    // Now the SDK scene is replaced by a new one and the reference maps, whose keys are nodes of
    // the old one, are emptied with it.
    scene->free(false);
    auto* const first = scene->sdkScene.get();
    EXPECT_NE(first, sdk);
    EXPECT_EQ(scene->referenceScenes.findNode(ref), nullptr);
    EXPECT_EQ(scene->referencePaths.findNode(ref), nullptr);
    EXPECT_EQ(scene->visibleReferencePaths.findNode(ref), nullptr);
    EXPECT_EQ(scene->referenceGeometryPaths.findNode(ref), nullptr);
    // Freeing an already empty scene is allowed, and it makes another new SDK scene instead of
    // leaving the handle null.
    scene->free(false);
    EXPECT_NE(scene->sdkScene.get(), nullptr);
    EXPECT_NE(scene->sdkScene.get(), first);
    expectNoSlots(*scene);
}

TEST(EngineScene, FreeDestroysWhatTheSceneOwnsOnce)
{
    g_materialsDestroyed = 0;
    g_surfacesDestroyed = 0;
    auto scene = std::make_unique<Scene>();
    auto* shared = new CountingMaterial;
    auto* single = new CountingMaterial;
    IblEmitter domeEmitter; // owned by its environment, never by the scene
    // Six entries behind the ten reserved ones: one material three times, one once, a dome's
    // emitter and a null. Two deletions are right, so free must treat repeated pointers as one
    // object and pass over nulls, the emitter on the stack and the fallback member.
    for (Material* m : {static_cast<Material*>(shared), static_cast<Material*>(single),
                        static_cast<Material*>(shared), static_cast<Material*>(&domeEmitter),
                        static_cast<Material*>(nullptr), static_cast<Material*>(shared)}) {
        Material** slot = scene->materials.add();
        ASSERT_NE(slot, nullptr);
        *slot = m;
    }
    // These replace the nulls in both reserved intersector slots, so with nothing else added the
    // expected count is two.
    scene->intersectors[0] = new CountingSurface;
    scene->intersectors[1] = new CountingSurface;
    g_instancesDestroyed = 0;
    scene->instances[0] = new CountingInstance; // a fixed instance goes too
    // Appended behind the ten fixed slots, so the count of two covers one instance of each kind.
    Instance** slot = scene->instances.add();
    ASSERT_NE(slot, nullptr);
    *slot = new CountingInstance;

    scene->free(false);
    EXPECT_EQ(g_materialsDestroyed, 2);
    EXPECT_EQ(g_surfacesDestroyed, 2);
    EXPECT_EQ(g_instancesDestroyed, 2);
    // The reserved slots pointed at this member, so reading it after free shows that the scene's
    // own materials live on.
    EXPECT_FLOAT_EQ(scene->fallbackMaterial.color.r, 0.5f); // members untouched
    expectNoSlots(*scene);
}

TEST(EngineScene, DestructorEmptiesASceneTheOwnerDidNotFree)
{
    g_materialsDestroyed = 0;
    g_surfacesDestroyed = 0;
    {
        // The inner block ends the scene's life without a call to free, leaving the clean-up to
        // the destructor. The sphere added below has no counter, so one surface is expected.
        auto scene = std::make_unique<Scene>();
        Material** slot = scene->materials.add();
        ASSERT_NE(slot, nullptr);
        *slot = new CountingMaterial;
        scene->intersectors[0] = new CountingSurface;
        scene->addSphereSurface();
    }
    EXPECT_EQ(g_materialsDestroyed, 1);
    EXPECT_EQ(g_surfacesDestroyed, 1);
}

TEST(EngineScene, AdjustDefaultsWithoutDomesOrSuns)
{
    auto scene = std::make_unique<Scene>();
    // A material that adjustDefaults would not put there itself marks each slot, so a slot that
    // was rewritten can be told from one left alone. Slot 1 is the one that must keep the mark.
    for (std::uint64_t i = 0; i < 10; ++i)
        scene->materials[i] = &scene->shadowMaterial;
    scene->adjustDefaults();
    EXPECT_EQ(scene->materials[1], &scene->shadowMaterial);
    for (std::uint64_t i = 0; i < 10; ++i) {
        if (i != 1) {
            EXPECT_EQ(scene->materials[i], &scene->fallbackMaterial) << i;
        }
    }
    // With no slots at all it makes them first.
    scene->free(true);
    // From the emptied state the call has to create the slots before writing to them, as there is
    // no slot to index yet.
    scene->adjustDefaults();
    expectReservedSlots(*scene);
}

// Environments given nodes: channels 0 and 1 share one node, channel 2 has its
// own, channel 3 shares the illumination node again. The file they name is
// no image, so the domes hold none: their slots take the fallback, and only
// the suns carry the mark of another environment.
TEST(EngineScene, AdjustDefaultsFlagsOnlyOtherEnvironments)
{
    auto scene = std::make_unique<Scene>();
    auto* sdk = scene->sdkScene.get();
    std::string const file = std::string(QUELT_TEST_DATA_DIR) + "/embed_probe.txt";
    auto* mainRaw = new tq::quelt_sdk::impl::Node(sdk, String("imageDome"), String("main"));
    mainRaw->createInput(String("file"), tq::quelt_sdk::AttrType::String)->setString(String(file.c_str()));
    auto* otherRaw = new tq::quelt_sdk::impl::Node(sdk, String("imageDome"), String("other"));
    otherRaw->createInput(String("file"), tq::quelt_sdk::AttrType::String)->setString(String(file.c_str()));
    SdkNode const mainNode = adopt(mainRaw);
    SdkNode const otherNode = adopt(otherRaw);

    auto& env = scene->environmentSystem;
    SdkNode const nodes[4] = {mainNode, mainNode, otherNode, mainNode};
    for (unsigned c = 0; c < 4; ++c) {
        SceneAtmosphereData& a = env.atmospheres[c];
        EXPECT_FALSE(a.ibl.initialize(env.system.imageFileSystem, nodes[c], SdkNode(), EnumTypeIllumination(c)));
        ASSERT_FALSE(a.ibl.mapLoaded());
        env.system.environments[c] = &a.ibl;
        // A sun counts as present when it has an environment, whether or not that environment's
        // map loaded. That is why the sun slots below are filled while the dome slots fall back.
        a.sunEmitter.environment = &a.ibl;
    }
    scene->adjustDefaults();
    for (unsigned c = 0; c < 4; ++c) {
        SceneAtmosphereData& a = env.atmospheres[c];
        // Each channel owns two material slots, the dome at 2 + 2c and the sun at 3 + 2c. Channel
        // 2 therefore uses slots 6 and 7, which are checked by number further down.
        EXPECT_EQ(scene->materials[2 + 2 * c], &scene->fallbackMaterial) << c;
        EXPECT_EQ(scene->materials[3 + 2 * c], &a.sunEmitter) << c;
        // The comparison is by node, not by channel: channels 0 and 3 use the same node as channel
        // 1 and stay unmarked, and channel 2 alone names another.
        bool const flagged = c == 2;
        EXPECT_EQ(a.ibl.emitter.lightFlags & otherEnvironment, 0u) << c;
        EXPECT_EQ((a.sunEmitter.lightFlags & otherEnvironment) != 0, flagged) << c;
    }

    // A dome whose map did not load falls back; a flag once set stays.
    EXPECT_FALSE(env.atmospheres[2].ibl.initialize(env.system.imageFileSystem, SdkNode(), SdkNode(), reflection));
    // Without an environment the sun loses its slot to the fallback. Its flag is not cleared on
    // the way, which the last check pins down.
    env.atmospheres[2].sunEmitter.environment = nullptr;
    scene->adjustDefaults();
    EXPECT_EQ(scene->materials[6], &scene->fallbackMaterial);
    EXPECT_EQ(scene->materials[7], &scene->fallbackMaterial);
    EXPECT_NE(env.atmospheres[2].sunEmitter.lightFlags & otherEnvironment, 0u);
}

// A solar context (a "sun", a sky dome) makes a sun; a plain directional
// light, or no node at all, does not.
TEST(EngineScene, DirectionalEmitterIsASunUnlessAPlainDirectionalLight)
{
    auto scene = std::make_unique<Scene>();
    auto* sdk = scene->sdkScene.get();
    auto* sunRaw = new tq::quelt_sdk::impl::Node(sdk, String("sun"), String("sun"));
    // This node has both bases, so being a solar context must outweigh being a directional light.
    // The sky dome below is no directional light at all, and the plain light has no solar base.
    sunRaw->m_bases.push_back(String("directionalLight"));
    sunRaw->m_bases.push_back(String("solarContext"));
    auto* skyRaw = new tq::quelt_sdk::impl::Node(sdk, String("skyDome"), String("sky"));
    skyRaw->m_bases.push_back(String("environment"));
    skyRaw->m_bases.push_back(String("solarContext"));
    struct Case {
        SdkNode node;
        bool sun;
    } const cases[] = {
        {SdkNode(), false},
        {adopt(sunRaw), true},
        {adopt(skyRaw), true},
        {makeNode(sdk, "directionalLight", "key"), false},
    };
    for (Case const& c : cases) {
        // A new emitter for each case, so no sun state is carried over from the one before.
        EmitterDirectional emitter;
        emitter.initialize(c.node);
        EXPECT_EQ(emitter.onIsSun(), c.sun) << (c.node.isNull() ? "none" : c.node.name().buf());
    }
}

// The partition's free releases the own scenes of registered intersectors
// and marks them for a new setup; the scene's destructor releases the device.
TEST(EngineScene, FreeReleasesEmbreeDataAndTheDeviceGoesWithTheScene)
{
    auto scene = std::make_unique<Scene>();
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    // From here on the scene owns the device, and the test must not release it itself.
    scene->embreeDevice = device;
    Mesh* mesh = scene->addMesh();
    mesh->embreeScene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    mesh->embreeGeometryId = rtcAttachGeometry(mesh->embreeScene, geometry);
    // Attaching gave the mesh's scene its own reference to the geometry, so the local one is
    // dropped here; keeping it would leak the geometry.
    rtcReleaseGeometry(geometry);
    // Cleared so that the partition's free can be seen to set it again.
    mesh->embreeDirty = false;
    scene->spacePartition.embreeScene = rtcNewScene(device);

    scene->spacePartition.free(*scene);
    EXPECT_EQ(mesh->embreeScene, nullptr);
    EXPECT_EQ(mesh->embreeGeometryId, RTC_INVALID_GEOMETRY_ID);
    EXPECT_TRUE(mesh->embreeDirty);
    EXPECT_EQ(scene->spacePartition.embreeScene, nullptr);
    // Embree keeps the first error until it is read, so this one query covers the calls made on
    // the device so far, including a release done twice.
    EXPECT_EQ(rtcGetDeviceError(device), RTC_ERROR_NONE);
    scene.reset(); // a leaked device or scene shows under the leak checker
}

TEST(EngineScene, GroundPlaneAccessorsAnswerNullWithoutSlots)
{
    auto scene = std::make_unique<Scene>();
    // The intersector and instance lists now have size zero, so the accessors must check the size
    // before they index a fixed slot.
    scene->free(true);
    EXPECT_EQ(scene->groundPlaneIntersector(), nullptr);
    EXPECT_EQ(scene->groundPlaneInstance(), nullptr);
}

} // namespace
