#pragma once

// The diffuse lobe's pieces, and the short route of a plain Lambert material
// through the path tracer's stages.
//
// A Lambert material whose reflectance, opacity and normal are constant reads
// nothing of its hits but the frame and the wavelengths; its preparation marks
// it MaterialRoute::plainLambert, and the hit, sampling and direct-light
// stages then call the inline functions below instead of its virtual
// operations. Those operations are built from the same pieces, in the same
// order, so a hit gives the same context, the same draws and the same values
// by either route.

#include "engine/base/material.h"
#include "engine/bsdf/simd4.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/cosine_hemisphere.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace tq::quelt::diffuse {

inline constexpr float smallestNormal = std::numeric_limits<float>::min();

// The hit's reflectance, kept right behind the context header.
inline SpecF& reflectanceOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<SpecF*>(reinterpret_cast<std::byte*>(&ctx) + sizeof(MaterialContext));
}

inline SpecF const& reflectanceOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<SpecF const*>(reinterpret_cast<std::byte const*>(&ctx) + sizeof(MaterialContext));
}

// An RGB reflectance at the hit's wavelengths, each lane clamped to [0, 1];
// black for a context without wavelengths.
inline void spreadReflectance(SpecF& out, Rgb const& rgb, VectorizedData const* spectral) noexcept
{
    if (spectral == nullptr) {
        out = specFilled(0.f);
        return;
    }
    simd::spreadRgb8(out.v, rgb.r, rgb.g, rgb.b, spectral->reflectanceRed, spectral->reflectanceGreen,
                     spectral->reflectanceBlue, 1.f);
}

// A cosine-weighted direction in the frame for (u, v), in single precision:
// pdf 0 (and nothing else written) when it would lie within 1e-6 of the
// plane.
inline void sampleCosine(MaterialSample& sample, float2 uv, SpecF const& weight, MaterialContext const& ctx) noexcept
{
    float const cosine = cosineHemisphereCos(uv);
    if (cosine < cosineEpsilon) {
        sample.pdf = 0.f;
        return;
    }
    sample.wi = cosineHemisphere(uv, cosine);
    sample.pdf = cosine * invPiF;
    sample.weight = weight;
    sample.crossedIor = nullptr;
    sample.smoothness = 0.f;
    sample.wavelengthIndex = 0xff;
    sample.context = &ctx;
}

// The diffuse response to wi (world) seen through the context's frame, in
// single precision; nothing when the side (`sides`, MaterialSide bits) or the
// density rules it out.
inline void evaluateCosine(MaterialEvaluate& records, std::uint8_t sides, MaterialContext const& ctx, float3 wi,
                           float3 ng, SpecF const& value) noexcept
{
    if (std::fabs(ctx.woLocal.z) < cosineEpsilon)
        return;
    float3 const l{dot(ctx.frame.tangent, wi), dot(ctx.frame.bitangent, wi), dot(ctx.frame.normal, wi)};
    float const len2 = dot(l, l);
    if (!(len2 >= smallestNormal))
        return;
    float r = 1.f / std::sqrt(len2);
    r = r * (1.5f - 0.5f * len2 * r * r);
    float const z = l.z * r;
    // Below the plane (a transmitting material could take it) or within 1e-6
    // of it a diffuse reflection has nothing.
    if (!(z >= cosineEpsilon) || (sides & sideReflects) == 0)
        return;
    if (dot(ng, wi) * z < 0.f)
        return;
    float const pdf = z * invPiF;
    if (pdf < pdfEpsilon)
        return;
    MaterialContribution* c = records.append();
    if (c == nullptr)
        return;
    c->pdf = pdf;
    c->value = value;
    c->context = &ctx;
    c->smoothness = 0.f;
}

// The plain Lambert's hit: what MaterialLambert::onHit computes for a
// material that evaluates nothing there. Only wo on the front of the shading
// frame is served here; behind it the general hit decides (it may bend the
// frame toward wo), which is rare and no faster to repeat.
//
// The general hit is a cold path of its own, the geometric normal passed by
// address: the stage keeps nothing ready for it on the way of a
// front-facing hit. Not kept out of line: the stage loops' wider builds
// take the general hit into their own instructions, and a baseline call
// would round its products otherwise.
[[gnu::cold]] inline bool plainHitBehind(MaterialLambert const& m, MaterialContext& ctx, RandomManager& rng,
                                         float3 wo, float3 const& ng, SpecF const& outerIor,
                                         SpecF const* innerIor, unsigned wavelengthIndex) noexcept
{
    return m.MaterialLambert::onHit(ctx, rng, wo, ng, outerIor, innerIor, wavelengthIndex, false);
}

inline bool plainHit(MaterialLambert const& m, MaterialContext& ctx, RandomManager& rng, float3 wo, float3 const& ng,
                     SpecF const& outerIor, SpecF const* innerIor, unsigned wavelengthIndex) noexcept
{
    float const z = dot(ctx.frame.normal, wo);
    if (!(z >= cosineEpsilon))
        return plainHitBehind(m, ctx, rng, wo, ng, outerIor, innerIor, wavelengthIndex);
    float3 const local{dot(ctx.frame.tangent, wo), dot(ctx.frame.bitangent, wo), z};
    setHitIors(ctx, outerIor, innerIor);
    ctx.opacity = m.opacity;
    ctx.woLocal = local;
    spreadReflectance(reflectanceOf(ctx), m.color, ctx.spectral);
    return true;
}

// The plain Lambert's sample for the draw uv.
inline void plainSample(MaterialSample& sample, float2 uv, MaterialContext const& ctx) noexcept
{
    sampleCosine(sample, uv, reflectanceOf(ctx), ctx);
}

// The plain Lambert's response toward wi.
inline void plainEvaluate(MaterialEvaluate& records, Material const& m, MaterialContext const& ctx, float3 wi,
                          float3 ng) noexcept
{
    evaluateCosine(records, m.sides, ctx, wi, ng, reflectanceOf(ctx));
}

} // namespace tq::quelt::diffuse
