#pragma once

// What mesh subdivision shares with its tests: the scheme and options a
// mesh's subdivision attributes select, the level its memory budget allows,
// and the vertex records OpenSubdiv's primvar refiner interpolates.

#include "engine/geometry/mesh.h"

#include <opensubdiv/sdc/options.h>
#include <opensubdiv/sdc/types.h>

#include <cstdint>

namespace tq::quelt {

// The scheme and options of the refiner for the mesh's subdivision
// attributes (read through state.subdivision, in any letter case). The
// options come in as OpenSubdiv's default constructor leaves them; a field
// whose attribute names no known value keeps what it came with and costs one
// error message. "loop" is taken for Catmull-Clark (quads are what the
// renderer hands to the ray tracer), and the crease method is always
// Chaikin's: the topology carries no creases for it to differ on.
OpenSubdiv::Sdc::SchemeType setSubdivideOptions(OpenSubdiv::Sdc::Options& options, MeshState const& state);

// OpenSubdiv keeps the uniform refinement level in four bits.
constexpr std::uint64_t kMaxSubdivisionLevel = 15;
// The channel records are fixed arrays: at most this many UV channels, and
// as many tangent channels.
constexpr std::uint64_t kMaxSubdivisionChannels = 16;

// The faces uniform refinement to `level` makes of one polygon: 4^level of a
// quad, 3 · 4^(level - 1) of a triangle (its first level splits it into 3
// quads); the polygon itself at level 0.
constexpr std::uint64_t subdividedFaceCount(bool triangle, std::uint64_t level) noexcept
{
    if (level == 0)
        return 1;
    return triangle ? 3ull << (2 * (level - 1)) : 1ull << (2 * level);
}

// What a refinement holds at its height, the refiner's tables and the
// values of every level with the output arrays: `perLevelFace` bytes for
// each face of the last level, measured on the heap, and `fixed` bytes
// whatever the level.
struct SubdivisionEstimate {
    // Bytes per face at level 0 counted so that each level multiplies them
    // by 4: a triangle's first level makes 3 quads, so it counts 3/4 of a
    // quad.
    std::uint64_t perLevelFace = 0;
    std::uint64_t fixed = 0;
};

// The estimate of a mesh of `quads` and `triangles` carrying `channels`
// face-varying channels (UV and tangent channels together).
SubdivisionEstimate subdivisionEstimate(std::uint64_t quads, std::uint64_t triangles,
                                        std::uint64_t channels) noexcept;

// The level to refine to: `level` limited to kMaxSubdivisionLevel, then
// lowered to the last level whose estimate stays within maxMemoryMB
// megabytes (with an info message naming the mesh when it is lowered). 0
// when not even level 1 fits.
std::uint64_t subdivisionLevelWithinBudget(std::uint64_t level, SubdivisionEstimate const& estimate,
                                           std::uint64_t maxMemoryMB, char const* meshName);

// The values the primvar refiner blends: a position, one UV channel's value
// and one tangent channel's value. Each has exactly the two operations the
// refiner calls.
struct SubdivisionVertex {
    float x, y, z;
    void Clear() noexcept { x = y = z = 0.f; }
    void AddWithWeight(SubdivisionVertex const& src, float weight) noexcept
    {
        x += weight * src.x;
        y += weight * src.y;
        z += weight * src.z;
    }
};

struct SubdivisionVertexUV {
    float u, v;
    void Clear() noexcept { u = v = 0.f; }
    void AddWithWeight(SubdivisionVertexUV const& src, float weight) noexcept
    {
        u += weight * src.u;
        v += weight * src.v;
    }
};

// The handedness w is not blended: a refined tangent is right-handed (w 1),
// whatever the signs of the tangents it comes from, since a blend of +1 and
// -1 would give no handedness at all.
struct SubdivisionVertexT {
    float x, y, z, w;
    void Clear() noexcept
    {
        x = y = z = 0.f;
        w = 1.f;
    }
    void AddWithWeight(SubdivisionVertexT const& src, float weight) noexcept
    {
        x += weight * src.x;
        y += weight * src.y;
        z += weight * src.z;
    }
};

static_assert(sizeof(SubdivisionVertex) == sizeof(float3) && sizeof(SubdivisionVertexUV) == sizeof(float2) &&
                  sizeof(SubdivisionVertexT) == sizeof(float4),
              "the records are copied to and from the mesh's arrays as bytes");

namespace impl {
// Makes the next subdivision's output arrays fail to allocate, once, so that
// tests reach the reset a real shortage leads to.
extern bool subdivideFailAllocationForTest;
// Called where a refinement holds the most memory (the refiner's tables, the
// values of every level and the output), so that a test can measure it.
extern void (*subdivisionPeakProbeForTest)();
} // namespace impl

} // namespace tq::quelt
