#pragma once

// A two-dimensional normal distribution, evaluated without its
// normalisation (the height-map generator's frequency filter), and the
// one-dimensional normal sampler of film grain and sensor noise.

#include "core/containers/quelt_small_types.h"
#include "engine/images/rng.h"

namespace tq::quelt {

struct BivariateNormal {
    // The covariance matrix is [[varianceX, covariance], [covariance, varianceY]].
    float varianceX = 0.0f;
    float covariance = 0.0f;
    float varianceY = 0.0f;
    float2 mean{0.0f, 0.0f};

    // Stores the four values, also when they describe no distribution;
    // whether the covariance matrix is positive definite.
    bool set(float2 mean, float varianceX, float covariance, float varianceY);
    // scale * exp(-q / (2 det)): the density's shape at `p`, `scale` at the
    // mean.
    double evaluateUnnormalized(float2 p, float scale) const;

    // mean + deviation * N(0, 1) by Marsaglia's polar method; each attempt
    // takes two outputs of `rng`, and only the first value of the accepted
    // pair is used.
    static float SampleGaussian(Rng& rng, float mean, float deviation);
};

} // namespace tq::quelt
