#include "engine/scene/scene.h"

#include "engine/bsdf/bsdf_data.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/import/texture_read_ahead.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scene/scene.h"

extern "C" TQ_API bool queltCoreNodesLinked();

namespace tq::quelt {

namespace {

// Destroys every object of a typed list and returns it to holding no slot.
template <class T>
void destroyAll(List<T>& list)
{
    for (T*& p : list) {
        delete p;
        p = nullptr;
    }
    list.free();
}

template <class K, class V>
void clearMap(ds::HashMap<K, V>& map)
{
    map = ds::HashMap<K, V>();
}

// Gives a list that holds no slot its n reserved slots, all set to `fill`.
// Callers go on to index the reserved slots, so a failure cannot be handed
// back; it is logged, and the accessors read an absent slot as null.
template <class T>
void makeReservedSlots(List<T>& list, std::uint64_t n, T* fill, char const* what)
{
    if (list.size != 0)
        return;
    if (!list.create(n)) {
        logError("Cannot allocate the %s slots of the engine scene.", what);
        return;
    }
    for (T*& slot : list)
        slot = fill;
}

quelt_sdk::Scene newSdkScene()
{
    return quelt_sdk::Scene(impl_createScene());
}

Array<AtmosphereView, illuminationChannelCount> atmosphereViews(SceneEnvironmentSystem const& system)
{
    Array<AtmosphereView, illuminationChannelCount> views{};
    for (unsigned c = 0; c < illuminationChannelCount; ++c) {
        SceneAtmosphereData const& atmosphere = system.atmospheres[c];
        views[c] = AtmosphereView{&atmosphere.colorDome, &atmosphere.ibl, &atmosphere.sunInstance,
                                  &atmosphere.iblInstance};
    }
    return views;
}

} // namespace

Scene::Scene()
    : referenceTemplateScene(newSdkScene()), sdkScene(newSdkScene()),
      m_view{.camera = camera,
             .fallbackMaterial = fallbackMaterial,
             .passThroughMaterial = passThroughMaterial,
             .shadowMaterial = shadowMaterial,
             .intersectors = intersectors,
             .instances = instances,
             .materials = materials,
             .clipPlaneData = clipPlaneData,
             .renderData = renderData,
             .environmentSystem = environmentSystem.system,
             .atmospheres = atmosphereViews(environmentSystem),
             .spacePartition = spacePartition,
             .sdkScene = sdkScene,
             .exposureCompensation = exposureCompensation}
{
    camera = &thinLensCamera;
    // Referencing the marker links the core node library into every program
    // that uses the engine scene.
    (void)queltCoreNodesLinked();
    fallbackMaterial.initialize(Rgb{0.5f, 0.5f, 0.5f});
    createDefaultsIfNeeded();
}

Scene::~Scene()
{
    // A decode this scene's materials started reads resources the process
    // takes down at its end.
    BsdfData::waitForPrefetch();
    free(false);
    if (embreeDevice != nullptr) {
        rtcReleaseDevice(embreeDevice);
        embreeDevice = nullptr;
    }
}

void Scene::createDefaultsIfNeeded()
{
    makeReservedSlots<Material>(materials, reservedMaterialSlots, &fallbackMaterial, "default material");
    makeReservedSlots<Instance>(instances, reservedInstanceSlots, nullptr, "fixed instance");
    makeReservedSlots<Intersector>(intersectors, reservedIntersectorSlots, nullptr, "reserved intersector");
}

void Scene::adjustDefaults()
{
    createDefaultsIfNeeded();
    if (materials.size < reservedMaterialSlots)
        return;
    materials[0] = &fallbackMaterial;
    for (std::uint64_t i = 2; i < reservedMaterialSlots; ++i)
        materials[i] = &fallbackMaterial;

    auto& system = environmentSystem.system;
    Array<quelt_sdk::Node, illuminationChannelCount> nodes;
    for (unsigned c = 0; c < illuminationChannelCount; ++c)
        nodes[c] = system.environments[c] != nullptr ? system.environments[c]->node : quelt_sdk::Node();
    quelt_sdk::Node const& reference = nodes[illumination];

    for (unsigned c = 0; c < illuminationChannelCount; ++c) {
        SceneAtmosphereData& atmosphere = environmentSystem.atmospheres[c];
        // Only the Atlas integrator reads this mark, to tell an environment
        // seen in one channel from the one that lights the scene.
        bool const other = c != illumination && nodes[c] != reference;
        if (system.environments[c] == &atmosphere.ibl) {
            if (atmosphere.ibl.mapLoaded()) {
                materials[2 + 2 * c] = &atmosphere.ibl.emitter;
                if (other)
                    atmosphere.ibl.emitter.lightFlags |= otherEnvironment;
            } else {
                materials[2 + 2 * c] = &fallbackMaterial;
            }
        }
        if (atmosphere.sunEmitter.environment != nullptr) {
            materials[3 + 2 * c] = &atmosphere.sunEmitter;
            if (other)
                atmosphere.sunEmitter.lightFlags |= otherEnvironment;
        }
    }
}

void Scene::free(bool keepSdkScene)
{
    spacePartition.free(*this);

    destroyAll(pointSurfaces);
    destroyAll(pointOrientedSurfaces);
    destroyAll(vectorSurfaces);
    destroyAll(meshes);
    destroyAll(diskSurfaces);
    destroyAll(polygonalSurfaces);
    destroyAll(cylinderSurfaces);
    destroyAll(ribbons);
    destroyAll(hairs);
    destroyAll(grasses);
    destroyAll(curveSets);
    destroyAll(metaballs);
    destroyAll(steinerPatches);
    destroyAll(sphereSurfaces);
    destroyAll(spheres);
    destroyAll(quadSurfaces);
    destroyAll(gridSurfaces);
    destroyAll(fractalSurfaces);
    destroyAll(bevelBoxSurfaces);
    destroyAll(densityParticles);
    destroyAll(clipPlanes);
    // Surfaces an area light left behind when it changed shape in a pass that
    // has not reached its end; they are on no list any more.
    for (Intersector* old : unlinkedSurfaces)
        delete old;
    unlinkedSurfaces = ds::Vector<Intersector*>();

    destroyAll(instances);
    clipPlaneData.free();

    // Slots 0 to 9 point at members of the scene or at environment-owned
    // materials. From 10 on one material may fill several slots, so each is
    // collected once before any is destroyed.
    List<Material> doomed;
    for (std::uint64_t i = reservedMaterialSlots; i < materials.size; ++i) {
        Material* m = materials[i];
        materials[i] = nullptr;
        if (m == nullptr || (m->flags & ownedElsewhere) != 0)
            continue;
        bool seen = false;
        for (Material* d : doomed)
            seen = seen || d == m;
        if (seen)
            continue;
        if (Material** slot = doomed.add())
            *slot = m;
        else
            logError("Cannot collect the materials of the engine scene; one is left undestroyed.");
    }
    destroyAll(doomed);
    materials.free();

    environmentSystem.reset();

    // The reserved slots own the ground plane and the debug cylinder; the
    // other entries were owned by the typed lists and are gone already.
    for (std::uint64_t i = 0; i < intersectors.size && i < reservedIntersectorSlots; ++i) {
        delete intersectors[i];
        intersectors[i] = nullptr;
    }
    intersectors.free();

    renderData.emitters.free();

    clearMap(materialsByNode);
    clearMap(surfacesByNode);
    clearMap(grassByNode);
    clearMap(instancesByHash);

    worldNode = quelt_sdk::Node();
    settingsNode = quelt_sdk::Node();
    cameraNode = quelt_sdk::Node();
    cameraPath = quelt_sdk::Path();
    defaultMaterialNode = quelt_sdk::Node();
    overrideMaterialNode = quelt_sdk::Node();

    if (keepSdkScene)
        return;
    clearMap(referenceScenes);
    clearMap(referencePaths);
    clearMap(visibleReferencePaths);
    clearMap(referenceGeometryPaths);
    // Their meshes go with the SDK scene copy.
    clearMap(tangentFallbacks);
    sdkScene = newSdkScene();
}

Intersector* Scene::groundPlaneIntersector() const
{
    return m_view.groundPlaneIntersector();
}

Instance* Scene::groundPlaneInstance() const
{
    return m_view.groundPlaneInstance();
}

quelt_sdk::Node Scene::groundPlaneNode() const
{
    if (sdkScene.isNull())
        return quelt_sdk::Node();
    quelt_sdk::Node const node(sdkScene.get()->groundPlane());
    return !node.isNull() && node.isTypeOf(String("groundPlane")) ? node : quelt_sdk::Node();
}

quelt_sdk::Node Scene::groundPlaneMaterialNode() const
{
    quelt_sdk::Node const plane = groundPlaneNode();
    if (plane.isNull())
        return quelt_sdk::Node();
    quelt_sdk::Node const material = plane.findInput("material").asNode(false, nullptr);
    return !material.isNull() && material.isTypeOf(String("material")) ? material : quelt_sdk::Node();
}

} // namespace tq::quelt
