#pragma once

// The consistency check of a mesh's face arrays, apart from any prim so the
// mesh schema and readers of raw arrays share it.

#include "usd/sdk/vt/vt_array.h"

#include <cstddef>
#include <string>

namespace tq::usd {

// True when every face count is at least 0, the counts sum to the number of
// indices and every index names one of `numPoints` points. On failure
// `reason` (when given) says which check failed and where.
bool UsdGeomValidateMeshTopology(VtArray<int> const& faceVertexIndices, VtArray<int> const& faceVertexCounts,
                                 std::size_t numPoints, std::string* reason = nullptr);

} // namespace tq::usd
