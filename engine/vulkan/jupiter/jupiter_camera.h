#pragma once

// The camera the raster preview follows: the active camera of its scene
// source. Kept apart so that the preview's Vulkan files need not see the
// scene's records.

namespace tq::quelt {
class Camera;
struct SceneView;
} // namespace tq::quelt

namespace tq::quelt::jupiter {

// Null without a scene or without an active camera.
Camera const* activeCamera(SceneView const* scene) noexcept;

} // namespace tq::quelt::jupiter
