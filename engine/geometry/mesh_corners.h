#pragma once

// The element parametrisation of the mesh (see mesh.h) as corners and
// weights, shared by the hit, interpolation and sampling code so that they
// cannot drift apart.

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

} // namespace tq::quelt::impl
