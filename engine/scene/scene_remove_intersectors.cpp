// Taking intersectors out of the engine scene: the unused and invalid ones
// before a render, and any set the update asks for. The reserved slots of the
// intersector and instance lists are never touched.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace tq::quelt {

namespace {

// Finds an intersector's position in the scene list. Registered intersectors
// know their own index; anything else is looked up in a map made on first
// need, so a whole-scene pass stays linear.
class IntersectorPositions {
public:
    explicit IntersectorPositions(List<Intersector> const& list) : m_list(list) {}

    // The list's size when p is not in it.
    std::uint64_t find(Intersector const* p)
    {
        if (p == nullptr)
            return m_list.size;
        if (p->index < m_list.size && m_list[p->index] == p)
            return p->index;
        if (!m_mapped) {
            m_mapped = true;
            for (std::uint64_t i = 0; i < m_list.size; ++i)
                if (m_list[i] != nullptr)
                    m_positions.emplace(m_list[i], i);
        }
        auto const found = m_positions.find(p);
        return found != m_positions.end() ? found->second : m_list.size;
    }

private:
    List<Intersector> const& m_list;
    std::unordered_map<Intersector const*, std::uint64_t> m_positions;
    bool m_mapped = false;
};

// A set of intersectors sorted once, searched per instance.
class IntersectorSet {
public:
    explicit IntersectorSet(ds::Vector<Intersector*> items) : m_items(std::move(items))
    {
        std::sort(m_items.begin(), m_items.end(), std::less<Intersector*>());
    }
    bool contains(Intersector const* p) const
    {
        return std::binary_search(m_items.begin(), m_items.end(), const_cast<Intersector*>(p),
                                  std::less<Intersector*>());
    }
    bool empty() const { return m_items.empty(); }

private:
    ds::Vector<Intersector*> m_items;
};

// Drops the removed entries from one typed list; a list that loses nothing
// keeps its storage.
template <class T>
void dropRemoved(List<T>& list, IntersectorSet const& removed)
{
    std::uint64_t kept = 0;
    for (T* p : list)
        if (!removed.contains(p))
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
        if (!removed.contains(p))
            fresh[i++] = p;
    list = std::move(fresh);
}

// Erases the entry of `key` only while it still maps to `p`: an update that
// already gave the node a new surface keeps it.
void eraseIfMapsTo(ds::HashMap<quelt_sdk::Node, Surface*>& map, quelt_sdk::Node const& key, Intersector const* p)
{
    if (auto const* entry = map.findNode(key); entry != nullptr && entry->value == p)
        map.erase(key);
}

} // namespace

std::uint32_t Scene::removeBadOrUnusedIntersectors(bool& rebuild)
{
    std::uint64_t const count = intersectors.size;
    if (count <= reservedIntersectorSlots)
        return 0;

    // One mark per list position: set for the intersectors in use.
    Vector<std::uint8_t, true> used;
    if (!used.create(count)) {
        logError("Cannot allocate memory to look for unused intersectors.");
        return 0;
    }
    std::memset(used.data, 0, count);

    IntersectorPositions positions(intersectors);
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
        Instance const* instance = instances[i];
        if (instance == nullptr || instance->intersector == nullptr)
            continue;
        if (!instance->intersector->valid) {
            rebuild = true;
            continue;
        }
        std::uint64_t const at = positions.find(instance->intersector);
        if (at < count)
            used[at] = 1;
    }

    ds::Vector<Intersector*> candidates;
    for (std::uint64_t i = reservedIntersectorSlots; i < count; ++i) {
        if (intersectors[i] != nullptr && used[i] == 0)
            candidates.push_back(intersectors[i]);
    }
    if (candidates.empty())
        return 0;
    return removeIntersectors(std::move(candidates));
}

