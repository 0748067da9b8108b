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
};

} // namespace tq::quelt::qsi
