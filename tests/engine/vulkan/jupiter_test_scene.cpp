/*
 * Wraps a new engine scene around the caller's camera; deletion happens here because the header
 * only forward-declares Scene.
 */
#include "tests/engine/vulkan/jupiter_test_scene.h"

#include "engine/scene/scene.h"

namespace vulkan_test {

void SceneDeleter::operator()(tq::quelt::Scene* scene) const noexcept
{
    delete scene;
}

ScenePtr sceneWithCamera(tq::quelt::Camera* camera)
{
    ScenePtr scene(new tq::quelt::Scene());
    scene->camera = camera;
    return scene;
}

tq::quelt::SceneView const* viewOf(ScenePtr const& scene)
{
    return &scene->view();
}

} // namespace vulkan_test
