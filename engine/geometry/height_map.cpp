/*
 * Reads heights back from a filled map, either as one clamped texel or as a blend of four. Both
 * blends floor a position to find the first corner, take the next texel along each axis and pass
 * the four heights to one shared interpolation. They differ in input and borders: a normalised
 * position wraps round, a texel position is clamped. Nothing here allocates or changes the map.
 */
#include "engine/geometry/height_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

// i modulo n into [0, n), also for negative i.
std::int64_t wrap(std::int64_t i, std::int64_t n) noexcept
{
    // The second modulo serves negative i: -1 with n = 4 gives -1, then 3, then 3. n must not be
    // 0.
    return ((i % n) + n) % n;
}

float interpolate(float h00, float h10, float h01, float h11, float u, float v) noexcept
{
    float const top = h00 + (h10 - h00) * u;
    float const bottom = h01 + (h11 - h01) * u;
    return top + (bottom - top) * v;
}

} // namespace

float HeightMap::atClampledNearest(int x, int y) const noexcept
{
    std::int64_t const w = heights.width;
    std::int64_t const h = heights.height;
    std::int64_t const cx = std::clamp<std::int64_t>(x, 0, w - 1);
    std::int64_t const cy = std::clamp<std::int64_t>(y, 0, h - 1);
    return heights.data[cy * w + cx];
}

float HeightMap::bilineal(float u, float v) const noexcept
{
    std::int64_t const w = heights.width;
    std::int64_t const h = heights.height;
    auto const x0 = static_cast<std::int64_t>(std::floor(float(w) * u));
    auto const y0 = static_cast<std::int64_t>(std::floor(float(h) * v));
    // With w = 4, u = 1 floors to 4, so the corners are columns 0 and 1.
    std::int64_t const xa = wrap(x0, w);
    std::int64_t const xb = wrap(x0 + 1, w);
    std::int64_t const ya = wrap(y0, h);
    std::int64_t const yb = wrap(y0 + 1, h);
    float const* d = heights.data;
    return interpolate(d[ya * w + xa], d[ya * w + xb], d[yb * w + xa], d[yb * w + xb], u, v);
}

float HeightMap::atClampledBilineal(int x, int y) const noexcept
{
    std::int64_t const w = heights.width;
    std::int64_t const h = heights.height;
    float const u = float(x) / float(w);
    float const v = float(y) / float(h);
    auto x0 = static_cast<std::int64_t>(std::floor(float(w) * u));
    auto y0 = static_cast<std::int64_t>(std::floor(float(h) * v));
    std::int64_t x1 = x0 + 1;
    std::int64_t y1 = y0 + 1;
    // Left of the map both corners become column 0, so the blend along x has equal ends and
    // returns the border height whatever u is.
    if (x0 < 0)
        x0 = x1 = 0;
    if (y0 < 0)
        y0 = y1 = 0;
    x0 = std::min(x0, w - 1);
    x1 = std::min(x1, w - 1);
    y0 = std::min(y0, h - 1);
    y1 = std::min(y1, h - 1);
    float const* d = heights.data;
    return interpolate(d[y0 * w + x0], d[y0 * w + x1], d[y1 * w + x0], d[y1 * w + x1], u, v);
}

} // namespace tq::quelt
