// Stand-in for sampling the phase function of scattering media.
//
// Not done yet: no direction is drawn; the density is 0, so a path ends at a
// scattering event inside a medium.

#include "engine/rireri/cpu/rirericpu_phase.h"

namespace tq::quelt::rireri::cpu {

float samplePhaseSchlick(float3& direction, float3 incoming, float, float2) noexcept
{
    direction = incoming;
    return 0.f;
}

} // namespace tq::quelt::rireri::cpu
