#pragma once

// Closed meshes for the tests of a random walk's steps, in the polygon form
// the scene kit's "mesh" node takes: quads, a triangle repeating its last
// index.

#include "core/containers/quelt_small_types.h"

#include <cstdint>
#include <vector>

namespace walk_meshes {

// A cube around `c`, half side `h`: six quads, or as triangles each quad
// split in two.
inline void cube(std::vector<tq::quelt::float3>& points, std::vector<std::uint32_t>& quads, tq::quelt::float3 c,
                 float h, bool triangles = false)
{
    for (int k = 0; k < 8; ++k)
        points.push_back({c.x + ((k & 1) ? h : -h), c.y + ((k & 2) ? h : -h), c.z + ((k & 4) ? h : -h)});
    std::vector<std::uint32_t> const faces = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    if (!triangles) {
        quads = faces;
        return;
    }
    for (std::size_t f = 0; f < faces.size(); f += 4) {
        std::uint32_t const a = faces[f], b = faces[f + 1], q = faces[f + 2], d = faces[f + 3];
        quads.insert(quads.end(), {a, b, q, q, a, q, d, d});
    }
}

} // namespace walk_meshes
