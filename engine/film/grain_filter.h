#pragma once

// Film grain for the finished display image.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class GrainFilter {
public:
    struct GuiParameters {
        float averageRadius = 0.025f; // pixels; 0 switches grain off
        float deviation = 0.0f;       // relative to the radius
        float chromaticity = 0.0f;    // 0 to 1
    };

    // Writes the grained version of `in` (at least one pixel) into `out`,
    // which already has its size.
    void compute(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                 unsigned int threads, GuiParameters const& parameters);
};

} // namespace tq::quelt
