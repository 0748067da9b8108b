#pragma once

// A rectangular grid of float heights that grid geometry turns into a
// triangle mesh. Texel (x, y) is element y · width + x, row 0 first.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class HeightMap {
public:
    Vector2d<float> heights;

    std::uint32_t width() const noexcept { return heights.width; }
    std::uint32_t height() const noexcept { return heights.height; }

    // The texel itself; callers keep 0 ≤ x < width and 0 ≤ y < height.
    float getValue(int x, int y) const noexcept { return heights.data[std::size_t(y) * heights.width + x]; }
    // The texel with both indices clamped into the map (slopes at the
    // border read the border texel again). The map must not be empty.
    float atClampledNearest(int x, int y) const noexcept;
    // Periodic interpolation at a normalised position: the map tiles. The
    // weights are u and v themselves, not the offsets within the texel.
    float bilineal(float u, float v) const noexcept;
    // Interpolation at a texel position with the indices clamped into the
    // map, weighted as bilineal.
    float atClampledBilineal(int x, int y) const noexcept;
};

} // namespace tq::quelt
