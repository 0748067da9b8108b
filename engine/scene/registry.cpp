// The intersector registry: the typed lists own the geometry, `intersectors`
// holds every intersector in creation order and so gives each its index.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"

#include <new>

namespace tq::quelt {

namespace {

// Rebuilds `list` without the slots that hold p, at exactly its new size;
// a list that held only p ends with no slot.
template <class T>
void unlink(List<T>& list, Intersector const* p)
{
    bool found = false;
    for (T* q : list)
        found = found || static_cast<Intersector const*>(q) == p;
    if (!found)
        return;
    List<T> kept;
    for (T* q : list) {
        if (static_cast<Intersector const*>(q) == p)
            continue;
        T** slot = kept.add();
        if (slot == nullptr) {
            logError("Cannot allocate memory to remove an intersector from the scene.");
            return;
        }
        *slot = q;
    }
    if (kept.size == 0) {
        list.free();
        return;
    }
    if (!list.create(kept.size)) {
        logError("Cannot allocate memory to remove an intersector from the scene.");
        return;
    }
    for (std::uint64_t i = 0; i < kept.size; ++i)
        list[i] = kept[i];
}

} // namespace

// Both slots are taken before the object is made, so a failure leaves every
// list as it was and nothing half-registered.
template <class T>
T* Scene::addSurface(List<T>& list)
{
    std::uint64_t const index = intersectors.size;
    T** typedSlot = list.add();
    if (typedSlot == nullptr) {
        logError("Cannot allocate memory to add a surface to the scene.");
        return nullptr;
    }
    Intersector** sceneSlot = intersectors.add();
    if (sceneSlot == nullptr) {
        --list.size;
        logError("Cannot allocate memory to add a surface to the scene.");
        return nullptr;
    }
    T* object = new (std::nothrow) T();
    if (object == nullptr) {
        --list.size;
        --intersectors.size;
        logError("Cannot allocate memory to add a surface to the scene.");
        return nullptr;
    }
    object->index = static_cast<std::uint32_t>(index);
    *typedSlot = object;
    *sceneSlot = object;
    return object;
}

PointSurface* Scene::addPointSurface()
{
    return addSurface(pointSurfaces);
}

Mesh* Scene::addMesh()
{
    return addSurface(meshes);
}

Grass* Scene::addGrass()
{
    return addSurface(grasses);
}

Spheres* Scene::addSpheres()
{
    return addSurface(spheres);
}

DiskSurface* Scene::addDiskSurface()
{
    return addSurface(diskSurfaces);
}

PolygonalSurface* Scene::addPolygonalSurface()
{
    return addSurface(polygonalSurfaces);
}

CylinderSurface* Scene::addCylinderSurface()
{
    return addSurface(cylinderSurfaces);
}

SphereSurface* Scene::addSphereSurface()
{
    return addSurface(sphereSurfaces);
}

QuadSurface* Scene::addQuadSurface()
{
    return addSurface(quadSurfaces);
}

GridSurface* Scene::addGridSurface()
{
    return addSurface(gridSurfaces);
}

FractalSurface* Scene::addFractalSurface()
{
    return addSurface(fractalSurfaces);
}

BevelBoxSurface* Scene::addBevelBoxSurface()
{
    return addSurface(bevelBoxSurfaces);
}

ClipPlane* Scene::addClipPlane()
{
    return addSurface(clipPlanes);
}

// Grasses, curve sets, grids, fractals and clip planes stay in their typed
// lists: they are destroyed by the next free.
bool Scene::removeIntersector(Intersector* p)
{
    if (p == nullptr)
        return true;
    unlink(intersectors, p);
    unlink(pointSurfaces, p);
    unlink(pointOrientedSurfaces, p);
    unlink(vectorSurfaces, p);
    unlink(meshes, p);
    unlink(diskSurfaces, p);
    unlink(polygonalSurfaces, p);
    unlink(cylinderSurfaces, p);
    unlink(ribbons, p);
    unlink(hairs, p);
    unlink(metaballs, p);
    unlink(steinerPatches, p);
    unlink(sphereSurfaces, p);
    unlink(quadSurfaces, p);
    unlink(bevelBoxSurfaces, p);
    unlink(spheres, p);
    unlink(densityParticles, p);
    return true;
}

} // namespace tq::quelt
