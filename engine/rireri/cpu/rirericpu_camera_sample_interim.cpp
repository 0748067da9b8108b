// Stand-in for the render camera's ray sampling.
//
// Not done yet: the render camera does not sample rays, so every camera
// sample is unusable (density 0): first-phase pixels record black samples and
// no camera path starts.

#include "engine/rireri/cpu/rirericpu_camera_sample.h"

namespace tq::quelt::rireri::cpu {

float sampleCameraRay(Camera const&, float3& origin, float3& direction, SpecF& weight,
                      SpectralConversion::VectorizedData const&, float2, float2, unsigned) noexcept
{
    origin = {0.f, 0.f, 0.f};
    direction = {0.f, 0.f, 1.f};
    for (float& v : weight.v)
        v = 0.f;
    return 0.f;
}

float3 cameraNormal(Camera const&) noexcept { return {0.f, 0.f, 1.f}; }

float cameraExposure(Camera const&) noexcept { return 0.f; }

} // namespace tq::quelt::rireri::cpu
