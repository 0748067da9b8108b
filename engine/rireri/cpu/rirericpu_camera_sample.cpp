// Primary generation's questions to the render camera.

#include "engine/rireri/cpu/rirericpu_camera_sample.h"

#include "engine/camera/camera.h"
#include "engine/camera/camera_thin_lens.h"

#include <typeinfo>

namespace tq::quelt::rireri::cpu {

float sampleCameraRay(Camera const& camera, float3& origin, float3& direction, SpecF& weight,
                      SpectralConversion::VectorizedData const& wavelengths, float2 film, float2 lens,
                      unsigned heroLane) noexcept
{
    return camera.onFastSampleExitingDirection(origin, direction, weight, wavelengths, film, lens, heroLane);
}

bool cameraReadsLensSample(Camera const& camera) noexcept
{
    // The exact class only: a derived camera may sample the lens its own way.
    if (typeid(camera) != typeid(CameraThinLens))
        return true;
    auto const& thin = static_cast<CameraThinLens const&>(camera);
    return !thin.pinhole && !thin.parallel;
}

float3 cameraNormal(Camera const& camera) noexcept { return camera.onGetNormal(); }

float cameraExposure(Camera const& camera) noexcept
{
    return camera.onGetSensorIso() * 0.01f * camera.onGetShutterSpeed();
}

} // namespace tq::quelt::rireri::cpu
