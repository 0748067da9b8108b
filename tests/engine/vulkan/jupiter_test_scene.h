#pragma once

// An engine scene whose active camera a test names, made in a file of its
// own: the engine scene's header and the Vulkan layer's do not mix.

#include <memory>

namespace tq::quelt {
class Camera;
class Scene;
struct SceneView;
} // namespace tq::quelt

namespace vulkan_test {

struct SceneDeleter {
    void operator()(tq::quelt::Scene* scene) const noexcept;
};
using ScenePtr = std::unique_ptr<tq::quelt::Scene, SceneDeleter>;

ScenePtr sceneWithCamera(tq::quelt::Camera* camera);
// What the raster preview reads of the scene.
tq::quelt::SceneView const* viewOf(ScenePtr const& scene);

} // namespace vulkan_test
