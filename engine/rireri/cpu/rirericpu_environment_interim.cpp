// Stand-in for the radiance of environments seen by escaping paths.
//
// Not done yet: environments do not answer radiance queries, so every
// escaping ray receives no light (black sky, no dome lighting) and no
// environment cell is named.

#include "engine/rireri/cpu/rirericpu_environment.h"

namespace tq::quelt::rireri::cpu {

std::int32_t environmentRadiance(Environment const&, SpecF& radiance, SpectralConversion::VectorizedData const&,
                                 float3, float2, unsigned) noexcept
{
    for (float& v : radiance.v)
        v = 0.f;
    return -1;
}

} // namespace tq::quelt::rireri::cpu
