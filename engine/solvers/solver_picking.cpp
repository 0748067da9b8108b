// Pixel queries of a solver: one camera ray through the pixel's centre,
// traced into the engine scene's space partition. Hosts use them to pick
// objects and materials in the rendered image.

#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/base/scene_view.h"
#include "engine/base/space_partition.h"
#include "engine/solvers/solver_old.h"

namespace tq::quelt {

namespace {

// Answers what a single pixel shows: ray, hit, depth, instance or material. Each public query
// first takes the bound camera and scene through boundView, then works on those local pointers
// without the lock. The depth, instance and material queries build on the same hit test, so they
// agree on what counts as a miss. Nothing is cached; every call traces anew.
bool rayThroughPixel(Camera* camera, float3& origin, float3& direction, uint2 pixel)
{
    if (camera == nullptr)
        return false;
    SpecF weight{};
    SpectralConversion::VectorizedData const wavelengths{};
    // Pixel (7, 3) gives device position (7.5, 3.5).
    float2 const device{static_cast<float>(pixel.x) + 0.5f, static_cast<float>(pixel.y) + 0.5f};
    camera->onFastSampleExitingDirection(origin, direction, weight, wavelengths, device, float2{0.5f, 0.5f}, 0);
    // The weight starts at zero, so a camera call that leaves it untouched counts as no ray.
    return weight.v[0] >= 0.000001f;
}

bool impactThroughPixel(SceneView const* scene, Camera* camera, Impact& impact, uint2 pixel)
{
    float3 origin{};
    float3 direction{};
    if (scene == nullptr || !rayThroughPixel(camera, origin, direction, pixel))
        return false;
    // Preset to a miss: callers recognise one by noIndex, since true only means that a ray was
    // traced.
    impact.distance = 1e24;
    impact.element = noIndex;
    Ray const ray{double3{origin.x, origin.y, origin.z}, double3{direction.x, direction.y, direction.z}};
    // No partition yet (nothing prepared): the ray hits nothing.
    if (scene->spacePartition.embreeScene != nullptr)
        scene->spacePartition.intersect(impact, ray, 0.0f, false);
    return true;
}

} // namespace

SceneView const* SolverOld::boundView(Camera*& boundCamera) const
{
    // One lock covers both reads, so a writer holding this mutex cannot change one pointer between
    // them.
    std::lock_guard<std::mutex> lock(m_bindingMutex);
    boundCamera = camera;
    return scene;
}

bool SolverOld::getPixelRay(float3& origin, float3& direction, uint2 pixel) const
{
    Camera* bound = nullptr;
    boundView(bound);
    return rayThroughPixel(bound, origin, direction, pixel);
}

bool SolverOld::getPixelImpact(Impact& impact, uint2 pixel) const
{
    Camera* bound = nullptr;
    SceneView const* const view = boundView(bound);
    return impactThroughPixel(view, bound, impact, pixel);
}

// Returns -1 both when no ray exists and when it hits nothing, so the preset 1e24 never gets out.
float SolverOld::getPixelDepth(uint2 pixel) const
{
    Impact impact;
    if (!getPixelImpact(impact, pixel) || impact.element == noIndex)
        return -1.0f;
    return static_cast<float>(impact.distance);
}

void SolverOld::getPixelInstanceAndMaterial(Instance const*& instance, Material const*& material, uint2 pixel) const
{
    instance = nullptr;
    material = nullptr;
    Camera* bound = nullptr;
    SceneView const* const view = boundView(bound);
    Impact impact;
    // The order matters: view is known to be non-null only once impactThroughPixel has returned
    // true.
    if (!impactThroughPixel(view, bound, impact, pixel) || impact.element == noIndex ||
        impact.instance >= view->instances.size)
        return;
    instance = view->instances.data[impact.instance];
    if (instance == nullptr)
        return;
    // With three per-element materials, element 2 takes the third; element 3 falls back to the
    // instance's own.
    material = impact.element < instance->materialsPerElement.size ? instance->materialsPerElement.data[impact.element]
                                                                     : instance->material;
}

Instance const* SolverOld::getPixelInstance(uint2 pixel) const
{
    Instance const* instance = nullptr;
    Material const* material = nullptr;
    getPixelInstanceAndMaterial(instance, material, pixel);
    return instance;
}

Material const* SolverOld::getPixelMaterial(uint2 pixel) const
{
    Instance const* instance = nullptr;
    Material const* material = nullptr;
    getPixelInstanceAndMaterial(instance, material, pixel);
    return material;
}

} // namespace tq::quelt
