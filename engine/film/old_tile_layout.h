#pragma once

// The tiles of the legacy film's production image: at most 960 x 540 output
// pixels each, so the sub-pixel work images of one tile with its margins
// (2048 x 1208) serve any film. Every inner tile border has a margin of 32
// pixels on both sides, wide enough for the recovery's and the reduction's
// neighbourhoods, so the tile borders do not show in the image.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt::QsiGenerate {

struct Tile {
    uint2 core;      // first output pixel the tile writes
    uint2 coreSize;  // output pixels it writes
    uint2 origin;    // first pixel of its work images, margin included
    uint2 size;      // pixels of its work images used
};

struct TileLayout {
    static constexpr std::uint32_t kMaxWidth = 960;
    static constexpr std::uint32_t kMaxHeight = 540;
    static constexpr std::uint32_t kMargin = 32;

    explicit TileLayout(uint2 film) : film(film)
    {
        count.x = film.x <= kMaxWidth ? 1 : (film.x + kMaxWidth - 1) / kMaxWidth;
        count.y = film.y <= kMaxHeight ? 1 : (film.y + kMaxHeight - 1) / kMaxHeight;
        step.x = (film.x + count.x - 1) / count.x;
        step.y = (film.y + count.y - 1) / count.y;
    }

    Tile tile(std::uint32_t ix, std::uint32_t iy) const
    {
        Tile t;
        axis(ix, count.x, step.x, film.x, t.core.x, t.coreSize.x, t.origin.x, t.size.x);
        axis(iy, count.y, step.y, film.y, t.core.y, t.coreSize.y, t.origin.y, t.size.y);
        return t;
    }

    uint2 film;
    uint2 count;  // tiles per row and per column
    uint2 step;   // core size of all but the last tile of a row or column

private:
    static void axis(std::uint32_t i, std::uint32_t n, std::uint32_t step, std::uint32_t total, std::uint32_t& core,
                     std::uint32_t& coreSize, std::uint32_t& origin, std::uint32_t& size)
    {
        core = step * i;
        bool const last = i + 1 == n;
        coreSize = last ? total - core : step;
        if (n == 1) {
            origin = 0;
            size = total;
        } else if (i == 0) {
            origin = 0;
            size = step + kMargin;
        } else {
            origin = core - kMargin;
            size = last ? total + kMargin - core : step + 2 * kMargin;
        }
    }
};

} // namespace tq::quelt::QsiGenerate
