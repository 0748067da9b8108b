#pragma once

// How the USD mesh reader cuts a face into the quads and triangles the mesh
// node takes, and how it looks a corner's value up in a per-corner array.
// The counting pass and the assembly walk the same cut through
// forEachFanPiece, so the counts are the exact sizes of the output.

#include "core/text/tq_string.h"
#include "usd/usd_api.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt_sdk {

// How an output corner at face-vertex position p finds its value in a
// per-corner array (normals, a UV set).
enum class Usage : std::uint32_t {
    None = 0,            // the array is not used
    ExplicitIndices = 1, // never produced by the mesh reader
    PerVertexIndex = 2,  // the value at faceVertexIndices[p]
    PerVertex = 3,       // the value at p itself
};

// "none", "explicit indices", "per vertex index" or "per vertex"; "none" for
// a value outside the enumeration.
char const* usageText(Usage usage);

// The usage of an array of `length` values on a mesh whose faces use
// `usedPoints` points over `faceVertexTotal` face-vertices: the larger count
// is tried first, a tie goes to PerVertex, and an array shorter than both is
// not used.
Usage chooseUsage(std::uint64_t length, std::uint32_t usedPoints, std::uint32_t faceVertexTotal);

// The polygon records and face-vertex positions are 32-bit values.
inline constexpr std::uint64_t maxMeshCount = 0xffffffffull;

// The counts of the cut, kept in 64 bits so that a mesh past the 32-bit
// range is found before anything is sized by them.
struct MeshSplitCounts {
    // Every face's count, faces of fewer than three vertices included.
    std::uint64_t faceVertexTotal = 0;
    // One more than the largest index met in faces of three or more
    // vertices; 0 when there is no such face.
    std::uint64_t usedPoints = 0;
    std::uint64_t polygonCount = 0;
    // 4 per quad, 3 per triangle: one output point each.
    std::uint64_t cornerCount = 0;

    bool fits() const noexcept
    {
        return faceVertexTotal <= maxMeshCount && usedPoints <= maxMeshCount && polygonCount <= maxMeshCount
               && cornerCount <= maxMeshCount;
    }
};

// Calls piece(positions, corners) for every output polygon in order: a face
// of n >= 3 vertices gives (n - 1) / 2 pieces sharing its first vertex, the
// last one a triangle when n is odd. positions holds the face-vertex
// positions of the piece's corners (the fourth is meaningless for a
// triangle). A left-handed face is walked backwards from its first vertex,
// so every piece comes out right-handed. Faces of fewer than three vertices
// only move the offset.
template <class Piece>
void forEachFanPiece(usd::VtArray<int> const& faceVertexCounts, bool rightHanded, Piece&& piece)
{
    std::uint64_t offset = 0;
    std::size_t const faces = faceVertexCounts.size();
    for (std::size_t f = 0; f < faces; ++f) {
        int const count = faceVertexCounts[f];
        if (count >= 3) {
            std::uint64_t const n = static_cast<std::uint64_t>(count);
            std::uint64_t const pieces = (n - 1) / 2;
            for (std::uint64_t j = 0; j < pieces; ++j) {
                bool const triangle = j + 1 == pieces && (n & 1u) != 0;
                std::uint64_t positions[4];
                positions[0] = offset;
                for (std::uint64_t k = 1; k < 4; ++k)
                    positions[k] = offset + (rightHanded ? k + 2 * j : n - k - 2 * j);
                piece(positions, triangle ? 3u : 4u);
            }
        }
        if (count > 0)
            offset += static_cast<std::uint64_t>(count);
    }
}

// The counting pass over validated arrays.
MeshSplitCounts countMeshSplit(usd::VtArray<int> const& faceVertexIndices, usd::VtArray<int> const& faceVertexCounts,
                               bool rightHanded);

// Logs the error of a point array shorter than the faces need and answers
// whether it did. An empty point array and a mesh without a face of three
// or more vertices say nothing; the reader goes on either way, the missing
// points gathered as the origin.
bool reportTooFewPoints(String usdPath, std::uint64_t usedPoints, std::uint64_t pointCount);

} // namespace tq::quelt_sdk
