#pragma once

// The legacy film's reduction of its tone-mapped sub-pixel tiles to the
// output resolution. Same kernel and row layout as the current film's; the
// filter can also temper a lone bright sub-pixel (the energy adjustment).

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt::QsiGenerate {

class FilterReducing {
public:
    // Recomputes the kernel for a sharpness in [0, 100] (clamped; NaN is 50).
    void compute(float sharpness);

    // Weight 4 * r + c for window row r and column c; they sum to 1.
    float weights[16] = {};
};

// Four row buffers of 2n + 2 sub-pixels each (entry 0 left of the segment,
// 2n + 1 right of it) and the ring `rows` mapping window rows onto them.
class ReduceDataRgb {
public:
    // Buffers for segments of n output pixels; false when they cannot be had.
    bool create(std::uint32_t n);

    // Fills the buffer of `slot` from source row sourceY - originY starting at
    // column sourceX - originX, every channel limited to at most 1. The
    // segment starts at the left edge when sourceX equals originX; there (and
    // at the right edge) the outer entry repeats its neighbour, elsewhere it
    // is read from the tile's margin.
    void prepareRowLDR(Vector2d<float3, true> const& source, unsigned int slot, unsigned int originX,
                       unsigned int sourceX, unsigned int originY, unsigned int sourceY, bool rightEdge);
    // Writes n output pixels to out[0] .. out[n - 1]; with `adjustEnergy` the
    // weight of the window pixel at row 1, column 1 is scaled per pixel by
    // QsiOld::AdjustEnergy of its 3 x 3 luminances (not renormalised).
    void filter(float3* out, FilterReducing const& kernel, bool adjustEnergy) const;

    Vector<float3, true> buffers[4];
    float3* rows[4] = {};
    std::uint32_t n = 0;
};

} // namespace tq::quelt::QsiGenerate
