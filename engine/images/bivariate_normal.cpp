/*
 * Evaluates a two-dimensional Gaussian from a mean and covariance, and draws one-dimensional
 * normal values by rejection. The values stored by set are what evaluateUnnormalized reads;
 * SampleGaussian is static and touches none of them.
 */
#include "engine/images/bivariate_normal.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// 2^-31 (1 - 2^-24): a 32-bit output times this, minus 1, lies in [-1, 1)
// even after the output rounds up to 2^32 as a float.
constexpr float kUnitSigned = 0x1.fffffep-32f;

} // namespace

bool BivariateNormal::set(float2 m, float vx, float cxy, float vy)
{
    mean = m;
    varianceX = vx;
    covariance = cxy;
    varianceY = vy;
    return vx * vy - cxy * cxy > 0.0f;
}

double BivariateNormal::evaluateUnnormalized(float2 p, float scale) const
{
    float const dx = p.x - mean.x;
    float const dy = p.y - mean.y;
    float const det = varianceX * varianceY - covariance * covariance;
    // With variances 4 and 1, covariance 0 and p two units right of the mean, det = 4 and q = 4,
    // so the result is scale * exp(-0.5).
    float const q = varianceY * dx * dx - 2.0f * covariance * dx * dy + varianceX * dy * dy;
    return double(scale) * std::exp(-double(q) / (2.0 * double(det)));
}

float BivariateNormal::SampleGaussian(Rng& rng, float m, float deviation)
{
    float u1, s;
    // Points outside the unit disc are redrawn, as is s = 0, where log(s) / s has no finite value.
    do {
        u1 = float(rng.next()) * kUnitSigned - 1.0f;
        float const u2 = float(rng.next()) * kUnitSigned - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (!(s > 0.0f && s < 1.0f));
    return m + deviation * u1 * std::sqrt(std::max(0.0f, -2.0f * std::log(s) / s));
}

} // namespace tq::quelt
