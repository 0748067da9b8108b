// Engine materials of the scene: the class each node type gets, stable
// indices from 10 on, smart materials sharing their hidden node's material,
// the material step with its failures, and the material index a path takes
// with default and override materials.

#include "tests/engine/scene_nodes_fixture.h"

#include "tests/support/log_capture.h"

#include "engine/materials/material_std.h"

#include "quelt_sdk/scene/scene.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace tq::quelt;
using engine_test::SceneNodesTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Node;

using SceneMaterials = SceneNodesTest;

template <class T>
bool isExactly(Material const* m)
{
    return m != nullptr && typeid(*m) == typeid(T);
}

TEST_F(SceneMaterials, ClassFollowsTheNodeTypeInTableOrder)
{
    struct Row {
        char const* type;
        std::function<bool(Material const*)> expected;
        bool unrecognized;
    };
    Row const rows[] = {
        {"conductor", isExactly<MaterialLayer>, false},
        {"testConductor", isExactly<MaterialLayer>, false}, // derived types count
        {"dielectric", isExactly<MaterialLayer>, false},
        {"orenNayar", isExactly<MaterialLayer>, false},
        {"subsurface", isExactly<MaterialLayer>, false},
        {"sheet", isExactly<MaterialLayer>, false},
        {"complexMaterial", isExactly<MaterialLayer>, false},
        {"complexSheet", isExactly<MaterialLayer>, false},
        {"emitter", isExactly<EmitterArea>, false},
        {"areaLight", isExactly<EmitterArea>, false},
        {"pointLight", isExactly<EmitterPoint>, false},
        {"spotLight", isExactly<EmitterCone>, false},
        {"directionalLight", isExactly<EmitterDirectional>, false},
        {"sun", isExactly<EmitterDirectional>, false},
        {"iesLight", isExactly<EmitterIES>, false},
        {"lambert", isExactly<MaterialLambert>, false},
        {"volumetricMaterial", isExactly<MaterialVolumetric>, false},
        {"blendMaterial", isExactly<MaterialComposition>, false},
        // Exact types only from row 3 on: a type derived from "emitter" is
        // not an area light.
        {"testEmitter", isExactly<MaterialLambert>, true},
        {"testMaterial", isExactly<MaterialLambert>, true},
    };
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type);
        Node const node = make(row.type, (std::string("n") + std::to_string(n++)).c_str());
        tq_test::LogCapture log;
        Material* m = scene->addMaterial(node);
        EXPECT_TRUE(row.expected(m));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->node, node);
        std::string const message = std::string("Unrecognized material type: ") + row.type;
        EXPECT_EQ(log.count(LogType::Error, message), row.unrecognized ? 1u : 0u) << log.dump();
        // The update logs the same again for an unrecognised type (the log
        // drops a message that repeats the one before, so that is forgotten).
        log.clear();
        tq::logNewLine();
        // The test's own complexSheet is no layer and needs a coat.
        if (!node.isTypeOf(tq::StringVector{String("substrate"), String("layer")}) &&
            node.hasInput(String("layer"), tq::quelt_sdk::AttrType::Null)) {
            ASSERT_TRUE(node.findInput("layer").set(make("layer", (std::string("coat") + std::to_string(n)).c_str())));
        }
        EXPECT_TRUE(scene->updateMaterial(node));
        EXPECT_EQ(log.count(LogType::Error, message), row.unrecognized ? 1u : 0u) << log.dump();
    }
}

TEST_F(SceneMaterials, StandardTypesFollowTheSolverChoice)
{
    scene->rireriBased = true;
    EXPECT_TRUE(isExactly<MaterialStd>(scene->addMaterial(make("conductor", "a"))));
    EXPECT_TRUE(isExactly<MaterialStd>(scene->findOrAddMaterial<MaterialStd>(make("sheet", "b"))));
    // A material once made keeps its class.
    scene->rireriBased = false;
    Node const a(sdk->findNode(String("a")));
    EXPECT_TRUE(isExactly<MaterialStd>(scene->addMaterial(a)));
    EXPECT_TRUE(isExactly<MaterialLayer>(scene->addMaterial(make("conductor", "c"))));
}

