#pragma once

// Cosine-weighted directions about +z, the density of a Lambertian lobe:
// u.x = sin² θ is uniform, so cos θ = √(1 − u.x), and φ = 2π u.y. The density
// is cos θ / π; a caller rejects directions too close to the plane, whose
// density would vanish.

#include "engine/util/fast_sincos.h"
#include "engine/util/math_constants.h"

#include "core/containers/quelt_arrays.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

// The square root of a value that rounding may have taken just below zero
// (or that is a denormal the render threads read as zero): 0 there.
inline float sqrtOr0(float x) noexcept
{
    return x >= std::numeric_limits<float>::min() ? std::sqrt(x) : 0.f;
}

// cos θ of the direction for u: the lobe's density times π.
inline float cosineHemisphereCos(float2 u) noexcept
{
    return sqrtOr0(1.f - u.x);
}

// The direction for u about +z, whose z is cosineHemisphereCos(u).
inline float3 cosineHemisphere(float2 u, float cosine) noexcept
{
    SinCos const azimuth = fastSinCos(twoPiF * u.y);
    float const sine = sqrtOr0(u.x);
    return float3{azimuth.sin * sine, azimuth.cos * sine, cosine};
}

} // namespace tq::quelt
