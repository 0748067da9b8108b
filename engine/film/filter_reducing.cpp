// The film's reduction of its tone-mapped sub-pixel image to the output
// resolution: a 4 x 4 Gaussian window over the 2 x 2 sub-pixels of each
// output pixel and one sub-pixel around them.

#include "engine/film/filter_reducing.h"

#include "engine/film/reducing_kernel.h"

#include <algorithm>

namespace tq::quelt::qsi {

void FilterReducing::compute(float sharpness)
{
    ComputeReducingKernel(sharpness, weights);
}

// The buffers own the memory and `rows` only points into them, so rotating `rows` moves no pixels.
// The object may be used only after this has returned true.
bool ReduceDataRgb::create(std::uint32_t count)
{
    n = count;
    // Two sub-pixels per output pixel and one more at either end: n = 3 needs 8 entries. Widened
    // first so that the doubling cannot wrap.
    std::uint64_t const entries = std::uint64_t(count) * 2 + 2;
    for (int i = 0; i < 4; ++i) {
        if (!buffers[i].create(entries))
            return false;
        rows[i] = buffers[i].data;
    }
    return true;
}

void ReduceDataRgb::prepareRowLDR(Vector2d<float3, true> const& source, unsigned int slot, unsigned int originX,
                                  unsigned int sourceX, unsigned int originY, unsigned int sourceY, bool leftEdge,
                                  bool rightEdge)
{
    // Limited before the kernel weighs it, so a sub-pixel of 5 counts as 1 and cannot swamp its
    // neighbours.
    auto limit = [](float3 v) { return float3{std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)}; };
    float3* row = rows[slot];
    // The source positions must not be below their origins, since these unsigned differences would
    // wrap.
    float3 const* src = source.data + std::size_t(sourceY - originY) * source.width + (sourceX - originX);
    std::uint32_t const m = 2 * n;
    for (std::uint32_t i = 0; i < m; ++i)
        row[1 + i] = limit(src[i]);
    // src[-1] and src[m] lie just outside the segment; at an image edge there is no such
    // sub-pixel, so they are not read there.
    row[0] = leftEdge ? row[1] : limit(src[-1]);
    row[m + 1] = rightEdge ? row[m] : limit(src[m]);
}

void ReduceDataRgb::filter(float3* out, FilterReducing const& kernel) const
{
    float const* w = kernel.weights;
    for (std::uint32_t j = 0; j < n; ++j) {
        float3 sum{0.0f, 0.0f, 0.0f};
        for (int r = 0; r < 4; ++r) {
            // The window moves two entries per pixel, so neighbours overlap by two: pixel 0 takes
            // entries 0 to 3, pixel 1 entries 2 to 5, and the last pixel ends at entry 2n + 1.
            float3 const* p = rows[r] + 2 * j;
            for (int c = 0; c < 4; ++c) {
                float const k = w[4 * r + c];
                sum.x += k * p[c].x;
                sum.y += k * p[c].y;
                sum.z += k * p[c].z;
            }
        }
        out[j] = sum;
    }
}

} // namespace tq::quelt::qsi
