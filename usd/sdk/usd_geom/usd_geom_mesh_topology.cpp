/*
 * Validates face arrays in three stages: no negative count, a matching total, then every index in
 * range. The first failure ends the check through the shared lambda, and success leaves the reason
 * untouched. Empty counts with empty indices pass.
 */
#include "usd/sdk/usd_geom/usd_geom_mesh_topology.h"

#include <cstdint>

namespace tq::usd {

bool UsdGeomValidateMeshTopology(VtArray<int> const& faceVertexIndices, VtArray<int> const& faceVertexCounts,
                                 std::size_t numPoints, std::string* reason)
{
    auto fail = [reason](std::string text) {
        if (reason)
            *reason = std::move(text);
        return false;
    };
    // 64 bits hold the sum of any number of 32-bit counts a file can carry.
    std::uint64_t sum = 0;
    for (std::size_t face = 0; face < faceVertexCounts.size(); ++face) {
        int const count = faceVertexCounts[face];
        // Has to come before the unsigned cast, which would turn -1 into a huge number.
        if (count < 0)
            return fail("face " + std::to_string(face) + " has a negative vertex count (" + std::to_string(count)
                        + ")");
        sum += static_cast<std::uint64_t>(count);
    }
    // Counts {4, 3} require exactly 7 indices.
    if (sum != faceVertexIndices.size())
        return fail("the face vertex counts sum to " + std::to_string(sum) + " but there are "
                    + std::to_string(faceVertexIndices.size()) + " face vertex indices");
    for (std::size_t i = 0; i < faceVertexIndices.size(); ++i) {
        int const index = faceVertexIndices[i];
        // Valid indices run from 0 to numPoints - 1, so with no points any index fails.
        if (index < 0 || static_cast<std::size_t>(index) >= numPoints)
            return fail("face vertex index " + std::to_string(i) + " is " + std::to_string(index)
                        + ", outside the " + std::to_string(numPoints) + " points");
    }
    return true;
}

} // namespace tq::usd
