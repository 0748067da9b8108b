#pragma once

// What primary generation asks of the render camera.

#include "engine/colour/spectral_conversion.h"

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class Camera;

namespace rireri::cpu {

// A camera ray for film position `film` and lens sample `lens`: origin, unit
// direction and spectral weight, with the density of the direction; below
// 1e-6 the camera gives no usable ray.
float sampleCameraRay(Camera const& camera, float3& origin, float3& direction, SpecF& weight,
                      SpectralConversion::VectorizedData const& wavelengths, float2 film, float2 lens,
                      unsigned heroLane) noexcept;
// Whether the camera's rays depend on the lens sample. False only for a
// thin lens that never samples its diaphragm (a pinhole or the parallel
// projection): primary generation then passes the lens draws over instead
// of evaluating numbers that would go unread.
bool cameraReadsLensSample(Camera const& camera) noexcept;
// The camera's viewing direction.
float3 cameraNormal(Camera const& camera) noexcept;
// ISO × 0.01 × shutter time: the exposure the camera's emitters compensate.
float cameraExposure(Camera const& camera) noexcept;

} // namespace rireri::cpu
} // namespace tq::quelt
