#pragma once

// Antialiasing recovery: rebuilds the clamped sub-pixel image so that edges
// keep the antialiasing the unclamped image shows.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {
class ThreadRegion;
}

namespace tq::quelt::qsi {

class AA {
public:
    AA() = delete;

    // Writes the pixels of `region` (pixel mode) of `out` from the unclamped
    // `guide` and the clamped `target`.
    static void RecoverySpatialDomain(ThreadRegion& region, Vector2d<float3, true>& out,
                                      Vector2d<float3, true> const& guide, Vector2d<float3, true> const& target);
    // Refines the unit `axis` by `iterations` power-iteration steps.
    static void EM(float3& axis, Array<float3, 9> const& colours, unsigned int iterations);
    // The two extreme neighbours along `axis` near the line through the
    // centre; true when they lie on both sides and spread more than
    // `minSpread`.
    static bool ExtremeColors(unsigned int& minIndex, unsigned int& maxIndex, Array<float3, 9> const& colours,
                              float3 axis, float lineThreshold, float minSpread);
};

} // namespace tq::quelt::qsi
