#pragma once

// Sensor noise for the finished display image.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class ImageNoise {
public:
    struct GuiParameters {
        float gaussianStrength = 0.0f;
        float poissonStrength = 0.0f;
        float chromaticity = 0.0f;
        std::uint32_t type = 0; // 0 none, 1 Gaussian, 2 Poisson
    };

    // `out` has at least the size of `in`; type 0 leaves it untouched.
    void compute(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                 GuiParameters const& parameters);

    GuiParameters parameters;
};

} // namespace tq::quelt
