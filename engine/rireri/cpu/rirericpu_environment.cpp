// The radiance an escaping path receives: the environment's own answer for
// the direction, in the role the path's vertex plays.

#include "engine/rireri/cpu/rirericpu_environment.h"

#include "engine/environment/environment.h"

namespace tq::quelt::rireri::cpu {

std::int32_t environmentRadiance(Environment const& environment, SpecF& radiance,
                                 SpectralConversion::VectorizedData const& wavelengths, float3 direction, float2 film,
                                 unsigned typeIllumination) noexcept
{
    std::uint32_t const texel = environment.onRadianceByHit(radiance, wavelengths, direction, film,
                                                            static_cast<EnumTypeIllumination>(typeIllumination));
    return texel == Environment::noTexel ? -1 : static_cast<std::int32_t>(texel);
}

} // namespace tq::quelt::rireri::cpu
