// Primary generation's questions to the render camera.

#include "engine/rireri/cpu/rirericpu_camera_sample.h"

#include "engine/camera/camera.h"

namespace tq::quelt::rireri::cpu {

float sampleCameraRay(Camera const& camera, float3& origin, float3& direction, SpecF& weight,
                      SpectralConversion::VectorizedData const& wavelengths, float2 film, float2 lens,
                      unsigned heroLane) noexcept
{
    return camera.onFastSampleExitingDirection(origin, direction, weight, wavelengths, film, lens, heroLane);
}

float3 cameraNormal(Camera const& camera) noexcept { return camera.onGetNormal(); }

float cameraExposure(Camera const& camera) noexcept
{
    return camera.onGetSensorIso() * 0.01f * camera.onGetShutterSpeed();
}

} // namespace tq::quelt::rireri::cpu
