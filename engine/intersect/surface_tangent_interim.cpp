// Stand-in for the surfaces' tangent rule: tangent frames are not built yet,
// so a surface answers like the base interface, with no tangent (0, 0, 0, 0),
// which callers must treat as "derive one from the normal".

#include "engine/intersect/intersector.h"

namespace tq::quelt {

float4 Surface::onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const
{
    return Intersector::onComputeTangent(impact, matrix, channel);
}

} // namespace tq::quelt
