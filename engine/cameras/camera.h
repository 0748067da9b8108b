#pragma once

// The engine cameras as far as the scene embeds and rebuilds them.

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

// The sensor's tone-mapping settings as the film applies them.
struct Tonemapping {};

class Sensor {
public:
    // Configures `tonemapping` from the sensor node.
    void createTonemapping(quelt_sdk::Node sensorNode);

    quelt_sdk::Node node;
    Tonemapping tonemapping;
};

class Camera {
public:
    Camera() = default;
    Camera(Camera const&) = delete;
    Camera& operator=(Camera const&) = delete;
    virtual ~Camera();
    // Rebuilds the camera from the scene's camera path.
    virtual bool onCreate(quelt_sdk::Path path, bool interactive, bool notPathTracer) = 0;
    // Where the camera stands and the point it looks at.
    virtual float3 onPosition() const;
    virtual float3 onViewPoint() const;

    quelt_sdk::Node node;
    quelt_sdk::Path path;
    Sensor sensor;
    // Image size in pixels (x width, y height).
    uint2 resolution{0, 0};
    // The part of the image that is rendered: its corner and size.
    uint2 regionOrigin{0, 0};
    uint2 regionSize{0, 0};
    // Samples per pixel of one film pass.
    float samplingFactor = 1.0f;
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
