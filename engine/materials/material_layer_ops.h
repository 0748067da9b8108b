#pragma once

// Helpers the layered material's per-hit sources share: the turn into a
// lobe's anisotropy frame, the medium switches of a hit, the transmittance
// and phase-function shorthands. Internal to the material.

#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/materials/material_layer.h"
#include "engine/materials/material_math.h"
#include "engine/materials/material_std_ops.h"
#include "engine/sampling/random_manager.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::layer_ops {

using Ctx = MaterialLayer::Context;

// The single-precision 1e-6, also where it is compared in double precision.
inline constexpr double epsilonD = double(cosineEpsilon);
// A lobe rougher than this has a reflection evaluation can find.
inline constexpr float roughLobe = 0.005f;

inline double3 rotated(double3 const& v, BsdfMSA::Context const& c) noexcept
{
    return impl::LobeTurn(c.hitRotation).into(v);
}

inline double3 rotatedBack(double3 const& v, BsdfMSA::Context const& c) noexcept
{
    return impl::LobeTurn(c.hitRotation).back(v);
}

inline float3 narrow(double3 const& v) noexcept
{
    return float3{float(v.x), float(v.y), float(v.z)};
}

inline float2 narrow(double2 v) noexcept
{
    return float2{float(v.x), float(v.y)};
}

struct Switches {
    bool medium;
    bool scattering;
};

// A skipped coat takes an inherited medium with it.
inline Switches switchesOf(MaterialLayer const& m, Ctx const& rec) noexcept
{
    bool const gone = rec.layer.skipped && m.mediumOpacity == MaterialLayer::mediumInherit;
    return {m.hasMedium && !gone, m.hasScattering && !gone};
}

inline bool isFront(MaterialContext const& ctx) noexcept
{
    return (ctx.hitFlags & hitNoInnerIor) != 0;
}

inline float rough(BsdfMSA::Context const& c) noexcept
{
    return std_ops::largestRoughness(c);
}

// exp(−σ·d) per lane.
inline SpecF transmittance(SpecF const& sigma, double d) noexcept
{
    SpecF t;
    transmittanceAlong(t, sigma, float(d));
    return t;
}

inline SpecF operator*(SpecF const& a, SpecF const& b) noexcept
{
    SpecF r;
    for (unsigned l = 0; l < 8; ++l)
        r.v[l] = a.v[l] * b.v[l];
    return r;
}

inline SpecF operator*(SpecF const& a, float s) noexcept
{
    SpecF r;
    for (unsigned l = 0; l < 8; ++l)
        r.v[l] = a.v[l] * s;
    return r;
}

inline SpecF oneMinus(SpecF const& a) noexcept
{
    SpecF r;
    for (unsigned l = 0; l < 8; ++l)
        r.v[l] = 1.f - a.v[l];
    return r;
}

// Appends c with smoothness s to the evaluation record when its density
// counts and there is room.
inline void appendContribution(MaterialEvaluateBPT& eval, MaterialContext const& ctx, BsdfContributionBPT const& c,
                               float s) noexcept
{
    if (!(c.pdf >= epsilonD))
        return;
    MaterialContributionBPT* e = eval.append();
    if (e == nullptr)
        return;
    e->pdf = c.pdf;
    e->pdfReverse = c.pdfReverse;
    e->value = c.value;
    e->valueReverse = c.valueReverse;
    e->context = &ctx;
    e->smoothness = s;
}

// appendContribution bound to one record and hit.
struct Appender {
    MaterialEvaluateBPT& eval;
    MaterialContext const& ctx;

    void operator()(BsdfContributionBPT const& c, float s) const noexcept { appendContribution(eval, ctx, c, s); }
};

// A record in the fresh state the lobes expect: the largest numbers as
// densities, direction and smoothness, a placeholder index.
inline BsdfSampleBPT freshSample() noexcept
{
    constexpr double big = 1.7976931348623157e308;
    static SpecF const placeholder = specFilled(0.f);
    return BsdfSampleBPT{big, big, specFilled(0.f), specFilled(0.f), double3{big, big, big}, &placeholder,
                         3.4028235e38f, 0xff, 1};
}

// The first pair from the sequence, the other seven pure random.
inline void fillPairs(float2 (&pairs)[8], RandomManager& rng)
{
    pairs[0] = rng.uniformFloat2();
    for (unsigned i = 1; i < 8; ++i)
        pairs[i] = rng.uniformRandomFloat2();
}

// The same with a given first pair.
inline void fillPairs(float2 (&pairs)[8], float2 first, RandomManager& rng)
{
    pairs[0] = first;
    for (unsigned i = 1; i < 8; ++i)
        pairs[i] = rng.uniformRandomFloat2();
}

// The phase function and first-order terms of the coat's medium at a hit.
struct MediumTerms {
    explicit MediumTerms(Ctx::Medium const& m) noexcept
        : sigma(m.absorption), colour(m.scatteringColor), thickness(m.thickness), g(m.anisotropy)
    {
    }

    double ph(double3 const& a, double3 const& b) const noexcept { return Scattering::EvaluateSchlick(a, b, g); }
    SpecF fob(double3 const& a, double3 const& b) const noexcept
    {
        SpecF s;
        Scattering::FirstOrderBackwardScattering(s, sigma, colour, a, b, double(thickness));
        return s;
    }
    SpecF fof(double3 const& a, double3 const& b) const noexcept
    {
        SpecF s;
        Scattering::FirstOrderForwardScattering(s, sigma, colour, a, b, double(thickness));
        return s;
    }

    SpecF const& sigma;
    SpecF const& colour;
    float thickness;
    float g;
};

} // namespace tq::quelt::layer_ops
