// Stand-in for sampling the phase function of scattering media.
//
// Not done yet: no direction is drawn; the density is 0, so a path ends at a
// scattering event inside a medium, and a warning once per render says so.

#include "engine/rireri/cpu/rirericpu_phase.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt::rireri::cpu {

float samplePhaseSchlick(float3& direction, float3 incoming, float, float2) noexcept
{
    static LogOnce notice;
    notice.warning("Paths end where they scatter inside a medium: scattering in media is not sampled yet.");
    direction = incoming;
    return 0.f;
}

} // namespace tq::quelt::rireri::cpu
