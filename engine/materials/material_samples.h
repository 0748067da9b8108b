#pragma once

// Conversions the materials share between a lobe's records and theirs.

#include "engine/base/material_records.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

// A lobe's sample as the material's, owned by ctx.
inline void copySample(MaterialSample& to, BsdfSample const& from, MaterialContext const& ctx) noexcept
{
    to.pdf = from.pdf;
    to.weight = from.weight;
    to.wi = from.wi;
    to.crossedIor = from.crossedIor;
    to.smoothness = from.smoothness;
    to.wavelengthIndex = from.wavelengthIndex;
    to.context = &ctx;
}

// A lobe's double-precision sample as the material's; the caller sets the
// owning context.
inline void copySample(MaterialSampleBPT& to, BsdfSampleBPT const& from) noexcept
{
    to.pdf = from.pdf;
    to.pdfReverse = from.pdfReverse;
    to.weight = from.weight;
    to.weightReverse = from.weightReverse;
    to.wi = from.wi;
    to.crossedIor = from.crossedIor;
    to.smoothness = from.smoothness;
    to.wavelengthIndex = from.wavelengthIndex;
    to.reserved = from.reserved;
}

// wi (world) in the context's frame, unit length by the reciprocal square
// root refined by one Newton step; false for a vector too short for that.
inline bool toLocal(float3& local, float3 wi, MaterialContext const& ctx) noexcept
{
    float3 const l{dot(ctx.frame.tangent, wi), dot(ctx.frame.bitangent, wi), dot(ctx.frame.normal, wi)};
    float const len2 = dot(l, l);
    if (!(len2 >= std::numeric_limits<float>::min()))
        return false;
    float r = 1.f / std::sqrt(len2);
    r = r * (1.5f - 0.5f * len2 * r * r);
    local = float3{l.x * r, l.y * r, l.z * r};
    return true;
}

} // namespace tq::quelt
