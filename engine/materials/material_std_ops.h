#pragma once

// Helpers the standard material's per-hit sources share: the turn into a
// lobe's anisotropy frame, the lane mean, the invalidated hit and the
// medium switches of a hit. Internal to the material.

#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/materials/material_std.h"
#include "engine/materials/material_math.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <cstring>

namespace tq::quelt::std_ops {

// A microfacet event's smoothness for its largest roughness.
inline constexpr float smoothnessPerRoughness = 0.99f;
// A lobe at least this smooth has a delta reflection evaluation cannot find.
inline constexpr float specularSmoothness = 0.995f;
inline constexpr std::uint8_t allWavelengths = 0xff;

// v's tangent-plane part turned by θ into a lobe's anisotropy frame, as the
// lobe turns it.
inline float3 rotate(float3 v, float theta) noexcept
{
    return impl::LobeTurn(theta).into(v);
}

inline float laneMean(SpecF const& s) noexcept
{
    float sum = 0.f;
    for (float v : s.v)
        sum += v;
    return sum * 0.125f;
}

inline WavelengthArray wavelengthArray(VectorizedData const& vd) noexcept
{
    WavelengthArray w{};
    std::memcpy(w.elems, vd.wavelength, sizeof(w.elems));
    return w;
}

// The hit cannot be used: every later call on it yields nothing.
inline void fail(MaterialContext& ctx) noexcept
{
    ctx.spectral = nullptr;
}

// The coat medium's switches at a hit: a medium that goes with the coat's
// surface is gone where the surface is.
struct Switches {
    bool medium;
    bool scattering;
};

inline Switches switchesOf(MaterialStd const& m, MaterialStd::LayeredRecord const& rec) noexcept
{
    bool const gone = rec.layer.skipped && m.mediumOpacity == MaterialStd::mediumInherit;
    return {m.hasMedium && !gone, m.hasScattering && !gone};
}

// The smoothness of scattering in a medium of Schlick anisotropy g.
inline float scatteringSmoothness(float g) noexcept
{
    if (g < 0.f)
        return 0.f;
    float const g2 = g * g;
    return std::min(g2 * g2, specularSmoothness);
}

inline float largestRoughness(BsdfMSA::Context const& ctx) noexcept
{
    return std::max(ctx.hitRoughness.x, ctx.hitRoughness.y);
}

} // namespace tq::quelt::std_ops
