#pragma once

// Normal deviates for the lens effects' sampling.

#include "engine/images/rng.h"

namespace tq::quelt {

struct BivariateNormal {
    // mean + deviation * N(0, 1) by the polar method; each attempt takes two
    // outputs of `rng`.
    static float SampleGaussian(Rng& rng, float mean, float deviation);
};

} // namespace tq::quelt
