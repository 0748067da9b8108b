// Stand-in for what the path tracer asks of the camera: the engine cameras do
// not make rays yet, so the centre ray is "no ray" and the camera-medium list
// stays empty (a camera inside a glass volume is not yet seen as inside it);
// and the sensor does not build its tone mapper yet, so every image is tone
// mapped by a default luminance compression whatever the sensor node says.

#include "engine/rireri/cpu/rirericpu_camera.h"

#include "engine/camera/tonemapping.h"

namespace tq::quelt::rireri::cpu {

float cameraCentreRay(Camera const&, SpectralConversion::VectorizedData const&, float2, float2, float3&, float3&)
{
    return 0.0f;
}

Tonemapping const& sensorTonemapping(Camera&, quelt_sdk::Node)
{
    static Reinhard const fallback;
    return fallback;
}

} // namespace tq::quelt::rireri::cpu
