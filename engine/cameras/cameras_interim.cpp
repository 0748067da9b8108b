// Stand-in for the engine cameras: onCreate records the camera path and its
// node but builds no projection, lens or sensor yet, so it reports failure;
// the resolution, render region and sampling factor stay as their owner set
// them. The position and the view point are not read from the camera node:
// both answer the origin. The sensor records its node but configures no tone
// mapper.

#include "engine/cameras/camera.h"

#include <utility>

namespace tq::quelt {

Camera::~Camera() = default;

float3 Camera::onPosition() const
{
    return float3{0.f, 0.f, 0.f};
}

float3 Camera::onViewPoint() const
{
    return float3{0.f, 0.f, 0.f};
}

void Sensor::createTonemapping(quelt_sdk::Node sensorNode)
{
    node = std::move(sensorNode);
}

namespace {

bool recordPath(Camera& camera, quelt_sdk::Path path)
{
    camera.path = std::move(path);
    return false;
}

} // namespace

bool CameraThinLens::onCreate(quelt_sdk::Path path, bool, bool)
{
    return recordPath(*this, std::move(path));
}

bool CameraThickLens::onCreate(quelt_sdk::Path path, bool, bool)
{
    return recordPath(*this, std::move(path));
}

} // namespace tq::quelt
