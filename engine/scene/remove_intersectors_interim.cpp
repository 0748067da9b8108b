// Stand-in for the bulk removal of render preparation: takes the listed
// intersectors out of every list and map of the scene, with the instances on
// them, and destroys them. It does not yet gather the intersectors of
// invalid or unused geometry by itself; callers name them.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt {

namespace {

bool listed(ds::Vector<Intersector*> const& doomed, Intersector const* p)
{
    for (Intersector const* q : doomed)
        if (q == p)
            return true;
    return false;
}

template <class T>
void unlinkAll(List<T>& list, ds::Vector<Intersector*> const& doomed)
{
    std::uint64_t kept = 0;
    for (T* p : list)
        if (!listed(doomed, p))
            ++kept;
    if (kept == list.size)
        return;
    List<T> fresh;
    if (kept != 0 && !fresh.create(kept)) {
        logError("Cannot allocate memory to remove an intersector from the scene.");
        return;
    }
    std::uint64_t i = 0;
    for (T* p : list)
        if (!listed(doomed, p))
            fresh[i++] = p;
    list = std::move(fresh);
}

template <class K>
void eraseSurfaces(ds::HashMap<K, Surface*>& map, ds::Vector<Intersector*> const& doomed)
{
    for (K const& key : map.keys())
        if (listed(doomed, map.at(key)))
            map.erase(key);
}

} // namespace

void Scene::removeIntersectors(ds::Vector<Intersector*> const& doomed)
{
    if (doomed.empty())
        return;
    // Keep the reserved slots in place: only registered intersectors go.
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < instances.size; ++i) {
        Instance* inst = instances[i];
        if (i >= reservedInstanceSlots && inst != nullptr && listed(doomed, inst->intersector)) {
            if (instancesByHash.at(inst->hash) == inst)
                instancesByHash.erase(inst->hash);
            delete inst;
            continue;
        }
        instances[kept++] = inst;
    }
    instances.size = kept;

    unlinkAll(intersectors, doomed);
    unlinkAll(pointSurfaces, doomed);
    unlinkAll(pointOrientedSurfaces, doomed);
    unlinkAll(vectorSurfaces, doomed);
    unlinkAll(meshes, doomed);
    unlinkAll(diskSurfaces, doomed);
    unlinkAll(polygonalSurfaces, doomed);
    unlinkAll(cylinderSurfaces, doomed);
    unlinkAll(ribbons, doomed);
    unlinkAll(hairs, doomed);
    unlinkAll(grasses, doomed);
    unlinkAll(curveSets, doomed);
    unlinkAll(metaballs, doomed);
    unlinkAll(steinerPatches, doomed);
    unlinkAll(sphereSurfaces, doomed);
    unlinkAll(spheres, doomed);
    unlinkAll(quadSurfaces, doomed);
    unlinkAll(gridSurfaces, doomed);
    unlinkAll(fractalSurfaces, doomed);
    unlinkAll(bevelBoxSurfaces, doomed);
    unlinkAll(densityParticles, doomed);
    unlinkAll(clipPlanes, doomed);

    eraseSurfaces(surfacesByNode, doomed);
    eraseSurfaces(grassByNode, doomed);
    // Grass entries of meshes that no longer carry grass or render as a proxy.
    for (quelt_sdk::Node const& mesh : grassByNode.keys()) {
        quelt_sdk::Node const grass = mesh.findInput(String("grass")).asNode(false, nullptr);
        String const renderAs = mesh.findInput(String("renderAs")).asString(false, nullptr);
        if (grass.isNull() || (!renderAs.isEmpty() && renderAs.compareNoCase(String("mesh")) != 0))
            grassByNode.erase(mesh);
    }
    for (Intersector* p : doomed)
        delete p;
}

} // namespace tq::quelt
