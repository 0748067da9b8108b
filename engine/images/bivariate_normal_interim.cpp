// Only the one-dimensional polar sampler exists; the bivariate draws of the
// lens effects are not built yet.

#include "engine/images/bivariate_normal.h"

#include "core/math/reciprocal_estimate.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// sqrt(a) as a * rsqrt(a) with one Newton step on the estimate; 0 for
// arguments below the smallest normal float, where the estimate is infinite.
float fastSqrt(float a)
{
    if (std::fabs(a) < FLT_MIN)
        return 0.0f;
    float r = rsqrtEstimate(a);
    r = r * (1.5f - 0.5f * a * r * r);
    return a * r;
}

} // namespace

float BivariateNormal::SampleGaussian(Rng& rng, float mean, float deviation)
{
    float u, s;
    do {
        u = float(rng.next()) * 4.6566126e-10f - 1.0f;
        float const v = float(rng.next()) * 4.6566126e-10f - 1.0f;
        s = u * u + v * v;
    } while (!(s > 0.0f && s < 1.0f));
    return mean + deviation * u * fastSqrt(-2.0f * std::log(s) / s);
}

} // namespace tq::quelt