TEST_F(SceneMaterials, IndicesAreStableAndAskingAgainAddsNothing)
{
    Node const m1 = make("conductor", "m1");
    Node const m2 = make("lambert", "m2");
    Material* a = scene->addMaterial(m1);
    Material* b = scene->addMaterial(m2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->sceneIndex, 10u);
    EXPECT_EQ(b->sceneIndex, 11u);
    EXPECT_EQ(scene->materials.size, 12u);
    EXPECT_EQ(scene->materials[10], a);
    EXPECT_EQ(scene->materials[11], b);

    // Again, and through another handle of the same node, and by a class
    // that is not the node's: the same object, nothing appended.
    EXPECT_EQ(scene->addMaterial(Node(sdk->findNode(String("m1")))), a);
    EXPECT_EQ(scene->findOrAddMaterial<EmitterPoint>(m1), a);
    EXPECT_EQ(scene->materials.size, 12u);
    EXPECT_EQ(scene->materialIndex(m1), 10);
    EXPECT_EQ(scene->materialIndex(m2), 11);
    EXPECT_EQ(scene->materialIndex(Node()), -1);
    EXPECT_EQ(scene->materialIndex(make("lambert", "neverAdded")), -1);

    // Re-initialising keeps the object and its index.
    EXPECT_TRUE(scene->updateMaterial(m1));
    EXPECT_EQ(scene->addMaterial(m1), a);
    EXPECT_EQ(a->sceneIndex, 10u);
    // A node without engine material cannot be updated.
    EXPECT_FALSE(scene->updateMaterial(make("lambert", "absent")));
}

TEST_F(SceneMaterials, SmartMaterialSharesItsHiddenNodesMaterial)
{
    Node const hidden = make("conductor", "hiddenRoot");
    Node const smart = makeSmart("smart", "hiddenRoot");
    Material* m = scene->addMaterial(smart);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->node, hidden);
    EXPECT_EQ(m->extraNode, smart);
    EXPECT_EQ(scene->addMaterial(hidden), m);
    EXPECT_EQ(scene->materialIndex(smart), scene->materialIndex(hidden));
    EXPECT_EQ(scene->materials.size, 11u);

    // Updating the smart node re-initialises nothing: a layered material
    // without substrate or layer would fail and say so (a complex sheet whose
    // surface is absent, with its medium, is neither).
    scene->rireriBased = true;
    Node layeredHidden = make("complexSheet", "layeredRoot");
    ASSERT_TRUE(layeredHidden.findInput("surfaceOpacity").set(0.0));
    Node const layeredSmart = makeSmart("layeredSmart", "layeredRoot");
    ASSERT_NE(scene->addMaterial(layeredSmart), nullptr);
    tq_test::LogCapture log;
    EXPECT_TRUE(scene->updateMaterial(layeredSmart));
    EXPECT_TRUE(log.empty()) << log.dump();
    EXPECT_FALSE(scene->updateMaterial(layeredHidden));
    EXPECT_TRUE(log.has(LogType::Error, "No Substrate or Layer defined in the material.")) << log.dump();
}

TEST_F(SceneMaterials, SmartMaterialsNamingNothingShareOneSilentLambert)
{
    tq_test::LogCapture log;
    Material* a = scene->addMaterial(makeSmart("s1", "noSuchNode"));
    Material* b = scene->addMaterial(makeSmart("s2", ""));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(isExactly<MaterialLambert>(a));
    EXPECT_TRUE(a->node.isNull());
    EXPECT_EQ(scene->materialIndex(Node()), -1); // the empty node is never an index
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

TEST_F(SceneMaterials, SmartMaterialChainsEndAtTheirHiddenNodeOrAtALoop)
{
    // A smart material that names another smart material: both stand for
    // the same hidden node's material; the outer one was asked last.
    Node const root = make("lambert", "root");
    Node const inner = makeSmart("inner", "root");
    Node const outer = makeSmart("outer", "inner");
    Material* m = scene->addMaterial(outer);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->node, root);
    EXPECT_EQ(m->extraNode, outer);
    // Asking through the inner one makes it the one picking reports.
    EXPECT_EQ(scene->addMaterial(inner), m);
    EXPECT_EQ(m->extraNode, inner);

    // Two that name each other would recurse without end: the loop gives
    // the empty node's material, and says so.
    Node const a = makeSmart("loopA", "loopB");
    makeSmart("loopB", "loopA");
    tq_test::LogCapture log;
    Material* looped = scene->addMaterial(a);
    ASSERT_NE(looped, nullptr);
    EXPECT_TRUE(looped->node.isNull());
    EXPECT_TRUE(log.has(LogType::Error, "Smart material 'loopB' leads back to itself through 'loopA'.")) << log.dump();
}

