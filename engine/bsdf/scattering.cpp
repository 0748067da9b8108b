// The Schlick phase function p(cos) = (1 − k²) / (4π (1 − k cos)²), sampled
// by its closed-form inverse in the frame around the unscattered direction.

#include "engine/bsdf/scattering.h"

#include "engine/base/tangent_frame.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

// The cosine of the scattered direction for a uniform xi.
template <class T>
T inverseCosine(T xi, T k) noexcept
{
    return (T(2) * xi - T(1) + k) / (T(1) - k + T(2) * xi * k);
}

} // namespace

float Scattering::SchlickK(float g) noexcept
{
    float const gp = 0.9381f * g;
    float const k0 = gp * (1.55f - 0.515955f * g * gp);
    if (k0 >= 0.f)
        return 0.995f - 0.995f * (1.f - k0) * (1.f - k0);
    float const t = 0.95f * k0 + 1.f;
    return std::max(t * t - 1.f, -0.95f);
}

float Scattering::SampleSchlick(float3& out, float3 d, float g, float2 uv) noexcept
{
    TangentFrame const frame(d);
    float const k = SchlickK(g);
    float const c = inverseCosine(uv.x, k);
    float const s2 = std::max(0.f, 1.f - c * c);
    float const s = s2 >= std::numeric_limits<float>::min() ? std::sqrt(s2) : 0.f;
    float const phi = 6.2831855f * uv.y;
    float const a = s * std::cos(phi), b = s * std::sin(phi);
    float3 const v{a * frame.tangent.x + b * frame.bitangent.x + c * d.x,
                   a * frame.tangent.y + b * frame.bitangent.y + c * d.y,
                   a * frame.tangent.z + b * frame.bitangent.z + c * d.z};
    float const len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    float r = len2 > 0.f ? 1.f / std::sqrt(len2) : 0.f;
    r = r * (1.5f - 0.5f * len2 * r * r);
    out = float3{v.x * r, v.y * r, v.z * r};
    float const q = 1.f - k * c;
    return (1.f - k * k) / (fourPiF * q * q);
}

double Scattering::SampleSchlick(double3& out, double3 const& d, float g, double2 uv) noexcept
{
    TangentFrame const frame(float3{float(d.x), float(d.y), float(d.z)});
    double const k = SchlickK(g);
    double const c = inverseCosine(uv.x, k);
    double const s = std::sqrt(std::max(0.0, 1.0 - c * c));
    float const phi = float(6.283185307179586 * uv.y);
    frame.sphericalToCartesian(out, c, s, std::cos(phi), std::sin(phi));
    double const q = 1.0 - k * c;
    return (1.0 - k * k) / (fourPi * q * q);
}

double Scattering::EvaluateSchlick(double3 const& a, double3 const& b, float g) noexcept
{
    double const k = SchlickK(g);
    double const c = a.x * b.x + a.y * b.y + a.z * b.z;
    double const q = 1.0 - k * c;
    return (1.0 - k * k) / (fourPi * q * q);
}

} // namespace tq::quelt
