// The geometry pass of a scene update and the lookup that gives every
// geometry and light node its one surface.

#include "engine/scene/scene.h"
#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"
#include "core/system/tq_time.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <unordered_set>

namespace tq::quelt {

namespace {

bool isType(quelt_sdk::Node const& node, char const* type)
{
    return node.isTypeOf(String(type));
}

// Matching is by address. Each entry is converted to the Surface base before the comparison,
// because a pointer to a derived class may differ in value from its base pointer. The search is
// linear, and the surface is not dereferenced.
template <class T>
bool listHolds(List<T> const& list, Surface const* s)
{
    for (T const* p : list)
        if (static_cast<Surface const*>(p) == s)
            return true;
    return false;
}

// Takes every instance on `doomed` out of the list and the map and destroys
// it; the fixed slots stay.
void dropInstancesOn(List<Instance>& instances, ds::HashMap<std::uint64_t, Instance*>& byHash,
                     Intersector const* doomed)
{
    std::uint64_t kept = reservedInstanceSlots;
    // Survivors slide down over the gaps in their old order. With A, B and C after the fixed slots
    // and B doomed, A is written onto itself, B is deleted, C moves down one place and the size
    // drops by one. An instance's position in the list can therefore change here.
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
        Instance* inst = instances[i];
        if (inst != nullptr && inst->intersector == doomed) {
            // The map entry goes only if it still points to this instance; another instance
            // registered under the same hash keeps its entry.
            if (byHash.at(inst->hash) == inst)
                byHash.erase(inst->hash);
            delete inst;
            continue;
        }
        instances[kept++] = inst;
    }
    // When the list is shorter than the fixed slots the loop never runs and `kept` exceeds the
    // size, so this test keeps the size from growing.
    if (kept < instances.size)
        instances.size = kept;
}

} // namespace

bool Scene::updateSdkSceneGeometry(UpdateFlags&, quelt_sdk::PathVector const& visiblePaths)
{
    // A clean scene counts as success and leaves everything as it was, `firstBuild` included.
    if (sdkScene.isNull() || !sdkScene.isDirty())
        return true;
    sys::Time const started;
    logDevInfo("Update geometry.");

    // Starts with the hash of each existing instance past the fixed slots. The path loop receives
    // the list, and hashes still on it afterwards mark instances to destroy.
    ds::Vector<unsigned long long> stale;
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i)
        if (instances[i] != nullptr)
            stale.push_back(instances[i]->hash);

    // Both infos are refreshed before any path is handled, since findMaterialIndex answers from
    // them for nodes without a material and for overrides.
    checkDefaultMaterial(defaultMaterialInfo);
    checkOverrideMaterial(overrideMaterialInfo);

    quelt_sdk::NodeVector builtMeshes;
    quelt_sdk::NodeVector otherMeshes;
    bool ok = true;
    quelt_sdk::Node const world = sdkScene.world(true);
    bool const worldDirty = !world.isNull() && world.dirty(false);

    updateSdkScatterNodes(visiblePaths, builtMeshes, otherMeshes, ok);

    {
        LogProgress progress(String("Update visible paths"), visiblePaths.size(), 10, true);
        long long step = 0;
        for (quelt_sdk::Path const& path : visiblePaths) {
            progress.step(step++);
            addOrUpdatePath(path, stale, builtMeshes, otherMeshes, worldDirty, ok);
        }
        progress.end();
    }

    // Instances whose hashes no path claimed. A hash set keeps this linear
    // in the instance count.
    if (!firstBuild && !stale.empty()) {
        std::unordered_set<unsigned long long> const doomed(stale.begin(), stale.end());
        LogProgress progress(String("Finalize instances"), instances.size, 0, true);
        std::uint64_t kept = reservedInstanceSlots;
        for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
            progress.step(static_cast<long long>(i));
            Instance* inst = instances[i];
            if (inst != nullptr && doomed.count(inst->hash) != 0) {
                instancesByHash.erase(inst->hash);
                delete inst;
                continue;
            }
            instances[kept++] = inst;
        }
        if (kept < instances.size)
            instances.size = kept;
        progress.end();
    }

    // An area light that changed shape left its old surface unlinked; its
    // instance has been re-pointed above unless the path went away.
    for (Intersector* old : unlinkedSurfaces) {
        dropInstancesOn(instances, instancesByHash, old);
        delete old;
    }
    // Emptied so that the next update does not delete the same surfaces again.
    unlinkedSurfaces = ds::Vector<Intersector*>();

    firstBuild = false;
    logDevInfo("Update geometry time: %s", started.elapsedToString().buf());
    return ok;
}

