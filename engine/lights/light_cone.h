#pragma once

// What the lights that emit into a cone about their normal share: the solid
// angle of the cone, the uniform start of a light path inside it and its
// density. The area light's projector and the spot light use the same cone.

#include "engine/base/tangent_frame.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

// π/360: half of a full cone angle given in degrees, in radians.
inline constexpr double halfDegree = 0.008726646259971648;

// Below this a cone's solid angle is too small to divide by.
inline constexpr float smallestInverseSolidAngle = 1e-6f;

// The solid angle 2π(1 − cos) of a cone of half-angle acos(cosHalf), in
// single precision as the densities use it.
inline float coneSolidAngle(float cosHalf) noexcept
{
    return twoPiF - twoPiF * cosHalf;
}

// Whether a cone can be emitted into: it has a solid angle (a cone whose
// cosine rounds to 1 has none, and no finite density), and not one so large
// that its uniform density vanishes.
inline bool coneEmits(float omega) noexcept
{
    return omega > 0.f && 1.f / omega >= smallestInverseSolidAngle;
}

// The unit direction at polar cosine c and azimuth φ about the frame's
// normal: c·N + s·sin φ·T + s·cos φ·B.
inline double3 frameDirection(TangentFrame const& frame, double cosTheta, double sinTheta, double phi) noexcept
{
    double3 out;
    frame.sphericalToCartesian(out, cosTheta, sinTheta, std::sin(phi), std::cos(phi));
    return out;
}

// A direction uniform in the cone about the frame's normal: weight Ω·cos θ
// in every wavelength, and the density 1/Ω returned. 0, with nothing
// written, for a direction at grazing emission or a cone too narrow.
inline double traceUniformCone(SpecF& weight, double3& direction, TangentFrame const& frame, float cosHalf,
                               double2 u) noexcept
{
    double const cosTheta = u.x * double(cosHalf) + (1.0 - u.x);
    float const omega = coneSolidAngle(cosHalf);
    if (cosTheta < 1e-6 || !coneEmits(omega))
        return 0.0;
    double const sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
    direction = frameDirection(frame, cosTheta, sinTheta, twoPi * u.y);
    float const w = static_cast<float>(double(omega) * cosTheta);
    for (float& v : weight.v)
        v = w;
    return 1.0 / double(omega);
}

// The density of traceUniformCone for a local direction (z along the
// normal); densities below the smallest inverse solid angle read 0.
inline double uniformConePdf(double cosLocal, float cosHalf) noexcept
{
    if (!(double(cosHalf) <= cosLocal))
        return 0.0;
    double const pdf = 1.0 / double(coneSolidAngle(cosHalf));
    return pdf < double(smallestInverseSolidAngle) ? 0.0 : pdf;
}

} // namespace tq::quelt
