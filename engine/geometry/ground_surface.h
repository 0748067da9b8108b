#pragma once

// The scene's endless horizontal ground plane (up axis z). It is never put
// into Embree: a plane without bounds has no box to build over, so the space
// partition tests it analytically after each Embree query.

#include "engine/geometry/surfaces.h"

namespace tq::quelt {

class GroundSurface : public PendingSurface {
public:
    GroundSurface();

    std::uint64_t onGetNumElements() const override;

    // Closest-hit test against the plane z = height: a hit strictly between
    // tmin and the impact's current distance overwrites its distance, its
    // surface coordinates (the hit's world x and y) and its element (0).
    bool intersect(Impact& impact, Ray const& ray, double tmin) const;

    float height = 0.f;
    float2 uvRepeat{1.f, 1.f};
    float2 uvOffset{0.f, 0.f};
    float uvRotationSin = 0.f;
    float uvRotationCos = 1.f;
};

} // namespace tq::quelt
