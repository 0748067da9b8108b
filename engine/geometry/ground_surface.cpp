#include "engine/geometry/ground_surface.h"

#include <cmath>

namespace tq::quelt {

// Shading (normals, uv transform, hits) is still the pending surfaces'; only
// the ray test the space partition needs is the plane's own.
GroundSurface::GroundSurface()
{
    index = 0;
}

std::uint64_t GroundSurface::onGetNumElements() const
{
    return 1;
}

bool GroundSurface::intersect(Impact& impact, Ray const& ray, double tmin) const
{
    double const dz = ray.direction.z;
    // Parallel rays would meet the plane only at a huge distance; grazing
    // hits there are all noise.
    if (std::fabs(dz) < 1e-6)
        return false;
    double const inverse = std::fabs(dz) < 1e-24 ? 1e24 : 1.0 / dz;
    double const t = (static_cast<double>(height) - ray.origin.z) * inverse;
    if (!(t > tmin && t < impact.distance))
        return false;
    impact.distance = t;
    impact.uv = float2{static_cast<float>(ray.origin.x + t * ray.direction.x),
                       static_cast<float>(ray.origin.y + t * ray.direction.y)};
    impact.element = 0;
    return true;
}

} // namespace tq::quelt
