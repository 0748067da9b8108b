#pragma once

// A rectangular grid of float heights that grid geometry turns into a
// triangle mesh. Texel (x, y) is element y · width + x, row 0 first.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

class HeightMap {
public:
    Vector2d<float> heights;

    // The image's texels, each the mean of its first (at most three)
    // channels; with minmax that mean, clamped to [0, 1], maps onto
    // [minHeight, maxHeight]. Whether the image had one to four channels.
    bool loadImage(String path, float minHeight, float maxHeight, bool minmax);
    // loadImage with the settings of a grid node: its "minHeight" and
    // "maxHeight", and min-max mapping when its "mode" is exactly "minmax"
    // (letter case counts, unlike the other mode strings).
    bool loadImage(String path, quelt_sdk::Node const& grid);
    // A smooth random field: uniform noise of the stream, low-passed by a
    // Gaussian of `sigma` frequency bins along x (aspect times the variance
    // along y), its magnitude mapped onto low + (high - low) * |noise|. The
    // same stream gives the same heights. Sides that are not powers of two,
    // or storage that cannot be had, leave the map empty.
    void createGaussian(unsigned width, unsigned height, unsigned stream, float low, float high, float sigma,
                        float aspect);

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
