// Engine materials of the scene: one per material or light node, numbered by
// its place in `materials` (from 10 on), found again by node identity and
// re-initialised in place on every material step.

#include "engine/scene/scene.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_std.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/scene.h"

namespace tq::quelt {

namespace {

// The engine classes in the order their node types are tested. The type
// tests include derived types where the name says "is" and take the exact
// type name where it says "=" (a type derived from "emitter" is no area
// light).
enum class MaterialClass {
    smart,
    standard,
    area,
    point,
    cone,
    directional,
    ies,
    lambert,
    volumetric,
    composition,
    unrecognized,
};

MaterialClass classify(quelt_sdk::Node const& node)
{
    static StringVector const standardTypes{String("conductor"),   String("dielectric"),      String("orenNayar"),
                                            String("subsurface"),  String("sheet"),           String("complexMaterial"),
                                            String("complexSheet")};
    if (node.isTypeOf(String("smart")) && node.isTypeOf(String("material")))
        return MaterialClass::smart;
    if (node.isTypeOf(standardTypes))
        return MaterialClass::standard;
    String const type = node.type();
    if (type == "emitter" || type == "areaLight")
        return MaterialClass::area;
    if (type == "pointLight")
        return MaterialClass::point;
    if (type == "spotLight")
        return MaterialClass::cone;
    if (node.isTypeOf(String("directionalLight")))
        return MaterialClass::directional;
    if (type == "iesLight")
        return MaterialClass::ies;
    if (type == "lambert")
        return MaterialClass::lambert;
    if (type == "volumetricMaterial")
        return MaterialClass::volumetric;
    if (type == "blendMaterial")
        return MaterialClass::composition;
    // The empty handle has no type and ends here without a message.
    if (!node.isNull())
        logError("Unrecognized material type: %s", type.buf());
    return MaterialClass::unrecognized;
}

// How each class rebuilds from its node.
template <class T>
bool initializeMaterial(T& material, ds::HashMap<quelt_sdk::Node, Material*> const&)
{
    return material.initialize();
}

template <>
bool initializeMaterial(EmitterDirectional& material, ds::HashMap<quelt_sdk::Node, Material*> const&)
{
    // The directional emitter's own answer is not a failure of the scene.
    (void)material.initialize(material.node);
    return true;
}

template <>
bool initializeMaterial(MaterialLambert& material, ds::HashMap<quelt_sdk::Node, Material*> const&)
{
    return material.initialize(Rgb{0.f, 0.f, 0.f});
}

template <>
bool initializeMaterial(MaterialComposition& material, ds::HashMap<quelt_sdk::Node, Material*> const& byNode)
{
    return material.initialize(byNode);
}

// The nodes of the given types in dependency order, appended to `out`.
void collectNodes(quelt_sdk::Scene const& scene, StringVector const& types, quelt_sdk::NodeVector& out)
{
    if (scene.isNull())
        return;
    quelt_sdk::interfaces::INodeIterator* it = scene.get()->nodesByTypes(types, true);
    if (it == nullptr)
        return;
    for (quelt_sdk::interfaces::INode* node = it->first(); node != nullptr; node = it->next())
        out.push_back(quelt_sdk::Node(node));
    it->decRef();
}

} // namespace

// An override replaces every assigned material except emitters, dielectrics
// and sheets, whose looks (light, glass, thin film) the override would lose;
// it also applies where nothing is assigned.
bool useOverrideFor(quelt_sdk::Node const& node)
{
    static StringVector const exempt{String("emitter"), String("dielectric"), String("sheet")};
    return !node.isTypeOf(exempt);
}

template <class T>
Material* Scene::findOrAddMaterial(quelt_sdk::Node node)
{
    if (auto* entry = materialsByNode.findNode(node))
        return entry->value;
    Material** slot = materials.add();
    if (slot == nullptr) {
        logError("Cannot allocate a material slot of the engine scene.");
        return nullptr;
    }
    auto* material = new T(node);
    material->sceneIndex = static_cast<std::uint32_t>(materials.size - 1);
    *slot = material;
    materialsByNode.set(node, material);
    // The tables inflate on a thread of their own while the rest of the
    // scene is translated; the preparation waits for them.
    if (material->readsCompensationTables)
        BsdfData::prefetch();
    return material;
}

namespace {

// The smart nodes being resolved, innermost first. A smart material may name
// another smart material (a reference resolves to the material it names), but
// a chain that comes back to one of its own nodes would never end.
struct SmartChain {
    quelt_sdk::interfaces::INode* node;
    SmartChain const* outer;

