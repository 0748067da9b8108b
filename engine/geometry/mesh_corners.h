#pragma once

// The element parametrisation of the mesh (see mesh.h) as corners and
// weights, shared by the hit, interpolation and sampling code so that they
// cannot drift apart.

#include "engine/util/fast_length.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt::impl {

// The three corners of the triangle holding (u, v) and their weights.
struct Corners {
    std::uint32_t index[3];
    float3 weight;
};

inline Corners polygonCorners(uint4 p, float2 uv) noexcept
{
    float const w = 1.f - uv.x - uv.y;
    if (w >= 0.f)
        return {{p.x, p.y, p.w}, {w, uv.x, uv.y}};
    return {{p.z, p.w, p.y}, {-w, 1.f - uv.x, 1.f - uv.y}};
}

inline Corners triangleCorners(uint3 t, float2 uv) noexcept
{
    return {{t.x, t.y, t.z}, {1.f - uv.x - uv.y, uv.x, uv.y}};
}

inline float3 blend(float3 const* values, Corners const& c) noexcept
{
    float3 const a = values[c.index[0]], b = values[c.index[1]], d = values[c.index[2]];
    return {a.x * c.weight.x + b.x * c.weight.y + d.x * c.weight.z,
            a.y * c.weight.x + b.y * c.weight.y + d.y * c.weight.z,
            a.z * c.weight.x + b.z * c.weight.y + d.z * c.weight.z};
}

// The unit vector along v; a vector too short to give a direction (its
// squared length below the smallest normal float) gives the z axis.
inline float3 unitOrUp(float3 v) noexcept
{
    float const inv = fastInvLength(v.x * v.x + v.y * v.y + v.z * v.z);
    return inv == 0.f ? float3{0.f, 0.f, 1.f} : float3{v.x * inv, v.y * inv, v.z * inv};
}

} // namespace tq::quelt::impl
