// Stand-in for the render preparation of the engine scene. It frees the
// space partition when the structure changed and refreshes the default
// material slots. It does not yet prune unused or invalid intersectors,
// repair them, check instances, fill the emitter, clip-plane and bounds
// records, the live-lights groups or the directional lights, or prepare the
// materials and the atmosphere. Since it cannot remove geometry that is no
// longer valid, a scene instance using such geometry makes it ask for a
// rebuild and refuse the render instead of rendering it.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"

namespace tq::quelt {

bool Scene::prepareToRender(UpdateFlags flags, bool& rebuild)
{
    bool const structureChanged = flags.geometry || flags.xforms || flags.visibility;
    if (structureChanged)
        spacePartition.free(*this);

    adjustDefaults();

    bool invalidInUse = false;
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
        Instance const* instance = instances[i];
        if (instance != nullptr && instance->intersector != nullptr && !instance->intersector->valid)
            invalidInUse = true;
    }
    if (invalidInUse) {
        rebuild = true;
        logError("The scene uses geometry that is no longer valid.");
        return false;
    }
    return true;
}

} // namespace tq::quelt
