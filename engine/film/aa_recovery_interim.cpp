// Stand-in for the antialiasing recovery. Not done yet: rebuilding edges from
// the unclamped guide; each pixel of the region takes the clamped target as
// it is, so the recovering tone-mapping mode gives the clamped mode's image.

#include "engine/film/aa_recovery.h"

#include "engine/threads/types.h"

namespace tq::quelt::qsi {

void AA::RecoverySpatialDomain(ThreadRegion& region, Vector2d<float3, true>& out,
                               Vector2d<float3, true> const& /*guide*/, Vector2d<float3, true> const& target)
{
    while (region.current < region.end) {
        out(region.x, region.y) = target(region.x, region.y);
        ++region.current;
        if (++region.x >= region.regionX1) {
            region.x = region.regionX0;
            ++region.y;
        }
    }
}

} // namespace tq::quelt::qsi
