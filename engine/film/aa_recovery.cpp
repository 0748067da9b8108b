// The current film's antialiasing recovery, run as a job of its region pool.

#include "engine/film/aa_recovery.h"

#include "engine/film/aa_recovery_pixel.h"
#include "engine/threads/types.h"

namespace tq::quelt::qsi {

// Walks the region from wherever its cursor stands and leaves the colour work to aa::RecoverPixel,
// just as EM and ExtremeColors forward to their aa counterparts. The loop advances the region
// itself, so a region that has reached its end writes nothing when passed in again.
void AA::RecoverySpatialDomain(ThreadRegion& region, Vector2d<float3, true>& out,
                               Vector2d<float3, true> const& guide, Vector2d<float3, true> const& target)
{
    unsigned int const width = guide.width;
    unsigned int const height = guide.height;
    while (region.current < region.end) {
        // The guide's width is also the row stride for both images, so the target must share its
        // layout.
        out(region.x, region.y) =
            aa::RecoverPixel(guide.data, target.data, width, width, height, region.x, region.y);
        ++region.current;
        if (++region.x >= region.regionX1) {
            region.x = region.regionX0;
            ++region.y;
        }
    }
}

void AA::EM(float3& axis, Array<float3, 9> const& colours, unsigned int iterations)
{
    aa::PrincipalAxis(axis, colours, iterations);
}

bool AA::ExtremeColors(unsigned int& minIndex, unsigned int& maxIndex, Array<float3, 9> const& colours, float3 axis,
                       float lineThreshold, float minSpread)
{
    return aa::Extremes(minIndex, maxIndex, colours, axis, lineThreshold, minSpread);
}

} // namespace tq::quelt::qsi
