// Stand-in grass: the roots scattered over the mesh grow no blades, and the
// grass surface stays empty and not valid; a warning once per render says
// that no blades grow.

#include "engine/geometry/surfaces.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

void Grass::createOrUpdate(quelt_sdk::Path, quelt_sdk::Node grass, Vector<float3, true> const&,
                           Vector<TangentFrame, true> const&, Vector<float2, true> const&)
{
    node = grass;
    valid = false;
    static LogOnce notice;
    notice.warning("Grass '%s' grows no blades: grass is not made yet.", grass.name().buf());
}

} // namespace tq::quelt