TEST_F(SceneMaterials, StepAddsThenUpdatesAndFillsTheDefaultSlot)
{
    Node const m1 = make("conductor", "m1");
    Node const light = make("pointLight", "lamp");
    Node const sun = make("sun", "sun");
    Node const blend = make("blendMaterial", "blend");
    Node const m2 = make("lambert", "m2");
    Node const m3 = make("dielectric", "m3");
    for (Node const& m : {m1, m3})
        blend.findInput("materials").appendElement().input(String("material")).set(m);
    Node const notCollected = make("xform", "x");

    setSetting("defaultMaterial", m2);
    ASSERT_TRUE(scene->updateSdkSceneMaterials(flags));

    // The sun belongs to the environment; everything else has a material.
    EXPECT_EQ(scene->materialIndex(sun), -1);
    EXPECT_EQ(scene->materialIndex(notCollected), -1);
    for (Node const& n : {m1, light, blend, m2, m3})
        EXPECT_GE(scene->materialIndex(n), 10) << n.name().buf();
    EXPECT_EQ(scene->materials.size, 15u);
    EXPECT_EQ(scene->materials[0], scene->addMaterial(m2));

    // The blend found both sub-materials, whatever the collection order.
    auto* composition = dynamic_cast<MaterialComposition*>(scene->addMaterial(blend));
    ASSERT_NE(composition, nullptr);
    ASSERT_EQ(composition->subMaterialCount, 2u);
    EXPECT_EQ(composition->subMaterials[0].material, scene->addMaterial(m1));
    EXPECT_EQ(composition->subMaterials[1].material, scene->addMaterial(m3));

    // A second step appends nothing.
    ASSERT_TRUE(scene->updateSdkSceneMaterials(flags));
    EXPECT_EQ(scene->materials.size, 15u);

    // Asked for directly, the sun is a directional emitter.
    EXPECT_TRUE(isExactly<EmitterDirectional>(scene->addMaterial(sun)));
}

TEST_F(SceneMaterials, StepTakesTheMaterialsOfReferenceScenes)
{
    tq::quelt_sdk::Scene referenced(impl_createScene());
    ASSERT_TRUE(referenced.get()->loadDefs(String("load-core-nodes-only")));
    std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/engine.qnd");
    std::ostringstream text;
    text << file.rdbuf();
    ASSERT_TRUE(referenced.get()->parseDefs(String(text.str().c_str())));
    Node const far(referenced.get()->createNode(String("conductor"), String("far"), String()));
    ASSERT_FALSE(far.isNull());
    Node const reference = make("xform", "reference");
    scene->referenceScenes.set(reference, referenced);

    Node const near = make("lambert", "near");
    ASSERT_TRUE(scene->updateSdkSceneMaterials(flags));
    EXPECT_EQ(scene->materialIndex(near), 10); // the scene's own nodes come first
    EXPECT_EQ(scene->materialIndex(far), 11);
    EXPECT_TRUE(isExactly<MaterialLayer>(scene->addMaterial(far)));
}

TEST_F(SceneMaterials, DefaultSlotNeedsADefaultMaterial)
{
    make("lambert", "m");
    ASSERT_TRUE(scene->updateSdkSceneMaterials(flags));
    EXPECT_EQ(scene->materials[0], &scene->fallbackMaterial);
}

