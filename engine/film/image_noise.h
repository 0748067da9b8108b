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

    ImageNoise() = default;
    ImageNoise(ImageNoise const&) = delete;
    ImageNoise& operator=(ImageNoise const&) = delete;
    ~ImageNoise() { free(); }

    // Nothing is held between calls.
    void free() {}

    // `out` has at least the size of `in`; type 0 leaves it untouched.
    void compute(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                 GuiParameters const& parameters);

    // Every pixel of `in` redrawn into the same pixel of `out`, on a region
    // pool of `workers` threads built for the call (0: one per logical
    // processor). Each pixel has a generator of its own, so the worker count
    // never changes the image.
    void gaussian(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                  unsigned int workers = 0);
    void poisson(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                 unsigned int workers = 0);

    float gaussianStrength = 0.0f;
    float poissonStrength = 0.0f;
    float chromaticity = 0.0f;
    std::uint32_t type = 0;

private:
    template <bool Poisson>
    void run(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed, unsigned int workers);
};

} // namespace tq::quelt
