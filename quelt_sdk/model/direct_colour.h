#pragma once

// A colour output read straight from an image's linear texels, without
// evaluating its node. The node library fills one in a texture's record at
// Prep, exactly while a plain read of the output would be nothing but a
// lookup of those texels: no inversion, variation, alpha or projection, the
// texture coordinate the point's own first UV set. A material binds the
// record's binding once, on the scene thread, and at a hit reads the
// texels in single precision through the same lookups the node's Eval
// would have made, where the read through the node passes every value
// through a double and back. The binding stays in the record, so a later
// Prep that changes the texture changes what the material reads too.
//
// A read outside the image answers nothing: the caller evaluates the node,
// which gives the border colour.

#include "core/containers/quelt_small_types.h"
#include "core/io/linear_texels.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cmath>
#include <cstdint>

namespace tq::quelt_sdk {

// A lookup coordinate of an image: t = 0 is its first row and s = 0 its
// first column.
struct TexelCoordinate {
    float s, t;
};

// (u, v) as the image's EXIF orientation (1 to 8) lays the file out; any
// other value reads as 1.
inline TexelCoordinate orientTexel(float u, float v, std::int32_t orientation) noexcept
{
    switch (orientation) {
    case 2:
        return {1.0f - u, v};
    case 3:
        return {1.0f - u, 1.0f - v};
    case 4:
        return {u, 1.0f - v};
    case 5:
        return {v, u};
    case 6:
        return {v, 1.0f - u};
    case 7:
        return {1.0f - v, 1.0f - u};
    case 8:
        return {1.0f - v, u};
    default:
        return {u, v};
    }
}

struct DirectColour {
    enum Filter : std::int32_t { nearest = 0, bilinear = 1, bicubic = 2 };

    // Null while the output must be evaluated.
    imageio::LinearTexels const* texels = nullptr;
    std::int32_t filter = nearest;
    std::int32_t orientation = 1;

    // The colour at the first of the point's UV sets, each channel limited
    // to [0, 1] as the colour output limits it; false, with `rgb` untouched,
    // without texels, without UV sets, or where the point falls outside the
    // image (NaN included).
    bool read(quelt::float2 const* uvs, float* rgb) const noexcept
    {
        if (!texels || !uvs)
            return false;
        // A texture coordinate that follows the point repeats the image,
        // as the coordinate input does when nothing is connected to it.
        float const u = uvs[0].x - std::floor(uvs[0].x);
        float const v = uvs[0].y - std::floor(uvs[0].y);
        TexelCoordinate const c = orientTexel(u, v, orientation);
        // A coordinate that wraps to exactly 1 (a tiny negative one) lies on
        // the far edge, which belongs to the border.
        if (!(c.s >= 0.0f && c.s < 1.0f && c.t >= 0.0f && c.t < 1.0f))
            return false;
        float rgba[4];
        switch (filter) {
        case bicubic:
            texels->bicubic(c.s, c.t, rgba);
            break;
        case bilinear:
            texels->bilinear(c.s, c.t, rgba);
            break;
        default:
            texels->nearest(c.s, c.t, rgba);
            break;
        }
        // Written so that NaN stays NaN, as the output's own limit keeps it.
        for (int i = 0; i < 3; ++i)
            rgb[i] = rgba[i] < 0.0f ? 0.0f : (rgba[i] > 1.0f ? 1.0f : rgba[i]);
        return true;
    }

    // Asks for the texels `read` at the same UV sets will look up first, so
    // that a stage can request them while the read waits in a later one;
    // changes nothing, and does nothing where `read` answers nothing.
    [[gnu::always_inline]] void prefetch(quelt::float2 const* uvs) const noexcept
    {
        if (!texels || !uvs)
            return;
        float const u = uvs[0].x - std::floor(uvs[0].x);
        float const v = uvs[0].y - std::floor(uvs[0].y);
        TexelCoordinate const c = orientTexel(u, v, orientation);
        if (c.s >= 0.0f && c.s < 1.0f && c.t >= 0.0f && c.t < 1.0f)
            texels->prefetch(c.s, c.t, filter != nearest);
    }
};

// A node type's binding of one of its outputs, given the node's data: the
// binding in the data when that output may be read directly, else null.
using NodeDirectProc = DirectColour const* (*)(void const* data, interfaces::IOutput const* output);

} // namespace tq::quelt_sdk
