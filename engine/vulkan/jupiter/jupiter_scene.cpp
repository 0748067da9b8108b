// Lifetime of the preview's scene tables and of the ray-traced preview state.

#include "engine/vulkan/jupiter/jupiter_scene.h"

namespace tq::quelt::jupiter {

JupiterScene::~JupiterScene()
{
    free();
    // The members' own destructors release the tables free() keeps.
}

void JupiterScene::free() noexcept
{
    positions.free();
    uvs.free();
    faces.free();
    faceMaterials.free();
    faceInstances.free();
    normals.free();
    tangents.free();
    instanceMeshes.free();
    instances.free();
    lambertMaterials.free();
    conductorMaterials.free();
    emitterMaterials.free();
    materialKinds.free();
}

void JupiterRT::init() noexcept
{
    frame = 0;
    reset = true;
    extent = uint2{0, 0};
    samples = 0;
}

} // namespace tq::quelt::jupiter
