// Stand-in grass: the scatter leaves no roots and the grass surface stays
// empty and not valid; a warning once per render says that no blades grow.

#include "engine/geometry/surfaces.h"

#include "core/system/tq_log_once.h"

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
    static LogOnce notice;
    notice.warning("Grass '%s' grows no blades: grass is not made yet.", grass.name().buf());
}

} // namespace tq::quelt
