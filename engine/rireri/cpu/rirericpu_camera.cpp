// What the path tracer asks of the render camera outside the path stages.

#include "engine/rireri/cpu/rirericpu_camera.h"

#include "engine/camera/camera.h"
#include "engine/camera/tonemapping.h"

namespace tq::quelt::rireri::cpu {

float cameraCentreRay(Camera const& camera, SpectralConversion::VectorizedData const& wavelengths, float2 film,
                      float2 lens, float3& origin, float3& direction)
{
    SpecF weight{};
    return camera.onFastSampleExitingDirection(origin, direction, weight, wavelengths, film, lens, 0);
}

Tonemapping const& sensorTonemapping(Camera& camera, quelt_sdk::Node sensor)
{
    camera.sensor.createTonemapping(sensor);
    if (Tonemapping const* active = camera.sensor.activeTonemapping)
        return *active;
    // A sensor that never selected an operator (no sensor node) maps with
    // the plain luminance compression.
    static Reinhard const fallback;
    return fallback;
}

} // namespace tq::quelt::rireri::cpu