std::uint32_t Scene::removeIntersectors(ds::Vector<Intersector*> victims)
{
    if (victims.empty())
        return 0;
    IntersectorSet const doomed(std::move(victims));

    ds::Vector<Intersector*> removed;
    for (std::uint64_t i = reservedIntersectorSlots; i < intersectors.size; ++i) {
        Intersector* p = intersectors[i];
        if (p != nullptr && doomed.contains(p))
            removed.push_back(p);
    }
    if (removed.empty())
        return 0;

    auto const goes = [&](std::uint64_t i, Instance const* instance) {
        return i >= reservedInstanceSlots && instance != nullptr && doomed.contains(instance->intersector);
    };
    std::uint64_t keptInstances = 0;
    for (std::uint64_t i = 0; i < instances.size; ++i)
        if (!goes(i, instances[i]))
            ++keptInstances;

    List<Intersector> newIntersectors;
    List<Instance> newInstances;
    std::uint64_t const keptIntersectors = intersectors.size - removed.size();
    if ((keptIntersectors != 0 && !newIntersectors.create(keptIntersectors)) ||
        (keptInstances != 0 && !newInstances.create(keptInstances))) {
        logError("Cannot allocate memory to remove intersectors from the scene.");
        return 0;
    }

    std::uint64_t k = 0;
    for (std::uint64_t i = 0; i < intersectors.size; ++i) {
        Intersector* p = intersectors[i];
        if (i < reservedIntersectorSlots || p == nullptr || !doomed.contains(p))
            newIntersectors[k++] = p;
    }
    ds::Vector<Instance*> removedInstances;
    k = 0;
    for (std::uint64_t i = 0; i < instances.size; ++i) {
        Instance* instance = instances[i];
        if (goes(i, instance))
            removedInstances.push_back(instance);
        else
            newInstances[k++] = instance;
    }

    intersectors = std::move(newIntersectors);
    instances = std::move(newInstances);
    for (std::uint64_t i = reservedIntersectorSlots; i < intersectors.size; ++i)
        if (intersectors[i] != nullptr)
            intersectors[i]->index = static_cast<std::uint32_t>(i);
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i)
        if (instances[i] != nullptr)
            instances[i]->index = static_cast<Index>(i);

    IntersectorSet const gone(removed);
    dropRemoved(pointSurfaces, gone);
    dropRemoved(pointOrientedSurfaces, gone);
    dropRemoved(vectorSurfaces, gone);
    dropRemoved(meshes, gone);
    dropRemoved(diskSurfaces, gone);
    dropRemoved(polygonalSurfaces, gone);
    dropRemoved(cylinderSurfaces, gone);
    dropRemoved(ribbons, gone);
    dropRemoved(hairs, gone);
    dropRemoved(grasses, gone);
    dropRemoved(curveSets, gone);
    dropRemoved(metaballs, gone);
    dropRemoved(steinerPatches, gone);
    dropRemoved(sphereSurfaces, gone);
    dropRemoved(spheres, gone);
    dropRemoved(quadSurfaces, gone);
    dropRemoved(gridSurfaces, gone);
    dropRemoved(fractalSurfaces, gone);
    dropRemoved(bevelBoxSurfaces, gone);
    dropRemoved(densityParticles, gone);
    dropRemoved(clipPlanes, gone);

    // Grass stays mapped only to meshes that still grow it as a mesh.
    if (!sdkScene.isNull()) {
        String const meshType("mesh");
        for (quelt_sdk::Node const& mesh : sdkScene.nodes(meshType, false)) {
            quelt_sdk::Node const grass = mesh.findInput("grass").asNode(false, nullptr);
            if (grass.isNull() || mesh.findInput("renderAs").asString(false, nullptr) != meshType)
                grassByNode.erase(mesh);
        }
    }

    for (Intersector* p : removed) {
        eraseIfMapsTo(grassByNode, p->node, p);
        eraseIfMapsTo(surfacesByNode, p->node, p);
        delete p;
    }
    for (Instance* instance : removedInstances) {
        // The top-level scene must not keep an instance under an ID that a
        // renumbered survivor will take.
        instance->detachEmbree(spacePartition.embreeScene);
        if (auto const* entry = instancesByHash.findNode(instance->hash); entry != nullptr && entry->value == instance)
            instancesByHash.erase(instance->hash);
        delete instance;
    }
    return static_cast<std::uint32_t>(removed.size());
}

} // namespace tq::quelt
