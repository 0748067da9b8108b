#pragma once

// What the path tracer asks of the render camera outside the path stages.

#include "core/containers/quelt_arrays.h"
#include "engine/colour/spectral_conversion.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

class Camera;
class Tonemapping;

namespace rireri::cpu {

// The ray through film position `film` (pixels) and lens position `lens` for
// the wavelength set: its origin and unit direction, and the camera's value
// for it; below 1e-6 means the camera has no ray there.
float cameraCentreRay(Camera const& camera, SpectralConversion::VectorizedData const& wavelengths, float2 film,
                      float2 lens, float3& origin, float3& direction);

// Lets the camera's sensor build its tone mapper from the sensor node and
// returns it.
Tonemapping const& sensorTonemapping(Camera& camera, quelt_sdk::Node sensor);

} // namespace rireri::cpu
} // namespace tq::quelt
