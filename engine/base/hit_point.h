#pragma once

// The shading point a surface's hit fills in, in world space. Shadow and
// continuation rays never start at the position itself but at a copy pushed
// off the surface to the side they leave through, so that the surface they
// start on cannot hit them again.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

struct HitPoint {
    // Kinds of shading point.
    enum : std::uint32_t {
        kindSurface = 0,
        // Side tests use the shading normal (the surface moved its shading
        // point off the geometric one).
        kindShadingSide = 1,
        // A point with no surface (a camera vertex or a point inside a
        // medium): rays start at `position` and no side is tested.
        kindSurfaceless = 2,
    };

    float3 position;
    // The position pushed off the surface along `normal`: the origin of rays
    // leaving on the side the ray came from.
    float3 frontPosition;
    // Pushed the other way: the origin of rays leaving through the surface.
    float3 backPosition;
    // Geometric normal, turned to face the incoming ray.
    float3 normal;
    // Shading normal, on the same side.
    float3 altNormal;
    std::uint32_t kind;

    // The normal that decides on which side a direction lies.
    float3 sideNormal() const noexcept { return kind == kindShadingSide ? altNormal : normal; }
};

} // namespace tq::quelt
