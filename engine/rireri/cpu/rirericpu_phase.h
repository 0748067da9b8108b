#pragma once

// The phase function of scattering media as the path stages sample it.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::rireri::cpu {

// Writes a direction drawn from the Schlick phase function of asymmetry `g`
// around `incoming` from two uniform numbers, and returns its density.
float samplePhaseSchlick(float3& direction, float3 incoming, float g, float2 u) noexcept;

} // namespace tq::quelt::rireri::cpu