// Returns null for a null node, a skipped mesh, a sun, a blob system or an unsupported type. Only
// the unsupported type clears `ok`, which is never set back to true here, so one such node is
// remembered while the pass goes on.
Surface* Scene::findOrCreateSurface(quelt_sdk::Node node, quelt_sdk::NodeVector& skippedMeshes, bool& ok)
{
    if (node.isNull())
        return nullptr;
    bool const meshLike = isType(node, "mesh") || isType(node, "gridSurface");
    // Tested before the map lookup, so a skipped mesh yields null even if it already has a
    // surface.
    if (meshLike && skippedMeshes.contains(node))
        return nullptr;

    bool const areaLight = isType(node, "areaLight");
    String const shape = areaLight ? node.findInput(String("shape")).asString(false, nullptr) : String();
    bool const disk = shape.compareNoCase(String("disk")) == 0;
    bool const polygon = shape.compareNoCase(String("polygon")) == 0;

    if (Surface* existing = surfacesByNode.at(node)) {
        if (!areaLight)
            return existing;
        // Any shape other than disk or polygon counts as a quad. A light switched from "disk" to
        // "polygon" is looked for among the polygonal surfaces, is not found there, and gets a new
        // surface below.
        bool const fits = disk      ? listHolds(diskSurfaces, existing)
                          : polygon ? listHolds(polygonalSurfaces, existing)
                                    : listHolds(quadSurfaces, existing);
        if (fits)
            return existing;
        removeIntersector(existing);
        // Deletion waits for the end of updateSdkSceneGeometry because instances may still point
        // to this surface.
        unlinkedSurfaces.push_back(existing);
        surfacesByNode.set(node, nullptr);
    }

    // The first matching type wins, so the order of the tests matters for a node that satisfies
    // several of them.
    Surface* made = nullptr;
    if (meshLike)
        made = addMesh();
    else if (isType(node, "spheres"))
        made = addSpheres();
    else if (isType(node, "disk"))
        made = addDiskSurface();
    else if (isType(node, "polygon"))
        made = addPolygonalSurface();
    else if (isType(node, "cylinder"))
        made = addCylinderSurface();
    else if (isType(node, "sphere"))
        made = addSphereSurface();
    else if (isType(node, "box"))
        made = addBevelBoxSurface();
    else if (isType(node, "plane"))
        made = addQuadSurface();
    else if (isType(node, "fractal"))
        made = addFractalSurface();
    else if (isType(node, "clipPlane"))
        made = addClipPlane();
    else if (areaLight)
        made = disk ? static_cast<Surface*>(addDiskSurface())
               : polygon ? static_cast<Surface*>(addPolygonalSurface())
                         : static_cast<Surface*>(addQuadSurface());
    else if (isType(node, "pointLight"))
        made = addPointSurface();
    else if (isType(node, "spotLight"))
        made = addDiskSurface();
    else if (isType(node, "directionalLight"))
        made = isType(node, "sun") ? nullptr : addDiskSurface();
    else if (isType(node, "iesLight"))
        made = addPointSurface();
    else if (!isType(node, "blobSystem")) {
        logWarning("Unsupported %s (geometry) node: %s", node.type().buf(), node.name().buf());
        ok = false;
    }
    if (made != nullptr)
        surfacesByNode.set(node, made);
    return surfacesByNode.at(node);
}

} // namespace tq::quelt
