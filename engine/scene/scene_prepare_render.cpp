// The last step before every start of a render: prunes geometry, lets the
// intersectors repair themselves, checks the instances, fills the render data
// and prepares materials and atmosphere, in a fixed order.

#include "engine/scene/scene.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"

#include <cmath>

namespace tq::quelt {

// Returns false at once when the BSDF data cannot be prepared. A failed instance check does not
// cut the work short: the remaining steps run and the result is returned at the end.
bool Scene::prepareToRender(UpdateFlags flags, bool& rebuild)
{
    bool const structureChanged = flags.geometry || flags.xforms || flags.visibility;
    if (structureChanged)
        spacePartition.free(*this);

    // The tables are prepared only when some material reads them, since the second call is skipped
    // otherwise.
    if (readsCompensationTables() && !BsdfData::Prepare()) {
        logError("Failed to initialize internal BSDF data.");
        return false;
    }

    setAtmosphericSystem(flags);
    adjustDefaults();
    removeBadOrUnusedIntersectors(rebuild);

    // Runs after pruning, so only intersectors that stay are repaired. The reserved slots at the
    // front are left out, and empty slots are skipped.
    for (std::uint64_t i = reservedIntersectorSlots; i < intersectors.size; ++i) {
        if (Intersector* intersector = intersectors[i])
            intersector->onFixIfNeeded();
    }

    if (structureChanged && drawNormalsOrTangentFrames() && instances.size > reservedInstanceSlots)
        drawNormalsOrTangentFrameMarkers();

    // Each step feeds the next. The check sizes the record arrays, the fill writes the records and
    // bounds, grouping and placement work on those records, and the materials and atmosphere take
    // the sphere radius.
    bool const result = checkInstancesForRender();
    fillEmitterRecordsAndBounds();
    assignLiveLightsGroups();
    placeAndFinishEmitters();
    prepareMaterials();
    prepareAtmosphericSystem();

    // Read only now because `rebuild` is passed to the pruning step above.
    if (structureChanged || rebuild)
        logIntersectorAndInstanceInfo();
    return result;
}

bool Scene::readsCompensationTables() const
{
    for (Material const* material : materials)
        if (material != nullptr && material->readsCompensationTables)
            return true;
    return false;
}

// Leaves at once when developer logging is off, so no element counts are gathered for nothing.
void Scene::logIntersectorAndInstanceInfo()
{
    if (!logDevEnabled())
        return;
    logDevInfo("Scene Data:");
    logDevInfo("  Num Intersectors: %d", static_cast<int>(intersectors.size));
    logDevInfo("  Num Instances:    %d", static_cast<int>(instances.size));
    logDevInfo("  Intersectors:");
    long long intersectorElements = 0;
    for (std::uint64_t i = reservedIntersectorSlots; i < intersectors.size; ++i) {
        Intersector const* intersector = intersectors[i];
        auto const n = intersector != nullptr ? static_cast<long long>(intersector->onGetNumElements()) : 0LL;
        logDevInfo("    %d: elems: %d", static_cast<int>(i), static_cast<int>(n));
        intersectorElements += n;
    }
    logDevInfo("  Instances:");
    // Counts an intersector once per instance that uses it: 1000 elements shared by three
    // instances add 1000 to the first total and 3000 to this one.
    long long instanceElements = 0;
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
        Instance const* instance = instances[i];
        Intersector const* intersector = instance != nullptr ? instance->intersector : nullptr;
        auto const n = intersector != nullptr ? static_cast<long long>(intersector->onGetNumElements()) : 0LL;
        logDevInfo("    %d: elems: %d", static_cast<int>(i), static_cast<int>(n));
        instanceElements += n;
    }
    logDevInfo("  Total Elements Intersectors: %lld", intersectorElements);
    logDevInfo("  Total Elements Instances:    %lld", instanceElements);
}

// The straight distance from the camera to its view point: 5 for a camera at (0, 0, 5) looking at
// the origin. Without a camera it is 0, which callers must accept as a value.
float Scene::cameraViewingDistance() const
{
    // A failed interactive update may leave no camera before the restart.
    if (camera == nullptr)
        return 0.f;
    float3 const p = camera->onPosition();
    float3 const v = camera->onViewPoint();
    float3 const d{v.x - p.x, v.y - p.y, v.z - p.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace tq::quelt