TEST_F(SceneMaterials, FailingUpdateStopsTheStepAndKeepsSlotZero)
{
    // A complex sheet without its surface (and so without its medium) has
    // nothing to render.
    scene->rireriBased = true;
    Node broken = make("complexSheet", "broken");
    ASSERT_TRUE(broken.findInput("surfaceOpacity").set(0.0));
    Node const m = make("lambert", "m");
    setSetting("defaultMaterial", m);
    tq_test::LogCapture log;
    EXPECT_FALSE(scene->updateSdkSceneMaterials(flags));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to update material 'broken'.")) << log.dump();
    EXPECT_EQ(scene->materials[0], &scene->fallbackMaterial);
    // Nothing is rolled back: both materials exist.
    EXPECT_GE(scene->materialIndex(broken), 10);
    EXPECT_GE(scene->materialIndex(m), 10);

    // With its surface the same material rebuilds and the step completes.
    ASSERT_TRUE(broken.findInput("surfaceOpacity").set(100.0));
    log.clear();
    EXPECT_TRUE(scene->updateSdkSceneMaterials(flags));
    EXPECT_EQ(scene->materials[0], scene->addMaterial(m));
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

TEST_F(SceneMaterials, OverrideExemptions)
{
    struct Case {
        char const* type;
        bool useOverride;
    };
    Case const cases[] = {{"emitter", false}, {"testEmitter", false}, {"dielectric", false}, {"sheet", false},
                          {"conductor", true}, {"lambert", true},     {"testSmartMaterial", true}};
    int n = 0;
    for (Case const& c : cases)
        EXPECT_EQ(useOverrideFor(make(c.type, (std::string("o") + std::to_string(n++)).c_str())), c.useOverride)
            << c.type;
    EXPECT_TRUE(useOverrideFor(Node()));
}

TEST_F(SceneMaterials, PathMaterialIndexWithDefaultAndOverride)
{
    Node const plain = make("conductor", "plain");
    Node const glass = make("dielectric", "glass");
    Node const light = make("emitter", "light");
    Node const fabric = make("sheet", "fabric");
    Node const def = make("lambert", "def");
    Node const over = make("lambert", "over");
    ASSERT_TRUE(scene->updateSdkSceneMaterials(flags));
    String const path("/world/thing");

    // No default, no override.
    scene->checkDefaultMaterial(scene->defaultMaterialInfo);
    scene->checkOverrideMaterial(scene->overrideMaterialInfo);
    EXPECT_FALSE(scene->defaultMaterialInfo.valid);
    EXPECT_EQ(scene->defaultMaterialInfo.index, -1);
    EXPECT_FALSE(scene->defaultMaterialInfo.changed);
    EXPECT_EQ(scene->findMaterialIndex(Node(), path), -1);
    EXPECT_EQ(scene->findMaterialIndex(plain, path), scene->materialIndex(plain));

    // A default: nothing assigned takes slot 0. Only the check that sees the
    // new node reports a change.
    setSetting("defaultMaterial", def);
    scene->checkDefaultMaterial(scene->defaultMaterialInfo);
    EXPECT_TRUE(scene->defaultMaterialInfo.changed);
    EXPECT_TRUE(scene->defaultMaterialInfo.valid);
    EXPECT_EQ(scene->defaultMaterialInfo.index, scene->materialIndex(def));
    EXPECT_EQ(scene->defaultMaterialNode, def);
    scene->checkDefaultMaterial(scene->defaultMaterialInfo);
    EXPECT_FALSE(scene->defaultMaterialInfo.changed);
    EXPECT_EQ(scene->findMaterialIndex(Node(), path), 0);

    // An override replaces all but emitters, dielectrics and sheets, and
    // applies where nothing is assigned.
    setSetting("overrideMaterial", over);
    scene->checkOverrideMaterial(scene->overrideMaterialInfo);
    EXPECT_TRUE(scene->overrideMaterialInfo.changed);
    std::int32_t const o = scene->materialIndex(over);
    EXPECT_EQ(scene->overrideMaterialInfo.index, o);
    EXPECT_EQ(scene->findMaterialIndex(Node(), path), o);
    EXPECT_EQ(scene->findMaterialIndex(plain, path), o);
    EXPECT_EQ(scene->findMaterialIndex(glass, path), scene->materialIndex(glass));
    EXPECT_EQ(scene->findMaterialIndex(light, path), scene->materialIndex(light));
    EXPECT_EQ(scene->findMaterialIndex(fabric, path), scene->materialIndex(fabric));

    // Removing the override is a change too, seen once.
    ASSERT_TRUE(settings.findInput("overrideMaterial").set(Node()));
    scene->checkOverrideMaterial(scene->overrideMaterialInfo);
    EXPECT_TRUE(scene->overrideMaterialInfo.changed);
    EXPECT_FALSE(scene->overrideMaterialInfo.valid);
    EXPECT_TRUE(scene->overrideMaterialNode.isNull());
    scene->checkOverrideMaterial(scene->overrideMaterialInfo);
    EXPECT_FALSE(scene->overrideMaterialInfo.changed);
}

TEST_F(SceneMaterials, PathMaterialIndexOfWrongOrUnknownNodes)
{
    Node const notMaterial = make("xform", "box");
    Node const unknown = make("lambert", "unknown");
    tq_test::LogCapture log;
    EXPECT_EQ(scene->findMaterialIndex(notMaterial, String("/world/box")), -1);
    EXPECT_TRUE(log.has(LogType::Warning,
                        "Expected material at /world/box, found 'xform' 'box', will use default material."))
        << log.dump();
    EXPECT_EQ(scene->findMaterialIndex(unknown, String("/world/box")), 0);
    EXPECT_TRUE(log.has(LogType::Error, "Material unknown not found, will use default material.")) << log.dump();
    // Asking adds nothing.
    EXPECT_EQ(scene->materialIndex(unknown), -1);
}

TEST_F(SceneMaterials, ChecksAddAMaterialTheStepDidNotMake)
{
    // A default set after the step gets its material from the check, which
    // constructs it without initialising it.
    Node const late = make("conductor", "late");
    setSetting("defaultMaterial", late);
    scene->checkDefaultMaterial(scene->defaultMaterialInfo);
    EXPECT_TRUE(scene->defaultMaterialInfo.valid);
    EXPECT_EQ(scene->defaultMaterialInfo.index, 10);
    EXPECT_EQ(scene->materialIndex(late), 10);
}

} // namespace
