// The legacy film's reduction filter.

#include "engine/film/old_filter_reducing.h"

#include "engine/film/qsi_old.h"
#include "engine/film/reducing_kernel.h"

#include <algorithm>

namespace tq::quelt::QsiGenerate {

void FilterReducing::compute(float sharpness)
{
    ComputeReducingKernel(sharpness, weights);
}

// On failure, `n` is already changed and later `rows` entries may be unset or stale, so the object
// must not be used until a call succeeds.
bool ReduceDataRgb::create(std::uint32_t count)
{
    n = count;
    // Widened before multiplying, so a large count cannot wrap to a tiny buffer.
    std::uint64_t const entries = std::uint64_t(count) * 2 + 2;
    for (int i = 0; i < 4; ++i) {
        if (!buffers[i].create(entries))
            return false;
        // `prepareRowLDR` and `filter` reach the buffers only through `rows`, so permuting these
        // pointers moves the window without copying pixels.
        rows[i] = buffers[i].data;
    }
    return true;
}

void ReduceDataRgb::prepareRowLDR(Vector2d<float3, true> const& source, unsigned int slot, unsigned int originX,
                                  unsigned int sourceX, unsigned int originY, unsigned int sourceY, bool rightEdge)
{
    // Only the top is capped: negative channels pass through, and so does NaN, whose comparison
    // with 1 is false.
    auto limit = [](float3 v) { return float3{std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)}; };
    float3* row = rows[slot];
    float3 const* src = source.data + std::size_t(sourceY - originY) * source.width + (sourceX - originX);
    std::uint32_t const m = 2 * n;
    for (std::uint32_t i = 0; i < m; ++i)
        row[1 + i] = limit(src[i]);
    // Comes after the loop because the edge case copies `row[1]`, which is already limited.
    row[0] = sourceX == originX ? row[1] : limit(src[-1]);
    row[m + 1] = rightEdge ? row[m] : limit(src[m]);
}

void ReduceDataRgb::filter(float3* out, FilterReducing const& kernel, bool adjustEnergy) const
{
    // The window pixel whose energy the adjustment describes.
    constexpr int kCentre = 5;
    auto luminance = [](float3 v) { return (v.x + v.y + v.z) * 0.33333334f; };
    for (std::uint32_t j = 0; j < n; ++j) {
        // A fresh copy per pixel keeps one pixel's scaling from carrying over to the next.
        float w[16];
        std::copy(std::begin(kernel.weights), std::end(kernel.weights), w);
        if (adjustEnergy) {
            Array<float, 8> around{};
            int k = 0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    if (r != 1 || c != 1)
                        around[std::size_t(k++)] = luminance(rows[r][2 * j + std::uint32_t(c)]);
            w[kCentre] *= QsiOld::AdjustEnergy(around, luminance(rows[1][2 * j + 1]));
        }
        float3 sum{0.0f, 0.0f, 0.0f};
        for (int r = 0; r < 4; ++r) {
            // Windows advance by two entries and overlap by two: with n = 3, pixel 0 reads entries
            // 0 to 3 and pixel 2 reads 4 to 7, the last entry.
            float3 const* p = rows[r] + 2 * j;
            for (int c = 0; c < 4; ++c) {
                float const q = w[4 * r + c];
                sum.x += q * p[c].x;
                sum.y += q * p[c].y;
                sum.z += q * p[c].z;
            }
        }
        out[j] = sum;
    }
}

} // namespace tq::quelt::QsiGenerate