    bool holds(quelt_sdk::interfaces::INode* n) const
    {
        for (SmartChain const* c = this; c != nullptr; c = c->outer) {
            if (c->node == n)
                return true;
        }
        return false;
    }
};

Material* addByType(Scene& scene, quelt_sdk::Node const& node, SmartChain const* chain)
{
    switch (classify(node)) {
    case MaterialClass::smart: {
        // The smart node's Prep built a hidden network in the node's own
        // scene; "outNode" names its root, which carries the material. A name
        // that finds nothing gives the material of the empty node.
        String const name = node.findOutput("outNode").asString(nullptr);
        quelt_sdk::Scene const own = node.scene(true);
        quelt_sdk::Node hidden;
        if (!own.isNull() && !name.isEmpty())
            hidden = quelt_sdk::Node(own.get()->findNode(name));
        SmartChain const link{node.get(), chain};
        if (!hidden.isNull() && link.holds(hidden.get())) {
            logError("Smart material '%s' leads back to itself through '%s'.", node.name().buf(), name.buf());
            hidden = quelt_sdk::Node();
        }
        Material* material = addByType(scene, hidden, &link);
        if (material != nullptr) {
            material->extraNode = node;
            scene.materialsByNode.set(node, material);
        }
        return material;
    }
    case MaterialClass::standard:
        return scene.rireriBased ? scene.findOrAddMaterial<MaterialStd>(node)
                                 : scene.findOrAddMaterial<MaterialLayer>(node);
    case MaterialClass::area: return scene.findOrAddMaterial<EmitterArea>(node);
    case MaterialClass::point: return scene.findOrAddMaterial<EmitterPoint>(node);
    case MaterialClass::cone: return scene.findOrAddMaterial<EmitterCone>(node);
    case MaterialClass::directional: return scene.findOrAddMaterial<EmitterDirectional>(node);
    case MaterialClass::ies: return scene.findOrAddMaterial<EmitterIES>(node);
    case MaterialClass::lambert: return scene.findOrAddMaterial<MaterialLambert>(node);
    case MaterialClass::volumetric: return scene.findOrAddMaterial<MaterialVolumetric>(node);
    case MaterialClass::composition: return scene.findOrAddMaterial<MaterialComposition>(node);
    case MaterialClass::unrecognized: break;
    }
    return scene.findOrAddMaterial<MaterialLambert>(node);
}

} // namespace

Material* Scene::addMaterial(quelt_sdk::Node node)
{
    return addByType(*this, node, nullptr);
}

template <class T>
bool Scene::findAndUpdateMaterial(quelt_sdk::Node node)
{
    auto* entry = materialsByNode.findNode(node);
    if (entry == nullptr || entry->value == nullptr)
        return false;
    // The class was chosen when the material was made; a material that is
    // not of the class the node's type now asks for is left alone.
    auto* material = dynamic_cast<T*>(entry->value);
    if (material == nullptr)
        return false;
    return initializeMaterial(*material, materialsByNode);
}

bool Scene::updateMaterial(quelt_sdk::Node node)
{
    switch (classify(node)) {
    // The hidden network's nodes are updated as nodes of their own.
    case MaterialClass::smart: return true;
    case MaterialClass::standard:
        return rireriBased ? findAndUpdateMaterial<MaterialStd>(node) : findAndUpdateMaterial<MaterialLayer>(node);
    case MaterialClass::area: return findAndUpdateMaterial<EmitterArea>(node);
    case MaterialClass::point: return findAndUpdateMaterial<EmitterPoint>(node);
    case MaterialClass::cone: return findAndUpdateMaterial<EmitterCone>(node);
    case MaterialClass::directional: return findAndUpdateMaterial<EmitterDirectional>(node);
    case MaterialClass::ies: return findAndUpdateMaterial<EmitterIES>(node);
    case MaterialClass::lambert: return findAndUpdateMaterial<MaterialLambert>(node);
    case MaterialClass::volumetric: return findAndUpdateMaterial<MaterialVolumetric>(node);
    case MaterialClass::composition: return findAndUpdateMaterial<MaterialComposition>(node);
    case MaterialClass::unrecognized: break;
    }
    return findAndUpdateMaterial<MaterialLambert>(node);
}

bool Scene::updateSdkSceneMaterials(UpdateFlags&)
{
    StringVector const types{String("material"), String("spotLight"), String("pointLight"),
                             String("directionalLight"), String("iesLight")};
    quelt_sdk::NodeVector nodes;
    collectNodes(sdkScene, types, nodes);
    // Reference scenes in the map's key order.
    for (quelt_sdk::Node const& reference : referenceScenes.keys()) {
        if (auto const* entry = referenceScenes.findNode(reference))
            collectNodes(entry->value, types, nodes);
    }

    // Every material exists before the first is re-initialised, so a blend
    // finds all its sub-materials in the map.
    quelt_sdk::NodeVector updates;
    ds::HashMap<quelt_sdk::Node, bool> listed;
    String const sun("sun");
    for (quelt_sdk::Node const& node : nodes) {
        // The sun belongs to the environment.
        if (node.isTypeOf(sun))
            continue;
        if (addMaterial(node) == nullptr) {
            logError("Failed to find/add material '%s'.", node.name().buf());
            return false;
        }
        if (listed.findNode(node) != nullptr)
            continue;
        listed.set(node, true);
        updates.push_back(node);
    }

    for (quelt_sdk::Node const& node : updates) {
        if (!updateMaterial(node)) {
            logError("Failed to update material '%s'.", node.name().buf());
            return false;
        }
    }

    if (!sdkScene.isNull() && materials.size > 0) {
        quelt_sdk::Node const defaultNode(sdkScene.get()->defaultMaterial());
        if (auto* entry = materialsByNode.findNode(defaultNode); entry != nullptr && !defaultNode.isNull())
            materials[0] = entry->value;
    }
    return true;
}

std::int32_t Scene::materialIndex(quelt_sdk::Node node) const
{
    if (node.isNull())
        return -1;
    auto const* entry = materialsByNode.findNode(node);
    if (entry == nullptr || entry->value == nullptr)
        return -1;
    return static_cast<std::int32_t>(entry->value->sceneIndex);
}

std::int32_t Scene::findMaterialIndex(quelt_sdk::Node node, String const& pathText) const
{
    if (node.isNull()) {
        if (overrideMaterialInfo.valid)
            return overrideMaterialInfo.index;
        return defaultMaterialInfo.valid ? 0 : -1;
    }
    if (!node.isTypeOf(String("material"))) {
        logWarning("Expected material at %s, found '%s' '%s', will use default material.", pathText.buf(),
                   node.type().buf(), node.name().buf());
        return -1;
    }
    if (overrideMaterialInfo.valid && useOverrideFor(node))
        return overrideMaterialInfo.index;
    std::int32_t const index = materialIndex(node);
    if (index != -1)
        return index;
    logError("Material %s not found, will use default material.", node.name().buf());
    return 0;
}

namespace {

void checkMaterial(Scene& scene, Scene::MatInfo& info, quelt_sdk::Node node, quelt_sdk::Node& cached)
{
    info.node = node;
    info.changed = info.node.get() != cached.get();
    if (info.node.isNull()) {
        info.index = -1;
        info.valid = false;
    } else {
        info.index = scene.materialIndex(info.node);
        if (info.index < 0) {
            scene.addMaterial(info.node);
            info.index = scene.materialIndex(info.node);
        }
        info.valid = info.index >= 0;
    }
    cached = info.node;
}

} // namespace

void Scene::checkDefaultMaterial(MatInfo& info)
{
    quelt_sdk::Node const node = sdkScene.isNull() ? quelt_sdk::Node() : quelt_sdk::Node(sdkScene.get()->defaultMaterial());
    checkMaterial(*this, info, node, defaultMaterialNode);
}

void Scene::checkOverrideMaterial(MatInfo& info)
{
    quelt_sdk::Node const node =
        sdkScene.isNull() ? quelt_sdk::Node() : quelt_sdk::Node(sdkScene.get()->overrideMaterial());
    checkMaterial(*this, info, node, overrideMaterialNode);
}

#define TQ_SCENE_MATERIAL_CLASS(T)                                        \
    template Material* Scene::findOrAddMaterial<T>(quelt_sdk::Node node); \
    template bool Scene::findAndUpdateMaterial<T>(quelt_sdk::Node node);
TQ_SCENE_MATERIAL_CLASS(MaterialStd)
TQ_SCENE_MATERIAL_CLASS(MaterialLayer)
TQ_SCENE_MATERIAL_CLASS(EmitterArea)
TQ_SCENE_MATERIAL_CLASS(EmitterPoint)
TQ_SCENE_MATERIAL_CLASS(EmitterCone)
TQ_SCENE_MATERIAL_CLASS(EmitterDirectional)
TQ_SCENE_MATERIAL_CLASS(EmitterIES)
TQ_SCENE_MATERIAL_CLASS(MaterialLambert)
TQ_SCENE_MATERIAL_CLASS(MaterialVolumetric)
TQ_SCENE_MATERIAL_CLASS(MaterialComposition)
#undef TQ_SCENE_MATERIAL_CLASS

} // namespace tq::quelt
