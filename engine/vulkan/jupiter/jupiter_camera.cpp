#include "engine/vulkan/jupiter/jupiter_camera.h"

#include "engine/scene/scene.h"

namespace tq::quelt::jupiter {

Camera const* activeCamera(Scene const* scene) noexcept
{
    return scene != nullptr ? scene->camera : nullptr;
}

} // namespace tq::quelt::jupiter
