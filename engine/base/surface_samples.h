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

// The question how likely direct lighting would have chosen a given emitter
// point, asked when a scattered ray hits an emitter.
struct PdfEmitterDL {
    // Bits of `flags`: flagFrontAccepted and flagBackAccepted of the sample
    // flags for the sides the vertex allowed, and this one, set by the
    // surface when its density is per unit area (else per solid angle).
    enum : std::uint32_t {
        flagAreaPdf = 0x02,
    };

    // The emitter instance that was hit.
    Instance const* instance;
    // The vertex the ray left (the shading point).
    float3 point;
    std::uint32_t element;
    // The answer.
    float pdf;
    std::uint32_t flags;
    // The vertex's side normal, and the surface coordinates of the hit on
    // the emitter (0 for environments).
    float3 originNormal;
    float2 uv;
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
