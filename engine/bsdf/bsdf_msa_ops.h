#pragma once

// Small value helpers the microfacet lobe's source files share: the turn
// into and out of the lobe frame, vector arithmetic in both precisions and
// the spectral one-liners. Internal to the lobe.

#include "engine/bsdf/bsdf_msa.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <cstring>

namespace tq::quelt::impl {

inline constexpr float msaEpsilon = 1e-6f;
inline constexpr double msaEpsilonD = double(1e-6f);
// Below this largest roughness a lobe is specular and only sampled.
inline constexpr float msaSpecularRoughness = 0.005f;
inline constexpr float msaNearSpecularSmoothness = 0.995f;
inline constexpr std::uint8_t msaAllWavelengths = 0xff;

// The turn about z by `rotation`, from the half angle so that a turn of π
// maps (x, y) to (−x, −y) to the last bit.
struct LobeTurn {
    float c = 1.f;
    float s = 0.f;
    bool active = false;

    explicit LobeTurn(float rotation) noexcept
    {
        if (rotation == 0.f)
            return;
        float const h = rotation * 0.5f;
        float const sh = std::sin(h), ch = std::cos(h);
        s = 2.f * sh * ch;
        c = 1.f - 2.f * sh * sh;
        active = true;
    }

    float3 into(float3 v) const noexcept
    {
        return active ? float3{c * v.x - s * v.y, s * v.x + c * v.y, v.z} : v;
    }
    float3 back(float3 v) const noexcept
    {
        return active ? float3{c * v.x + s * v.y, -s * v.x + c * v.y, v.z} : v;
    }
    double3 into(double3 const& v) const noexcept
    {
        if (!active)
            return v;
        double const cd = c, sd = s;
        return double3{cd * v.x - sd * v.y, sd * v.x + cd * v.y, v.z};
    }
    double3 back(double3 const& v) const noexcept
    {
        if (!active)
            return v;
        double const cd = c, sd = s;
        return double3{cd * v.x + sd * v.y, -sd * v.x + cd * v.y, v.z};
    }
};

inline float3 normalizeF(float3 a) noexcept
{
    float const l = std::sqrt(dot(a, a));
    return l > 0.f ? float3{a.x / l, a.y / l, a.z / l} : a;
}
// 2c·m − wo: the mirror of wo about m, c = m·wo.
inline float3 mirrorF(float3 wo, float3 m, float c) noexcept
{
    return float3{2.f * c * m.x - wo.x, 2.f * c * m.y - wo.y, 2.f * c * m.z - wo.z};
}
inline double3 mirrorD(double3 const& wo, double3 const& m, double c) noexcept
{
    return double3{2.0 * c * m.x - wo.x, 2.0 * c * m.y - wo.y, 2.0 * c * m.z - wo.z};
}

inline float meanOf(SpecF const& s) noexcept
{
    float sum = 0.f;
    for (float v : s.v)
        sum += v;
    return sum * 0.125f;
}
inline SpecF oneMinus(SpecF const& s) noexcept
{
    SpecF r;
    for (int l = 0; l < 8; ++l)
        r.v[l] = 1.f - s.v[l];
    return r;
}
inline void scaleSpec(SpecF& s, float k) noexcept
{
    for (float& v : s.v)
        v *= k;
}
inline void mulSpec(SpecF& s, SpecF const& k) noexcept
{
    for (int l = 0; l < 8; ++l)
        s.v[l] *= k.v[l];
}

inline WavelengthArray wavelengthsOf(MaterialContext const& mc) noexcept
{
    WavelengthArray w{};
    std::memcpy(w.elems, mc.spectral->wavelength, sizeof(w.elems));
    return w;
}

inline float maxAlpha(BsdfMSA::Context const& ctx) noexcept
{
    return ctx.hitRoughness.x > ctx.hitRoughness.y ? ctx.hitRoughness.x : ctx.hitRoughness.y;
}

// The near-specular rule of the path tracer: a lobe whose own roughness is
// nearly 0, reached after a rough bounce (the hit's frame is not blended),
// is only passed through, on the way in as on the way out. Direct lighting
// from the rough vertex before it sees through such a surface (its shadow
// rays pass smooth refracting surfaces), so a path that refracted here
// would count the same light a second time. Whether the hit was given an
// inner index does not matter: the surface a path enters from the open
// never has one.
inline bool nearSpecular(BsdfMSA::Context const& ctx) noexcept
{
    MaterialContext const& mc = *ctx.materialContext;
    return ctx.hitSmoothness >= msaNearSpecularSmoothness && mc.frameBlend == 0.f;
}

// The interior colour acts at the surface: no inner index and no depth.
inline bool surfaceColoured(BsdfMSA const& lobe, BsdfMSA::Context const& ctx) noexcept
{
    return (ctx.materialContext->hitFlags & hitNoInnerIor) != 0 && lobe.medium.inverseDepth == 0.f;
}

inline float resolveP(float p, SpecF const& f) noexcept
{
    return p < 0.f ? MicrofacetGGX::ComputeProbabilityBRDF(meanOf(f)) : p;
}

// |ηnear − ηfar| ≤ 1e-6 at the steering wavelength.
inline bool indexMatched(float etaNear, float etaFar) noexcept
{
    return std::fabs(etaNear - etaFar) <= msaEpsilon;
}

} // namespace tq::quelt::impl
