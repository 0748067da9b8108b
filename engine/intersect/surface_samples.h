#pragma once

// The records of area sampling and of direct-lighting densities that the
// intersectors fill for the emitters placed on them.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class Instance;

// A point sampled on a surface in world space. For the direct-lighting
// samplers `position` holds the receiving point on input (and `normal` that
// point's normal).
struct SurfaceSample {
    double3 position;
    // Per unit area.
    double pdf;
    float2 uv;
    float3 normal;
    std::uint32_t element;
};

// The density with which direct lighting would have picked a point.
struct PdfEmitterDL {
    // Bits of `flags`.
    enum : std::uint32_t {
        // The density is per unit area; clear: per solid angle.
        flagAreaPdf = 0x02,
    };

    Instance const* instance;
    // The shading point.
    float3 point;
    std::uint32_t element;
    float pdf;
    std::uint32_t flags;
};

// The footprint of a light's cone on a surface's plane.
struct EmitterApertureDL {
    // In local units.
    double2 center;
    double2 radii;
    // In world units.
    double radius;
};

} // namespace tq::quelt
