/*
 * Looks up a scene's camera pointer where SceneView's full definition is visible.
 */
#include "engine/vulkan/jupiter/jupiter_camera.h"

#include "engine/base/scene_view.h"

namespace tq::quelt::jupiter {

Camera const* activeCamera(SceneView const* scene) noexcept
{
    return scene != nullptr ? scene->camera : nullptr;
}

} // namespace tq::quelt::jupiter
