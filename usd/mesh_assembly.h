#pragma once

// The unindexed buffers the USD mesh reader hands to the mesh node: every
// corner of the face cut gets an output vertex of its own, so face-varying
// normals and UVs keep their seams, and the box grows from the origin.

#include "core/math/tq_math_vec.h"
#include "usd/mesh_normals.h"
#include "usd/mesh_topology.h"
#include "usd/mesh_uv_sets.h"
#include "usd/usd_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tq::quelt_sdk {

// Six bounds: minimum x, y, z, then maximum x, y, z.
using MeshBounds = double[6];

// Fills one output corner with the point its face-vertex names and grows
// the bounds by it. Past the end of the index list the position is taken as
// the point index; an index outside the points gives the origin.
class CornerPointGatherer {
public:
    // The arrays are viewed, not copied: they must outlive the gatherer and
    // stay unchanged while it runs.
    CornerPointGatherer(usd::VtArray<int> const& faceVertexIndices, usd::VtArray<usd::GfVec3f> const& points,
                        math::Pos3f* output, MeshBounds& bounds) noexcept
        : indices_(faceVertexIndices.cdata()), indexCount_(faceVertexIndices.size()), points_(points.cdata()),
          pointCount_(points.size()), output_(output), bounds_(bounds)
    {
    }

    // i is an output corner below the output's length; s any position.
    void copyCornerPoint(std::uint64_t i, std::uint64_t s) noexcept
    {
        std::int64_t const q = s < indexCount_ ? indices_[s] : static_cast<std::int64_t>(s);
        math::Pos3f p{{0.0f, 0.0f, 0.0f}};
        if (static_cast<std::uint64_t>(q) < pointCount_) {
            usd::GfVec3f const& from = points_[static_cast<std::size_t>(q)];
            p = math::Pos3f{{from[0], from[1], from[2]}};
        }
        output_[i] = p;
        for (int axis = 0; axis < 3; ++axis) {
            double const x = static_cast<double>(p[axis]);
            // Written so that a NaN enters a minimum (and is left by the next
            // coordinate) but never a maximum.
            if (!(x >= bounds_[axis]))
                bounds_[axis] = x;
            if (x > bounds_[axis + 3])
                bounds_[axis + 3] = x;
        }
    }

private:
    int const* indices_;
    std::size_t indexCount_;
    usd::GfVec3f const* points_;
    std::size_t pointCount_;
    math::Pos3f* output_;
    MeshBounds& bounds_;
};

// What the assembly reads; the arrays stay as the earlier phases left them.
struct MeshAssemblyInput {
    usd::VtArray<int> const& faceVertexIndices;
    usd::VtArray<int> const& faceVertexCounts;
    usd::VtArray<usd::GfVec3f> const& points;
    bool rightHanded;
    MeshNormals const& normals;
    UvSets const& uvSets;
};

// One output buffer, allocated once at its final size and left unfilled:
// the assembly writes every element that is handed on.
template <class T>
struct OutputBuffer {
    std::unique_ptr<T[]> data;
    std::uint64_t size = 0;

    void allocate(std::uint64_t count)
    {
        data.reset(count ? new T[count] : nullptr);
        size = count;
    }
    T& operator[](std::uint64_t i) noexcept { return data[i]; }
};

struct MeshBuffers {
    // (a, b, c, d) output vertices; a triangle repeats c.
    OutputBuffer<math::Vec4u> polygons;
    OutputBuffer<math::Pos3f> points;
    // One per output vertex when the normals are used, else none.
    OutputBuffer<math::Vec3f> normals;
    // Interleaved by set: set j of vertex i at i * sets + j.
    OutputBuffer<math::Vec2f> uvs;
    MeshBounds bounds = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// The buffers at their final sizes, from counts that fit in 32 bits; the
// assembly never grows them.
MeshBuffers allocateMeshBuffers(MeshSplitCounts const& counts, bool normalsUsed, std::uint64_t uvSetCount);

// Fills every element of buffers allocated for the same arrays, and the
// bounds from the origin.
void assembleMesh(MeshAssemblyInput const& input, MeshBuffers& buffers);

} // namespace tq::quelt_sdk
