// A height map as a triangle grid.

#include "engine/geometry/geometry_helpers.h"

#include "engine/geometry/height_map.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

namespace tq::quelt {

namespace {

void emptyAll(Vector<float3, true>& positions, Vector<float3, true>& normals, Vector<float4, true>& tangents,
              Vector<float2, true>& uvs, Vector<uint3, true>& triangles) noexcept
{
    positions.free();
    normals.free();
    tangents.free();
    uvs.free();
    triangles.free();
}

} // namespace

bool Geometry::HeightmapToMesh(Vector<float3, true>& positions, Vector<float3, true>& normals,
                               Vector<float4, true>& tangents, Vector<float2, true>& uvs,
                               Vector<uint3, true>& triangles, HeightMap const& map, bool bilinear)
{
    std::uint32_t const w = map.width();
    std::uint32_t const h = map.height();
    // The spacing is 1/(w - 1) by 1/(h - 1): a single row or column has no
    // cells and no spacing, so it gives no mesh at all.
    if (w < 2 || h < 2) {
        emptyAll(positions, normals, tangents, uvs, triangles);
        return false;
    }
    std::uint64_t const vertexCount = std::uint64_t(w) * h;
    std::uint64_t const triangleCount = (2 * std::uint64_t(w) - 2) * (h - 1);
    if (!positions.create(vertexCount) || !uvs.create(vertexCount) || !normals.create(vertexCount) ||
        !tangents.create(vertexCount) || !triangles.create(triangleCount)) {
        emptyAll(positions, normals, tangents, uvs, triangles);
        return false;
    }

    float const du = 1.f / float(w - 1);
    float const dv = 1.f / float(h - 1);
    for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
            std::uint64_t const k = std::uint64_t(j) * w + i;
            float const u = float(i) * du;
            float const v = float(j) * dv;
            float const height = bilinear ? map.bilineal(float(i), float(j)) : map.getValue(int(i), int(j));
            positions[k] = float3{u - 0.5f, 0.5f - v, height};
            uvs[k] = float2{u, 1.f - v};
        }
    }

    // Central differences of the neighbours, scaled to the grid spacing;
    // the border reads its own texel again.
    float const sx = float(w - 1) * 0.5f;
    float const sy = -0.5f * float(h - 1);
    for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
            int const x = int(i);
            int const y = int(j);
            float l, r, dn, up;
            if (bilinear) {
                l = map.atClampledBilineal(x - 1, y);
                r = map.atClampledBilineal(x + 1, y);
                dn = map.atClampledBilineal(x, y - 1);
                up = map.atClampledBilineal(x, y + 1);
            } else {
                l = map.atClampledNearest(x - 1, y);
                r = map.atClampledNearest(x + 1, y);
                dn = map.atClampledNearest(x, y - 1);
                up = map.atClampledNearest(x, y + 1);
            }
            float3 const n{(l - r) * sx, (dn - up) * sy, 1.f};
            normals[std::uint64_t(j) * w + i] = mul(n, fastInvLength(dot(n, n)));
        }
    }

    // Tangents follow the row toward the next column. The last column and
    // the last row have no next texel and repeat their left or upper
    // neighbour, so no unset tangent reaches shading.
    float const scale = float(w - 1);
    for (std::uint32_t j = 0; j + 1 < h; ++j) {
        std::uint64_t const row = std::uint64_t(j) * w;
        for (std::uint32_t i = 0; i + 1 < w; ++i) {
            float3 const e = mul(sub(positions[row + i + 1], positions[row + i]), scale);
            tangents[row + i] = float4{e.x, e.y, e.z, 0.f};
        }
        tangents[row + w - 1] = tangents[row + w - 2];
    }
    std::uint64_t const lastRow = std::uint64_t(h - 1) * w;
    for (std::uint32_t i = 0; i < w; ++i)
        tangents[lastRow + i] = tangents[lastRow - w + i];

    for (std::uint32_t j = 0; j + 1 < h; ++j) {
        for (std::uint32_t i = 0; i + 1 < w; ++i) {
            std::uint32_t const a = j * w + i;
            std::uint64_t const q = std::uint64_t(j) * (w - 1) + i;
            triangles[2 * q] = uint3{a, a + 1, a + w};
            triangles[2 * q + 1] = uint3{a + 1, a + w + 1, a + w};
        }
    }
    return true;
}

} // namespace tq::quelt
