// Stand-in grass: the scatter leaves no roots and the grass surface stays
// empty and not valid.

#include "engine/geometry/surfaces.h"

namespace tq::quelt {

void Mesh::scatterElements(Vector<float3, true>& positions, Vector<TangentFrame, true>& frames,
                           Vector<float2, true>& coordinates, quelt_sdk::Input, quelt_sdk::Input) const
{
    positions.free();
    frames.free();
    coordinates.free();
}

void Grass::createOrUpdate(quelt_sdk::Path, quelt_sdk::Node grass, Vector<float3, true> const&,
                           Vector<TangentFrame, true> const&, Vector<float2, true> const&)
{
    node = grass;
    valid = false;
}

} // namespace tq::quelt
