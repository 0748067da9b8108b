#pragma once

// The reduction of the film's tone-mapped sub-pixel image (2w x 2h) to the
// output resolution: a 4 x 4 kernel whose width follows the sensor's
// sharpness, applied to a window of four sub-pixel rows held in row buffers.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::qsi {

class FilterReducing {
public:
    // Recomputes the kernel for a sharpness in [0, 100].
    void compute(float sharpness);

    // Weight 4 * r + c for window row r and column c; they sum to 1.
    float weights[16] = {};
};

// The four row buffers of one reduction worker: entry 0 is the sub-pixel left
// of the segment, entries 1 .. 2n the sub-pixels under its n output pixels,
// entry 2n + 1 the sub-pixel right of it. `rows` maps window rows 0 to 3 onto
// the buffers; the driver rotates it so a buffer serves two output rows.
class ReduceDataRgb {
public:
    // Buffers for segments of n output pixels; false when they cannot be had.
    bool create(std::uint32_t n);

    // Fills the buffer of `slot` from source row sourceY - originY starting at
    // column sourceX - originX, every channel limited to at most 1. At the
    // left (right) edge entry 0 (2n + 1) repeats its neighbour.
    void prepareRowLDR(Vector2d<float3, true> const& source, unsigned int slot, unsigned int originX,
                       unsigned int sourceX, unsigned int originY, unsigned int sourceY, bool leftEdge,
                       bool rightEdge);
    // Writes n output pixels to out[0] .. out[n - 1].
    void filter(float3* out, FilterReducing const& kernel) const;

    Vector<float3, true> buffers[4];
    float3* rows[4] = {};
    std::uint32_t n = 0;
};

} // namespace tq::quelt::qsi
