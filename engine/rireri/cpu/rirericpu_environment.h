#pragma once

// The radiance a path tracer's escaping ray receives from an environment.

#include "engine/colour/spectral_conversion.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class Environment;

namespace rireri::cpu {

// Fills `radiance` (8 lanes) with the light arriving from world direction
// `direction` in the role `typeIllumination`; `film` is the path's film
// position. Returns the environment cell the direction falls in, or −1 when
// the environment has no cells.
std::int32_t environmentRadiance(Environment const& environment, SpecF& radiance,
                                 SpectralConversion::VectorizedData const& wavelengths, float3 direction, float2 film,
                                 unsigned typeIllumination) noexcept;

} // namespace rireri::cpu
} // namespace tq::quelt
