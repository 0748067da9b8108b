#pragma once

// The engine cameras as far as the scene embeds and rebuilds them.

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

class Sensor {
public:
    quelt_sdk::Node node;
};

class Camera {
public:
    Camera() = default;
    Camera(Camera const&) = delete;
    Camera& operator=(Camera const&) = delete;
    virtual ~Camera();
    // Rebuilds the camera from the scene's camera path.
    virtual bool onCreate(quelt_sdk::Path path, bool interactive, bool notPathTracer) = 0;

    quelt_sdk::Node node;
    quelt_sdk::Path path;
    Sensor sensor;
};

class CameraThinLens : public Camera {
public:
    bool onCreate(quelt_sdk::Path path, bool interactive, bool notPathTracer) override;
};

class CameraThickLens : public Camera {
public:
    bool onCreate(quelt_sdk::Path path, bool interactive, bool notPathTracer) override;
};

} // namespace tq::quelt
