// The usage rule and the counting pass of the mesh reader's face cut.

#include "usd/mesh_topology.h"

#include "core/system/tq_logging.h"

#include <algorithm>

namespace tq::quelt_sdk {

char const* usageText(Usage usage)
{
    switch (usage) {
    case Usage::ExplicitIndices:
        return "explicit indices";
    case Usage::PerVertexIndex:
        return "per vertex index";
    case Usage::PerVertex:
        return "per vertex";
    default:
        return "none";
    }
}

// With 8 points used over 24 face-vertices, 24 values are looked up per vertex, 8 to 23 through
// the indices, and 7 not at all.
Usage chooseUsage(std::uint64_t length, std::uint32_t usedPoints, std::uint32_t faceVertexTotal)
{
    std::uint64_t const v = usedPoints;
    std::uint64_t const f = faceVertexTotal;
    if (v <= f && length >= f)
        return Usage::PerVertex;
    if (length >= v)
        return Usage::PerVertexIndex;
    // Only a mesh using more points than it has face-vertices can pass this test: with 10 points
    // and 6 face-vertices, 7 values are read per vertex.
    if (length >= f)
        return Usage::PerVertex;
    return Usage::None;
}

MeshSplitCounts countMeshSplit(usd::VtArray<int> const& faceVertexIndices, usd::VtArray<int> const& faceVertexCounts,
                               bool rightHanded)
{
    MeshSplitCounts counts;
    // Starting at -1 makes usedPoints 0 when no index is met.
    std::int64_t largest = -1;
    std::size_t const indexCount = faceVertexIndices.size();
    forEachFanPiece(faceVertexCounts, rightHanded, [&](std::uint64_t const* positions, unsigned corners) {
        // A position past the index list is skipped, as reading it would run outside the array.
        for (unsigned k = 0; k < corners; ++k)
            if (positions[k] < indexCount)
                largest = std::max<std::int64_t>(largest, faceVertexIndices[positions[k]]);
        ++counts.polygonCount;
        counts.cornerCount += corners;
    });
    // Counted apart from the cut, which never calls back for faces under three vertices. Face
    // counts {5, 1} give 2 polygons and 7 corners, but a total of 6.
    for (int const c : faceVertexCounts)
        if (c > 0)
            counts.faceVertexTotal += static_cast<std::uint64_t>(c);
    counts.usedPoints = static_cast<std::uint64_t>(largest + 1);
    return counts;
}

bool reportTooFewPoints(String usdPath, std::uint64_t usedPoints, std::uint64_t pointCount)
{
    if (usedPoints == 0 || pointCount == 0 || pointCount >= usedPoints)
        return false;
    // The casts match %llu on platforms where a 64-bit integer is another type.
    logError("USD: Too few points in mesh '%s': need %llu, have %llu", usdPath.buf(),
             static_cast<unsigned long long>(usedPoints), static_cast<unsigned long long>(pointCount));
    return true;
}

} // namespace tq::quelt_sdk
