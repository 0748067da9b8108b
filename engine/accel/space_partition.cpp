#include "engine/accel/space_partition.h"

#include "engine/scene/scene.h"

namespace tq::quelt {

SpacePartition::~SpacePartition()
{
    if (embreeScene != nullptr)
        rtcReleaseScene(embreeScene);
}

// Instances are not attached to the top-level scene yet, so only the
// intersectors' own scenes and the top-level scene are released here.
void SpacePartition::free(Scene& scene)
{
    for (std::uint64_t i = reservedIntersectorSlots; i < scene.intersectors.size; ++i) {
        if (Intersector* intersector = scene.intersectors[i]) {
            intersector->releaseEmbree();
            intersector->embreeDirty = true;
        }
    }
    if (embreeScene != nullptr) {
        rtcReleaseScene(embreeScene);
        embreeScene = nullptr;
    }
}

} // namespace tq::quelt
