#pragma once

// The camera the raster preview follows: the active camera of its scene
// source. Kept apart so that the preview's Vulkan files need not see the
// engine scene's header.

namespace tq::quelt {
class Camera;
class Scene;
} // namespace tq::quelt

namespace tq::quelt::jupiter {

// Null without a scene or without an active camera.
Camera const* activeCamera(Scene const* scene) noexcept;

} // namespace tq::quelt::jupiter
