// The environment of the four illumination channels with its sun, the fixed
// instances that place image domes and sun disks, the analytic ground plane
// and the debug cylinder.

#include "engine/geometry/ground_surface.h"
#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <cmath>

namespace tq::quelt {

namespace {

constexpr unsigned atmosphereSlots[] = {2, 4, 6, 8};
constexpr unsigned sunSlots[] = {3, 5, 7, 9};

// A path lights the scene when its leaf is a light or its material emits. A
// sun lights only as the scene's sun, which the settings name.
bool isLightPath(quelt_sdk::Path const& path)
{
    quelt_sdk::Node const leaf = path.leaf();
    return (leaf.isTypeOf(String("light")) && !leaf.isTypeOf(String("sun"))) ||
           path.material().isTypeOf(String("emitter"));
}

// A sun placed in the world but not named by the settings renders nothing at
// all, which looks like a sun too weak for any exposure: said once per node.
void warnOfUnnamedSuns(quelt_sdk::PathVector const& visiblePaths, quelt_sdk::Node const& sun)
{
    for (std::uint64_t i = 0; i < visiblePaths.size(); ++i) {
        quelt_sdk::Node const leaf = visiblePaths[i].leaf();
        if (leaf.isTypeOf(String("sun")) && leaf != sun)
            logWarning("The sun '%s' is not the scene's sun and lights nothing: name it in the settings' \"sun\" "
                       "input.",
                       leaf.name().buf());
    }
}

} // namespace

quelt_sdk::Node Scene::sunNode() const
{
    if (sdkScene.isNull())
        return quelt_sdk::Node();
    quelt_sdk::Node const sun(sdkScene.get()->sun());
    return sun.isTypeOf(String("sun")) ? sun : quelt_sdk::Node();
}

bool Scene::updateSdkEnvironment(UpdateFlags& flags, quelt_sdk::PathVector const& visiblePaths)
{
    quelt_sdk::Node const environment =
        sdkScene.isNull() ? quelt_sdk::Node() : quelt_sdk::Node(sdkScene.get()->environment());
    bool const result = environmentSystem.set(*this, environment, sunNode(), flags);
    warnOfUnnamedSuns(visiblePaths, sunNode());
    if (!result || !environment.isNull())
        return result;

    // Without an environment the channels get domes that give no light; a
    // scene that has no light of any kind is worth a word in the log.
    quelt_sdk::Node const settings = sdkScene.isNull() ? quelt_sdk::Node() : quelt_sdk::Node(sdkScene.get()->settings(true));
    bool lit = settings.findInput("sun").asNode(false, nullptr).isTypeOf(String("sun"));
    for (std::uint64_t i = 0; !lit && i < visiblePaths.size(); ++i)
        lit = isLightPath(visiblePaths[i]);
    if (!lit)
        logWarning("Rendering with no emitters or environment.");
    setNoAtmosphere(flags);
    return result;
}

void Scene::setNoAtmosphere(UpdateFlags& flags)
{
    environmentSystem.set(*this, quelt_sdk::Node(), quelt_sdk::Node(), flags);
}

void Scene::setAtmospheres(Environment& background, Environment& illumination, Environment& reflection,
                           Environment& refraction, UpdateFlags& flags)
{
    quelt_sdk::Node const sun = sunNode();
    Environment* const given[illuminationChannelCount] = {&background, &illumination, &reflection, &refraction};
    for (unsigned c = 0; c < illuminationChannelCount; ++c) {
        Environment*& current = environmentSystem.system.environments[c];
        if (!flags.sun && current == given[c])
            continue;
        current = given[c];
        environmentSystem.atmospheres[c].updateSunEmitter(sun, current);
    }
}

Instance* Scene::setFixedInstance(unsigned int slot, quelt_sdk::Path path, std::uint64_t hash,
                                  Intersector& intersector, Matrix4d const& matrix, Material const& material,
                                  ElementMaterials const& elementMaterials)
{
    createDefaultsIfNeeded();
    if (slot >= instances.size) {
        logError("Cannot place a fixed instance: the engine scene has no slot %u.", slot);
        return nullptr;
    }
    Flags const flags = Instance::ComputeFlags(path.parent(0), true, true);
    Instance*& held = instances[slot];
    if (held != nullptr)
        held->initialize(slot, std::move(path), hash, intersector, matrix, material, elementMaterials, flags);
    else
        held = new Instance(slot, std::move(path), hash, intersector, matrix, material, elementMaterials, flags);
    return held;
}

void Scene::deleteFixedInstance(unsigned int slot)
{
    if (slot >= instances.size)
        return;
    delete instances[slot];
    instances[slot] = nullptr;
}

void Scene::deleteFixedAtmosphereInstances()
{
    for (unsigned slot : atmosphereSlots)
        deleteFixedInstance(slot);
}

void Scene::deleteFixedSunInstances()
{
    for (unsigned slot : sunSlots)
        deleteFixedInstance(slot);
}

bool Scene::updateSdkGroundPlane(UpdateFlags&)
{
    createDefaultsIfNeeded();
    quelt_sdk::Node const plane = groundPlaneNode();
    if (plane.isNull()) {
        if (intersectors.size > 0) {
            delete intersectors[0];
            intersectors[0] = nullptr;
        }
        deleteFixedInstance(0);
        return true;
    }
    if (intersectors.size == 0) {
        logError("Cannot place the ground plane: the engine scene has no slot for it.");
        return true;
    }

    auto* ground = dynamic_cast<GroundSurface*>(intersectors[0]);
    if (ground == nullptr) {
        delete intersectors[0];
        ground = new GroundSurface();
        intersectors[0] = ground;
    }

    // Stored values: the ground plane's inputs are not evaluated. The plane
    // sits a hair below its elevation so that geometry resting on it is not
    // cut by it.
    double const verticalScale = sdkScene.get()->scale()[2];
    ground->height = static_cast<float>(plane.findInput("elevation").asReal(false, nullptr) * verticalScale) + -1e-6f;
    math::Vec2d const repeat = plane.findInput("uvTransform.repeat").asVec2(false, nullptr);
    math::Vec2d const offset = plane.findInput("uvTransform.offset").asVec2(false, nullptr);
    ground->uvRepeat = float2{static_cast<float>(repeat[0]), static_cast<float>(repeat[1])};
    ground->uvOffset = float2{static_cast<float>(offset[0]), static_cast<float>(offset[1])};
    float const rotation =
        static_cast<float>(plane.findInput("uvTransform.rotation").asReal(false, nullptr) * 0.017453292519943295);
    ground->uvRotationSin = std::sin(rotation);
    ground->uvRotationCos = std::cos(rotation);

    std::int32_t const index = materialIndex(groundPlaneMaterialNode());
    Material const* material = index >= 0 && static_cast<std::uint64_t>(index) < materials.size
                                   ? materials[static_cast<std::uint64_t>(index)]
                                   : &fallbackMaterial;
    if (material == nullptr)
        material = &fallbackMaterial;
    ElementMaterials const noElementMaterials;
    setFixedInstance(0, quelt_sdk::Path(), 0, *ground, Matrix4d::identity(), *material, noElementMaterials);
    return true;
}

bool Scene::updateSdkCylinder(UpdateFlags&)
{
    createDefaultsIfNeeded();
    if (intersectors.size < reservedIntersectorSlots)
        return true;
    if (!drawNormalsOrTangentFrames()) {
        delete intersectors[1];
        intersectors[1] = nullptr;
        return true;
    }
    auto* cylinder = dynamic_cast<CylinderSurface*>(intersectors[1]);
    if (cylinder == nullptr) {
        delete intersectors[1];
        cylinder = new CylinderSurface();
        cylinder->index = 1;
        intersectors[1] = cylinder;
    }
    if (cylinder->radius != 0.03f || cylinder->height != 1.0f) {
        cylinder->embreeDirty = true;
        cylinder->radius = 0.03f;
        cylinder->height = 1.0f;
        cylinder->computeBoundingBox(cylinder->bounds);
    }
    return true;
}

} // namespace tq::quelt
